/*
 * Sets up standard output as a terminal or a readerless pipe and passes ownership of the
 * descriptors to run_cli_with_stdout. If setup fails, the result has exit code 127 and the reason
 * in `err`.
 */
#include "support/pty.hpp"

#include "util/fd.hpp"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn_test {

namespace {

using tarn_cli::util::Fd;

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

RunResult not_started(const char* what) {
    RunResult r;
    r.exit_code = 127;
    r.err = std::string(what) + ": " + std::strerror(errno);
    return r;
}

}  // namespace

RunResult run_cli_on_pty(const std::vector<std::string>& args, const RunOptions& options) {
    // Raw mode turns off output processing, which could otherwise turn "\n" into "\r\n".
    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return not_started("openpty");
    Fd m(master), s(slave);
    // openpty takes no close-on-exec flag, so it is added afterwards.
    set_cloexec(m.get());
    set_cloexec(s.get());
    return run_cli_with_stdout(args, options, std::move(s), std::move(m));
}

RunResult run_cli_with_closed_pipe(const std::vector<std::string>& args, const RunOptions& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return not_started("pipe");
    Fd reader(fds[0]), writer(fds[1]);
    reader.reset();
    return run_cli_with_stdout(args, options, std::move(writer), Fd());
}

}  // namespace tarn_test
