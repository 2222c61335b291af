// The task job records of the server's task API, shared by the task commands and retention.
#pragma once

#include "json/json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::admin {

// One task job. Times stay the server's text: nothing here reads them.
struct TaskRow {
    std::string id;
    std::string kind;
    // Kept as text, so a status this client has no name for can still be carried and shown. The
    // retention sweep treats whatever is not "pending" or "running" as ended.
    std::string status;
    std::optional<nlohmann::json> params;
    std::optional<std::string> actor_id;
    std::int16_t priority = 0;
    std::string trigger_source;
    std::uint32_t attempts = 0;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> completed_at;
    // Becomes the tail of the sweep's error message when a job ends in a status other than
    // "completed".
    std::optional<std::string> last_error;
    // Held as raw JSON at this level: the retention sweep decodes it further, while the task get
    // table prints it in compact form.
    std::optional<nlohmann::json> result_summary;

    static constexpr std::string_view json_name = "TaskRow";
    // Ties each JSON key to its member. A new member needs an entry here as well to be part of
    // this mapping.
    static constexpr auto json_fields() {
        using S = TaskRow;
        return std::make_tuple(json::field("id", &S::id), json::field("kind", &S::kind),
                               json::field("status", &S::status), json::field("params", &S::params),
                               json::field("actor_id", &S::actor_id), json::field("priority", &S::priority),
                               json::field("trigger_source", &S::trigger_source), json::field("attempts", &S::attempts),
                               json::field("created_at", &S::created_at), json::field("updated_at", &S::updated_at),
                               json::field("completed_at", &S::completed_at), json::field("last_error", &S::last_error),
                               json::field("result_summary", &S::result_summary));
    }
};

struct TaskListResponse {
    std::vector<TaskRow> tasks;
    std::optional<std::string> next_cursor;  // absent on the last page

    static constexpr std::string_view json_name = "TaskListResponse";
    static constexpr auto json_fields() {
        using S = TaskListResponse;
        return std::make_tuple(json::field("tasks", &S::tasks), json::field("next_cursor", &S::next_cursor));
    }
};

// Shared by task invoke and the retention sweep; the id it carries is what the sweep then polls
// under the tasks path.
struct InvokeResponse {
    std::string task_job_id;

    static constexpr std::string_view json_name = "InvokeResponse";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("task_job_id", &InvokeResponse::task_job_id));
    }
};

}  // namespace tarn_cli::admin
