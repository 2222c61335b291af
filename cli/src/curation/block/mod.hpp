// The `curation block` group: one artifact, or the versions of a package.
#pragma once

#include "cli/registry.hpp"
#include "curation/block/block.hpp"

#include <string_view>

namespace tarn_cli::curation::block {

// Carries only the group's name and help texts. `BlockArgs` joins it to the two argument structs,
// whose own `command_name` values give `block artifact` and `block versions`, so a further
// subcommand has to be added to that alias.
struct Block {
    static constexpr std::string_view command_name = "block";
    static constexpr std::string_view about =
        "Block one or more artifacts — `Quarantined`/`Released` → `Rejected` with curator attribution";
    static constexpr std::string_view long_about =
        "Block one or more artifacts — `Quarantined`/`Released` → `Rejected` with curator attribution.\n\n"
        "Two modes: `block artifact <id>` (single) and `block versions --repo ... --package ... --versions ...` "
        "(bulk-by-version-list, continue-on-error). See module-level docs for the rationale on the "
        "sub-subcommand split vs the original design.";
};

using BlockArgs = cli::Group<Block, BlockArtifactArgs, BlockVersionsArgs>;

}  // namespace tarn_cli::curation::block
