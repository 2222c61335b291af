// The `admin workers` group.
#pragma once

#include "admin/workers/list.hpp"
#include "cli/registry.hpp"

#include <string_view>

namespace tarn_cli::admin::workers {

struct Workers {
    static constexpr std::string_view command_name = "workers";
    static constexpr std::string_view about = "Scanner-worker registry reads";
    static constexpr std::string_view long_about =
        "Scanner-worker registry reads.\n\n"
        "`workers list` shows every worker that has registered in the `scanner_registry` — its "
        "advertised backends and liveness (`GET /admin/workers`). Stale/dead workers stay in the "
        "listing (`LIVE=NO`) rather than vanishing.";
};

using WorkersArgs = cli::Group<Workers, WorkersListArgs>;

}  // namespace tarn_cli::admin::workers
