#include "completions/completions.hpp"
#include "lib.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace {

// A closed standard descriptor would be handed to the next socket or file we open, and our
// output would go there. Read-only /dev/null takes its place, so writes still fail.
void reserve_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) ::close(opened);  // the lower ones are taken: fd is free
    }
}

}  // namespace

int main(int argc, char** argv) {
    reserve_standard_descriptors();
    // A write to a closed pipe must fail with EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string bin_name = argc > 0 ? argv[0] : "tarn-cli";
    if (auto slash = bin_name.rfind('/'); slash != std::string::npos) bin_name.erase(0, slash + 1);

    if (auto code = tarn_cli::completions::complete_env_hook(args, bin_name)) return *code;

    return tarn_cli::async_main(args, bin_name);
}
