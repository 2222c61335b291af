/*
 * Declares the auth command group, which demands one of its subcommands.
 */
#include "auth/mod.hpp"

namespace tarn_cli::auth {

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "auth";
    d.about = "Authenticate with the server (login, status, logout)";
    d.subcommand_required = true;
    return d;
}

}  // namespace tarn_cli::auth
