// The `admin users` group.
#pragma once

#include "admin/users/effective_permissions.hpp"
#include "cli/registry.hpp"
#include "command.hpp"

#include <variant>

namespace tarn_cli::admin::users {

using UsersCommand = std::variant<effective_permissions::EffectivePermissionsArgs>;

// Holds whichever subcommand was chosen as one alternative of UsersCommand.
struct UsersArgs {
    UsersCommand command;

    static constexpr std::string_view command_name = "users";
    static cli::CommandDecl declaration() {
        // The variant type supplies the subcommands here and in from_matches, so a new command is
        // added to UsersCommand and both follow. The long text is set afterwards because the group
        // call takes only the short one.
        cli::CommandDecl decl = cli::group<UsersCommand>("Per-user admin reads");
        decl.long_about =
            "Per-user admin reads.\n\n"
            "`users effective-permissions <user_id>` surfaces what TARN knows about a user *without their token*: "
            "the `is_admin` bit and every currently-matching grant (`GET /admin/users/:user_id/effective-permissions`"
            "). See `docs/architecture/how-to/operate/claim-based-rbac.md`.";
        return decl;
    }
    static UsersArgs from_matches(const cli::Matches& m) { return {cli::select<UsersCommand>(m)}; }
};

// Passes the chosen alternative on; the output format and the client are not touched at this
// level.
inline Outcome run(UsersArgs& args, const GlobalArgs& globals, Streams& io) {
    return run_subcommand(args.command, globals, io);
}

}  // namespace tarn_cli::admin::users
