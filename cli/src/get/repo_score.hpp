// `tarn-cli get repo-score`: the security scores of one repository, or a page of all of them.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"
#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::get::repo_score {

struct RepoScoreArgs {
    std::optional<std::string> name;  // present: single mode
    std::optional<std::uint32_t> limit;
    std::optional<std::string> cursor;

    static RepoScoreArgs from_matches(const cli::Matches& m);
};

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
    std::string repository;
    std::uint32_t quarantined = 0;
    std::uint32_t rejected = 0;
    std::uint32_t released = 0;
    SeverityHistogramDto severity_histogram;
    std::optional<json::Timestamp> last_scan_at;  // never scanned when absent

    static constexpr std::string_view json_name = "SecurityScoreDto";
    static constexpr json::Absent json_absent = json::Absent::Null;
    static constexpr auto json_fields() {
        using S = SecurityScoreDto;
        return std::make_tuple(json::field("repository", &S::repository),
                               json::field("quarantined", &S::quarantined), json::field("rejected", &S::rejected),
                               json::field("released", &S::released),
                               json::field("severity_histogram", &S::severity_histogram),
                               json::field("last_scan_at", &S::last_scan_at));
    }
};

struct SecurityScoreListDto {
    std::vector<SecurityScoreDto> scores;
    std::optional<std::string> next_cursor;  // present when the server has a further page

    static constexpr std::string_view json_name = "SecurityScoreListDto";
    static constexpr json::Absent json_absent = json::Absent::Null;
    static constexpr auto json_fields() {
        using S = SecurityScoreListDto;
        return std::make_tuple(json::field("scores", &S::scores), json::field("next_cursor", &S::next_cursor));
    }
};

cli::CommandDecl command();

// "/api/v1/repositories/{name}/security-score".
std::string build_single_path(std::string_view name);
// "/api/v1/security-score", with "limit=" and "cursor=" in that order when given.
std::string build_list_path(std::optional<std::uint32_t> limit, const std::optional<std::string>& cursor);

// Without a final newline. Fails only with "serialise failed: ..." in JSON mode.
Result<std::string> render_single_to_string(const SecurityScoreDto& score, bool json);
Status render_single(const SecurityScoreDto& score, bool json);

struct RenderedList {
    std::string out;
    std::string err;  // the paging hint, or empty
};

Result<RenderedList> render_list_to_string_with_stderr(const SecurityScoreListDto& page, bool json);
Status render_list(const SecurityScoreListDto& page, bool json);

Outcome run(const RepoScoreArgs& args, const GlobalArgs& globals);

}  // namespace tarn_cli::get::repo_score
