// The wire records of `curation exclusions`.
// Absent optional members are left out when a record is written.
#pragma once

#include "json/json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::exclusions {

// One row of the listing. table_rows turns it into cells, with separate handling for the members
// that can be absent.
struct CurationExclusionEntryDto {
    json::Uuid exclusion_id;
    json::Uuid policy_id;
    std::string cve_id;
    std::optional<std::string> package_pattern;
    std::optional<json::Uuid> added_by_actor_id;
    std::string reason;
    // Left undecoded so that a scope of an unfamiliar kind does not make the whole list fail.
    // render_scope turns it into text and answers "?" for a shape it cannot read.
    nlohmann::json scope;  // any value, null included; only an absent key is refused
    json::Timestamp added_at;
    // Absent is a state of its own here and is passed on to the table cell as an empty optional.
    std::optional<json::Timestamp> expires_at;

    static constexpr std::string_view json_name = "CurationExclusionEntryDto";
    static constexpr auto json_fields() {
        using S = CurationExclusionEntryDto;
        return std::make_tuple(json::field("exclusion_id", &S::exclusion_id), json::field("policy_id", &S::policy_id),
                               json::field("cve_id", &S::cve_id), json::field("package_pattern", &S::package_pattern),
                               json::field("added_by_actor_id", &S::added_by_actor_id),
                               json::field("reason", &S::reason), json::field("scope", &S::scope),
                               json::field("added_at", &S::added_at), json::field("expires_at", &S::expires_at));
    }
};

// run() hands entries to the table but writes this whole wrapper as JSON, so JSON output keeps the
// "entries" key.
struct CurationExclusionsResponseDto {
    std::vector<CurationExclusionEntryDto> entries;

    static constexpr std::string_view json_name = "CurationExclusionsResponseDto";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("entries", &CurationExclusionsResponseDto::entries));
    }
};

}  // namespace tarn_cli::curation::exclusions
