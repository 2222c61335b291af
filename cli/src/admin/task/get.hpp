// `tarn-cli admin task get TASK_JOB_ID`: one task job in full.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <string>
#include <string_view>

namespace tarn_cli::admin {
struct TaskRow;
}

namespace tarn_cli::admin::task_get {

struct TaskGetArgs {
    std::string task_job_id;

    static constexpr std::string_view command_name = "get";
    static cli::CommandDecl declaration();
    static TaskGetArgs from_matches(const cli::Matches& m);
};

// "/api/v1/admin/tasks/{id}", the id one encoded path segment so that it cannot name another
// endpoint; a UUID is unchanged by it.
std::string build_path(std::string_view task_job_id);

// FIELD and VALUE rows: the fixed fields, the optional ones present, never `params`.
std::string render_row_table(const TaskRow& row);

Status run(client::VtClient& api, const TaskGetArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::admin::task_get
