// The `admin quarantine` group.
#pragma once

#include "admin/quarantine/list_patch_candidates.hpp"
#include "cli/registry.hpp"

#include <string_view>

namespace tarn_cli::admin::quarantine {

// Holds only static texts and names the group as the first argument of `cli::Group` below. A
// further subcommand joins by adding its argument type to that list.
struct Quarantine {
    static constexpr std::string_view command_name = "quarantine";
    static constexpr std::string_view about = "Quarantine operations: list patch-candidates";
    // The first sentence repeats `about`, so a change to one belongs in the other.
    static constexpr std::string_view long_about =
        "Quarantine operations: list patch-candidates.\n\n"
        "Surfaces the patch-candidate read endpoint, mirroring the HTTP surface where the route nests under "
        "`/admin/quarantine/...`. The release is `tarn-cli curation waive` — one authority owns the manual "
        "release (ADR 0007). See `docs/architecture/how-to/quarantine-patch-release.md`.";
};

using QuarantineArgs = cli::Group<Quarantine, list_patch_candidates::ListPatchCandidatesArgs>;

}  // namespace tarn_cli::admin::quarantine
