// `tarn-cli attribution`.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

namespace tarn_cli::attribution {

struct AttributionArgs {
    static AttributionArgs from_matches(const cli::Matches& m);
};

cli::CommandDecl command();

Outcome run(const AttributionArgs& args, const GlobalArgs& globals);

}  // namespace tarn_cli::attribution
