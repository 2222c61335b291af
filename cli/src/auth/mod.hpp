// The `auth` command group.
#pragma once

#include "cli/grammar.hpp"

namespace tarn_cli::auth {

struct AuthArgs {};

// The group's grammar; it requires a subcommand of its own.
cli::CommandDecl command();

}  // namespace tarn_cli::auth
