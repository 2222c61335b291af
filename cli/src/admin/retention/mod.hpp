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

using RetentionCommand = std::variant<preview::PreviewArgs, apply::ApplyArgs>;

struct RetentionArgs {
    RetentionCommand command;

    static constexpr std::string_view command_name = "retention";
    static cli::CommandDecl declaration();
    static RetentionArgs from_matches(const cli::Matches& m) { return {cli::select<RetentionCommand>(m)}; }
};

// The frame resolves the configuration and hands over the client. Exit code 0, 3 (a sweep
// still running at its deadline) or 4 (apply not confirmed).
Outcome run(client::VtClient& api, const RetentionArgs& args, config::OutputFormat format, Streams& io);
Outcome run(client::VtClient& api, const RetentionArgs& args, config::OutputFormat format, Streams& io,
            const WaitClock& clock);

}  // namespace tarn_cli::admin::retention
