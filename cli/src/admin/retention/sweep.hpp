// One retention sweep: invoke retention-evaluate in a mode, wait for its task job within the
// deadline, and turn the finished job into the reports' input.
#pragma once

#include "admin/retention/dto.hpp"
#include "admin/retention/mod.hpp"
#include "util/error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarn_cli::client {
class VtClient;
}

namespace tarn_cli::admin {
struct TaskRow;
}

namespace tarn_cli::admin::retention {

struct FinishedSweep {
    RetentionRunSummary summary;
    std::string task_job_id;
    std::string job_status;
    std::optional<std::string> finished_at;
    bool deduplicated = false;  // the server answered with an existing job
};

struct StillRunning {
    std::string task_job_id;
    std::string last_status;
};

using SweepOutcome = std::variant<FinishedSweep, StillRunning>;

namespace wait {
// "pending" and "running" exactly; every other status has ended.
bool is_non_terminal(std::string_view status);
}  // namespace wait

// "/api/v1/admin/tasks/{id}", the id one encoded path segment.
std::string job_path(std::string_view task_job_id);

// A job that ended as "completed" with a readable result summary.
Result<FinishedSweep> finish(const TaskRow& row, bool deduplicated);

// How the wait passes time; tests swap in their own clock.
struct WaitClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::nanoseconds)> sleep;
    static WaitClock real();
};

// A sweep the server has accepted: from here on its job may be running.
struct InvokedSweep {
    std::string task_job_id;
    bool deduplicated = false;
};

Result<InvokedSweep> invoke_sweep(client::VtClient& api, std::string_view mode);
Result<SweepOutcome> await_sweep(client::VtClient& api, const InvokedSweep& invoked, const SweepOptions& options,
                                 const WaitClock& clock);

// invoke_sweep, then await_sweep.
Result<SweepOutcome> run_sweep(client::VtClient& api, std::string_view mode, const SweepOptions& options,
                               const WaitClock& clock = WaitClock::real());

// now + span, or the clock's last instant when that lies beyond it.
std::chrono::steady_clock::time_point saturating_deadline(std::chrono::steady_clock::time_point now,
                                                          const Duration& span);
// The span as nanoseconds, at most the largest count the type holds.
std::chrono::nanoseconds saturating_nanos(const Duration& span);

}  // namespace tarn_cli::admin::retention
