#include "get/repo_score.hpp"

#include "client.hpp"
#include "list_versions.hpp"
#include "output.hpp"
#include "util/io.hpp"
#include "util/percent.hpp"

#include <fmt/format.h>

namespace tarn_cli::get::repo_score {

namespace {

cli::OptionDecl option(std::string id, std::string value_name, std::string help) {
    cli::OptionDecl o;
    o.long_name = id;
    o.id = std::move(id);
    o.value_name = std::move(value_name);
    o.help = std::move(help);
    return o;
}

template <class T>
Result<std::string> pretty(const T& value) {
    auto text = json::to_pretty_json(value);
    if (!text) return fail("serialise failed: " + text.error());
    return std::move(*text);
}

std::vector<std::string> count_cells(const SecurityScoreDto& s) {
    const auto& h = s.severity_histogram;
    return {s.repository,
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
    // The parser has already checked the range.
    if (auto limit = m.unsigned_value("limit")) a.limit = static_cast<std::uint32_t>(*limit);
    a.cursor = m.value("cursor");
    return a;
}

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "repo-score";
    d.about = "Print repository security scores";
    cli::OptionDecl name = option("name", "NAME", "Show a single repository (omit for paginated list)");
    name.hint = cli::ValueHint::RepositoryKey;
    cli::OptionDecl limit = option("limit", "LIMIT", "Page size (list mode only)");
    limit.kind = cli::ValueKind::U32;
    d.options = {name, limit, option("cursor", "CURSOR", "Continuation cursor (list mode only)")};
    return d;
}

std::string build_single_path(std::string_view name) {
    return fmt::format("/api/v1/repositories/{}/security-score", list_versions::encode_path_segment(name));
}

std::string build_list_path(std::optional<std::uint32_t> limit, const std::optional<std::string>& cursor) {
    std::vector<std::string> parts;
    if (limit) parts.push_back(fmt::format("limit={}", *limit));
    if (cursor) parts.push_back("cursor=" + util::percent_encode(*cursor, true));
    std::string path = "/api/v1/security-score";
    if (!parts.empty()) path += "?" + fmt::format("{}", fmt::join(parts, "&"));
    return path;
}

Result<std::string> render_single_to_string(const SecurityScoreDto& score, bool json) {
    if (json) return pretty(score);
    std::vector<std::string> headers = kListHeaders;
    headers.push_back("LAST_SCAN_AT");
    std::vector<std::string> row = count_cells(score);
    row.push_back(score.last_scan_at ? json::format_rfc3339(*score.last_scan_at, json::Offset::PlusZero) : "Never");
    return output::format_table_rows(headers, {row});
}

Status render_single(const SecurityScoreDto& score, bool json) {
    auto text = render_single_to_string(score, json);
    if (!text) return tl::unexpected(std::move(text.error()));
    return util::write_stdout(*text + "\n");
}

Result<RenderedList> render_list_to_string_with_stderr(const SecurityScoreListDto& page, bool json) {
    if (json) {
        auto text = pretty(page);
        if (!text) return tl::unexpected(std::move(text.error()));
        return RenderedList{std::move(*text), ""};
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(page.scores.size());
    for (const auto& s : page.scores) rows.push_back(count_cells(s));
    RenderedList out{output::format_table_rows(kListHeaders, rows), ""};
    if (page.next_cursor) out.err = fmt::format("(more results — pass --cursor {} for the next page)\n", *page.next_cursor);
    return out;
}

Status render_list(const SecurityScoreListDto& page, bool json) {
    auto text = render_list_to_string_with_stderr(page, json);
    if (!text) return tl::unexpected(std::move(text.error()));
    if (auto st = util::write_stdout(text->out + "\n"); !st) return st;
    if (!text->err.empty()) return util::write_stderr(text->err + "\n");
    return {};
}

Outcome run(const RepoScoreArgs& args, const GlobalArgs& globals) {
    auto connection = connect(globals);
    if (!connection) return tl::unexpected(std::move(connection.error()));
    if (const int* code = std::get_if<int>(&*connection)) return *code;
    auto* api = &std::get<client::VtClient>(*connection);
    const bool json = globals.output == config::OutputFormat::Json;

    // The name alone picks the mode; paging options are ignored for one repository.
    if (args.name) {
        auto score = api->get<SecurityScoreDto>(build_single_path(*args.name));
        if (!score) return tl::unexpected(std::move(score.error()));
        if (auto st = render_single(*score, json); !st) return tl::unexpected(std::move(st.error()));
        return 0;
    }
    auto page = api->get<SecurityScoreListDto>(build_list_path(args.limit, args.cursor));
    if (!page) return tl::unexpected(std::move(page.error()));
    if (auto st = render_list(*page, json); !st) return tl::unexpected(std::move(st.error()));
    return 0;
}

}  // namespace tarn_cli::get::repo_score
