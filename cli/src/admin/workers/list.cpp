#include "admin/workers/list.hpp"

#include "admin/clock.hpp"
#include "admin/workers/list_dto.hpp"
#include "client.hpp"
#include "output.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::admin::workers {

cli::CommandDecl WorkersListArgs::declaration() {
    return {
        .about = "List registered scanner workers and their liveness",
        .long_about =
            "List registered scanner workers and their liveness.\n\n"
            "Reads `GET /api/v1/admin/workers`. Shows every worker that has registered in the "
            "`scanner_registry` — including stale/dead ones (`LIVE=NO`) so a worker that stopped "
            "heartbeating stays visible rather than silently vanishing.",
    };
}

std::string format_relative_age(std::int64_t seconds) {
    const std::int64_t n = seconds > 0 ? seconds : 0;
    if (seconds < 60) return fmt::format("{}s ago", n);
    if (seconds < 3600) return fmt::format("{}m ago", n / 60);
    if (seconds < 86400) return fmt::format("{}h ago", n / 3600);
    return fmt::format("{}d ago", n / 86400);
}

std::vector<std::string> row_cells(const ScannerWorkerRowDto& row, const json::Timestamp& now) {
    std::string backends;
    for (std::size_t i = 0; i < row.backends.size(); ++i) {
        if (i != 0) backends += ',';
        backends += row.backends[i];
    }
    return {util::untrusted_cell(row.worker_id), util::untrusted_cell(backends), row.live ? "yes" : "NO",
            format_relative_age(row.last_seen_secs_ago),
            format_relative_age(whole_seconds_between(row.registered_at, now))};
}

std::string render_table(const std::vector<ScannerWorkerRowDto>& rows, const json::Timestamp& now) {
    return output::table_of({"WORKER_ID", "BACKENDS", "LIVE", "LAST_SEEN", "REGISTERED"}, rows,
                            [&](const ScannerWorkerRowDto& row) { return row_cells(row, now); });
}

Status render(const ScannerWorkerListResponseDto& answer, config::OutputFormat format, const util::Writer& out) {
    if (format == config::OutputFormat::Json) return output::write_json(out, answer);
    if (answer.workers.empty()) return out.write("No workers registered\n");
    return out.write(render_table(answer.workers, utc_now()));
}

Status run(client::VtClient& api, const WorkersListArgs&, config::OutputFormat format, Streams& io) {
    TRY_ASSIGN(auto answer, api.get<ScannerWorkerListResponseDto>("/api/v1/admin/workers"));
    return render(answer, format, io.out);
}

}  // namespace tarn_cli::admin::workers
