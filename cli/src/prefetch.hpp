// `tarn-cli prefetch <REPO> <PACKAGE> [--version <VERSION>]`: enqueue a prefetch and report its outcome.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"
#include "json/json.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::prefetch {

// Models the prefetch exchange, from parsed arguments through the JSON request and answer to the
// functions that show the result. run puts the arguments into one PrefetchItemDto inside a
// PrefetchRequestDto, and the reply is decoded as a PrefetchOutcomeDto, whose four lists feed the
// row functions. Each Dto lists its JSON keys in json_fields and both enums list their wire names
// in json_enum, so a change to the wire format is made here. The text report uses those wire names
// too, with hyphens for underscores.
struct PrefetchArgs {
    std::string repo;
    std::string package;
    std::optional<std::string> version;  // absent: the latest the upstream registry advertises

    // Expects matches produced with the declaration from command(). A missing repo or package
    // becomes an empty string and is not reported here.
    static PrefetchArgs from_matches(const cli::Matches& m);
};

// The request's form of a package. It has the same members as PackageCoordsDto but is a type of
// its own, because the two treat an absent version differently in JSON.
struct PrefetchItemDto {
    std::string package;
    std::optional<std::string> version;  // left out of the body when absent

    static constexpr std::string_view json_name = "PrefetchItemDto";
    // Pairs each JSON key with its member. The keys are separate strings, so renaming a member
    // leaves the wire format as it was.
    static constexpr auto json_fields() {
        using S = PrefetchItemDto;
        return std::make_tuple(json::field("package", &S::package), json::field("version", &S::version));
    }
};

struct PrefetchRequestDto {
    // A list on the wire, although run puts exactly one item in it.
    std::vector<PrefetchItemDto> items;

    static constexpr std::string_view json_name = "PrefetchRequestDto";
    static constexpr auto json_fields() { return std::make_tuple(json::field("items", &PrefetchRequestDto::items)); }
};

struct PackageCoordsDto {
    std::string package;
    std::optional<std::string> version;

    static constexpr std::string_view json_name = "PackageCoordsDto";
    // An absent version is written as null here, so the key stays present in the JSON output.
    static constexpr json::Absent json_absent = json::Absent::Null;
    static constexpr auto json_fields() {
        using S = PackageCoordsDto;
        return std::make_tuple(json::field("package", &S::package), json::field("version", &S::version));
    }
};

enum class RejectionReasonDto { ScanRejected, ScanIndeterminate };

// The unnamed parameter serves only to select the overload by enum type; its value is not used.
constexpr auto json_enum(RejectionReasonDto) {
    using E = RejectionReasonDto;
    return json::enum_names<E>("RejectionReasonDto",
                               {{E::ScanRejected, "scan_rejected"}, {E::ScanIndeterminate, "scan_indeterminate"}});
}

// Why a single item failed. These values arrive inside a successful answer, whereas a failure of
// the request itself comes back as the error of run.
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

// These names serve both the JSON and, through the label functions, the ERROR column, so changing
// one changes both outputs.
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
    // The initial value only keeps the member defined until a real reason is stored; it does not
    // mean that none was given.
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

// One answer sorted into four lists. The text report shows the size of each in its summary and
// gives a section only to those with entries, while JSON mode writes the record as a whole.
struct PrefetchOutcomeDto {
    // Ids alone, without package names, which is why the ENQUEUED section has the single column
    // JOB_ID.
    std::vector<json::Uuid> enqueued_job_ids;
    std::vector<PackageCoordsDto> skipped_already_held;
    std::vector<RejectedItemDto> rejected_packages;
    std::vector<FailedItemDto> failed;

    static constexpr std::string_view json_name = "PrefetchOutcomeDto";
    static constexpr auto json_fields() {
        using S = PrefetchOutcomeDto;
        return std::make_tuple(json::field("enqueued_job_ids", &S::enqueued_job_ids),
                               json::field("skipped_already_held", &S::skipped_already_held),
                               json::field("rejected_packages", &S::rejected_packages),
                               json::field("failed", &S::failed));
    }
};

// Declares the command line whose ids from_matches reads back; the two must be kept in step.
cli::CommandDecl command();

// "/api/v1/repositories/{repo}/prefetch".
std::string build_path(std::string_view repo);

// The decimal count, in red when `colour` and not zero.
std::string highlight_if_nonzero(std::uint64_t count, bool colour);

// The same hyphenated labels as in the tables, for example "scan-rejected" for ScanRejected.
std::string format_rejection_reason(RejectionReasonDto reason);
std::string format_prefetch_item_error(PrefetchItemErrorDto error);

// Table rows; a missing version shows as "<latest>".
std::vector<std::string> enqueued_row(const json::Uuid& job_id);
std::vector<std::string> skipped_row(const PackageCoordsDto& item);
// The reason or error label comes third, after package and version, to match the headings
// render_prefetch_result passes.
std::vector<std::string> rejected_row(const RejectedItemDto& item);
std::vector<std::string> failed_row(const FailedItemDto& item);

// Where the report goes, one piece at a time.
using Sink = std::function<Status(std::string_view)>;

// Stops at the first failed write and returns it; what was written stays written. In JSON mode a
// record that cannot be written fails with "serialise failed: ..." before anything is written.
Status render_prefetch_result(const PrefetchOutcomeDto& outcome, bool json, const Sink& out, bool colour);

// Returns the exit code, or the error of the connection, the request or the output, whichever
// fails first.
Outcome run(const PrefetchArgs& args, const GlobalArgs& globals);

}  // namespace tarn_cli::prefetch
