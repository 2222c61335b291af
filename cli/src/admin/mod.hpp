// The `admin` command group.
#pragma once

#include "admin/quarantine/mod.hpp"
#include "admin/rbac/mod.hpp"
#include "admin/rescan.hpp"
#include "admin/retention/mod.hpp"
#include "admin/task/mod.hpp"
#include "admin/users/mod.hpp"
#include "admin/workers/mod.hpp"
#include "cli/registry.hpp"

#include <string_view>

namespace tarn_cli::admin {

struct Admin {
    static constexpr std::string_view command_name = "admin";
    static constexpr std::string_view about = "Manage server admin tasks (invoke, list, get)";
};

// Nothing happens before the match: `task` resolves its configuration per subcommand, every
// other branch through the frame of its command.
using AdminArgs = cli::Group<Admin, task::TaskArgs, rescan::RescanArgs, quarantine::QuarantineArgs, users::UsersArgs,
                             rbac::RbacArgs, workers::WorkersArgs, retention::RetentionArgs>;

}  // namespace tarn_cli::admin
