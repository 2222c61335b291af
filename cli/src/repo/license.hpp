// `tarn-cli license`.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

namespace tarn_cli::license {

struct LicenseArgs {
    bool full = false;

    static constexpr std::string_view command_name = "license";
    static cli::CommandDecl declaration();
    static LicenseArgs from_matches(const cli::Matches& m);
};

// Prints the licence notice (and with --full both licence texts); always exit code 0.
Outcome run(LicenseArgs& args, const GlobalArgs& globals, Streams& io);

}  // namespace tarn_cli::license
