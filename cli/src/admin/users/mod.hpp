// The `admin users` group.
#pragma once

#include "admin/users/effective_permissions.hpp"
#include "cli/registry.hpp"

#include <string_view>

namespace tarn_cli::admin::users {

struct Users {
    static constexpr std::string_view command_name = "users";
    static constexpr std::string_view about = "Per-user admin reads";
    static constexpr std::string_view long_about =
        "Per-user admin reads.\n\n"
        "`users effective-permissions <user_id>` surfaces what TARN knows about a user *without their token*: "
        "the `is_admin` bit and every currently-matching grant (`GET /admin/users/:user_id/effective-permissions`"
        "). See `docs/architecture/how-to/operate/claim-based-rbac.md`.";
};

using UsersArgs = cli::Group<Users, effective_permissions::EffectivePermissionsArgs>;

}  // namespace tarn_cli::admin::users
