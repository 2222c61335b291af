// The `admin task` group: invoke, list and get.
#pragma once

#include "admin/task/get.hpp"
#include "admin/task/invoke.hpp"
#include "admin/task/list.hpp"
#include "cli/registry.hpp"
#include "command.hpp"

#include <variant>

namespace tarn_cli::admin {

using TaskCommand = std::variant<task_invoke::TaskInvokeArgs, task_list::TaskListArgs, task_get::TaskGetArgs>;

struct TaskArgs {
    TaskCommand command;

    static constexpr std::string_view command_name = "task";
    static cli::CommandDecl declaration() { return cli::group<TaskCommand>("Manage admin tasks (invoke, list, get)"); }
    static TaskArgs from_matches(const cli::Matches& m) { return {cli::select<TaskCommand>(m)}; }
};

// Each subcommand resolves the configuration and builds its client before it looks at its
// own arguments.
inline Outcome run_task_command(TaskArgs& args, const GlobalArgs& globals, Streams& io) {
    return run_subcommand(args.command, globals, io);
}
inline Outcome run(TaskArgs& args, const GlobalArgs& globals, Streams& io) { return run_task_command(args, globals, io); }

}  // namespace tarn_cli::admin
