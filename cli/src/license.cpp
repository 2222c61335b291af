#include "license.hpp"

namespace tarn_cli::license {

LicenseArgs LicenseArgs::from_matches(const cli::Matches&) { return {}; }

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "license";
    d.about = "Print tarn's license identifier (and, with `--full`, the complete license texts)";
    return d;
}

Outcome run(const LicenseArgs&, const GlobalArgs&) {
    return fail("`license` is not available in this build");
}

}  // namespace tarn_cli::license
