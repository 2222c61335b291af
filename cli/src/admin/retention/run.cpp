/*
 * Drives the retention commands: a preview is one dry-run sweep, while apply runs a fresh dry run,
 * shows it, asks for consent and only then starts the executing sweep. Each sweep ends either
 * finished or still running when the wait is over, and both endings have their own report and
 * result code. With --from-preview, apply also reads back an earlier dry run and compares the two.
 * In JSON mode stdout carries the result document, while the proposal and the questions go to
 * stderr.
 */
#include "admin/retention/flow.hpp"
#include "admin/retention/mod.hpp"
#include "admin/retention/report_json.hpp"

#include "admin/task/dto.hpp"
#include "client.hpp"
#include "json/json.hpp"
#include "output.hpp"
#include "util/quote.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarn_cli::admin::retention {

namespace {

using Json = nlohmann::json;

// Result codes apart from 0, so that a caller can tell a job that outlasted the wait, and a
// refused confirmation, from a completed run.
constexpr int kStillRunning = 3;
constexpr int kNotConfirmed = 4;

// These words are both sent as the requested mode and compared with the mode in the returned
// summary, so they have to match the server's spelling in both directions.
const char* const kDryRun = "dry_run";
const char* const kExecute = "execute";
const char* const kPreExecutionNote =
    "This was the pre-execution preview. Nothing was executed and nothing has been deleted.";
const char* const kExecutionNote =
    "The execution WAS started and is still running. This is not a dry run: read the job to find out what it expired.";

// Unicode white space, as for every other trimmed input of the program.

Json still_running_json(std::string_view label, std::string_view id, std::string_view status, const Duration& waited,
                        const std::optional<std::string>& note) {
    return {{"command", std::string(label)},
            {"last_observed_status", std::string(status)},
            {"note", note ? Json(*note) : Json(nullptr)},
            {"outcome", "still_running"},
            {"read_later_with", read_later_command(id)},
            {"task_job_id", std::string(id)},
            {"waited_seconds", waited.seconds}};
}

// The time reported as waited is the configured wait_timeout, not a measured duration. The text
// form already ends in a newline, so one is added for JSON only.
Outcome report_still_running(Streams& io, std::string_view label, const StillRunning& s, const SweepOptions& options,
                             const std::optional<std::string>& note, bool json) {
    std::string text = render_still_running(label, s.task_job_id, s.last_status, options.wait_timeout, note, json);
    if (json) text += "\n";
    TRY(io.out.write(text));
    return kStillRunning;
}

Outcome run_preview(client::VtClient& api, const preview::PreviewArgs& args, bool json, Streams& io,
                    const WaitClock& clock) {
    TRY_ASSIGN(auto outcome, run_sweep(api, kDryRun, args.sweep, clock));
    if (const auto* s = std::get_if<StillRunning>(&outcome))
        return report_still_running(io, "preview", *s, args.sweep, std::nullopt, json);
    const auto& finished = std::get<FinishedSweep>(outcome);
    if (json) {
        TRY(output::write_json(io.out, preview::preview_json("preview", finished)));
    } else {
        TRY(io.out.write(render::render_preview("RETENTION PREVIEW — a dry run; nothing has been deleted", finished,
                                                args.sweep.sample)));
    }
    return 0;
}

// The dry run named by --from-preview, read back and checked.
Result<FinishedSweep> read_baseline(client::VtClient& api, const std::string& typed) {
    // The typed id is trimmed and parsed, and its canonical form is used for the request and the
    // later messages. Only the parse error quotes the text as typed.
    auto uuid = json::parse_uuid(util::trim_white_space(typed));
    if (!uuid) return failf("--from-preview expects a task job id (a UUID); got {}", util::quoted(typed));
    const std::string id = uuid->to_string();
    // The lambda gathers the request, the status check and finish under one with_context call, so
    // a failure in any of them names --from-preview. A job that has not ended is turned away
    // before finish sees it.
    auto read = [&]() -> Result<FinishedSweep> {
        TRY_ASSIGN(auto row, with_context(api.get<TaskRow>(job_path(id)), fmt::format("reading task job {}", id)));
        if (wait::is_non_terminal(row.status))
            return failf("task job {} is still {} — it has no result to compare against yet", id,
                         util::untrusted_cell(row.status));
        return finish(row, false);
    };
    TRY_ASSIGN(auto baseline,
               with_context(read(), fmt::format("reading the preview named by --from-preview ({})", id)));
    // What decides is whether a preview is present, not the mode word; the mode is only quoted in
    // the message.
    if (!baseline.summary.preview)
        return failf("task job {} is a '{}' run, not a dry run — there is no proposal in it to compare against", id,
                     util::untrusted_cell(baseline.summary.mode));
    return baseline;
}

// The order matters: the baseline is read first, so a bad --from-preview id fails before any sweep
// starts, and every check and question comes before invoke_sweep.
Outcome run_apply(client::VtClient& api, const apply::ApplyArgs& args, bool json, Streams& io, const WaitClock& clock) {
    std::optional<FinishedSweep> baseline;
    if (args.from_preview) {
        TRY_ASSIGN(baseline, read_baseline(api, *args.from_preview));
    }

    TRY_ASSIGN(auto fresh_outcome, run_sweep(api, kDryRun, args.sweep, clock));
    if (const auto* s = std::get_if<StillRunning>(&fresh_outcome))
        return report_still_running(io, "apply", *s, args.sweep, std::string(kPreExecutionNote), json);
    const FinishedSweep fresh = std::get<FinishedSweep>(std::move(fresh_outcome));
    // Only a proposal that was seen may be confirmed, with --yes as much as by typing.
    if (fresh.summary.mode != kDryRun || !fresh.summary.preview)
        return failf("the fresh preview job {} is not a dry run with a preview; nothing was executed",
                     util::untrusted_line(fresh.task_job_id));

    // A delta exists exactly when a baseline does. The two pointers below refer into these local
    // optionals, which must not be reset while the pointers are in use.
    std::optional<render::PreviewDelta> delta;
    if (baseline) delta = render::diff(baseline->summary, fresh.summary);
    const FinishedSweep* baseline_ptr = baseline ? &*baseline : nullptr;
    const render::PreviewDelta* delta_ptr = delta ? &*delta : nullptr;

    // In JSON mode the proposal goes to stderr so that stdout holds the one document.
    const std::string proposal = render::render_proposal(baseline_ptr, fresh, delta_ptr, args.sweep.sample);
    TRY((json ? io.err : io.out).write(proposal));

    // Counts the questions put so far, and declined reads it by reference at the moment of
    // refusal. A refusal of the change question reports 1; passing that one and refusing the
    // second reports 2; with no changed delta the only question gives 1; --yes leaves 0.
    std::uint32_t asked = 0;
    auto declined = [&]() -> Outcome {
        if (json) {
            TRY(output::write_json(io.out, apply::apply_json(baseline_ptr, fresh, delta_ptr, asked, false, nullptr)));
        } else {
            TRY(io.out.write("\nNOT CONFIRMED — nothing was executed and nothing has been deleted.\n"));
        }
        return kNotConfirmed;
    };
    // --yes skips the questions only. The dry-run check and the printing of the proposal above
    // have already happened either way.
    if (!args.yes) {
        if (delta && delta->changed()) {
            asked = 1;
            TRY_ASSIGN(bool yes, apply::ask_yes(io, apply::change_question(*delta)));
            if (!yes) return declined();
        }
        ++asked;
        TRY_ASSIGN(bool yes, apply::ask_yes(io, apply::execute_question(fresh)));
        if (!yes) return declined();
    }

    // Starting and waiting are separate calls here, so the job id is already known if the wait
    // fails and can be printed before the error is passed on.
    TRY_ASSIGN(const auto started, invoke_sweep(api, kExecute));
    auto executed = await_sweep(api, started, args.sweep, clock);
    if (!executed) {
        // The server's job may be expiring artifacts: say which one, lest apply be run again.
        TRY(io.err.write(fmt::format("The execution WAS started as job {}; read it with:\n    {}\n",
                                     util::untrusted_line(started.task_job_id),
                                     util::untrusted_line(read_later_command(started.task_job_id)))));
        return tl::unexpected(std::move(executed.error()));
    }
    if (const auto* s = std::get_if<StillRunning>(&*executed)) {
        if (!json) return report_still_running(io, "apply", *s, args.sweep, std::string(kExecutionNote), false);
        // With a null execution apply_json describes a refusal: outcome "not_confirmed", granted
        // false, execution null. The three assignments below replace exactly those members, since
        // consent was given and the job is running.
        Json doc = apply::apply_json(baseline_ptr, fresh, delta_ptr, asked, args.yes, nullptr);
        doc["outcome"] = "still_running";
        doc["confirmation"]["granted"] = true;
        doc["execution"] = {{"job_status", "still_running"}, {"last_observed_status", s->last_status},
                            {"note", kExecutionNote},        {"read_later_with", read_later_command(s->task_job_id)},
                            {"task_job_id", s->task_job_id}, {"waited_seconds", args.sweep.wait_timeout.seconds}};
        TRY(output::write_json(io.out, doc));
        return kStillRunning;
    }
    const auto& execution = std::get<FinishedSweep>(*executed);
    // A job that finished in another mode must not be reported as an execution, so this check
    // precedes both output forms.
    if (execution.summary.mode != kExecute)
        return failf("job {} answered the execution but did not run in mode execute",
                     util::untrusted_line(execution.task_job_id));
    if (json) {
        TRY(output::write_json(io.out, apply::apply_json(baseline_ptr, fresh, delta_ptr, asked, args.yes, &execution)));
    } else {
        TRY(io.out.write("\n" + render::render_execution(execution)));
    }
    return 0;
}

}  // namespace

// Quoting the id for the shell keeps it a single argument when the command is pasted.
std::string read_later_command(std::string_view task_job_id) {
    return fmt::format("{} {}", "tarn-cli admin task get", util::shell_quote(task_job_id));
}

std::string render_still_running(std::string_view label, std::string_view task_job_id, std::string_view last_status,
                                 const Duration& wait_timeout, const std::optional<std::string>& note, bool json) {
    if (json) {
        return output::pretty_json(still_running_json(label, task_job_id, last_status, wait_timeout, note))
            .value_or(std::string());
    }
    const std::string id = util::untrusted_cell(task_job_id);
    std::string out = "THE JOB IS STILL RUNNING — no result was seen\n";
    out += fmt::format("  task job            {}\n", id);
    out += fmt::format("  last seen as        {}\n", util::untrusted_cell(last_status));
    out += fmt::format("  waited              {}s\n", wait_timeout.seconds);
    if (note) out += fmt::format("\n  {}\n", *note);
    out += "\n  The sweep was not cancelled and nothing here reports its outcome.\n  Read it when it finishes:\n\n";
    out += fmt::format("    {}\n", util::untrusted_cell(read_later_command(task_job_id)));
    return out;
}

namespace apply {

// Three cases: equal digests mean the same artifacts although other figures moved, unequal ones
// mean different artifacts, and a missing digest or differing schemes allow no statement. Values
// under two schemes are not comparable, even if the strings happen to match. The test of both
// comes first because it guards the dereferences.
std::string change_question(const render::PreviewDelta& delta) {
    std::string first;
    const bool both = usable(delta.digest.baseline) && usable(delta.digest.fresh);
    if (both && delta.digest.baseline->scheme == delta.digest.fresh->scheme) {
        first =
            delta.digest.baseline->value == delta.digest.fresh->value
                ? "The same artifacts would be expired as in the preview you named, but the figures around them moved."
                : "The proposal changed since the preview you named: different artifacts would be expired now.";
    } else {
        first =
            "This comparison could not check WHICH artifacts would be expired — it compared totals only, and equal "
            "totals are not the same artifacts.";
    }
    // The text starts with a space because it is appended directly to the first sentence; with two
    // complete previews it is empty and leaves no gap.
    const std::string window =
        delta.coverage.baseline == "complete" && delta.coverage.fresh == "complete"
            ? std::string()
            : " At least one of the two previews examined only a window of the candidate set, so what was compared is "
              "two windows.";
    return fmt::format("{}{} Type \"yes\" to confirm you have read the difference above: ", first, window);
}

// A missing preview would count as 0 rows, but run_apply has already rejected that case. A
// deduplicated sweep gets its own wording because its row count was measured earlier.
std::string execute_question(const FinishedSweep& fresh) {
    const std::uint64_t n = fresh.summary.preview ? fresh.summary.preview->rows : 0;
    if (fresh.deduplicated)
        return fmt::format(
            "The proposal above is an EARLIER sweep from today, replayed — not a measurement of the state right now. "
            "The execution will be fresh. Execute retention anyway, expiring at least {} artifact rows? Type \"yes\" "
            "to proceed: ",
            render::count(n));
    return fmt::format("Execute retention now, expiring {} artifact rows? Type \"yes\" to proceed: ", render::count(n));
}

// Only a full "yes" consents. End of input counts as no, whereas a failed read or invalid UTF-8 is
// returned as an error.
Result<bool> ask_yes(Streams& io, std::string_view question) {
    TRY(io.err.write(fmt::format("\n{}", question)));
    TRY_ASSIGN(auto line, with_context(io.in.read_line(), "reading confirmation"));
    if (!line) {
        TRY(io.err.write("\n(no answer — stdin reached end of input; treating that as \"no\")\n"));
        return false;
    }
    if (!util::is_valid_utf8(*line))
        return tl::unexpected(Error("stream did not contain valid UTF-8").context("reading confirmation"));
    const std::string_view answer = util::trim_white_space(*line);
    if (answer.size() != 3) return false;
    // Setting bit 0x20 folds ASCII capitals: 'Y' is 0x59 and becomes 0x79, 'y'. So " YES " is
    // accepted after trimming, while "y" already failed the length test.
    for (std::size_t i = 0; i < 3; ++i)
        if ((answer[i] | 0x20) != "yes"[i]) return false;
    return true;
}

}  // namespace apply

// This overload takes the clock from the caller, so waiting can be driven without real time; the
// one below supplies the real clock.
Outcome run(client::VtClient& api, const RetentionArgs& args, config::OutputFormat format, Streams& io,
            const WaitClock& clock) {
    const bool json = format == config::OutputFormat::Json;
    if (const auto* p = std::get_if<preview::PreviewArgs>(&args.command)) return run_preview(api, *p, json, io, clock);
    return run_apply(api, std::get<apply::ApplyArgs>(args.command), json, io, clock);
}

Outcome run(client::VtClient& api, const RetentionArgs& args, config::OutputFormat format, Streams& io) {
    return run(api, args, format, io, WaitClock::real());
}

}  // namespace tarn_cli::admin::retention
