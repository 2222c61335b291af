// The wire records of `admin users effective-permissions`.
#pragma once

#include "json/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarn_cli::admin::users::effective_permissions {

// Why a grant applies, tagged by "kind".
struct GrantSourceDto {
    // Chosen when the "kind" tag reads "claims". `required` carries the claim strings that came
    // with the grant.
    struct Claims {
        std::vector<std::string> required;
        static constexpr std::string_view json_name = "GrantSourceDto::Claims";
        static constexpr auto json_fields() { return std::make_tuple(json::field("required", &Claims::required)); }
    };
    // Has no fields of its own, hence the empty tuple: the tag alone says everything about this
    // source.
    struct User {
        static constexpr std::string_view json_name = "GrantSourceDto::User";
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    // A default-built source holds Claims with an empty `required`, because a variant starts out
    // as its first alternative.
    std::variant<Claims, User> value;

    static constexpr std::string_view json_name = "GrantSourceDto";
    static constexpr std::string_view json_tag = "kind";
    // Ties each tag string to an alternative of `value`. An alternative added to the variant needs
    // its entry here as well, or no tag leads to it.
    static constexpr auto json_variants() {
        return std::make_tuple(json::variant<Claims>("claims"), json::variant<User>("user"));
    }
};

struct EffectiveGrantDto {
    // Optional, so that an absent id stays distinct from an empty string.
    std::optional<std::string> repository_id;  // absent: every repository
    std::string permission;
    GrantSourceDto source;

    static constexpr std::string_view json_name = "EffectiveGrantDto";
    static constexpr auto json_fields() {
        using S = EffectiveGrantDto;
        // The quoted names are the wire format and the member pointers say where each value lives.
        // Renaming a C++ member is harmless, but changing a string changes the protocol.
        return std::make_tuple(json::field("repository_id", &S::repository_id),
                               json::field("permission", &S::permission), json::field("source", &S::source));
    }
};

// `user_id` and the grants come back in one record, and each grant carries its own source.
struct EffectivePermissionsResponseDto {
    std::string user_id;
    bool is_admin = false;
    std::string claim_based_authority;
    std::string claim_based_authority_hint;
    std::vector<EffectiveGrantDto> grants;

    static constexpr std::string_view json_name = "EffectivePermissionsResponseDto";
    static constexpr auto json_fields() {
        using S = EffectivePermissionsResponseDto;
        return std::make_tuple(json::field("user_id", &S::user_id), json::field("is_admin", &S::is_admin),
                               json::field("claim_based_authority", &S::claim_based_authority),
                               json::field("claim_based_authority_hint", &S::claim_based_authority_hint),
                               json::field("grants", &S::grants));
    }
};

}  // namespace tarn_cli::admin::users::effective_permissions
