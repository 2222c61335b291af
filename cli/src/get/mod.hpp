// The `get` command group.
#pragma once

#include "cli/registry.hpp"
#include "command.hpp"
#include "get/repo_score.hpp"

#include <variant>

namespace tarn_cli::get {

using GetCommand = std::variant<repo_score::RepoScoreArgs>;

// Declaration and parsing are both templated on GetCommand, so a further subcommand joins the
// group by adding its argument type to that variant, which run then hands to run_subcommand.
struct GetArgs {
    GetCommand command;

    static constexpr std::string_view command_name = "get";
    static cli::CommandDecl declaration() { return cli::group<GetCommand>("Get repository security scores"); }
    static GetArgs from_matches(const cli::Matches& m) { return {cli::select<GetCommand>(m)}; }
};

inline Outcome run(GetArgs& args, const GlobalArgs& globals, Streams& io) {
    return run_subcommand(args.command, globals, io);
}

}  // namespace tarn_cli::get
