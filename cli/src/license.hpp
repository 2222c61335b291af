// `tarn-cli license`.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

namespace tarn_cli::license {

struct LicenseArgs {
    bool full = false;

    static LicenseArgs from_matches(const cli::Matches& m);
};

cli::CommandDecl command();

// Prints the licence notice (and with --full both licence texts); always exit code 0.
Outcome run(const LicenseArgs& args, const GlobalArgs& globals);

}  // namespace tarn_cli::license
