// `tarn-cli prefetch <REPO> <PACKAGE> [--version <VERSION>]`: enqueue a prefetch and report its outcome.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::json {
struct Uuid;
}

namespace tarn_cli::prefetch {

enum class RejectionReasonDto;
enum class PrefetchItemErrorDto;
struct PackageCoordsDto;
struct RejectedItemDto;
struct FailedItemDto;
struct PrefetchOutcomeDto;

struct PrefetchArgs {
    std::string repo;
    std::string package;
    std::optional<std::string> version;  // absent: the latest the upstream registry advertises

    static constexpr std::string_view command_name = "prefetch";
    static cli::CommandDecl declaration();
    static PrefetchArgs from_matches(const cli::Matches& m);
};

// "/api/v1/repositories/{repo}/prefetch".
std::string build_path(std::string_view repo);

// The decimal count, in red when `colour` and not zero.
std::string highlight_if_nonzero(std::uint64_t count, bool colour);

std::string format_rejection_reason(RejectionReasonDto reason);
std::string format_prefetch_item_error(PrefetchItemErrorDto error);

// Table rows; a missing version shows as "<latest>".
std::vector<std::string> enqueued_row(const json::Uuid& job_id);
std::vector<std::string> skipped_row(const PackageCoordsDto& item);
std::vector<std::string> rejected_row(const RejectedItemDto& item);
std::vector<std::string> failed_row(const FailedItemDto& item);

// Stops at the first failed write and returns it; what was written stays written. In JSON mode a
// record that cannot be written fails with "serialise failed: ..." before anything is written.
Status render_prefetch_result(const PrefetchOutcomeDto& outcome, bool json, const util::Writer& out, bool colour);

Status run(client::VtClient& api, const PrefetchArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::prefetch
