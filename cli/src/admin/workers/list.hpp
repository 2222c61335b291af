// `tarn-cli admin workers list`: the server's registry of scanner workers.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::json {
struct Timestamp;
}

namespace tarn_cli::admin::workers {

struct ScannerWorkerRowDto;
struct ScannerWorkerListResponseDto;

struct WorkersListArgs {
    static constexpr std::string_view command_name = "list";
    static cli::CommandDecl declaration();
    static WorkersListArgs from_matches(const cli::Matches&) { return {}; }
};

// "59s ago", "1m ago", "23h ago", "1d ago"; a negative age reads "0s ago".
std::string format_relative_age(std::int64_t seconds);

std::vector<std::string> row_cells(const ScannerWorkerRowDto& row, const json::Timestamp& now);
std::string render_table(const std::vector<ScannerWorkerRowDto>& rows, const json::Timestamp& now);

Status render(const ScannerWorkerListResponseDto& answer, config::OutputFormat format, const util::Writer& out);

Status run(client::VtClient& api, const WorkersListArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::admin::workers
