// Runs the command-line binary as the leader of a new session whose controlling terminal is a
// pseudo-terminal on standard input, so a test can answer prompts written to /dev/tty and see
// what the terminal would show. Standard output and error are pipes.
#pragma once

#include "support/run_cli.hpp"
#include "util/fd.hpp"

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_test {

class TtySession {
public:
    // With `stderr_on_terminal` standard error goes to the terminal too (the screen).
    TtySession(const std::vector<std::string>& args, const RunOptions& options = {}, bool stderr_on_terminal = false);
    ~TtySession();  // kills the child if it still runs
    TtySession(const TtySession&) = delete;
    TtySession& operator=(const TtySession&) = delete;

    // False when the child could not be started (the reason in `start_error()`).
    bool started() const { return pid_ > 0; }
    const std::string& start_error() const { return start_error_; }
    pid_t pid() const { return pid_; }

    // Everything the terminal has shown so far (echoed input included).
    const std::string& screen();
    // Waits until the screen contains `text`.
    bool wait_for_screen(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the terminal's ECHO flag is `on`.
    bool wait_for_echo(bool on, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool echo_on() const;
    // Standard error so far (when it is a pipe), and a wait for a text on it.
    const std::string& err();
    bool wait_for_err(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Bytes as typed at the keyboard ("\x03" is Ctrl-C).
    void type(std::string_view keys);

    // Waits for the child to end and collects its output.
    RunResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    void pump(int timeout_ms);

    tarn_cli::util::Fd master_, out_, err_;
    pid_t pid_ = -1;
    std::string screen_, start_error_;
    RunResult result_;
};

}  // namespace tarn_test
