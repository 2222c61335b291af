// The `admin retention` group: see what a cleanup would take, then execute it.
#pragma once

#include "cli/registry.hpp"
#include "command.hpp"

#include <variant>

namespace tarn_cli::admin::retention {

using RetentionCommand = std::variant<std::monostate>;

struct RetentionArgs {
    RetentionCommand command;

    static constexpr std::string_view command_name = "retention";
    static cli::CommandDecl declaration() {
        cli::CommandDecl decl = cli::group<RetentionCommand>("Retention: see what a cleanup would take, then execute it");
        decl.long_about =
            "Retention: see what a cleanup would take, then execute it.\n\n"
            "`retention preview` runs the evaluator's dry run and renders the proposal — artifact rows, distinct "
            "stored contents, the measured bytes a purge would reclaim (or an explicit statement that tarn did not "
            "measure them), and a capped sample. `retention apply` re-runs that preview immediately before "
            "executing, shows the difference against a preview you name, and takes the confirmation.\n\n"
            "Both go through `POST /admin/tasks/retention-evaluate`; the preview needs no destructive authority, "
            "the execution needs the `task:destructive` claim a fresh admin session carries.";
        return decl;
    }
    static RetentionArgs from_matches(const cli::Matches& m) { return {cli::select<RetentionCommand>(m)}; }
};

// The frame resolves the configuration and hands over the client; the exit code is 0, 3 or 4.
Outcome run(client::VtClient& api, const RetentionArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::admin::retention
