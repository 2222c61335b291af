// The wire records of `admin rbac resolve`.
#pragma once

#include "json/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::admin::rbac::resolve {

// The wire name is the plural "groups", while the command-line option and its argument member are
// called "group".
struct RbacResolveRequestDto {
    std::vector<std::string> groups;

    static constexpr std::string_view json_name = "RbacResolveRequestDto";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("groups", &RbacResolveRequestDto::groups));
    }
};

// A missing `repository` is a wider grant, not an error, and the table prints it as "*".
struct ResolvedGrantDto {
    std::optional<std::string> repository;  // absent: not tied to one repository
    std::string permission;

    static constexpr std::string_view json_name = "ResolvedGrantDto";
    static constexpr auto json_fields() {
        using S = ResolvedGrantDto;
        return std::make_tuple(json::field("repository", &S::repository), json::field("permission", &S::permission));
    }
};

// The three members are independent on the wire: `global_admin` may be true whatever the lists
// hold, and the text report then skips `effective_grants`.
struct RbacResolveResponseDto {
    std::vector<std::string> resolved_claims;
    std::vector<ResolvedGrantDto> effective_grants;
    bool global_admin = false;

    static constexpr std::string_view json_name = "RbacResolveResponseDto";
    // These pairs serve the decoding of the answer and the `--group` report's JSON form, so
    // renaming a wire name here affects both.
    static constexpr auto json_fields() {
        using S = RbacResolveResponseDto;
        return std::make_tuple(json::field("resolved_claims", &S::resolved_claims),
                               json::field("effective_grants", &S::effective_grants),
                               json::field("global_admin", &S::global_admin));
    }
};

}  // namespace tarn_cli::admin::rbac::resolve
