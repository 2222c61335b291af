// The answer of GET /api/v1/auth/whoami, read by the paste login and `auth status`.
#pragma once

#include "json/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::auth {

struct WhoamiResponse {
    std::optional<std::string> user_id;
    std::optional<std::string> username;    // absent for a service account
    std::optional<std::string> token_kind;  // "pat", "svc_account", ...; absent for an OIDC session
    std::vector<std::string> permissions;

    static constexpr std::string_view json_name = "WhoamiResponse";
    static constexpr auto json_fields() {
        using S = WhoamiResponse;
        return std::make_tuple(json::field("user_id", &S::user_id), json::field("username", &S::username),
                               json::field("token_kind", &S::token_kind), json::field("permissions", &S::permissions));
    }
};

}  // namespace tarn_cli::auth
