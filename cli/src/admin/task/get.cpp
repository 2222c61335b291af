/*
 * Fetches one task job by id and writes it as JSON or as a two-column text table. run puts the id
 * into the request path, decodes the answer into a TaskRow and picks the output by format. The
 * JSON form is written from the whole row, so it is the one to use for params, which the table
 * leaves out.
 */
#include "admin/task/get.hpp"

#include "admin/task/dto.hpp"
#include "client.hpp"
#include "output.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::admin::task_get {

cli::CommandDecl TaskGetArgs::declaration() {
    return {
        .about = "Show a single task job by ID",
        .positionals = {{.id = "task_job_id", .help = "The UUID of the task job to retrieve"}},
    };
}

// A missing id turns into an empty string here, not an error.
TaskGetArgs TaskGetArgs::from_matches(const cli::Matches& m) { return {m.value("task_job_id").value_or("")}; }

std::string build_path(std::string_view task_job_id) {
    return fmt::format("/api/v1/admin/tasks/{}", util::encode_path_segment(task_job_id));
}

std::string render_row_table(const TaskRow& row) {
    std::vector<std::vector<std::string>> rows;
    // Values pass through untrusted_cell in this one place, so a field added through it cannot
    // skip that step.
    auto add = [&](std::string field, std::string_view value) {
        rows.push_back({std::move(field), util::untrusted_cell(value)});
    };
    add("id", row.id);
    add("kind", row.kind);
    add("status", row.status);
    add("priority", fmt::to_string(row.priority));
    add("trigger_source", row.trigger_source);
    add("attempts", fmt::to_string(row.attempts));
    add("created_at", row.created_at);
    add("updated_at", row.updated_at);
    // An absent optional field gets no row at all, so the table has between 8 and 12 rows.
    if (row.actor_id) add("actor_id", *row.actor_id);
    if (row.completed_at) add("completed_at", *row.completed_at);
    if (row.last_error) add("last_error", *row.last_error);
    if (row.result_summary) {
        // A held JSON value always writes; the fallback only keeps the row.
        add("result_summary", json::to_compact_json(*row.result_summary).value_or("null"));
    }
    return output::format_table_rows({"FIELD", "VALUE"}, rows);
}

Status run(client::VtClient& api, const TaskGetArgs& args, config::OutputFormat format, Streams& io) {
    TRY_ASSIGN(auto row, api.get<TaskRow>(build_path(args.task_job_id)));
    if (format == config::OutputFormat::Json) return output::write_json(io.out, row);
    return io.out.write(render_row_table(row));
}

}  // namespace tarn_cli::admin::task_get
