// `tarn-cli curation queue`: the artifacts a curator can act on.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"
#include "curation/common.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::queue {

struct CurationQueueEntryDto;

struct QueueArgs {
    std::optional<std::string> repository;
    std::optional<std::string> status;
    std::optional<std::string> reason;
    std::optional<std::uint32_t> limit;

    static constexpr std::string_view command_name = "queue";
    static cli::CommandDecl declaration();
    static QueueArgs from_matches(const cli::Matches& m);
};

using curation::urlencoded;

// Exactly "quarantined", "rejected" or "scan_indeterminate".
Status validate_status(std::string_view status);

// "/api/v1/admin/curation/queue" with "repository=", "status=", "reason=", "limit=" for the
// options given, in that order.
std::string build_path(const QueueArgs& args);

std::vector<std::string> table_rows(const CurationQueueEntryDto& entry);
Status render_table(const std::vector<CurationQueueEntryDto>& entries, const util::Writer& out);

Status run(client::VtClient& api, const QueueArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::curation::queue
