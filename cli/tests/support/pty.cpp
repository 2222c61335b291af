/*
 * Starts the binary with a prepared descriptor as its stdout, then collects its output until every
 * reader has closed or the timeout passes. Both entry points build that descriptor, a raw terminal
 * or a pipe without a reader, and hand it to the local spawn. There the parent's copies of the
 * child's ends are closed after the start, since the read loop relies on seeing them close.
 * Environment, process start and status decoding come from run_cli.
 */
#include "support/pty.hpp"

#include "util/fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace tarn_test {

namespace {

using tarn_cli::util::Fd;


void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; false once the descriptor has nothing more to give. A pty master
// reports EIO when the last slave descriptor has closed.
bool drain(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN alone means more may come; end of file and other errors, EIO included, make the
        // caller close the descriptor.
        return n < 0 && errno == EAGAIN;
    }
}

// Runs the binary with `child_out` as its stdout; `out_reader`, when open, is read into `out`.
RunResult spawn(const std::vector<std::string>& args, const RunOptions& options, Fd& child_out, Fd& out_reader) {
    ::signal(SIGPIPE, SIG_IGN);
    RunResult result;
    auto fail_start = [&](const std::string& why, int err) {
        result.exit_code = 127;
        result.err = "cannot run " + cli_binary().string() + ": " + why + ": " + std::strerror(err);
        return result;
    };

    // The result shares ownership of the fresh HOME, so the caller can still inspect it after the
    // run.
    std::vector<std::string> env = child_environment(options, result.home);

    Fd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return fail_start("/dev/null", errno);
    int err_fds[2];
    if (::pipe2(err_fds, O_CLOEXEC) != 0) return fail_start("pipe", errno);
    Fd err_r(err_fds[0]), err_w(err_fds[1]);

    pid_t pid = -1;
    int rc = spawn_child(cli_binary(), "tarn-cli", args, env, options.cwd, in.get(), child_out.get(), err_w.get(), pid);
    if (rc != 0) return fail_start("spawn", rc);

    // If the parent kept its write ends, stderr would never reach end of file nor the master EIO,
    // and each run would last until the timeout.
    in.reset();
    err_w.reset();
    child_out.reset();
    // drain reads until EAGAIN; on a blocking descriptor its second read could stall past the
    // deadline.
    set_nonblocking(err_r.get());
    if (out_reader.get() >= 0) set_nonblocking(out_reader.get());

    const auto deadline = Clock::now() + options.timeout;
    while (err_r.get() >= 0 || out_reader.get() >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.timed_out = true;
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        Fd* owners[2];
        for (Fd* fd : {&out_reader, &err_r}) {
            if (fd->get() >= 0) {
                owners[n] = fd;
                fds[n++] = {fd->get(), POLLIN, 0};
            }
        }
        int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) break;
        for (nfds_t i = 0; ready > 0 && i < n; ++i) {
            // A hang-up without data also sets revents, and the drain that follows is what notices
            // the end.
            if (fds[i].revents == 0) continue;
            if (!drain(owners[i]->get(), owners[i] == &out_reader ? result.out : result.err)) owners[i]->reset();
        }
    }

    int status = 0;
    // spawn_child made the child a group leader, so the negative pid reaches its descendants in
    // that group too.
    if (result.timed_out) ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = decode_status(status);
    return result;
}

}  // namespace

RunResult run_cli_on_pty(const std::vector<std::string>& args, const RunOptions& options) {
    // Raw mode turns output processing off: "\n" arrives at the master as one byte, not as "\r\n".
    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        RunResult r;
        r.exit_code = 127;
        r.err = std::string("openpty: ") + std::strerror(errno);
        return r;
    }
    Fd m(master), s(slave);
    // openpty takes no close-on-exec flag, unlike pipe2, so it is set afterwards.
    set_cloexec(m.get());
    set_cloexec(s.get());
    return spawn(args, options, s, m);
}

RunResult run_cli_with_closed_pipe(const std::vector<std::string>& args, const RunOptions& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        RunResult r;
        r.exit_code = 127;
        r.err = std::string("pipe: ") + std::strerror(errno);
        return r;
    }
    Fd reader(fds[0]), writer(fds[1]);
    // Closed before the start, so even the first write finds no reader. The child begins with
    // default SIGPIPE handling; unless it changes that, the write kills it and exit_code is -13.
    reader.reset();
    Fd none;
    return spawn(args, options, writer, none);
}

}  // namespace tarn_test
