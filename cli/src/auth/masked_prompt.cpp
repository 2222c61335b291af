#include "auth/masked_prompt.hpp"

#include "util/fd.hpp"
#include "util/file.hpp"
#include "util/io.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>

namespace tarn_cli::auth {

namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGTSTP};

// What the signal handler needs; set up before the handlers go in, torn down after they left.
int g_tty = -1;
termios g_saved{};
termios g_masked{};
std::array<struct sigaction, kSignals.size()> g_previous{};

// Declared ahead because the handler and masked_action refer to each other.
extern "C" void restore_and_reraise(int sig);

struct sigaction masked_action() {
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the read sees EINTR and carries on itself
    return action;
}

extern "C" void restore_and_reraise(int sig) {
    const int saved_errno = errno;
    ::tcsetattr(g_tty, TCSANOW, &g_saved);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(sig, &default_action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    // Only a stop comes back here, once the process is continued: the prompt goes on masked.
    ::tcsetattr(g_tty, TCSANOW, &g_masked);
    struct sigaction again = masked_action();
    ::sigaction(sig, &again, nullptr);
    errno = saved_errno;
}

class EchoOff {
public:
    explicit EchoOff(int fd) {
        g_tty = fd;
        if (::tcgetattr(fd, &g_saved) != 0) {
            error_ = errno;
            return;
        }
        g_masked = g_saved;
        g_masked.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        g_masked.c_lflag |= ECHONL;
        struct sigaction action = masked_action();
        // The handlers go in before echo goes off, so a signal between the two steps already finds
        // g_saved filled in. installed_ is set before tcsetattr can fail, which lets the
        // destructor take the handlers out again in that case too.
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
        installed_ = true;
        if (::tcsetattr(fd, TCSAFLUSH, &g_masked) != 0) error_ = errno;
    }
    ~EchoOff() {
        if (!installed_) return;
        ::tcsetattr(g_tty, TCSANOW, &g_saved);
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    int error() const { return error_; }

private:
    bool installed_ = false;
    int error_ = 0;
};

}  // namespace

Result<std::string> read_masked_line(std::string_view prompt, std::size_t max_bytes) {
    util::Fd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!tty) return fail(util::os_error_text(errno));
    TRY(util::write_all(tty.get(), prompt));

    EchoOff echo_off(tty.get());
    if (echo_off.error() != 0) return fail(util::os_error_text(echo_off.error()));
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(tty.get(), &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(util::os_error_text(errno));
        }
        if (n == 0 || c == '\n') break;
        // Checked before the append: with max_bytes at 3, three bytes and a line feed pass, and a
        // fourth byte fails. A carriage return counts too.
        if (line.size() >= max_bytes) return failf("longer than {}", util::size_text(max_bytes));
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace tarn_cli::auth
