// `tarn-cli get repo-score`: the security scores of one repository, or a page of all of them.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::get::repo_score {

struct SecurityScoreDto;
struct SecurityScoreListDto;

struct RepoScoreArgs {
    std::optional<std::string> name;  // present: single mode
    std::optional<std::uint32_t> limit;
    std::optional<std::string> cursor;

    static constexpr std::string_view command_name = "repo-score";
    static cli::CommandDecl declaration();
    static RepoScoreArgs from_matches(const cli::Matches& m);
};

// "/api/v1/repositories/{name}/security-score".
std::string build_single_path(std::string_view name);
// "/api/v1/security-score", with "limit=" and "cursor=" in that order when given.
std::string build_list_path(std::optional<std::uint32_t> limit, const std::optional<std::string>& cursor);

Status render_single(const SecurityScoreDto& score, config::OutputFormat format, const util::Writer& out);
// The page on `io.out`; in table form the paging hint on `io.err` after it.
Status render_list(const SecurityScoreListDto& page, config::OutputFormat format, Streams& io);

Status run(client::VtClient& api, const RepoScoreArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::get::repo_score
