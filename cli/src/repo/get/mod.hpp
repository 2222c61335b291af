// The `get` command group.
#pragma once

#include "cli/registry.hpp"
#include "repo/get/repo_score.hpp"

#include <string_view>

namespace tarn_cli::get {

// Supplies the name and help text of the "get" group, which cli::Group pairs with RepoScoreArgs as
// its subcommand.
struct Get {
    static constexpr std::string_view command_name = "get";
    static constexpr std::string_view about = "Get repository security scores";
};

using GetArgs = cli::Group<Get, repo_score::RepoScoreArgs>;

}  // namespace tarn_cli::get
