/*
 * Builds a bare declaration of the `curation` group that demands a subcommand but lists none.
 */
#include "curation/mod.hpp"

namespace tarn_cli::curation {

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "curation";
    d.about = "Curator decisions: waive, block, exclude-finding, unexclude-finding";
    d.subcommand_required = true;
    return d;
}

}  // namespace tarn_cli::curation
