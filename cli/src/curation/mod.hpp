// The `curation` command group; its subcommands are the alternatives of `CurationCommand`.
#pragma once

#include "cli/registry.hpp"
#include "command.hpp"
#include "curation/block/block.hpp"
#include "curation/decisions.hpp"
#include "curation/exclude_finding.hpp"
#include "curation/exclusions.hpp"
#include "curation/queue.hpp"
#include "curation/reevaluate.hpp"
#include "curation/unexclude_finding.hpp"
#include "curation/waive.hpp"

#include <variant>

namespace tarn_cli::curation {

using CurationCommand =
    std::variant<waive::WaiveArgs, block::BlockArgs, reevaluate::ReevaluateArgs, exclude_finding::ExcludeFindingArgs,
                 unexclude_finding::UnexcludeFindingArgs, queue::QueueArgs, decisions::DecisionsArgs,
                 exclusions::ExclusionsArgs>;

struct CurationArgs {
    CurationCommand command;

    static cli::CommandDecl augment_args() { return cli::group<CurationCommand>("Curator decisions: waive, block, exclude-finding, unexclude-finding"); }
    static CurationCommand from_arg_matches_mut(const cli::Matches& m) { return cli::select<CurationCommand>(m); }

    static constexpr std::string_view command_name = "curation";
    static cli::CommandDecl declaration() { return augment_args(); }
    static CurationArgs from_matches(const cli::Matches& m) { return {from_arg_matches_mut(m)}; }
};

inline Outcome run(CurationArgs& args, const GlobalArgs& globals, Streams& io) {
    return run_subcommand(args.command, globals, io);
}

}  // namespace tarn_cli::curation
