/*
 * Requests one page of task jobs, with optional filters, and prints it as a table or as JSON. run
 * builds the query path, and render writes the rows to standard output and a hint about the next
 * page to standard error, so piped output holds nothing but the rows. Further pages are not
 * fetched: the user passes the cursor back in a new call.
 */
#include "admin/task/list.hpp"

#include "admin/task/dto.hpp"
#include "client.hpp"
#include "output.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::admin::task_list {

cli::CommandDecl TaskListArgs::declaration() {
    return {
        .about = "List enqueued / running / completed task jobs",
        .options =
            {
                {.id = "kind", .value_name = "KIND", .help = "Filter by task kind (e.g. `noop`, `scan`)"},
                {.id = "status",
                 .value_name = "STATUS",
                 .help = "Filter by lifecycle status: `pending`, `running`, `completed`, `failed`"},
                {.id = "limit",
                 .value_name = "LIMIT",
                 .help = "Maximum rows per page (server clamps to its own maximum)",
                 .kind = cli::ValueKind::U32},
                {.id = "cursor",
                 .value_name = "CURSOR",
                 .help = "Opaque pagination cursor from the previous page's `next_cursor` field"},
            },
    };
}

TaskListArgs TaskListArgs::from_matches(const cli::Matches& m) {
    TaskListArgs a;
    a.kind = m.value("kind");
    a.status = m.value("status");
    // Read as a number, which matches the U32 kind given to this option in declaration.
    a.limit = m.u32_value("limit");
    a.cursor = m.value("cursor");
    return a;
}

std::string build_path(const TaskListArgs& args) {
    return util::QueryBuilder("/api/v1/admin/tasks")
        .add("kind", args.kind)
        .add("status", args.status)
        .add("limit", args.limit)
        .add("cursor", args.cursor)
        .build();
}

// The order of these cells must match the headings in render_table; change both together.
std::vector<std::string> row_cells(const TaskRow& row) {
    return {util::untrusted_cell(row.id), util::untrusted_cell(row.kind), util::untrusted_cell(row.status),
            util::untrusted_cell(row.trigger_source), util::untrusted_cell(row.created_at)};
}

std::string render_table(const std::vector<TaskRow>& tasks) {
    return output::table_of({"ID", "KIND", "STATUS", "TRIGGER_SOURCE", "CREATED_AT"}, tasks, row_cells);
}

Status render(const TaskListResponse& page, config::OutputFormat format, Streams& io) {
    if (format == config::OutputFormat::Json) {
        // Writes the bare task array, without the response object around it. The cursor is
        // therefore not in the JSON output, and the hint below is where it appears.
        TRY(output::write_json(io.out, page.tasks));
    } else {
        TRY(io.out.write(render_table(page.tasks)));
    }
    if (!page.next_cursor) return {};
    // Quoting comes first, so that the cursor can be pasted as one shell argument; untrusted_cell
    // then handles the quoted text for display.
    return io.err.write(fmt::format("(more results — pass --cursor {} for the next page)\n",
                                    util::untrusted_cell(util::shell_quote(*page.next_cursor))));
}

Status run(client::VtClient& api, const TaskListArgs& args, config::OutputFormat format, Streams& io) {
    TRY_ASSIGN(auto page, api.get<TaskListResponse>(build_path(args)));
    return render(page, format, io);
}

}  // namespace tarn_cli::admin::task_list
