/*
 * Spawns a program with a controlled environment, descriptors and signal state, and captures its
 * output until it ends or a deadline passes. The run functions differ in the program, argv[0] and
 * who supplies standard output; they share one routine that starts the child, serves its pipes
 * from a single poll loop and then reaps it. spawn_child and spawn_on_terminal share the
 * posix_spawn setup but leave capturing and reaping to their caller.
 */
#include "support/run_cli.hpp"

#include "util/fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace tarn_test {

namespace {

using tarn_cli::util::Fd;

// On failure both ends are left as they were and errno still holds the reason.
bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

// Writing stdin to a child that already exited must fail with EPIPE, not
// end the test binary.
void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Reads what is available; closes the fd once it has nothing more to give.
void drain(Fd& fd, std::string& into) {
    if (fd && !read_available(fd.get(), into)) fd.reset();
}

// Standard output when it is not a pipe read here.
struct GivenOutput {
    // Becomes the child's standard output; the parent's copy is closed after the spawn.
    Fd child;
    // Where the parent reads that output. It may be empty, in which case `out` stays empty and
    // only standard error is polled.
    Fd reader;
};

// Failures before the child runs are reported as exit code 127 with a message in `err`. A
// temporary home is shared with the result, so it outlives the child for as long as the result is
// kept.
RunResult spawn_and_capture(const fs::path& program, const std::string& argv0, const std::vector<std::string>& args,
                            const RunOptions& options, std::optional<GivenOutput> given = std::nullopt) {
    ignore_sigpipe();
    RunResult result;
    // Takes the error number as an argument because posix_spawn returns its error instead of
    // setting errno.
    auto fail_start = [&](const std::string& why, int err) {
        result.exit_code = 127;
        result.err = "cannot run " + program.string() + ": " + why + ": " + std::strerror(err);
        return result;
    };

    std::vector<std::string> env = child_environment(options, result.home);

    Fd in_r, in_w, out_r, out_w, err_r, err_w;
    if (options.stdin_data) {
        if (!make_pipe(in_r, in_w)) return fail_start("pipe", errno);
    } else {
        // Without input the child reads end of file at once instead of sharing the test's own
        // standard input.
        in_r.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!in_r) return fail_start("/dev/null", errno);
    }
    if (given) {
        out_w = std::move(given->child);
        out_r = std::move(given->reader);
    } else if (!make_pipe(out_r, out_w)) {
        return fail_start("pipe", errno);
    }
    if (!make_pipe(err_r, err_w)) return fail_start("pipe", errno);

    pid_t pid = -1;
    int rc = spawn_child(program, argv0, args, env, options.cwd, in_r.get(), out_w.get(), err_w.get(), pid);
    if (rc != 0) return fail_start("spawn", rc);

    // The parent must drop its copies of the child's ends: while it held a write end, the read
    // side would never see end of file.
    in_r.reset();
    out_w.reset();
    err_w.reset();
    const std::string input = options.stdin_data.value_or(std::string());
    std::size_t written = 0;
    if (in_w) {
        if (input.empty()) {
            in_w.reset();
        } else {
            // A blocking write could deadlock: the child may be stuck on a full output pipe that
            // nobody reads while the parent waits to send input.
            set_nonblocking(in_w.get());
        }
    }
    if (out_r) set_nonblocking(out_r.get());
    set_nonblocking(err_r.get());

    // One deadline covers both reading the output and waiting for the exit.
    const auto deadline = Clock::now() + options.timeout;
    auto remaining_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // With 30 s left this gives 1000, with 250 ms left 250, and past the deadline 0. The cap
        // also keeps the value within int.
        return left > 0 ? static_cast<int>(std::min<long long>(left, 1000)) : 0;
    };

    // Ends when both outputs are closed, not when the child exits: a grandchild that inherited one
    // keeps the loop going until the deadline.
    while (out_r || err_r) {
        if (Clock::now() >= deadline) {
            result.timed_out = true;
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        Fd* owners[3];
        for (Fd* fd : {&out_r, &err_r}) {
            if (*fd) {
                owners[n] = fd;
                fds[n++] = {fd->get(), POLLIN, 0};
            }
        }
        if (in_w) {
            owners[n] = &in_w;
            fds[n++] = {in_w.get(), POLLOUT, 0};
        }
        int ready = ::poll(fds, n, remaining_ms());
        if (ready < 0 && errno != EINTR) break;
        for (nfds_t i = 0; ready > 0 && i < n; ++i) {
            // Hang-ups and errors show up in revents unasked; the read or write below then finds
            // out and closes the descriptor.
            if (fds[i].revents == 0) continue;
            if (owners[i] == &in_w) {
                ssize_t w = ::write(in_w.get(), input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // Closing is how the child learns that its input has ended. It also happens on a
                // hard error such as EPIPE, while EAGAIN and EINTR leave the rest for a later
                // round.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in_w.reset();
            } else {
                drain(*owners[i], owners[i] == &out_r ? result.out : result.err);
            }
        }
    }
    // A child that closed its outputs early may still be reading, so its input must end before the
    // wait.
    in_w.reset();

    // Output is closed, but the process may linger.
    int status = 0;
    while (!result.timed_out) {
        rusage usage{};
        // WNOHANG keeps the deadline in force, and wait4 rather than waitpid supplies this child's
        // peak memory.
        pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            result.exit_code = decode_status(status);
            result.max_rss_kib = usage.ru_maxrss;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        if (Clock::now() >= deadline) {
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (result.timed_out) {
        ::kill(-pid, SIGKILL);
        // SIGKILL cannot be caught, so a blocking wait is enough. A child that had already exited
        // while a grandchild held its output still yields its own exit status.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exit_code = decode_status(status);
        // Picks up what was still in the pipes; the descriptors are non-blocking, so this cannot
        // hang.
        drain(out_r, result.out);
        drain(err_r, result.err);
    }
    return result;
}

}  // namespace

// Built from nothing: PATH if asked for, then HOME, then options.env on top. HOME mapped to kUnset
// counts as given, so no temporary home is made and the child gets no HOME at all.
std::vector<std::string> child_environment(const RunOptions& options, std::shared_ptr<TempDir>& home) {
    std::map<std::string, std::string> env;
    if (options.inherit_path) {
        if (const char* path = std::getenv("PATH")) env["PATH"] = path;
    }
    if (options.env.find("HOME") == options.env.end()) {
        home = std::make_shared<TempDir>();
        env["HOME"] = home->path().string();
    }
    for (const auto& [key, value] : options.env) {
        if (value == kUnset) {
            env.erase(key);
        } else {
            env[key] = value;
        }
    }
    std::vector<std::string> out;
    for (const auto& [key, value] : env) out.push_back(key + "=" + value);
    return out;
}

// An exit with 3 gives 3, and death by SIGKILL gives -9, so signals never look like exit codes.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

namespace {

// `tty` set: descriptor 0 is that terminal and the child leads a new session; else it has its
// own process group.
int spawn_with(const fs::path& program, const std::string& argv0, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::optional<fs::path>& cwd, const std::string* tty, int fd0,
               int fd1, int fd2, pid_t& pid) {
    std::vector<std::string> env_storage = env;
    std::vector<char*> envp;
    for (auto& entry : env_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // posix_spawn wants mutable char pointers, hence the copies. Pointers are taken only once the
    // vector is complete, since growing it could move the strings.
    std::vector<std::string> argv_storage{argv0};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened after setsid, the terminal becomes the new session's controlling terminal.
    if (tty)
        posix_spawn_file_actions_addopen(&actions, 0, tty->c_str(), O_RDWR, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, fd0, 0);
    posix_spawn_file_actions_adddup2(&actions, fd1, 1);
    posix_spawn_file_actions_adddup2(&actions, fd2, 2);
    // Actions run in order, so this must follow the dup2 calls, whose sources it closes. The
    // duplicates on 0 to 2 carry no close-on-exec flag and survive the exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string dir = cwd ? cwd->string() : std::string();
    if (cwd) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    // Own process group (or session), so a timeout kills grandchildren too; default
    // signal handling, whatever the test binary set up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the signal mask survive exec, so without these two the child would
    // inherit the SIGPIPE setting made above.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short grouping = POSIX_SPAWN_SETSID;
    if (!tty) {
        // Group 0 means the child's own pid becomes its group id, which is what lets kill(-pid)
        // reach the whole group.
        posix_spawnattr_setpgroup(&attr, 0);
        grouping = POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | grouping));

    // Absolute, since the child changes directory before exec.
    std::string exe = fs::absolute(program).string();
    pid = -1;
    int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace

int spawn_child(const fs::path& program, const std::string& argv0, const std::vector<std::string>& args,
                const std::vector<std::string>& env, const std::optional<fs::path>& cwd, int fd0, int fd1, int fd2,
                pid_t& pid) {
    return spawn_with(program, argv0, args, env, cwd, nullptr, fd0, fd1, fd2, pid);
}

int spawn_on_terminal(const fs::path& program, const std::string& argv0, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::optional<fs::path>& cwd, const std::string& tty,
                      int fd1, int fd2, pid_t& pid) {
    // The -1 for descriptor 0 is never used, because the terminal is opened in its place.
    const int rc = spawn_with(program, argv0, args, env, cwd, &tty, -1, fd1, fd2, pid);
    if (rc != 0) pid = -1;
    return rc;
}

// Reads the current flags first so that the others are kept.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Returns true when the descriptor is drained but still open, false at end of file or on an error.
// It must be non-blocking, or the loop would block once the data ran out.
bool read_available(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

fs::path cli_binary() {
#ifdef TARN_CLI_BINARY
    return TARN_CLI_BINARY;
#else
    return {};
#endif
}

RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options) {
    return spawn_and_capture(cli_binary(), "tarn-cli", args, options);
}

RunResult run_cli_with_stdout(const std::vector<std::string>& args, const RunOptions& options, Fd child_out,
                              Fd out_reader) {
    return spawn_and_capture(cli_binary(), "tarn-cli", args, options,
                             GivenOutput{std::move(child_out), std::move(out_reader)});
}

// Here argv[0] is the program's path, whereas the command-line runs pass the fixed name
// "tarn-cli".
RunResult run_program(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) {
    return spawn_and_capture(program, program.string(), args, options);
}

}  // namespace tarn_test
