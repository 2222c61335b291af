// `tarn-cli admin quarantine list-patch-candidates`: quarantined fixed versions waiting for review.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::json {
struct Timestamp;
}

namespace tarn_cli::admin::quarantine::list_patch_candidates {

struct PatchCandidateRowDto;
struct PatchCandidateListResponseDto;

struct ListPatchCandidatesArgs {
    std::optional<std::string> repository;
    std::optional<std::uint32_t> limit;

    static constexpr std::string_view command_name = "list-patch-candidates";
    static cli::CommandDecl declaration();
    static ListPatchCandidatesArgs from_matches(const cli::Matches& m);
};

// "/api/v1/admin/quarantine/patch-candidates" with repository, then limit, when given.
std::string build_path(const ListPatchCandidatesArgs& args);

// "in 2h 5m", "in 45m", "in < 1m", "< 1m ago", "3h 0m ago".
std::string format_relative_deadline(const json::Timestamp& now, const json::Timestamp& until);

std::vector<std::string> row_cells(const PatchCandidateRowDto& row, const json::Timestamp& now);
std::string render_table(const std::vector<PatchCandidateRowDto>& rows, const json::Timestamp& now);

Status render(const PatchCandidateListResponseDto& answer, config::OutputFormat format, const util::Writer& out);

Status run(client::VtClient& api, const ListPatchCandidatesArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::admin::quarantine::list_patch_candidates
