// The wire records of `prefetch`.
#pragma once

#include "json/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::prefetch {

// The request side of a package and version pair. PackageCoordsDto has the same two members for
// the answer, but the two records treat an absent version differently.
struct PrefetchItemDto {
    std::string package;
    std::optional<std::string> version;  // left out of the body when absent

    static constexpr std::string_view json_name = "PrefetchItemDto";
    static constexpr auto json_fields() {
        using S = PrefetchItemDto;
        return std::make_tuple(json::field("package", &S::package), json::field("version", &S::version));
    }
};

// A list on the wire, although run in prefetch.cpp puts a single item into it.
struct PrefetchRequestDto {
    std::vector<PrefetchItemDto> items;

    static constexpr std::string_view json_name = "PrefetchRequestDto";
    static constexpr auto json_fields() { return std::make_tuple(json::field("items", &PrefetchRequestDto::items)); }
};

struct PackageCoordsDto {
    std::string package;
    std::optional<std::string> version;

    static constexpr std::string_view json_name = "PackageCoordsDto";
    // Concerns the optional version. PrefetchItemDto does not set this, which is why the two
    // records are kept apart.
    static constexpr json::Absent json_absent = json::Absent::Null;
    static constexpr auto json_fields() {
        using S = PackageCoordsDto;
        return std::make_tuple(json::field("package", &S::package), json::field("version", &S::version));
    }
};

enum class RejectionReasonDto { ScanRejected, ScanIndeterminate };

// The unnamed parameter only selects the overload by enum type. label_of builds the display labels
// from these wire names, so changing a string here changes both the JSON and the table text.
constexpr auto json_enum(RejectionReasonDto) {
    using E = RejectionReasonDto;
    return json::enum_names<E>("RejectionReasonDto",
                               {{E::ScanRejected, "scan_rejected"}, {E::ScanIndeterminate, "scan_indeterminate"}});
}

enum class PrefetchItemErrorDto {
    UpstreamNotFound,
    Unauthorized,
    RateLimited,
    Upstream4xx,
    Upstream5xx,
    NetworkError,
    Timeout,
    ParseError,
    Internal,
};

// A new enumerator needs its entry here as well: label_of has only "?" to show for a value without
// a wire name.
constexpr auto json_enum(PrefetchItemErrorDto) {
    using E = PrefetchItemErrorDto;
    return json::enum_names<E>("PrefetchItemErrorDto", {{E::UpstreamNotFound, "upstream_not_found"},
                                                        {E::Unauthorized, "unauthorized"},
                                                        {E::RateLimited, "rate_limited"},
                                                        {E::Upstream4xx, "upstream_4xx"},
                                                        {E::Upstream5xx, "upstream_5xx"},
                                                        {E::NetworkError, "network_error"},
                                                        {E::Timeout, "timeout"},
                                                        {E::ParseError, "parse_error"},
                                                        {E::Internal, "internal"}});
}

struct RejectedItemDto {
    PackageCoordsDto coords;
    // Starts at the first enumerator, so a default-built item never holds an indeterminate value;
    // the same goes for FailedItemDto::error.
    RejectionReasonDto reason = RejectionReasonDto::ScanRejected;

    static constexpr std::string_view json_name = "RejectedItemDto";
    static constexpr auto json_fields() {
        using S = RejectedItemDto;
        return std::make_tuple(json::field("coords", &S::coords), json::field("reason", &S::reason));
    }
};

struct FailedItemDto {
    PackageCoordsDto coords;
    PrefetchItemErrorDto error = PrefetchItemErrorDto::UpstreamNotFound;

    static constexpr std::string_view json_name = "FailedItemDto";
    static constexpr auto json_fields() {
        using S = FailedItemDto;
        return std::make_tuple(json::field("coords", &S::coords), json::field("error", &S::error));
    }
};

// The answer to a prefetch request, with the items sorted into four lists. render_prefetch_result
// prints the size of each list in its summary and gives a section of its own only to those that
// have entries.
struct PrefetchOutcomeDto {
    std::vector<json::Uuid> enqueued_job_ids;
    std::vector<PackageCoordsDto> skipped_already_held;
    std::vector<RejectedItemDto> rejected_packages;
    std::vector<FailedItemDto> failed;

    static constexpr std::string_view json_name = "PrefetchOutcomeDto";
    // The wire has no separate counters: the numbers in the summary table are the sizes of these
    // lists.
    static constexpr auto json_fields() {
        using S = PrefetchOutcomeDto;
        return std::make_tuple(json::field("enqueued_job_ids", &S::enqueued_job_ids),
                               json::field("skipped_already_held", &S::skipped_already_held),
                               json::field("rejected_packages", &S::rejected_packages),
                               json::field("failed", &S::failed));
    }
};

}  // namespace tarn_cli::prefetch
