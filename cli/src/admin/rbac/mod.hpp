// The `admin rbac` group.
#pragma once

#include "admin/rbac/resolve.hpp"
#include "cli/registry.hpp"
#include "command.hpp"

#include <variant>

namespace tarn_cli::admin::rbac {

using RbacCommand = std::variant<resolve::ResolveArgs>;

// The variant has a single alternative today; `declaration`, `from_matches` and `run` are written
// against `RbacCommand`, so another subcommand needs no change in them.
struct RbacArgs {
    RbacCommand command;

    static constexpr std::string_view command_name = "rbac";
    static cli::CommandDecl declaration() {
        cli::CommandDecl decl = cli::group<RbacCommand>("RBAC introspection reads");
        // Replaces only the long help; the summary and the subcommands come from `cli::group`.
        decl.long_about =
            "RBAC introspection reads.\n\n"
            "`rbac resolve --group <g>...` is the admin what-if resolver (`POST /admin/rbac/resolve`): supply a "
            "user's IdP groups and TARN resolves the `groups → claims → effective (repo, permission) grants` half "
            "it owns (no IdP query, no cache). The claim-based companion to `users effective-permissions`. See "
            "`docs/architecture/how-to/operate/claim-based-rbac.md`.";
        return decl;
    }
    static RbacArgs from_matches(const cli::Matches& m) { return {cli::select<RbacCommand>(m)}; }
};

// `args` is passed on by mutable reference, and the result of the subcommand is returned
// unchanged.
inline Outcome run(RbacArgs& args, const GlobalArgs& globals, Streams& io) {
    return run_subcommand(args.command, globals, io);
}

}  // namespace tarn_cli::admin::rbac
