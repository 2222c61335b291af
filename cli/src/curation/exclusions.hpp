// `tarn-cli curation exclusions`: the active CVE exclusions.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"
#include "curation/common.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::exclusions {

struct CurationExclusionEntryDto;

struct ExclusionsArgs {
    std::optional<std::string> policy;
    std::optional<std::string> cve;
    std::optional<std::string> actor;
    std::optional<std::uint32_t> limit;

    static constexpr std::string_view command_name = "exclusions";
    static cli::CommandDecl declaration();
    static ExclusionsArgs from_matches(const cli::Matches& m);
};

using curation::truncate_for_table;
using curation::urlencoded;

// "/api/v1/admin/curation/exclusions" with "policy=", "cve=", "actor=", "limit=" for the options
// given, in that order.
std::string build_path(const ExclusionsArgs& args);

// "global", "repo:{repository_id}" ("repo:?" without a text id), another kind as it is, or "?"
// for a scope without a text `kind`.
std::string render_scope(const nlohmann::json& scope);

std::vector<std::string> table_rows(const CurationExclusionEntryDto& entry);
Status render_table(const std::vector<CurationExclusionEntryDto>& entries, const util::Writer& out);

Status run(client::VtClient& api, const ExclusionsArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::curation::exclusions
