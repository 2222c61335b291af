// `tarn-cli auth status`: whether the stored credentials work, and for whom.
#pragma once

#include "auth/whoami_dto.hpp"
#include "cli/grammar.hpp"
#include "command.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarn_cli::auth::status {

struct StatusArgs {
    static constexpr std::string_view command_name = "status";
    static cli::CommandDecl declaration() { return {.about = "Show the current authenticated principal"}; }
    static StatusArgs from_matches(const cli::Matches&) { return {}; }
};

struct Authenticated {
    std::string server;
    WhoamiResponse whoami;
};
struct NotConfigured {};
struct NoToken {
    std::string server;
};
struct TokenRejected {
    std::string server;
    std::uint16_t http_status = 401;
};
struct ConfigProblem {
    std::string message;
};
using StatusReport = std::variant<Authenticated, NotConfigured, NoToken, TokenRejected, ConfigProblem>;

// The text for standard output and the exit code (0, 1 or 2); JSON with its keys sorted.
Result<std::pair<std::string, int>> render_status(const StatusReport& report, bool json);

// The status of an "HTTP {code} ..." error.
std::optional<std::uint16_t> parse_http_status(const Error& error);

// Ignores the global --server and --token; reports go to standard output.
Outcome run(StatusArgs& args, const GlobalArgs& globals, Streams& io);

}  // namespace tarn_cli::auth::status
