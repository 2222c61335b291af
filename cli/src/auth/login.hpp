// `tarn-cli auth login`: the front that finds the server and picks the way in, the paste
// flow, and storing the token.
#pragma once

#include "cli/duration.hpp"
#include "cli/grammar.hpp"
#include "command.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::auth {
struct WhoamiResponse;
namespace oidc {
struct ExchangeResult;
}
}  // namespace tarn_cli::auth

namespace tarn_cli::auth::login {

enum class Flow { Auto, Loopback, Device, Paste };

struct LoginArgs {
    bool validate = true;
    std::optional<std::string> server;  // typed after `login`; TARN_SERVER reaches the global one
    bool paste = false;
    bool oidc = false;
    bool no_browser = false;
    Flow flow = Flow::Auto;
    bool admin = false;
    std::optional<cli::Duration> expires_in;

    static constexpr std::string_view command_name = "login";
    static cli::CommandDecl declaration();
    static LoginArgs from_matches(const cli::Matches& m);
};

// What the user asked of the session minted by an OpenID Connect login.
struct SessionRequest {
    std::optional<std::uint64_t> requested_lifetime;  // whole seconds of --expires-in
    std::optional<std::string> scope;                 // "admin read write delete" with --admin

    static SessionRequest from_login_args(const LoginArgs& args);
};

inline constexpr std::size_t kMaxTokenBytes = 64 * 1024;

// The --server value, else a non-empty TARN_SERVER, else the configuration's server (no
// token needed); the first two verbatim, the last in normalised form.
Result<std::string> resolve_server_url(const std::optional<std::string>& server);

// The TLS message with its CA hint, or the network message; the error's outermost message only.
void report_discovery_error(std::string_view server, const Error& error, const util::Writer& err);

// Reads, checks (unless `validate` is false) and stores a pasted token. Exit code 0 or 1.
Outcome run_paste_flow(const std::string& server, bool validate, Streams& io);

Result<std::string> read_token_masked();
Result<std::string> read_token_line(util::LineReader& in);

// GET {server without trailing "/"}/api/v1/auth/whoami with the token.
Result<WhoamiResponse> validate_token(std::string_view server, std::string_view token);

// The three-line configuration file of a login.
std::string render_config_text(std::string_view server, std::string_view token);

// Replaces the configuration file with the server and the token, privately and atomically.
Status persist_token(std::string_view server, std::string_view token);

void report_login_success(std::string_view server, const oidc::ExchangeResult& result, const util::Writer& out);

// "1 day", "14 days", "1 hour", "90 seconds" ... whole units, remainder dropped.
std::string humanise_duration(std::uint64_t seconds);

Outcome run(LoginArgs& args, const GlobalArgs& globals, Streams& io);

}  // namespace tarn_cli::auth::login
