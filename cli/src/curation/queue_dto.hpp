// The wire records of `curation queue`.
// Absent optional members are left out when a record is written.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::queue {

// The ids here are plain text, not UUIDs.
struct CurationQueueEntryDto {
    std::string artifact_id;
    // Carried for JSON output; the table identifies the repository by its key instead.
    std::string repository_id;
    std::string repository_key;
    std::string format;
    std::string package_name;
    // Optional, so an entry without a version still decodes and the table fills the column through
    // optional_cell.
    std::optional<std::string> version;
    std::string quarantine_status;
    // Start of the hold, shown in JSON only, while the deadline below also has a table column.
    std::optional<json::Timestamp> quarantine_window_start;
    std::optional<json::Timestamp> quarantine_deadline;
    std::uint32_t finding_count = 0;
    std::optional<std::string> max_severity;
    // Tells rejected rows apart by cause; it is the last table column and the value the --reason
    // filter selects on.
    std::optional<std::string> rejection_reason_kind;

    static constexpr std::string_view json_name = "CurationQueueEntryDto";
    // Pairs each wire key with its member. A member added above but not listed here would take no
    // part in reading or writing the record.
    static constexpr auto json_fields() {
        using S = CurationQueueEntryDto;
        return std::make_tuple(
            json::field("artifact_id", &S::artifact_id), json::field("repository_id", &S::repository_id),
            json::field("repository_key", &S::repository_key), json::field("format", &S::format),
            json::field("package_name", &S::package_name), json::field("version", &S::version),
            json::field("quarantine_status", &S::quarantine_status),
            json::field("quarantine_window_start", &S::quarantine_window_start),
            json::field("quarantine_deadline", &S::quarantine_deadline),
            json::field("finding_count", &S::finding_count), json::field("max_severity", &S::max_severity),
            json::field("rejection_reason_kind", &S::rejection_reason_kind));
    }
};

// The answer is an object holding the list under "entries", not a bare array, and JSON output
// keeps that wrapper.
struct CurationQueueResponseDto {
    std::vector<CurationQueueEntryDto> entries;

    static constexpr std::string_view json_name = "CurationQueueResponseDto";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("entries", &CurationQueueResponseDto::entries));
    }
};

}  // namespace tarn_cli::curation::queue
