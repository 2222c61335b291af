#include "prefetch.hpp"

namespace tarn_cli::prefetch {

PrefetchArgs PrefetchArgs::from_matches(const cli::Matches&) { return {}; }

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "prefetch";
    d.about = "Enqueue a self-service prefetch for `(repo, package, version?)`";
    return d;
}

Outcome run(const PrefetchArgs&, const GlobalArgs&) {
    return fail("`prefetch` is not available in this build");
}

}  // namespace tarn_cli::prefetch
