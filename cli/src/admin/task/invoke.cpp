/*
 * Starts a server task by kind, posting a JSON body and, on request, an Idempotency-Key header,
 * then prints the id of the resulting job. The body is settled first, from the params file or as
 * an empty object, because a window key for retention-evaluate depends on the mode inside it.
 * Window keys come from the current UTC time and the kind, so repeated calls within one window
 * send the same key.
 */
#include "admin/task/invoke.hpp"

#include "admin/task/dto.hpp"
#include "client.hpp"
#include "output.hpp"
#include "util/file.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarn_cli::admin::task_invoke {

namespace {

// 16 MiB, that is 16777216 bytes: the limit handed to read_file for the params file.
constexpr std::size_t kMaxParamsBytes = 16 * 1024 * 1024;

// Reading and parsing fail with different messages, both naming the path. The content only has to
// be valid JSON: an array or a bare number is accepted here and posted as it stands.
Result<nlohmann::json> read_params(const std::string& path) {
    auto bytes = util::read_file(path, {kMaxParamsBytes, true});
    if (!bytes) return failf("reading --params-file {}: {}", path, bytes.error().reason);
    auto value = json::decode<nlohmann::json>(*bytes);
    if (!value) return failf("--params-file {} must contain valid JSON: {}", path, value.error());
    return std::move(*value);
}

}  // namespace

cli::CommandDecl TaskInvokeArgs::declaration() {
    // Built once because the short and the long help share this text; the long one adds the
    // exclusion note.
    const std::string window_help =
        "Compute the idempotency key from a UTC clock-window + the task kind, replacing the legacy shell-driven "
        "`<date -u +%Y-%m-%dT%H:%M>:<kind>` pattern. The chart's CronJob templates pass "
        "`--idempotency-key-window=minute`; the tarn-server runtime image is distroless, so the previous `sh -c "
        "\"KEY=...\"` wrapper couldn't run";
    return {
        .about = "Invoke a task by kind",
        .long_about =
            "Invoke a task by kind.\n\n"
            "v1 allowlist: noop, staging-sweep, scan, cron-rescan-tick, advisory-watch-tick, "
            "retention-evaluate, retention-purge, eventstore-archive.\n\n"
            "Body defaults to `{}`. Use `--params-file <path>` to supply JSON params. `--param k=v` style "
            "is deferred post-v1.",
        .options =
            {
                {.id = "params_file",
                 .value_name = "PATH",
                 .help = "Read JSON body from this file. Default: empty object `{}`",
                 .long_help = "Read JSON body from this file. Default: empty object `{}`.\n\n"
                              "The file must contain valid JSON. Use this to pass task-specific parameters. v1 only "
                              "supports file-based input.\n\n"
                              "`--param k=v` input is deferred post-v1.",
                 .hint = cli::ValueHint::FilePath},
                {.id = "idempotency_key",
                 .value_name = "STRING",
                 .help = "Idempotency key — server-side dedup at the framework layer",
                 .long_help =
                     "Idempotency key — server-side dedup at the framework layer.\n\n"
                     "When set, the VtClient sends `Idempotency-Key: <key>` as an HTTP header. Server-side dedup "
                     "short-circuits a duplicate `(kind, key)` tuple within a 5-minute window (see ADR 0028).\n\n"
                     "Mutually exclusive with `--idempotency-key-window`. For operator scripts that already have a "
                     "key in hand. CronJob templates use `--idempotency-key-window` instead so a controller-restart "
                     "double-fire short-circuits at the framework layer.",
                 .conflicts_with = {"idempotency_key_window"}},
                {.id = "idempotency_key_window",
                 .value_name = "GRANULARITY",
                 .help = window_help,
                 .long_help = window_help + ".\n\nMutually exclusive with `--idempotency-key`.",
                 .possible_values = {{"minute", "`YYYY-MM-DDTHH:MM` — matches the legacy `date -u +%Y-%m-%dT%H:%M`"},
                                     {"hour", "`YYYY-MM-DDTHH` — for once-per-hour CronJobs"},
                                     {"day", "`YYYY-MM-DD` — for daily CronJobs"}},
                 .conflicts_with = {"idempotency_key"}},
            },
        .positionals = {{.id = "kind",
                         .help = "Task kind to invoke (e.g. `noop`, `staging-sweep`, `retention-purge`)"}},
    };
}

TaskInvokeArgs TaskInvokeArgs::from_matches(const cli::Matches& m) {
    TaskInvokeArgs a;
    a.kind = m.value("kind").value_or("");
    a.params_file = m.value("params_file");
    a.idempotency_key = m.value("idempotency_key");
    if (auto w = m.value("idempotency_key_window")) {
        // Anything other than "minute" or "hour" becomes Day, which relies on the possible_values
        // in declaration admitting just three words. A fourth granularity needs its own case here,
        // in the enum and in format_window_key.
        a.idempotency_key_window = *w == "minute" ? IdempotencyKeyWindow::Minute
                                   : *w == "hour" ? IdempotencyKeyWindow::Hour
                                                  : IdempotencyKeyWindow::Day;
    }
    return a;
}

std::string invocation_mode(std::string_view kind, const nlohmann::json& params) {
    if (kind == "retention-evaluate" && params.is_object()) {
        auto it = params.find("mode");
        // The type is checked before get, which would throw on a value that is not a string. A
        // body of {"mode": 3} therefore yields "execute", the same as a body without a mode.
        if (it != params.end() && it->is_string()) return it->get<std::string>();
    }
    return "execute";
}

std::string format_window_key(IdempotencyKeyWindow window, std::chrono::system_clock::time_point now,
                              std::string_view kind, std::string_view mode) {
    using namespace std::chrono;
    // floor rounds towards the earlier day, so the remainder used for the hour and minute is never
    // negative, even for times before 1970.
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss hms{floor<seconds>(now - day)};
    const int y = static_cast<int>(ymd.year());
    const unsigned mo = static_cast<unsigned>(ymd.month());
    const unsigned d = static_cast<unsigned>(ymd.day());
    const auto h = hms.hours().count();
    const auto mi = hms.minutes().count();
    std::string text;
    switch (window) {
        // At 14:07:59 UTC on 5 March 2024 this gives 2024-03-05T14:07, the hour window
        // 2024-03-05T14 and the day window 2024-03-05. Seconds are dropped, not rounded, and the
        // zero padding keeps the text at a fixed width for four-digit years.
        case IdempotencyKeyWindow::Minute: text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", y, mo, d, h, mi); break;
        case IdempotencyKeyWindow::Hour: text = fmt::format("{:04}-{:02}-{:02}T{:02}", y, mo, d, h); break;
        case IdempotencyKeyWindow::Day: text = fmt::format("{:04}-{:02}-{:02}", y, mo, d); break;
    }
    // Without the mode, runs of retention-evaluate in two different modes within one window would
    // share a key. With it, the key reads, for example,
    // 2024-03-05T14:07:retention-evaluate:execute.
    if (kind == "retention-evaluate") return fmt::format("{}:{}:{}", text, kind, mode);
    return fmt::format("{}:{}", text, kind);
}

std::string build_path(std::string_view kind) {
    // The kind is encoded as a single segment, so a slash in it cannot lead to a different
    // endpoint.
    return fmt::format("/api/v1/admin/tasks/{}", util::encode_path_segment(kind));
}

Status run(client::VtClient& api, const TaskInvokeArgs& args, config::OutputFormat format, Streams& io) {
    nlohmann::json body = nlohmann::json::object();
    if (args.params_file) {
        TRY_ASSIGN(body, read_params(*args.params_file));
    }
    http::Headers headers;
    // Should both options be set, the explicit key wins and no window key is computed.
    if (args.idempotency_key) {
        headers.emplace_back("Idempotency-Key", *args.idempotency_key);
    } else if (args.idempotency_key_window) {
        // The clock is read after the params file, so a run that starts at 14:07:59 and finishes
        // reading at 14:08:00 gets the 14:08 key.
        const auto now = std::chrono::system_clock::now();
        headers.emplace_back("Idempotency-Key", format_window_key(*args.idempotency_key_window, now, args.kind,
                                                                  invocation_mode(args.kind, body)));
    }
    TRY_ASSIGN(auto answer, api.post_with_headers<InvokeResponse>(build_path(args.kind), body, headers));
    if (format == config::OutputFormat::Json) return output::write_json(io.out, answer);
    return io.out.write(fmt::format("task_job_id: {}\n", util::untrusted_cell(answer.task_job_id)));
}

}  // namespace tarn_cli::admin::task_invoke
