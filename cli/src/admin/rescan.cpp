/*
 * Asks the server to rescan one artifact and prints the id of the resulting job. The command only
 * starts the work: `run` sends one POST and doesn't wait for the scan.
 */
#include "admin/rescan.hpp"

#include "client.hpp"
#include "output.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarn_cli::admin::rescan {

cli::CommandDecl RescanArgs::declaration() {
    return {
        .about = "Trigger a manual rescan of a single artifact",
        .long_about =
            "Trigger a manual rescan of a single artifact.\n\n"
            "POSTs to `/api/v1/artifacts/<id>/rescan` and returns the new `task_job_id`. Distinct from "
            "`admin task invoke` because the server endpoint is per-artifact, not per-kind.",
        .positionals = {{.id = "artifact_id", .help = "Artifact UUID to rescan"}},
    };
}

// The fallback turns a missing value into an empty id.
RescanArgs RescanArgs::from_matches(const cli::Matches& m) { return {m.value("artifact_id").value_or("")}; }

// Encoding keeps a slash inside the id from splitting it into further path segments.
std::string build_path(std::string_view artifact_id) {
    return fmt::format("/api/v1/artifacts/{}/rescan", util::encode_path_segment(artifact_id));
}

Status run(client::VtClient& api, const RescanArgs& args, config::OutputFormat format, Streams& io) {
    // The artifact is named by the path alone, so the body is an empty JSON object.
    TRY_ASSIGN(auto answer,
               api.post_with_headers<RescanResponse>(build_path(args.artifact_id), nlohmann::json::object(), {}));
    if (format == config::OutputFormat::Json) return output::write_json(io.out, answer);
    return io.out.write(fmt::format("task_job_id: {}\n", util::untrusted_cell(answer.task_job_id)));
}

}  // namespace tarn_cli::admin::rescan
