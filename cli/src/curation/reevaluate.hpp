// `tarn-cli curation reevaluate <ARTIFACT_ID>`: recompute a rejected artifact's verdict.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <string>
#include <string_view>

namespace tarn_cli::curation::reevaluate {

struct ReevaluateOutcomeDto;

struct ReevaluateArgs {
    std::string artifact_id;

    static constexpr std::string_view command_name = "reevaluate";
    static cli::CommandDecl declaration();
    static ReevaluateArgs from_matches(const cli::Matches& m);
};

// "/api/v1/admin/curation/quarantine/{id}/reevaluate".
std::string build_path(std::string_view artifact_id);

// JSON, or the one-row table whose ARTIFACT_ID is the id as typed (the answer carries none).
Status render_outcome(std::string_view artifact_id, const ReevaluateOutcomeDto& outcome, bool json,
                      const util::Writer& out);

Status run(client::VtClient& api, const ReevaluateArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::curation::reevaluate
