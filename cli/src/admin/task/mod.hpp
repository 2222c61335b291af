// The `admin task` group: invoke, list and get.
#pragma once

#include "admin/task/get.hpp"
#include "admin/task/invoke.hpp"
#include "admin/task/list.hpp"
#include "cli/registry.hpp"

#include <string_view>

namespace tarn_cli::admin::task {

struct Task {
    static constexpr std::string_view command_name = "task";
    static constexpr std::string_view about = "Manage admin tasks (invoke, list, get)";
};

// Each subcommand resolves the configuration and builds its client before it looks at its
// own arguments.
using TaskArgs = cli::Group<Task, task_invoke::TaskInvokeArgs, task_list::TaskListArgs, task_get::TaskGetArgs>;

}  // namespace tarn_cli::admin::task
