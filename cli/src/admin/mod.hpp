// The `admin` command group; its subcommands are the alternatives of `AdminCommand`.
#pragma once

#include "admin/quarantine/mod.hpp"
#include "admin/rbac/mod.hpp"
#include "admin/rescan.hpp"
#include "admin/retention/mod.hpp"
#include "admin/task/mod.hpp"
#include "admin/users/mod.hpp"
#include "admin/workers/list.hpp"
#include "cli/registry.hpp"
#include "command.hpp"

#include <variant>

namespace tarn_cli::admin {

using AdminCommand = std::variant<TaskArgs, rescan::RescanArgs, quarantine::QuarantineArgs, users::UsersArgs,
                                  rbac::RbacArgs, workers::WorkersArgs, retention::RetentionArgs>;

struct AdminArgs {
    AdminCommand command;

    static cli::CommandDecl augment_args() { return cli::group<AdminCommand>("Manage server admin tasks (invoke, list, get)"); }
    static AdminCommand from_arg_matches_mut(const cli::Matches& m) { return cli::select<AdminCommand>(m); }

    static constexpr std::string_view command_name = "admin";
    static cli::CommandDecl declaration() { return augment_args(); }
    static AdminArgs from_matches(const cli::Matches& m) { return {from_arg_matches_mut(m)}; }
};

// Nothing happens before the match: `task` resolves its configuration per subcommand, every
// other branch through the frame of its command.
inline Outcome run_admin(AdminArgs& args, const GlobalArgs& globals, Streams& io) {
    return run_subcommand(args.command, globals, io);
}
inline Outcome run(AdminArgs& args, const GlobalArgs& globals, Streams& io) { return run_admin(args, globals, io); }

}  // namespace tarn_cli::admin
