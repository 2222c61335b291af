/*
 * Asks the server to recompute the verdict of one artifact and prints the status before and after.
 * The id given on the command line is used twice: encoded into the request path, and again as the
 * first table cell, since the answer does not repeat it. No verdict is worked out on the client.
 */
#include "curation/reevaluate.hpp"

#include "client.hpp"
#include "curation/common.hpp"
#include "curation/reevaluate_dto.hpp"
#include "output.hpp"

#include <fmt/format.h>

namespace tarn_cli::curation::reevaluate {

// A missing positional becomes an empty string here rather than an error.
ReevaluateArgs ReevaluateArgs::from_matches(const cli::Matches& m) { return {m.value("artifact_id").value_or("")}; }

cli::CommandDecl ReevaluateArgs::declaration() {
    return {
        .about = "Recompute a `Rejected` artifact's verdict from its stored findings under the currently active policy",
        .long_about =
            "Recompute a `Rejected` artifact's verdict from its stored findings under the currently active "
            "policy.\n\n"
            "No policy mutation, no forced outcome — the recompute delegates to the same domain derivation "
            "the policy-mutation pass uses. Idempotent: re-invoking on an unchanged `still_rejected` verdict "
            "returns the same envelope again, no repeated events.",
        .positionals = {{.id = "artifact_id",
                         .help = "Artifact UUID to re-evaluate (a `Rejected` artifact's verdict is recomputed from its "
                                 "stored findings under the active policy)"}},
    };
}

std::string build_path(std::string_view artifact_id) {
    // The id is encoded as one path segment, so a slash typed in it cannot change which endpoint
    // is addressed.
    return fmt::format("/api/v1/admin/curation/quarantine/{}/reevaluate", encode_path_segment(artifact_id));
}

Status render_outcome(std::string_view artifact_id, const ReevaluateOutcomeDto& outcome, bool json,
                      const util::Writer& out) {
    // JSON prints the answer alone, so the artifact id appears only in the table form.
    if (json) return output::write_json(out, outcome);
    return out.write(output::format_table_rows({"ARTIFACT_ID", "OUTCOME", "PREVIOUS_STATUS", "NEW_STATUS"},
                                               {{std::string(artifact_id), text_cell(outcome.outcome),
                                                 text_cell(outcome.previous_status), text_cell(outcome.new_status)}}));
}

Status run(client::VtClient& api, const ReevaluateArgs& args, config::OutputFormat format, Streams& io) {
    // The POST carries an empty JSON object as its body and no extra headers. If it fails, the
    // error is returned and nothing is printed.
    TRY_ASSIGN(auto outcome,
               api.post_with_headers<ReevaluateOutcomeDto>(build_path(args.artifact_id), ReevaluateRequest{}, {}));
    return render_outcome(args.artifact_id, outcome, format == config::OutputFormat::Json, io.out);
}

}  // namespace tarn_cli::curation::reevaluate
