/*
 * Fetches the artifacts awaiting a curator with a single GET and prints them as JSON or as a
 * ten-column table. The run function checks the status filter, builds the path from the filters
 * given, and passes the decoded answer either whole to the JSON writer or entry by entry through
 * table_rows. No state is kept between calls, and a failure at any step ends the command with that
 * error.
 */
#include "curation/queue.hpp"

#include "client.hpp"
#include "curation/common.hpp"
#include "curation/queue_dto.hpp"
#include "output.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

namespace tarn_cli::curation::queue {

namespace {

// The accepted spellings, also printed as the valid list in the error text. The --status help
// repeats them by hand, so a new status has to be added in both places.
constexpr std::array<std::string_view, 3> kStatuses = {"quarantined", "rejected", "scan_indeterminate"};

}  // namespace

QueueArgs QueueArgs::from_matches(const cli::Matches& m) {
    // Filled by position: repository, status, reason, limit. The first three share a type, so
    // reordering the members in the struct would swap filters without a compile error.
    QueueArgs a{m.value("repository"), m.value("status"), m.value("reason"), std::nullopt};
    a.limit = m.u32_value("limit");
    return a;
}

cli::CommandDecl QueueArgs::declaration() {
    return {
        .about = "List artifacts currently in a curator-actionable state",
        .long_about =
            "List artifacts currently in a curator-actionable state.\n\n"
            "GET `/api/v1/admin/curation/queue` — paginated read of `Quarantined` / `Rejected` / "
            "`ScanIndeterminate` artifacts with per-row quarantine deadlines, finding counts, and a "
            "`rejection_reason_kind` discriminator for rejected rows.",
        .options =
            {
                {.id = "repository",
                 .long_name = "repo",
                 .value_name = "REPOSITORY",
                 .help = "Filter by repository stable key (e.g. `npm-proxy`). Unknown key returns 404",
                 .hint = cli::ValueHint::RepositoryKey},
                {.id = "status",
                 .value_name = "STATUS",
                 .help = "Filter by quarantine status. Valid: `quarantined`, `rejected`, `scan_indeterminate`. "
                         "Validated client-side"},
                {.id = "reason",
                 .value_name = "REASON",
                 .help = "Filter by rejection-reason kind (`rejected` rows only), e.g. `scanner`, `curator`, "
                         "`curation_retroactive`, `scan_policy_retroactive`, `admin`, `provenance`, `corruption`. "
                         "Validated server-side (400 lists the accepted set) — the server's vocabulary is the only "
                         "authority on it"},
                {.id = "limit",
                 .value_name = "LIMIT",
                 .help = "Maximum rows to return (server caps at 500 — 400 on overflow)",
                 .plus_sign = true,
                 .kind = cli::ValueKind::U32},
            },
    };
}

Status validate_status(std::string_view status) {
    // The match is exact and case-sensitive: "rejected" passes, "Rejected" fails and the message
    // lists the three accepted words.
    if (std::find(kStatuses.begin(), kStatuses.end(), status) != kStatuses.end()) return {};
    return failf("invalid --status {} (valid: {})", util::quoted(status), fmt::join(kStatuses, " | "));
}

std::string build_path(const QueueArgs& args) {
    // Filters that were not given add nothing, so status "rejected" with limit 50 yields
    // "?status=rejected&limit=50" after the path.
    return util::QueryBuilder("/api/v1/admin/curation/queue")
        .add("repository", args.repository)
        .add("status", args.status)
        .add("reason", args.reason)
        .add("limit", args.limit)
        .build();
}

// Cells must stay in the order of the headers in render_table, as nothing ties the two lists
// together by name. The repository id and the window start have no column and show up only in
// JSON.
std::vector<std::string> table_rows(const CurationQueueEntryDto& e) {
    return {text_cell(e.artifact_id),
            text_cell(e.repository_key),
            text_cell(e.format),
            text_cell(e.package_name),
            optional_cell(e.version),
            text_cell(e.quarantine_status),
            time_cell(e.quarantine_deadline),
            fmt::to_string(e.finding_count),
            optional_cell(e.max_severity),
            optional_cell(e.rejection_reason_kind)};
}

Status render_table(const std::vector<CurationQueueEntryDto>& entries, const util::Writer& out) {
    TRY(out.write(output::table_of({"ARTIFACT_ID", "REPO", "FORMAT", "PACKAGE", "VERSION", "STATUS", "DEADLINE",
                                    "FINDINGS", "SEVERITY", "REJECT_REASON"},
                                   entries, table_rows)));
    // Only table output gets this sentence; JSON output shows an empty entries list instead.
    if (entries.empty()) return out.write("No curation queue entries\n");
    return {};
}

Status run(client::VtClient& api, const QueueArgs& args, config::OutputFormat format, Streams& io) {
    // Checked before the request, so a misspelt status fails without a round trip. The reason
    // filter is passed on unchecked, because the server owns that vocabulary.
    if (args.status) TRY(validate_status(*args.status));
    TRY_ASSIGN(auto answer, api.get<CurationQueueResponseDto>(build_path(args)));
    if (format == config::OutputFormat::Json) return output::write_json(io.out, answer);
    return render_table(answer.entries, io.out);
}

}  // namespace tarn_cli::curation::queue
