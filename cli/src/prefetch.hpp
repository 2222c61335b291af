// `tarn-cli prefetch`.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

namespace tarn_cli::prefetch {

struct PrefetchArgs {
    static PrefetchArgs from_matches(const cli::Matches& m);
};

cli::CommandDecl command();

Outcome run(const PrefetchArgs& args, const GlobalArgs& globals);

}  // namespace tarn_cli::prefetch
