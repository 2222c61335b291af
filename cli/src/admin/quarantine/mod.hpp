// The `admin quarantine` group.
#pragma once

#include "admin/quarantine/list_patch_candidates.hpp"
#include "cli/registry.hpp"
#include "command.hpp"

#include <variant>

namespace tarn_cli::admin::quarantine {

using QuarantineCommand = std::variant<list_patch_candidates::ListPatchCandidatesArgs>;

// Holds the chosen subcommand with its parsed arguments. Declaration, selection and dispatch all
// work from `QuarantineCommand`, so a new subcommand is added to that variant.
struct QuarantineArgs {
    QuarantineCommand command;

    static constexpr std::string_view command_name = "quarantine";
    static cli::CommandDecl declaration() {
        cli::CommandDecl decl = cli::group<QuarantineCommand>("Quarantine operations: list patch-candidates");
        // `cli::group` is given only the summary here, so the long help is set on the declaration
        // it returns.
        decl.long_about =
            "Quarantine operations: list patch-candidates.\n\n"
            "Surfaces the patch-candidate read endpoint, mirroring the HTTP surface where the route nests under "
            "`/admin/quarantine/...`. The release is `tarn-cli curation waive` — one authority owns the manual "
            "release (ADR 0007). See `docs/architecture/how-to/quarantine-patch-release.md`.";
        return decl;
    }
    static QuarantineArgs from_matches(const cli::Matches& m) { return {cli::select<QuarantineCommand>(m)}; }
};

// Leaves the work to the alternative held in the variant; the group itself adds no step or output.
inline Outcome run(QuarantineArgs& args, const GlobalArgs& globals, Streams& io) {
    return run_subcommand(args.command, globals, io);
}

}  // namespace tarn_cli::admin::quarantine
