// `tarn-cli admin task list`: one page of the server's task jobs.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::admin {
struct TaskRow;
struct TaskListResponse;
}  // namespace tarn_cli::admin

namespace tarn_cli::admin::task_list {

struct TaskListArgs {
    std::optional<std::string> kind;
    std::optional<std::string> status;
    std::optional<std::uint32_t> limit;
    std::optional<std::string> cursor;

    static constexpr std::string_view command_name = "list";
    static cli::CommandDecl declaration();
    static TaskListArgs from_matches(const cli::Matches& m);
};

// "/api/v1/admin/tasks" with kind, status, limit and cursor in that order when given.
std::string build_path(const TaskListArgs& args);

std::vector<std::string> row_cells(const TaskRow& row);
std::string render_table(const std::vector<TaskRow>& tasks);

// The page on `io.out`, then the paging hint on `io.err` when there is a further page.
Status render(const TaskListResponse& page, config::OutputFormat format, Streams& io);

Status run(client::VtClient& api, const TaskListArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::admin::task_list
