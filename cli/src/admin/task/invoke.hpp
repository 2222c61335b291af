// `tarn-cli admin task invoke KIND`: run a server task, optionally with an idempotency key.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::admin::task_invoke {

enum class IdempotencyKeyWindow { Minute, Hour, Day };

struct TaskInvokeArgs {
    std::string kind;
    std::optional<std::string> params_file;
    std::optional<std::string> idempotency_key;
    std::optional<IdempotencyKeyWindow> idempotency_key_window;

    static constexpr std::string_view command_name = "invoke";
    static cli::CommandDecl declaration();
    static TaskInvokeArgs from_matches(const cli::Matches& m);
};

// The `mode` text of a retention-evaluate object body; "execute" for everything else.
std::string invocation_mode(std::string_view kind, const nlohmann::json& params);

// "{window}:{kind}", or "{window}:{kind}:{mode}" for retention-evaluate; the window from the
// UTC calendar fields of `now`.
std::string format_window_key(IdempotencyKeyWindow window, std::chrono::system_clock::time_point now,
                              std::string_view kind, std::string_view mode);

// "/api/v1/admin/tasks/{kind}".
std::string build_path(std::string_view kind);

Status run(client::VtClient& api, const TaskInvokeArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::admin::task_invoke
