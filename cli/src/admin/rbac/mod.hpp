// The `admin rbac` group.
#pragma once

#include "admin/rbac/resolve.hpp"
#include "cli/registry.hpp"

#include <string_view>

namespace tarn_cli::admin::rbac {

// Carries no state, only the texts that `cli::Group` takes through its first argument; the
// argument types after it are the subcommands.
struct Rbac {
    static constexpr std::string_view command_name = "rbac";
    static constexpr std::string_view about = "RBAC introspection reads";
    // Opens with the text of `about`; keep the two in step when rewording either.
    static constexpr std::string_view long_about =
        "RBAC introspection reads.\n\n"
        "`rbac resolve --group <g>...` is the admin what-if resolver (`POST /admin/rbac/resolve`): supply a "
        "user's IdP groups and TARN resolves the `groups → claims → effective (repo, permission) grants` half "
        "it owns (no IdP query, no cache). The claim-based companion to `users effective-permissions`. See "
        "`docs/architecture/how-to/operate/claim-based-rbac.md`.";
};

using RbacArgs = cli::Group<Rbac, resolve::ResolveArgs>;

}  // namespace tarn_cli::admin::rbac
