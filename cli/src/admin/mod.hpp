// The `admin` command group.
#pragma once

#include "cli/grammar.hpp"

namespace tarn_cli::admin {

struct AdminArgs {};

// The group's grammar; it requires a subcommand of its own.
cli::CommandDecl command();

}  // namespace tarn_cli::admin
