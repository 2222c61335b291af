// The frame every command runs in: what the main body hands it, the streams it writes to,
// and the one way a networked command gets its configuration and client.
#pragma once

#include "config.hpp"
#include "util/error.hpp"
#include "util/io.hpp"

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace tarn_cli {

namespace client {
class VtClient;
}

namespace cli {
template <class Name, class... Subcommands>
struct Group;

template <class T>
inline constexpr bool is_group = false;
template <class Name, class... Subcommands>
inline constexpr bool is_group<Group<Name, Subcommands...>> = true;
}  // namespace cli

struct GlobalArgs {
    std::optional<std::string> server;
    std::optional<std::string> token;
    config::OutputFormat output = config::OutputFormat::Table;
};

// An exit code, or an error value that the main body renders (exit code 1).
using Outcome = Result<int>;

// The process's standard streams as a command sees them; tests hand in strings instead.
struct Streams {
    util::Writer out;
    util::Writer err;
    util::LineReader in;  // the one buffered reader of standard input
    bool stdin_is_terminal = false;
    bool stdout_is_terminal = false;
    bool stderr_is_terminal = false;

    static Streams standard();
    // Output collected in `out` and `err`, input read from `input`, no terminal anywhere.
    static Streams captured(std::string& out, std::string& err, std::string input = {});
};

// Resolves the effective configuration from the global options (a configuration error is
// reported on `io.err` and gives exit code 2), builds the one client, then runs `fn` with it.
Outcome with_client(const GlobalArgs& globals, Streams& io, const std::function<Outcome(client::VtClient&)>& fn);

// A networked command declares `run(VtClient&, const Args&, OutputFormat, Streams&)` and gets
// the frame; a `cli::Group` without such a `run` runs its chosen subcommand; any other command
// (local ones, commands that resolve their configuration their own way) declares
// `run(Args&, const GlobalArgs&, Streams&)` returning an Outcome.
template <class Args>
concept NetworkedCommand = requires(client::VtClient& api, const Args& args, config::OutputFormat format, Streams& io) {
    run(api, args, format, io);
};

template <class Variant>
Outcome run_subcommand(Variant& command, const GlobalArgs& globals, Streams& io);

template <class Args>
Outcome run_command(Args& args, const GlobalArgs& globals, Streams& io) {
    if constexpr (NetworkedCommand<Args>) {
        return with_client(globals, io, [&](client::VtClient& api) -> Outcome {
            using R = decltype(run(api, std::as_const(args), globals.output, io));
            if constexpr (std::is_same_v<R, Status>) {
                TRY(run(api, std::as_const(args), globals.output, io));
                return 0;
            } else {
                return run(api, std::as_const(args), globals.output, io);
            }
        });
    } else if constexpr (cli::is_group<Args>) {
        return run_subcommand(args.command, globals, io);
    } else {
        return run(args, globals, io);
    }
}

// Runs the alternative a group's variant holds.
template <class Variant>
Outcome run_subcommand(Variant& command, const GlobalArgs& globals, Streams& io) {
    return std::visit([&](auto& args) -> Outcome { return run_command(args, globals, io); }, command);
}

}  // namespace tarn_cli
