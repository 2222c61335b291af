// Runs the built command-line binary (or any program) as a child process in
// a controlled environment and captures what it prints.
#pragma once

#include <sys/types.h>

#include "support/temp_dir.hpp"
#include "util/fd.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarn_test {

// As a RunOptions::env value: remove the variable (e.g. to run with no HOME).
inline constexpr char kUnset[] = "\x01unset";

struct RunResult {
    int exit_code = -1;  // -signal if killed (-9 after a timeout)
    std::string out{};
    std::string err{};
    bool timed_out = false;
    long max_rss_kib = 0;  // the child's peak resident memory
    // The fresh HOME of the run; null when RunOptions::env set or unset HOME.
    std::shared_ptr<TempDir> home{};
};

// Every member has a default, so designated initialisers may skip any.
struct RunOptions {
    // Added to the environment (overriding HOME/PATH); kUnset removes.
    std::map<std::string, std::string> env{};
    // Fed through a pipe that is then closed; absent means /dev/null.
    std::optional<std::string> stdin_data{};
    std::chrono::milliseconds timeout{20000};
    std::optional<std::filesystem::path> cwd{};
    // Whether PATH is taken from the test's own environment.
    bool inherit_path = true;
};

// Path of the built binary under test.
std::filesystem::path cli_binary();

// Runs the binary with argv[0] "tarn-cli". The child's environment holds
// only PATH (when inherit_path), HOME (a fresh directory) and options.env.
RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options = {});

// Same, with the child's standard output on `child_out` instead of a pipe; `out_reader`, when
// open, is read into `out` until it has nothing more to give. Both are closed here.
RunResult run_cli_with_stdout(const std::vector<std::string>& args, const RunOptions& options,
                              tarn_cli::util::Fd child_out, tarn_cli::util::Fd out_reader);

// Same, for any program; argv[0] is `program` as given. A program that
// cannot be started yields exit_code 127 and the reason in err.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// The child's environment by the rules of run_cli; `home` receives the fresh HOME, if any.
std::vector<std::string> child_environment(const RunOptions& options, std::shared_ptr<TempDir>& home);

// Exit code from a wait status: the code, or -signal when killed.
int decode_status(int status);

// Starts `program` with descriptors 0-2 taken from fd0-fd2 (nothing else inherited), its own
// process group and default signal handling. Returns 0 and sets `pid`, or the errno.
int spawn_child(const std::filesystem::path& program, const std::string& argv0, const std::vector<std::string>& args,
                const std::vector<std::string>& env, const std::optional<std::filesystem::path>& cwd, int fd0, int fd1,
                int fd2, pid_t& pid);

// Same, but descriptor 0 is the terminal at `tty`, opened in the child after it has started a
// new session, so the terminal becomes the session's controlling terminal. `fd2` may be 0 (the
// terminal).
int spawn_on_terminal(const std::filesystem::path& program, const std::string& argv0,
                      const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::optional<std::filesystem::path>& cwd, const std::string& tty, int fd1, int fd2,
                      pid_t& pid);

void set_nonblocking(int fd);

// Appends what the non-blocking `fd` has now; false once it has nothing more to give: end of
// file, or an error (a pty master reports EIO when the last slave descriptor has closed).
bool read_available(int fd, std::string& into);

}  // namespace tarn_test
