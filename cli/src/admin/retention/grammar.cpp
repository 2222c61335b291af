/*
 * Declares the options and help of the two retention subcommands and converts the matched option
 * text into SweepOptions. The parser runs the validators attached to the declarations, and the
 * conversions afterwards parse the same text again with the same functions. Declarations and
 * conversions are tied together by the option id strings, so an id has to be changed in both
 * places.
 */
#include "admin/retention/mod.hpp"

#include <fmt/format.h>

namespace tarn_cli::admin::retention {

// An empty result means the text is accepted; otherwise the message quotes the text and carries
// the parser's own reason.
std::optional<std::string> duration_value_error(std::string_view text) {
    auto parsed = parse_duration(text);
    if (parsed) return std::nullopt;
    return fmt::format("invalid duration '{}': {} (expected e.g. 30s, 2m, 5m)", text, parsed.error());
}

namespace {

// Drops one leading plus sign, so "+20" reads as 20. The emptiness test comes first because
// front() on an empty view is undefined.
std::optional<std::uint64_t> parse_sample(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return cli::parse_decimal_u64(text, UINT64_MAX);
}

// Uses the parser that later produces the value, so a text that passes the check also converts.
std::optional<std::string> sample_error(std::string_view text) {
    if (parse_sample(text)) return std::nullopt;
    return std::string("expected an unsigned integer");
}

// The two fallbacks give a zero duration without reporting anything, so a wrong id here would show
// up as a zero wait or interval and not as an error.
Duration duration_of(const cli::Matches& m, std::string_view id) {
    // The parser has checked the value, the default included.
    return parse_duration(m.value(id).value_or("0")).value_or(Duration{});
}

}  // namespace

// Shared by both subcommands so that their waiting and sampling options stay alike. The defaults
// are text and go through the same validators as typed values; they repeat the initial values in
// SweepOptions (120 s, 2 s, 20 rows), so change both together.
std::vector<cli::OptionDecl> sweep_option_decls() {
    const std::string wait_help =
        "How long to wait for a sweep to finish before giving up on reading its result. Go-style duration (`90s`, "
        "`5m`)";
    return {
        {.id = "wait_timeout",
         .value_name = "WAIT_TIMEOUT",
         .help = wait_help,
         .long_help = wait_help + ".\n\nGiving up is never silent: the CLI prints the job id and says the job is still "
                                  "running.",
         .default_value = "120s",
         .validate = duration_value_error},
        {.id = "poll_interval",
         .value_name = "POLL_INTERVAL",
         .help = "How often to re-read the job while waiting. Go-style duration",
         .default_value = "2s",
         .validate = duration_value_error},
        {.id = "sample",
         .value_name = "SAMPLE",
         .help = "How many sampled artifacts to print. `0` prints none. The server records at most a few hundred "
                 "regardless; `--output json` always carries every row it recorded",
         .default_value = "20",
         .validate = sample_error},
    };
}

// The values follow the field order of SweepOptions. The first two have the same type, so swapping
// them would still compile. An unreadable sample falls back to 0, which prints no sample.
SweepOptions sweep_options_from(const cli::Matches& m) {
    return {duration_of(m, "wait_timeout"), duration_of(m, "poll_interval"),
            parse_sample(m.value("sample").value_or("0")).value_or(0)};
}

cli::CommandDecl preview::PreviewArgs::declaration() {
    return {
        .about = "Show what the active retention policies would expire right now",
        .long_about =
            "Show what the active retention policies would expire right now.\n\n"
            "Runs `retention-evaluate` in `dry_run` mode, waits for the job, and renders the proposal: per policy and "
            "repository the artifact rows and the distinct stored contents, the measured bytes the purge would "
            "reclaim (or an explicit statement that tarn did not measure them), and a capped sample so the selection "
            "can be sanity-checked instead of a total believed.\n\n"
            "Read-only. It appends no events and needs no destructive claim.",
        .options = sweep_option_decls(),
    };
}

// Here from_preview has no default, so leaving it out yields an empty optional and apply has no
// baseline. The yes option declares no value name and is read as a flag.
cli::CommandDecl apply::ApplyArgs::declaration() {
    const std::string from_help = "Compare against this earlier `retention preview` job before executing";
    std::vector<cli::OptionDecl> options = {
        {.id = "from_preview",
         .value_name = "TASK_JOB_ID",
         .help = from_help,
         .long_help = from_help + ".\n\nIts `result_summary` is read back through the admin-tasks surface and compared "
                                  "with a preview run just now. If the two differ, the difference is shown and a "
                                  "separate confirmation is required for it."},
        {.id = "yes", .help = "Skip the interactive confirmation. The comparison is still run and still rendered"},
    };
    // Appends the shared options after the command's own. The returned vector lives until the loop
    // ends, so its elements can be moved out.
    for (auto& o : sweep_option_decls()) options.push_back(std::move(o));
    return {
        .about = "Execute retention, after showing what will happen and taking a confirmation",
        .long_about =
            "Execute retention, after showing what will happen and taking a confirmation.\n\n"
            "Always runs a fresh preview immediately before executing. With `--from-preview <task_job_id>` that fresh "
            "preview is compared against the earlier one you name, and any difference must be confirmed separately — "
            "a proposal you read an hour ago is not the one that would run now. Requires the `task:destructive` "
            "claim, which a fresh admin `CliSession` carries.",
        .options = std::move(options),
    };
}

}  // namespace tarn_cli::admin::retention
