// `tarn-cli completions`.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarn_cli::completions {

struct CompletionsArgs {
    static CompletionsArgs from_matches(const cli::Matches& m);
};

cli::CommandDecl command();

Outcome run(const CompletionsArgs& args, const GlobalArgs& globals);

// The dynamic completion protocol: when $COMPLETE names a shell, answers the request and gives
// the exit code; when it is unset, empty or "0", gives nothing and start-up goes on.
std::optional<int> complete_env_hook(std::span<const std::string> args, std::string_view bin_name);

}  // namespace tarn_cli::completions
