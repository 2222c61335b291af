/*
 * Releases a held artifact by posting a justification to its waive endpoint. The justification is
 * checked first, then the request is sent, and only after it succeeds is a confirmation written
 * from the id on the command line. No response body is decoded, so the output holds nothing the
 * server said.
 */
#include "curation/waive.hpp"

#include "client.hpp"
#include "curation/common.hpp"
#include "curation/waive_dto.hpp"
#include "output.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarn_cli::curation::waive {

WaiveArgs WaiveArgs::from_matches(const cli::Matches& m) {
    // Both values are strings filled by position, id first. An absent one turns into an empty
    // string.
    return {m.value("artifact_id").value_or(""), m.value("justification").value_or("")};
}

cli::CommandDecl WaiveArgs::declaration() {
    return {
        .about = "Waive a held artifact — release with curator attribution",
        .long_about =
            "Waive a held artifact — release with curator attribution.\n\n"
            "Emits `ArtifactReleased { authority: CuratorWaiver, reason: Curator }`. Source states: "
            "`Quarantined` or `ScanIndeterminate` (the stuck-scanner case). `--justification` is required "
            "(≤ 512 bytes).",
        .options = {{.id = "justification",
                     .value_name = "JUSTIFICATION",
                     .help = "Operator justification recorded on the audit event. Must be non-empty and ≤ 512 bytes "
                             "(validated client-side)",
                     .required = true}},
        .positionals = {{.id = "artifact_id", .help = "Artifact UUID to waive (release with curator attribution)"}},
    };
}

std::string build_path(std::string_view artifact_id) {
    // Encoding keeps the id within its single segment, ahead of the fixed "/waive" ending.
    return fmt::format("/api/v1/admin/curation/quarantine/{}/waive", encode_path_segment(artifact_id));
}

Status run(client::VtClient& api, const WaiveArgs& args, config::OutputFormat format, Streams& io) {
    // An unacceptable justification stops the command here, before the artifact's state can change
    // on the server.
    TRY(validate_justification(args.justification));
    // A refused or failed request returns at this point, so the confirmation below is never
    // printed for it.
    TRY(api.post_no_response(build_path(args.artifact_id), WaiveRequest{args.justification}));
    // JSON output is an object with the id as its only key, so scripts need not parse the sentence
    // used otherwise.
    if (format == config::OutputFormat::Json)
        return output::write_json(io.out, nlohmann::json{{"waived_artifact_id", args.artifact_id}});
    return io.out.write(fmt::format("waived artifact {}\n", args.artifact_id));
}

}  // namespace tarn_cli::curation::waive
