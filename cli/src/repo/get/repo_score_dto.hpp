// The wire records of `get repo-score`.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::get::repo_score {

// Four counters, one per severity level, nested in SecurityScoreDto as severity_histogram. Each
// starts at zero, so a default-built record is all zeros.
struct SeverityHistogramDto {
    std::uint32_t critical = 0;
    std::uint32_t high = 0;
    std::uint32_t medium = 0;
    std::uint32_t low = 0;

    static constexpr std::string_view json_name = "SeverityHistogramDto";
    static constexpr auto json_fields() {
        using S = SeverityHistogramDto;
        return std::make_tuple(json::field("critical", &S::critical), json::field("high", &S::high),
                               json::field("medium", &S::medium), json::field("low", &S::low));
    }
};

struct SecurityScoreDto {
    // The record does not own this text. A SecurityScoreDto copied out of a page still points into
    // that page's json_store, so the SecurityScoreListDto, or the caller's string, has to outlive
    // it.
    std::string_view repository;  // in the page's json_store, or the caller's text
    std::uint32_t quarantined = 0;
    std::uint32_t rejected = 0;
    std::uint32_t released = 0;
    SeverityHistogramDto severity_histogram;
    std::optional<json::Timestamp> last_scan_at;  // never scanned when absent

    static constexpr std::string_view json_name = "SecurityScoreDto";
    // Concerns last_scan_at, the one optional member of this record. PrefetchItemDto, whose
    // version is left out when absent, sets no such option.
    static constexpr json::Absent json_absent = json::Absent::Null;
    static constexpr auto json_fields() {
        using S = SecurityScoreDto;
        return std::make_tuple(json::field("repository", &S::repository), json::field("quarantined", &S::quarantined),
                               json::field("rejected", &S::rejected), json::field("released", &S::released),
                               json::field("severity_histogram", &S::severity_histogram),
                               json::field("last_scan_at", &S::last_scan_at));
    }
};

struct SecurityScoreListDto {
    std::vector<SecurityScoreDto> scores;
    std::optional<std::string> next_cursor;  // present when the server has a further page
    // The answer's body: the repositories are views of it.
    json::TextStore json_store;

    static constexpr std::string_view json_name = "SecurityScoreListDto";
    static constexpr json::Absent json_absent = json::Absent::Null;
    // Only scores and next_cursor are wire fields. json_store is not listed because it just holds
    // the text that the repository views point into.
    static constexpr auto json_fields() {
        using S = SecurityScoreListDto;
        return std::make_tuple(json::field("scores", &S::scores), json::field("next_cursor", &S::next_cursor));
    }
};

}  // namespace tarn_cli::get::repo_score
