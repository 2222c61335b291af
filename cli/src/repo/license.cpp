/*
 * Implements the licence command: the parsed `--full` flag goes straight to tarn_attribution,
 * which renders the text and writes it to standard output, so run uses neither the globals nor the
 * streams.
 */
#include "repo/license.hpp"

#include <tarn/attribution.hpp>

namespace tarn_cli::license {

LicenseArgs LicenseArgs::from_matches(const cli::Matches& m) {
    LicenseArgs a;
    // The same id as the option in declaration(); the two strings have to change together.
    a.full = m.flag("full");
    return a;
}

cli::CommandDecl LicenseArgs::declaration() {
    return {
        .about = "Print tarn's license identifier (and, with `--full`, the complete license texts)",
        .options = {{.id = "full", .help = "Also print the full text of both LICENSE-MIT and LICENSE-APACHE"}},
    };
}

Outcome run(LicenseArgs& args, const GlobalArgs&, Streams&) {
    return tarn_attribution::write_to_stdout(tarn_attribution::render_license(args.full));
}

}  // namespace tarn_cli::license
