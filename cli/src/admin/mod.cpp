/*
 * Builds the `admin` declaration by hand: name, summary and the required-subcommand flag.
 */
#include "admin/mod.hpp"

namespace tarn_cli::admin {

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "admin";
    d.about = "Manage server admin tasks (invoke, list, get)";
    d.subcommand_required = true;
    return d;
}

}  // namespace tarn_cli::admin
