// The `get` command group.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"
#include "get/repo_score.hpp"

#include <variant>

namespace tarn_cli::get {

using GetCommand = std::variant<repo_score::RepoScoreArgs>;

struct GetArgs {
    GetCommand command;

    static GetArgs from_matches(const cli::Matches& m);
};

// The group's grammar; it requires a subcommand of its own.
cli::CommandDecl command();

Outcome run(const GetArgs& args, const GlobalArgs& globals);

}  // namespace tarn_cli::get
