/*
 * Starts a retention-evaluate task in a given mode, then polls the job it names until that job
 * ends or a deadline passes. run_sweep chains the two stages: the id and deduplicated flag from
 * invoke_sweep go into await_sweep, which hands an ended row to finish or returns StillRunning as
 * an ordinary value, not an error. The wait reads and spends time only through the WaitClock, and
 * both option spans are converted with saturation, so a huge timeout cannot overflow into the
 * past.
 */
#include "admin/retention/sweep.hpp"

#include "admin/task/dto.hpp"
#include "client.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <thread>

namespace tarn_cli::admin::retention {

namespace wait {
bool is_non_terminal(std::string_view status) { return status == "pending" || status == "running"; }
}  // namespace wait

std::string job_path(std::string_view task_job_id) {
    return fmt::format("/api/v1/admin/tasks/{}", util::encode_path_segment(task_job_id));
}

Result<FinishedSweep> finish(const TaskRow& row, bool deduplicated) {
    // Reaching an end is not success: a job that ended in another status becomes an error, with
    // last_error appended when the row has one.
    if (row.status != "completed")
        return failf("task job {} finished as '{}'{}", util::untrusted_cell(row.id), util::untrusted_cell(row.status),
                     row.last_error ? ": " + util::untrusted_cell(*row.last_error) : std::string());
    if (!row.result_summary)
        return failf("task job {} completed without a result summary", util::untrusted_cell(row.id));
    auto summary = read_run_summary(*row.result_summary);
    if (!summary)
        return tl::unexpected(
            std::move(summary.error())
                .context(fmt::format("reading the result summary of task job {}", util::untrusted_cell(row.id))));
    return FinishedSweep{std::move(*summary), row.id, row.status, row.completed_at, deduplicated};
}

WaitClock WaitClock::real() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }};
}

std::chrono::nanoseconds saturating_nanos(const Duration& span) {
    using Rep = std::chrono::nanoseconds::rep;
    constexpr auto kMax = std::numeric_limits<Rep>::max();
    if (span.seconds > static_cast<std::uint64_t>(kMax / 1'000'000'000)) return std::chrono::nanoseconds(kMax);
    const auto whole = static_cast<Rep>(span.seconds) * 1'000'000'000;
    // With a 64-bit count, 9223372036 seconds passes the check above and leaves room for 854775807
    // more nanoseconds; anything beyond that saturates. Subtracting from kMax keeps the test
    // itself from overflowing.
    if (whole > kMax - span.nanos) return std::chrono::nanoseconds(kMax);
    return std::chrono::nanoseconds(whole + span.nanos);
}

std::chrono::steady_clock::time_point saturating_deadline(std::chrono::steady_clock::time_point now,
                                                          const Duration& span) {
    const auto room = std::chrono::steady_clock::time_point::max() - now;
    const auto add = std::chrono::duration_cast<std::chrono::steady_clock::duration>(saturating_nanos(span));
    // Tested before adding, because a sum past the clock's last instant would overflow its signed
    // count.
    return add >= room ? std::chrono::steady_clock::time_point::max() : now + add;
}

Result<InvokedSweep> invoke_sweep(client::VtClient& api, std::string_view mode) {
    const nlohmann::json body = {{"mode", std::string(mode)}};
    TRY_ASSIGN(auto invoked, api.post_with_status<InvokeResponse>("/api/v1/admin/tasks/retention-evaluate", body));
    // An answer of 202 gives deduplicated = false; another status that gets this far, such as 200,
    // gives true.
    return InvokedSweep{std::move(invoked.second.task_job_id), invoked.first != 202};
}

Result<SweepOutcome> await_sweep(client::VtClient& api, const InvokedSweep& invoked, const SweepOptions& options,
                                 const WaitClock& clock) {
    const auto deadline = saturating_deadline(clock.now(), options.wait_timeout);
    const auto poll = saturating_nanos(options.poll_interval);
    const std::string path = job_path(invoked.task_job_id);
    for (;;) {
        TRY_ASSIGN(auto row, api.get<TaskRow>(path));
        if (!wait::is_non_terminal(row.status)) {
            TRY_ASSIGN(auto finished, finish(row, invoked.deduplicated));
            return SweepOutcome(std::move(finished));
        }
        const auto now = clock.now();
        // Tested after the fetch, so even a zero timeout reads the job once.
        if (now >= deadline) return SweepOutcome(StillRunning{invoked.task_job_id, row.status});
        const auto left = deadline - now;
        // The last sleep is cut to the time left: with a 5 s poll and 2 s remaining it sleeps 2 s,
        // and one more fetch follows before the wait gives up.
        clock.sleep(left < poll ? std::chrono::duration_cast<std::chrono::nanoseconds>(left) : poll);
    }
}

Result<SweepOutcome> run_sweep(client::VtClient& api, std::string_view mode, const SweepOptions& options,
                               const WaitClock& clock) {
    TRY_ASSIGN(auto invoked, invoke_sweep(api, mode));
    return await_sweep(api, invoked, options, clock);
}

}  // namespace tarn_cli::admin::retention
