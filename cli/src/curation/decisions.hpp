// `tarn-cli curation decisions`: the history of curator decisions.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"
#include "curation/common.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::decisions {

struct CurationDecisionRowDto;
struct CurationDecisionGroupDto;

struct DecisionsArgs {
    std::optional<std::string> type_;
    std::optional<std::string> actor;
    std::optional<std::string> repository;
    std::optional<std::string> package;
    std::optional<std::string> since;
    std::optional<std::uint32_t> limit;
    bool by_correlation = false;

    static constexpr std::string_view command_name = "decisions";
    static cli::CommandDecl declaration();
    static DecisionsArgs from_matches(const cli::Matches& m);
};

using curation::truncate_for_table;
using curation::urlencoded;

// Exactly "waive", "block", "exclude_finding" or "unexclude_finding".
Status validate_type(std::string_view type);

// The same instant as RFC 3339 text in the offset typed ("Z" written as +00:00), or
// "invalid --since "...": {reason} (expected RFC 3339 / ISO-8601)".
Result<std::string> parse_since(std::string_view since);

// "/api/v1/admin/curation/decisions" with the options given, `since` as `parse_since` wrote it.
std::string build_path(const DecisionsArgs& args, const std::optional<std::string>& since);

std::vector<std::string> event_rows(const CurationDecisionRowDto& event);
std::vector<std::string> group_rows(const CurationDecisionGroupDto& group);
Status render_events(const std::vector<CurationDecisionRowDto>& events, const util::Writer& out);
Status render_groups(const std::vector<CurationDecisionGroupDto>& groups, const util::Writer& out);

Status run(client::VtClient& api, const DecisionsArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::curation::decisions
