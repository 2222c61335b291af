/*
 * Prints security scores for one repository or for a page of many, depending on whether a name was
 * given. Both modes share count_cells and kListHeaders, so their tables agree on the first eight
 * columns; the single view adds the last scan time. Tables and JSON go to the output stream, while
 * the paging hint goes to the error stream.
 */
#include "get/repo_score.hpp"

#include "client.hpp"
#include "get/repo_score_dto.hpp"
#include "output.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::get::repo_score {

namespace {

// The cells follow the order of kListHeaders: the repository, three status counts, then severities
// from critical to low. Change both together. The repository name comes from the server, so it
// passes through untrusted_cell.
std::vector<std::string> count_cells(const SecurityScoreDto& s) {
    const auto& h = s.severity_histogram;
    return {util::untrusted_cell(s.repository),
            fmt::to_string(s.quarantined),
            fmt::to_string(s.rejected),
            fmt::to_string(s.released),
            fmt::to_string(h.critical),
            fmt::to_string(h.high),
            fmt::to_string(h.medium),
            fmt::to_string(h.low)};
}

const std::vector<std::string> kListHeaders = {"REPOSITORY", "QUARANTINED", "REJECTED", "RELEASED",
                                               "CRITICAL",   "HIGH",        "MEDIUM",   "LOW"};

}  // namespace

RepoScoreArgs RepoScoreArgs::from_matches(const cli::Matches& m) {
    RepoScoreArgs a;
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
                {.id = "limit", .value_name = "LIMIT", .help = "Page size (list mode only)", .kind = cli::ValueKind::U32},
                {.id = "cursor", .value_name = "CURSOR", .help = "Continuation cursor (list mode only)"},
            },
    };
}

std::string build_single_path(std::string_view name) {
    // A name containing a slash stays one segment, so it cannot reach a different endpoint.
    return fmt::format("/api/v1/repositories/{}/security-score", util::encode_path_segment(name));
}

std::string build_list_path(std::optional<std::uint32_t> limit, const std::optional<std::string>& cursor) {
    return util::QueryBuilder("/api/v1/security-score").add("limit", limit).add("cursor", cursor).build();
}

Status render_single(const SecurityScoreDto& score, config::OutputFormat format, const util::Writer& out) {
    if (format == config::OutputFormat::Json) return output::write_json(out, score);
    // Copied because the shared header list must keep its eight entries for list mode; the ninth
    // header and the ninth cell are added side by side.
    std::vector<std::string> headers = kListHeaders;
    headers.push_back("LAST_SCAN_AT");
    std::vector<std::string> row = count_cells(score);
    // The time is written with a "+00:00" offset, and a repository without a scan shows "Never".
    row.push_back(score.last_scan_at ? json::format_rfc3339(*score.last_scan_at, json::Offset::PlusZero) : "Never");
    return output::write_line(out, output::format_table_rows(headers, {row}));
}

Status render_list(const SecurityScoreListDto& page, config::OutputFormat format, Streams& io) {
    // JSON returns before the hint, as the cursor is already a field of the page.
    if (format == config::OutputFormat::Json) return output::write_json(io.out, page);
    TRY(output::write_line(io.out, output::table_of(kListHeaders, page.scores, count_cells)));
    if (!page.next_cursor) return {};
    // Written to the error stream so that redirected table output holds only the table. The cursor
    // is shell-quoted first, so that it can be pasted as one argument, and the quoted text is then
    // filtered for display.
    return io.err.write(fmt::format("(more results — pass --cursor {} for the next page)\n\n",
                                     util::untrusted_line(util::shell_quote(*page.next_cursor))));
}

Status run(client::VtClient& api, const RepoScoreArgs& args, config::OutputFormat format, Streams& io) {
    // The name alone picks the mode; paging options are ignored for one repository.
    if (args.name) {
        TRY_ASSIGN(auto score, api.get<SecurityScoreDto>(build_single_path(*args.name)));
        return render_single(score, format, io.out);
    }
    // One call fetches one page; going further takes a new call with the cursor from the hint.
    TRY_ASSIGN(auto page, api.get<SecurityScoreListDto>(build_list_path(args.limit, args.cursor)));
    return render_list(page, format, io);
}

}  // namespace tarn_cli::get::repo_score
