// `tarn-cli curation block artifact|versions`: move artifacts to rejected.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::block {

struct BlockOutcomeDto;
struct FailedBlockEntryDto;

struct BlockArtifactArgs {
    std::string artifact_id;
    std::string justification;

    static constexpr std::string_view command_name = "artifact";
    static cli::CommandDecl declaration();
    static BlockArtifactArgs from_matches(const cli::Matches& m);
};

struct BlockVersionsArgs {
    std::string repository;
    std::string package;
    std::vector<std::string> versions;  // empty when --versions is not given
    std::string justification;

    static constexpr std::string_view command_name = "versions";
    static cli::CommandDecl declaration();
    static BlockVersionsArgs from_matches(const cli::Matches& m);
};

// "/api/v1/admin/curation/quarantine/{id}/block".
std::string build_artifact_path(std::string_view artifact_id);
inline constexpr std::string_view kBlockVersionsPath = "/api/v1/admin/curation/block-versions";

// The decimal count, in red when `colour` and not zero.
std::string highlight_if_nonzero(std::uint64_t count, bool colour);

std::vector<std::string> failed_rows(const FailedBlockEntryDto& entry);

// JSON, or the counts table and the sections for versions not found and failed artifacts, red
// only with `colour`. Stops at the first failed write.
Status render_outcome(const BlockOutcomeDto& outcome, bool json, const util::Writer& out, bool colour);

Status run(client::VtClient& api, const BlockArtifactArgs& args, config::OutputFormat format, Streams& io);
Status run(client::VtClient& api, const BlockVersionsArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::curation::block
