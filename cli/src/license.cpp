/*
 * Declares the license subcommand with its one switch and prints the rendered licence text to
 * standard output, without using the global options.
 */
#include "license.hpp"

#include <tarn/attribution.hpp>

namespace tarn_cli::license {

LicenseArgs LicenseArgs::from_matches(const cli::Matches& m) {
    LicenseArgs a;
    a.full = m.flag("full");
    return a;
}

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "license";
    d.about = "Print tarn's license identifier (and, with `--full`, the complete license texts)";

    cli::OptionDecl full;
    // from_matches looks the flag up by this id, so the two strings must stay equal.
    full.id = "full";
    full.long_name = "full";
    full.help = "Also print the full text of both LICENSE-MIT and LICENSE-APACHE";
    d.options.push_back(full);
    return d;
}

Outcome run(const LicenseArgs& args, const GlobalArgs&) {
    return tarn_attribution::write_to_stdout(tarn_attribution::render_license(args.full));
}

}  // namespace tarn_cli::license
