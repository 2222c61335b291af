/*
 * Fetches the patch-candidate listing with one GET and prints it as JSON or as a table.
 * `from_matches` turns the parsed options into arguments, `build_path` turns those into the query,
 * and `run` passes the decoded answer to `render`. The table path goes through `render_table` and
 * `row_cells`, with the current time handed down as a parameter, so the formatting itself never
 * reads the clock.
 */
#include "admin/quarantine/list_patch_candidates.hpp"

#include "admin/clock.hpp"
#include "admin/quarantine/list_patch_candidates_dto.hpp"
#include "client.hpp"
#include "output.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::admin::quarantine::list_patch_candidates {

cli::CommandDecl ListPatchCandidatesArgs::declaration() {
    return {
        .about = "List patch-candidate rows",
        .long_about =
            "List patch-candidate rows.\n\n"
            "A patch-candidate is a quarantined artifact whose package has at least one older sibling "
            "with one or more vulnerability findings. The listing is the operator's queue of \"fixed "
            "versions waiting for review\" — the operator decides whether to release the newer version "
            "(`tarn-cli curation waive`) after weighing residual risk.",
        .options =
            {
                {.id = "repository",
                 .long_name = "repo",
                 .value_name = "REPOSITORY",
                 .help = "Filter by repository key (e.g. `npm-proxy`). When absent: admin-wide scope. Unknown keys "
                         "return 404",
                 .hint = cli::ValueHint::RepositoryKey},
                {.id = "limit",
                 .value_name = "LIMIT",
                 .help = "Maximum rows to return (server caps at 500 — 400 on overflow)",
                 .kind = cli::ValueKind::U32},
            },
    };
}

// Values are looked up by option `id`, not by the flag the user types: `--repo` is read as
// "repository". An option not given stays empty.
ListPatchCandidatesArgs ListPatchCandidatesArgs::from_matches(const cli::Matches& m) {
    ListPatchCandidatesArgs a;
    a.repository = m.value("repository");
    a.limit = m.u32_value("limit");
    return a;
}

// The limit goes out as given; the cap named in the help text is left to the server.
std::string build_path(const ListPatchCandidatesArgs& args) {
    return util::QueryBuilder("/api/v1/admin/quarantine/patch-candidates")
        .add("repository", args.repository)
        .add("limit", args.limit)
        .build();
}

std::string format_relative_deadline(const json::Timestamp& now, const json::Timestamp& until) {
    // Direction comes from comparing the instants, not from the sign of `s`, which is 0 for any
    // gap under a second. A deadline half a second past reads "< 1m ago", and equal instants read
    // "in < 1m".
    const bool before_now = until < now;
    const std::int64_t s = whole_seconds_between(now, until);
    // Negating after the cast to unsigned keeps even the smallest 64-bit value free of signed
    // overflow.
    const std::uint64_t a = s < 0 ? 0 - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s);
    std::string amount;
    // Units are cut, not rounded, and hours never roll over into days: 7500 seconds give "2h 5m",
    // 90000 give "25h 0m", and 119 give "1m".
    if (a >= 3600)
        amount = fmt::format("{}h {}m", a / 3600, (a % 3600) / 60);
    else if (a >= 60)
        amount = fmt::format("{}m", a / 60);
    else
        amount = "< 1m";
    return before_now ? amount + " ago" : "in " + amount;
}

// The cells must keep the order of the headings in `render_table`. Text from the server goes
// through `untrusted_cell`; the count and the deadline are formatted here from numbers.
std::vector<std::string> row_cells(const PatchCandidateRowDto& row, const json::Timestamp& now) {
    return {util::untrusted_cell(row.package_name),
            util::untrusted_cell(row.format),
            util::untrusted_cell(
                fmt::format("{} -> {}", row.vulnerable_version.value_or("?"), row.quarantined_version.value_or("?"))),
            util::untrusted_cell(row.vulnerable_max_severity.value_or("-")),
            fmt::to_string(row.vulnerable_finding_count),
            row.quarantined_until ? format_relative_deadline(now, *row.quarantined_until) : "-"};
}

std::string render_table(const std::vector<PatchCandidateRowDto>& rows, const json::Timestamp& now) {
    return output::table_of({"PACKAGE", "FORMAT", "VERSION_TRANSITION", "SEVERITY", "FINDINGS", "QUARANTINE_UNTIL"},
                            rows, [&](const PatchCandidateRowDto& row) { return row_cells(row, now); });
}

Status render(const PatchCandidateListResponseDto& answer, config::OutputFormat format, const util::Writer& out) {
    // JSON is handled before the empty check, so an empty listing still prints a JSON document
    // rather than the sentence.
    if (format == config::OutputFormat::Json) return output::write_json(out, answer);
    if (answer.candidates.empty()) return out.write("No patch candidates\n");
    // The clock is read once, so all rows are measured against the same instant.
    return out.write(render_table(answer.candidates, utc_now()));
}

Status run(client::VtClient& api, const ListPatchCandidatesArgs& args, config::OutputFormat format, Streams& io) {
    TRY_ASSIGN(auto answer, api.get<PatchCandidateListResponseDto>(build_path(args)));
    return render(answer, format, io.out);
}

}  // namespace tarn_cli::admin::quarantine::list_patch_candidates
