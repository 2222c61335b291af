// Runs commands in interleaved rounds and prints, per command, the median wall time, CPU
// time (user + system, descendants included) and peak resident set size of one run.
//
//   tarn_bench_measure RUNS LABEL ARG... [--- LABEL ARG...]...
//
// Each command is executed directly (no shell) with standard output and error on /dev/null;
// one untimed run each comes first. Output: one line per command,
// "LABEL<TAB>wall_ms<TAB>cpu_ms<TAB>peak_rss_kib". A command that exits non-zero stops the run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string label;
    std::vector<char*> argv;  // null-terminated
    std::vector<double> wall_ms, cpu_ms, rss_kib;
};

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ms(const timeval& tv) { return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3; }

bool run_once(Command& c, bool record) {
    const double start = now_ms();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(c.argv[0], c.argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return false;
    }
    const double wall = now_ms() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: %s failed (status %d)\n", c.label.c_str(), status);
        return false;
    }
    if (record) {
        c.wall_ms.push_back(wall);
        c.cpu_ms.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
        c.rss_kib.push_back(static_cast<double>(usage.ru_maxrss));
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS LABEL ARG... [--- LABEL ARG...]...\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<Command> commands;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "---") == 0 || commands.empty()) {
            if (std::strcmp(argv[i], "---") == 0) ++i;
            if (i >= argc) break;
            commands.push_back({argv[i], {}, {}, {}, {}});
            continue;
        }
        commands.back().argv.push_back(argv[i]);
    }
    for (auto& c : commands) {
        if (c.argv.empty()) {
            std::fprintf(stderr, "bench: %s has no command\n", c.label.c_str());
            return 2;
        }
        c.argv.push_back(nullptr);
        if (!run_once(c, false)) return 1;
    }
    // Rounds rotate the order so that no command always follows the same one.
    for (int r = 0; r < runs; ++r) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            if (!run_once(commands[(k + static_cast<std::size_t>(r)) % commands.size()], true)) return 1;
        }
    }
    for (const auto& c : commands) {
        std::printf("%s\t%.2f\t%.2f\t%.0f\n", c.label.c_str(), median(c.wall_ms), median(c.cpu_ms), median(c.rss_kib));
    }
}
