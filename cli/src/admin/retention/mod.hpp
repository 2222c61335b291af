// The `admin retention` group: see what a cleanup would take, then execute it.
#pragma once

#include "admin/retention/duration.hpp"
#include "cli/registry.hpp"
#include "command.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarn_cli::admin::retention {

struct WaitClock;

struct SweepOptions {
    Duration wait_timeout{120, 0};
    Duration poll_interval{2, 0};
    std::uint64_t sample = 20;  // sample rows of the text preview
};

// The three options both subcommands share, read from the matches of either.
std::vector<cli::OptionDecl> sweep_option_decls();
SweepOptions sweep_options_from(const cli::Matches& m);

namespace preview {
struct PreviewArgs {
    SweepOptions sweep;

    static constexpr std::string_view command_name = "preview";
    static cli::CommandDecl declaration();
    static PreviewArgs from_matches(const cli::Matches& m) { return {sweep_options_from(m)}; }
};
}  // namespace preview

namespace apply {
struct ApplyArgs {
    std::optional<std::string> from_preview;  // as typed
    bool yes = false;
    SweepOptions sweep;

    static constexpr std::string_view command_name = "apply";
    static cli::CommandDecl declaration();
    static ApplyArgs from_matches(const cli::Matches& m) {
        return {m.value("from_preview"), m.flag("yes"), sweep_options_from(m)};
    }
};
}  // namespace apply

struct Retention {
    static constexpr std::string_view command_name = "retention";
    static constexpr std::string_view about = "Retention: see what a cleanup would take, then execute it";
    static constexpr std::string_view long_about =
        "Retention: see what a cleanup would take, then execute it.\n\n"
        "`retention preview` runs the evaluator's dry run and renders the proposal — artifact rows, distinct stored "
        "contents, the measured bytes a purge would reclaim (or an explicit statement that tarn did not measure "
        "them), and a capped sample. `retention apply` re-runs that preview immediately before executing, shows the "
        "difference against a preview you name, and takes the confirmation.\n\n"
        "Both go through `POST /admin/tasks/retention-evaluate`; the preview needs no destructive authority, the "
        "execution needs the `task:destructive` claim a fresh admin session carries.";
};

using RetentionArgs = cli::Group<Retention, preview::PreviewArgs, apply::ApplyArgs>;

// The frame resolves the configuration and hands over the client. Exit code 0, 3 (a sweep
// still running at its deadline) or 4 (apply not confirmed).
Outcome run(client::VtClient& api, const RetentionArgs& args, config::OutputFormat format, Streams& io);
Outcome run(client::VtClient& api, const RetentionArgs& args, config::OutputFormat format, Streams& io,
            const WaitClock& clock);

}  // namespace tarn_cli::admin::retention
