#include "attribution.hpp"

namespace tarn_cli::attribution {

AttributionArgs AttributionArgs::from_matches(const cli::Matches&) { return {}; }

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "attribution";
    d.about = "Print the generated third-party attribution document";
    return d;
}

Outcome run(const AttributionArgs&, const GlobalArgs&) {
    return fail("`attribution` is not available in this build");
}

}  // namespace tarn_cli::attribution
