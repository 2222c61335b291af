// The wire records of `curation block`.
// Absent optional members are left out when a record is written.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::block {

// Body of the single block request. The artifact's id is not part of it, because
// `build_artifact_path` puts it in the URL.
struct BlockArtifactRequest {
    std::string justification;

    static constexpr std::string_view json_name = "BlockArtifactRequest";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("justification", &BlockArtifactRequest::justification));
    }
};

// `run` fills this by position, so the order of the members matters: three of them are strings,
// and swapping two would still compile but send values under the wrong names. The order inside
// `json_fields` has no such effect, since each entry pairs a name with its member.
struct BlockVersionsRequest {
    std::string repository;
    std::string package;
    std::vector<std::string> versions;
    std::string justification;

    static constexpr std::string_view json_name = "BlockVersionsRequest";
    static constexpr auto json_fields() {
        using S = BlockVersionsRequest;
        return std::make_tuple(json::field("repository", &S::repository), json::field("package", &S::package),
                               json::field("versions", &S::versions), json::field("justification", &S::justification));
    }
};

struct FailedBlockEntryDto {
    json::Uuid artifact_id;
    std::string error_kind;
    std::string message;

    static constexpr std::string_view json_name = "FailedBlockEntryDto";
    static constexpr auto json_fields() {
        using S = FailedBlockEntryDto;
        return std::make_tuple(json::field("artifact_id", &S::artifact_id), json::field("error_kind", &S::error_kind),
                               json::field("message", &S::message));
    }
};

// Decoded from the reply of both block requests and written out again for JSON output. Both
// directions go through `json_fields`, so a new member has to be listed there as well.
struct BlockOutcomeDto {
    // Shown in the table and repeated in the heading of the failed section, where the operator
    // needs it for a retry.
    json::Uuid correlation_id;
    std::vector<json::Uuid> blocked_artifact_ids;
    std::vector<json::Uuid> already_rejected_ids;
    // Plain version strings rather than ids, as no artifact was found to take an id from.
    std::vector<std::string> not_found_versions;
    std::vector<FailedBlockEntryDto> failed;

    static constexpr std::string_view json_name = "BlockOutcomeDto";
    static constexpr auto json_fields() {
        using S = BlockOutcomeDto;
        return std::make_tuple(json::field("correlation_id", &S::correlation_id),
                               json::field("blocked_artifact_ids", &S::blocked_artifact_ids),
                               json::field("already_rejected_ids", &S::already_rejected_ids),
                               json::field("not_found_versions", &S::not_found_versions),
                               json::field("failed", &S::failed));
    }
};

}  // namespace tarn_cli::curation::block
