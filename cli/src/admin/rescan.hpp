// `tarn-cli admin rescan ARTIFACT_ID`: ask the server to scan one artifact again.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"
#include "json/json.hpp"

#include <string>
#include <string_view>

namespace tarn_cli::admin::rescan {

struct RescanArgs {
    std::string artifact_id;

    static constexpr std::string_view command_name = "rescan";
    static cli::CommandDecl declaration();
    static RescanArgs from_matches(const cli::Matches& m);
};

struct RescanResponse {
    std::string task_job_id;

    static constexpr std::string_view json_name = "RescanResponse";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("task_job_id", &RescanResponse::task_job_id));
    }
};

// "/api/v1/artifacts/{id}/rescan", the id one encoded path segment.
std::string build_path(std::string_view artifact_id);

Status run(client::VtClient& api, const RescanArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::admin::rescan
