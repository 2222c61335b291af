// The wire records of `admin quarantine list-patch-candidates`.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::admin::quarantine::list_patch_candidates {

// One row pairs two artifacts of one package: the `quarantined_` members describe the held
// version, the `vulnerable_` members the sibling with findings. The ids, the status and the
// repository members don't appear in the table, only in the JSON output.
struct PatchCandidateRowDto {
    std::string quarantined_artifact_id;
    // When absent, the table shows "?" on the left-to-right transition's second side, as in "1.0.0
    // -> ?".
    std::optional<std::string> quarantined_version;
    std::string quarantined_status;
    // When absent, the deadline cell is "-".
    std::optional<json::Timestamp> quarantined_until;
    std::string repository_id;
    std::string repository_key;
    std::string format;
    std::string package_name;
    std::string vulnerable_artifact_id;
    std::optional<std::string> vulnerable_version;
    std::uint32_t vulnerable_finding_count = 0;
    // Server text, shown as it comes apart from cell quoting; absent becomes "-".
    std::optional<std::string> vulnerable_max_severity;

    static constexpr std::string_view json_name = "PatchCandidateRowDto";
    // Ties each wire name to its member. A new member needs an entry here as well, or the JSON
    // mapping doesn't know of it.
    static constexpr auto json_fields() {
        using S = PatchCandidateRowDto;
        return std::make_tuple(json::field("quarantined_artifact_id", &S::quarantined_artifact_id),
                               json::field("quarantined_version", &S::quarantined_version),
                               json::field("quarantined_status", &S::quarantined_status),
                               json::field("quarantined_until", &S::quarantined_until),
                               json::field("repository_id", &S::repository_id),
                               json::field("repository_key", &S::repository_key), json::field("format", &S::format),
                               json::field("package_name", &S::package_name),
                               json::field("vulnerable_artifact_id", &S::vulnerable_artifact_id),
                               json::field("vulnerable_version", &S::vulnerable_version),
                               json::field("vulnerable_finding_count", &S::vulnerable_finding_count),
                               json::field("vulnerable_max_severity", &S::vulnerable_max_severity));
    }
};

// The rows arrive inside an object under "candidates", not as a bare array. An empty list is a
// normal answer, which the text output reports with a sentence of its own.
struct PatchCandidateListResponseDto {
    std::vector<PatchCandidateRowDto> candidates;

    static constexpr std::string_view json_name = "PatchCandidateListResponseDto";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("candidates", &PatchCandidateListResponseDto::candidates));
    }
};

}  // namespace tarn_cli::admin::quarantine::list_patch_candidates
