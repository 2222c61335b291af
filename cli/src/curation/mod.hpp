// The `curation` command group.
#pragma once

#include "cli/registry.hpp"
#include "curation/block/mod.hpp"
#include "curation/decisions.hpp"
#include "curation/exclude_finding.hpp"
#include "curation/exclusions.hpp"
#include "curation/queue.hpp"
#include "curation/reevaluate.hpp"
#include "curation/unexclude_finding.hpp"
#include "curation/waive.hpp"

#include <string_view>

namespace tarn_cli::curation {

// Carries the name and help text of the group and is never filled with data: cli::Group takes it
// as its first type argument, followed by the argument type of each subcommand. A new subcommand
// needs its header included above and its argument type added to that list.
struct Curation {
    static constexpr std::string_view command_name = "curation";
    static constexpr std::string_view about = "Curator decisions: waive, block, exclude-finding, unexclude-finding";
};

using CurationArgs = cli::Group<Curation, waive::WaiveArgs, block::BlockArgs, reevaluate::ReevaluateArgs,
                                exclude_finding::ExcludeFindingArgs, unexclude_finding::UnexcludeFindingArgs,
                                queue::QueueArgs, decisions::DecisionsArgs, exclusions::ExclusionsArgs>;
using CurationCommand = CurationArgs::Command;

}  // namespace tarn_cli::curation
