// `tarn-cli license`.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

namespace tarn_cli::license {

struct LicenseArgs {
    static LicenseArgs from_matches(const cli::Matches& m);
};

cli::CommandDecl command();

Outcome run(const LicenseArgs& args, const GlobalArgs& globals);

}  // namespace tarn_cli::license
