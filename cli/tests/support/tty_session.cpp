#include "support/tty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tarn_test {

namespace {

using Clock = std::chrono::steady_clock;
using tarn_cli::util::Fd;

}  // namespace

TtySession::TtySession(const std::vector<std::string>& args, const RunOptions& options, bool stderr_on_terminal) {
    ::signal(SIGPIPE, SIG_IGN);
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        start_error_ = std::string("openpty: ") + std::strerror(errno);
        return;
    }
    master_.reset(master);
    Fd slave_fd(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    set_nonblocking(master);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        start_error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    out_.reset(out[0]);
    err_.reset(err[0]);
    Fd out_w(out[1]), err_w(err[1]);
    set_nonblocking(out_.get());
    set_nonblocking(err_.get());

    std::vector<std::string> env = child_environment(options, result_.home);
    const int rc = spawn_on_terminal(cli_binary(), "tarn-cli", args, env, options.cwd, name, out_w.get(),
                                     stderr_on_terminal ? 0 : err_w.get(), pid_);
    if (rc != 0) start_error_ = std::string("spawn: ") + std::strerror(rc);
}

TtySession::~TtySession() {
    // An exit code of -1 means finish() has not reaped the child. After reaping, the process
    // number may belong to someone else and must not be signalled.
    if (pid_ > 0 && result_.exit_code == -1) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void TtySession::pump(int timeout_ms) {
    pollfd fds[3];
    nfds_t n = 0;
    for (const Fd* fd : {&master_, &out_, &err_}) {
        if (fd->get() >= 0) fds[n++] = {fd->get(), POLLIN, 0};
    }
    if (n == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return;
    }
    ::poll(fds, n, timeout_ms);
    if (master_) read_available(master_.get(), screen_);  // EIO once the child's side has closed; kept open
    if (out_ && !read_available(out_.get(), result_.out)) out_.reset();
    if (err_ && !read_available(err_.get(), result_.err)) err_.reset();
}

const std::string& TtySession::screen() {
    pump(0);
    return screen_;
}

// Searches the whole screen since the start, so text shown earlier matches at once, even with a
// zero timeout.
bool TtySession::wait_for_screen(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (screen_.find(text) == std::string::npos) {
        if (Clock::now() >= deadline) return false;
        pump(20);
    }
    return true;
}

const std::string& TtySession::err() {
    pump(0);
    return result_.err;
}

// With stderr_on_terminal the text arrives on the screen instead, so this would run into the
// timeout.
bool TtySession::wait_for_err(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (result_.err.find(text) == std::string::npos) {
        if (Clock::now() >= deadline) return false;
        pump(20);
    }
    return true;
}

// Both ends of a pseudo-terminal share their settings, so the master shows when the child turns
// echo off. A failed query counts as off.
bool TtySession::echo_on() const {
    termios t{};
    if (::tcgetattr(master_.get(), &t) != 0) return false;
    return (t.c_lflag & ECHO) != 0;
}

bool TtySession::wait_for_echo(bool on, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (echo_on() != on) {
        if (Clock::now() >= deadline) return false;
        pump(10);
    }
    return true;
}

void TtySession::type(std::string_view keys) {
    while (!keys.empty()) {
        ssize_t n = ::write(master_.get(), keys.data(), keys.size());
        if (n > 0)
            keys.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
    }
}

RunResult TtySession::finish(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        // A child that never started is reported as 127, the shell's code for a command not found,
        // with the reason as its standard error.
        result_.exit_code = 127;
        result_.err = start_error_;
        return result_;
    }
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    for (;;) {
        // Read before checking for the exit: a child blocked on a full pipe would never end.
        pump(10);
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (Clock::now() >= deadline) {
            result_.timed_out = true;
            ::kill(pid_, SIGKILL);
            // Blocks until the killed child is reaped, so status is filled in before it is
            // decoded.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
    }
    while (out_ || err_) pump(10);
    // One last read picks up terminal output that is still waiting after both pipes have closed.
    pump(0);
    result_.exit_code = decode_status(status);
    return result_;
}

}  // namespace tarn_test
