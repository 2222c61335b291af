/*
 * Fetches security scores and prints them, either for one named repository or for one page of the
 * list. run picks the mode from the arguments, builds the path, and passes the decoded answer to
 * render_single or render_list. Both write JSON or a table, and both tables share count_cells for
 * their first eight columns. A failed request or write ends the command there with its error.
 */
#include "repo/get/repo_score.hpp"

#include "client.hpp"
#include "output.hpp"
#include "repo/get/repo_score_dto.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::get::repo_score {

namespace {

void count_cells(const SecurityScoreDto& s, output::Cells& cells) {
    const auto& h = s.severity_histogram;
    cells.untrusted(s.repository);
    // The order must match both header arrays below. All these are plain counts, so a swapped pair
    // would compile and print under the wrong headings.
    for (const std::uint32_t n : {s.quarantined, s.rejected, s.released, h.critical, h.high, h.medium, h.low})
        cells.integer(n);
}

constexpr std::string_view kListHeaders[] = {"REPOSITORY", "QUARANTINED", "REJECTED", "RELEASED",
                                             "CRITICAL",   "HIGH",        "MEDIUM",   "LOW"};
// The list's eight columns in the same order, then the scan time that render_single adds as the
// ninth cell.
constexpr std::string_view kSingleHeaders[] = {"REPOSITORY", "QUARANTINED", "REJECTED", "RELEASED",    "CRITICAL",
                                               "HIGH",       "MEDIUM",      "LOW",      "LAST_SCAN_AT"};

}  // namespace

RepoScoreArgs RepoScoreArgs::from_matches(const cli::Matches& m) {
    RepoScoreArgs a;
    // A missing name stays empty, and that is what selects list mode in run.
    a.name = m.value("name");
    a.limit = m.u32_value("limit");
    a.cursor = m.value("cursor");
    return a;
}

cli::CommandDecl RepoScoreArgs::declaration() {
    return {
        .about = "Print repository security scores",
        .options =
            {
                {.id = "name",
                 .value_name = "NAME",
                 .help = "Show a single repository (omit for paginated list)",
                 .hint = cli::ValueHint::RepositoryKey},
                {.id = "limit",
                 .value_name = "LIMIT",
                 .help = "Page size (list mode only)",
                 .kind = cli::ValueKind::U32},
                {.id = "cursor", .value_name = "CURSOR", .help = "Continuation cursor (list mode only)"},
            },
    };
}

std::string build_single_path(std::string_view name) {
    // The name is encoded first, because a raw "/" in it would add a path segment.
    return fmt::format("/api/v1/repositories/{}/security-score", util::encode_path_segment(name));
}

std::string build_list_path(std::optional<std::uint32_t> limit, const std::optional<std::string>& cursor) {
    // Both values are handed over as optionals, and no page size is chosen here when the limit is
    // absent.
    return util::QueryBuilder("/api/v1/security-score").add("limit", limit).add("cursor", cursor).build();
}

Status render_single(const SecurityScoreDto& score, config::OutputFormat format, const util::Writer& out) {
    if (format == config::OutputFormat::Json) return output::write_json(out, score);
    // A span over the one record lets it go through the same table code as a list, without a copy.
    return output::write_table(out, kSingleHeaders, std::span<const SecurityScoreDto>(&score, 1),
                               [](const SecurityScoreDto& s, output::Cells& cells) {
                                   // Must run first: cells are placed by position, and the time
                                   // belongs after the eight shared ones.
                                   count_cells(s, cells);
                                   if (s.last_scan_at)
                                       cells.timestamp(*s.last_scan_at, json::Offset::PlusZero);
                                   else
                                       cells.text("Never");
                               });
}

Status render_list(const SecurityScoreListDto& page, config::OutputFormat format, Streams& io) {
    if (format == config::OutputFormat::Json) return output::write_json(io.out, page);
    // The table is written before the hint, so a failed write leaves no hint about further pages.
    TRY(output::write_table(io.out, kListHeaders, page.scores, count_cells));
    if (!page.next_cursor) return {};
    // The hint goes to the error stream, so standard output holds just the table. The cursor is
    // quoted for the shell first and escaped for display second, as it comes from the server.
    return io.err.write(fmt::format("(more results — pass --cursor {} for the next page)\n\n",
                                    util::untrusted_line(util::shell_quote(*page.next_cursor))));
}

Status run(client::VtClient& api, const RepoScoreArgs& args, config::OutputFormat format, Streams& io) {
    // The name alone picks the mode; paging options are ignored for one repository.
    if (args.name) {
        TRY_ASSIGN(auto score, api.get<json::Held<SecurityScoreDto>>(build_single_path(*args.name)));
        return render_single(score.value, format, io.out);
    }
    // Fetches a single page; going on to the next takes another call with the cursor from the
    // hint.
    TRY_ASSIGN(auto page, api.get<SecurityScoreListDto>(build_list_path(args.limit, args.cursor)));
    return render_list(page, format, io);
}

}  // namespace tarn_cli::get::repo_score
