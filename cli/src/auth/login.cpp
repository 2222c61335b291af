#include "auth/login.hpp"

#include "auth/anon_client.hpp"
#include "auth/discovery.hpp"
#include "auth/masked_prompt.hpp"
#include "auth/oidc.hpp"
#include "auth/whoami_dto.hpp"
#include "cli/duration.hpp"
#include "client.hpp"
#include "config.hpp"
#include "log.hpp"
#include "util/file.hpp"
#include "util/quote.hpp"
#include "util/utf8.hpp"

#include <tarn/secret_file.hpp>

#include <fmt/format.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tarn_cli::auth::login {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "tarn_cli::auth::login";

// These names must equal the `flow` values in the declaration, because from_matches finds the enum
// value by comparing against them.
constexpr std::string_view flow_name(Flow flow) {
    switch (flow) {
        case Flow::Auto: return "auto";
        case Flow::Loopback: return "loopback";
        case Flow::Device: return "device";
        case Flow::Paste: return "paste";
    }
    return "auto";
}

// A TOML basic string.
std::string toml_string(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if ((c < 0x20 && c != '\t') || c == 0x7F)
                    out += fmt::format("\\u{:04X}", c);
                else
                    out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

// An empty or non-UTF-8 variable counts as unset. persist_token uses the answer to decide whether
// it may change the mode of a directory that already existed.
bool config_path_is_default() {
    const char* v = std::getenv("TARN_CONFIG_PATH");
    return v == nullptr || *v == '\0' || !util::is_valid_utf8(v);
}

Status set_private_mode(const fs::path& dir) {
    if (::chmod(dir.c_str(), 0700) != 0) {
        return tl::unexpected(Error(util::os_error_text(errno))
                                  .context(fmt::format("setting 0700 permissions on {}", util::quoted(dir.string()))));
    }
    return {};
}

// Creates the missing directories of `dir`, outermost first, each private to the user. An
// existing directory keeps its mode: it may be shared, like /tmp. Whatever exists on the way
// must be a directory (a link to one counts), so only directories ever get a mode.
Status create_private_dirs(const fs::path& dir) {
    const auto failure = [&](int err) -> Status {
        return tl::unexpected(Error(util::os_error_text(err))
                                  .context(fmt::format("creating config directory {}", util::quoted(dir.string()))));
    };
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return failure(ENOTDIR);
            break;
        }
        // ENOTDIR: something above is not a directory; the walk reaches it.
        if (errno != ENOENT && errno != ENOTDIR) return failure(errno);
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            const int err = errno;
            // Another login may have made it in the meantime.
            struct stat st {};
            if (err != EEXIST || ::stat(it->c_str(), &st) != 0) return failure(err);
            if (!S_ISDIR(st.st_mode)) return failure(ENOTDIR);
        }
        TRY(set_private_mode(*it));
    }
    return {};
}

}  // namespace

// The ids are the keys that from_matches looks up, so the two must change together. `paste` and
// `oidc` each name the other as a conflict.
cli::CommandDecl LoginArgs::declaration() {
    return {
        .about = "Authenticate and persist a token to ~/.tarn/config.toml",
        .options =
            {
                {.id = "validate",
                 .value_name = "VALIDATE",
                 .help = "Validate the pasted token by calling GET /api/v1/auth/whoami. Warnings are emitted for "
                         "svc_account / pat kinds; 401 aborts",
                 .possible_values = {{"true", ""}, {"false", ""}},
                 .default_value = "true"},
                {.id = "server",
                 .value_name = "SERVER",
                 .help = "Server base URL (overrides TARN_SERVER and config file)",
                 .env = "TARN_SERVER"},
                {.id = "paste", .help = "Skip discovery, force the paste-token flow", .conflicts_with = {"oidc"}},
                {.id = "oidc",
                 .help = "Force OIDC; error if discovery returns 404 or malformed",
                 .conflicts_with = {"paste"}},
                {.id = "no_browser",
                 .help = "Skip the browser auto-open attempt; print URL only. Implies device-flow when set, since "
                         "the loopback flow requires a browser"},
                {.id = "flow",
                 .value_name = "FLOW",
                 .help = "Explicit flow selector. Defaults to `auto`, which picks loopback on desktops, device on "
                         "headless contexts, and paste when the server doesn't advertise OIDC",
                 .possible_values = {{"auto", "Pick a flow based on environment hints. Default"},
                                     {"loopback", "Force the RFC 8252 loopback flow (desktop default)"},
                                     {"device", "Force the RFC 8628 device flow"},
                                     {"paste", "Force the paste-the-token-yourself flow"}},
                 .default_value = "auto"},
                {.id = "admin",
                 .help = "Request the `admin` permission scope. Requires the server to have "
                         "TARN_TOKEN_ALLOW_ADMIN=true AND the caller to have admin authority. The resulting session "
                         "is bounded to \u22641 h regardless of `--expires-in`. See "
                         "docs/architecture/how-to/using-tarn-cli-with-admin-ops.md"},
                {.id = "expires_in",
                 .value_name = "EXPIRES_IN",
                 .help = "Requested session lifetime. Accepts go-style duration strings (1h, 30m, 4h, 24h). "
                         "Defaults to 1 h. Server clamps to its per-cap maximum; tarn-cli surfaces the actual "
                         "issued lifetime in its post-login output",
                 .kind = cli::ValueKind::Duration},
            },
    };
}

LoginArgs LoginArgs::from_matches(const cli::Matches& m) {
    LoginArgs a;
    a.validate = m.value("validate").value_or("true") == "true";
    // Only a value typed after `login`: TARN_SERVER comes through the global option, below it.
    if (m.given("server")) a.server = m.value("server");
    a.paste = m.flag("paste");
    a.oidc = m.flag("oidc");
    a.no_browser = m.flag("no_browser");
    const std::string flow = m.value("flow").value_or("auto");
    for (Flow f : {Flow::Auto, Flow::Loopback, Flow::Device, Flow::Paste}) {
        if (flow == flow_name(f)) a.flow = f;
    }
    a.admin = m.flag("admin");
    // The parser has already checked the value.
    if (auto text = m.value("expires_in")) {
        if (auto d = cli::parse_duration(*text)) a.expires_in = *d;
    }
    return a;
}

// Translates command-line options into what is asked of the server. Options that were not given
// leave the SessionRequest defaults in place.
SessionRequest SessionRequest::from_login_args(const LoginArgs& args) {
    SessionRequest s;
    if (args.expires_in) {
        s.requested_lifetime = args.expires_in->seconds;
    }
    // Replaces the whole scope, so the ordinary permissions have to be listed beside `admin`.
    if (args.admin) s.scope = "admin read write delete";
    return s;
}

// Tries the flag, then TARN_SERVER, then the configuration file. The first two are returned as
// typed, without parsing, so a caller that needs a URL must parse the text itself.
Result<std::string> resolve_server_url(const std::optional<std::string>& server) {
    if (server) return *server;
    // An empty or non-UTF-8 variable is passed over like an unset one, and the search goes on to
    // the configuration file.
    if (const char* env = std::getenv("TARN_SERVER"); env != nullptr && *env != '\0' && util::is_valid_utf8(env)) {
        return std::string(env);
    }
    // The reason a configuration could not be loaded is dropped here; the user sees the general
    // advice below instead.
    if (auto configured = config::load_server_only(std::nullopt)) return configured->href();
    return fail("server URL not specified \u2014 use --server or set TARN_SERVER");
}

// Only prints; the caller sets the exit code. Failed writes are ignored because there is no better
// place to report them.
void report_discovery_error(std::string_view server, const Error& error, const util::Writer& err) {
    // Certificate errors are split off because retrying does not cure them, while naming the right
    // CA bundle can.
    if (client::is_tls_cert_error(error)) {
        (void)err.write(fmt::format(
            "tarn-cli: TLS error contacting tarn server at {}: {}\n"
            "       If the server uses an internal CA, set TARN_EXTRA_CA_BUNDLE=/path/to/ca.pem and retry.\n",
            server, error.message()));
        return;
    }
    (void)err.write(fmt::format("tarn-cli: discovery network error: {}. Retry, or use --paste.\n", error.message()));
}

// For a terminal only; run_paste_flow uses read_token_line when input is piped.
Result<std::string> read_token_masked() {
    return with_context(read_masked_line("Paste your tarn_cli_* or tarn_pat_* token: ", kMaxTokenBytes),
                        "reading token from terminal");
}

Result<std::string> read_token_line(util::LineReader& in) {
    auto line = in.read_line(kMaxTokenBytes);
    if (!line) return tl::unexpected(std::move(line.error()).context("reading token from stdin"));
    // End of input without a line becomes an empty string, which run_paste_flow then reports as an
    // empty token.
    std::string text = line->value_or("");
    // Measured before the line ending is stripped, so "\r" and "\n" count towards the limit when
    // present.
    if (text.size() > kMaxTokenBytes) {
        return tl::unexpected(
            Error(fmt::format("longer than {}", util::size_text(kMaxTokenBytes))).context("reading token from stdin"));
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

Result<WhoamiResponse> validate_token(std::string_view server, std::string_view token) {
    if (!client::is_sendable_token(token)) return fail("invalid token characters in Bearer header");
    TRY_ASSIGN(auto http, build_anon_client({.request_timeout = std::chrono::seconds(15),
                                             .connect_timeout = std::nullopt,
                                             .default_headers = {{"Authorization", fmt::format("Bearer {}", token)}},
                                             .build_context = "building HTTP client for token check"}));
    std::string_view base = server;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    const std::string target = fmt::format("{}/api/v1/auth/whoami", base);
    auto url = url::parse(target);
    if (!url) return tl::unexpected(Error(std::move(url.error())).context("sending whoami request"));
    log::event(log::Level::Debug, kTarget, "whoami request", {{"url", url->redacted_href()}});
    auto response = http.send("GET", *url, std::nullopt, {}, true);
    if (!response) return tl::unexpected(std::move(response.error()).context("sending whoami request"));
    if (response->status == 401) return fail("server rejected the token (401 Unauthorized)");
    if (!client::is_success(response->status)) {
        return failf("whoami returned {}: {}", client::status_with_reason(response->status),
                     util::untrusted_line(response->body_ok ? response->body : std::string()));
    }
    if (!response->body_ok) {
        return tl::unexpected(Error(std::move(response->body_error)).context("parsing whoami JSON response"));
    }
    auto decoded = json::decode<WhoamiResponse>(response->body);
    if (!decoded) return tl::unexpected(Error(std::move(decoded.error())).context("parsing whoami JSON response"));
    return std::move(*decoded);
}

Outcome run_paste_flow(const std::string& server, bool validate, Streams& io) {
    TRY_ASSIGN(std::string raw, io.stdin_is_terminal ? read_token_masked() : read_token_line(io.in));
    if (!util::is_valid_utf8(raw)) {
        return tl::unexpected(
            Error("stream did not contain valid UTF-8")
                .context(io.stdin_is_terminal ? "reading token from terminal" : "reading token from stdin"));
    }
    const std::string token(util::trim_white_space(raw));
    if (token.empty()) {
        (void)io.err.write("tarn-cli: error: token is empty\n");
        return 1;
    }
    if (validate) {
        auto who = validate_token(server, token);
        if (!who) {
            (void)io.err.write(fmt::format("tarn-cli: login failed: {}\n", who.error().message()));
            return 1;
        }
        if (who->token_kind == "svc_account") {
            (void)io.err.write(
                "tarn-cli: warning: token kind is svc_account \u2014 you probably want an tarn_cli_* or tarn_pat_* "
                "token\n");
        } else if (who->token_kind == "pat") {
            (void)io.err.write(
                "tarn-cli: warning: token kind is pat \u2014 consider using an tarn_cli_* CLI-session token instead\n");
        }
        (void)io.out.write(fmt::format("Logged in as {} (kind={})\n",
                                       who->username ? util::untrusted_line(*who->username) : "<service account>",
                                       who->token_kind ? util::untrusted_line(*who->token_kind) : "oidc"));
    } else if (!client::is_sendable_token(token)) {
        // A token no command could send is not worth storing.
        (void)io.err.write("tarn-cli: login failed: invalid token characters in Bearer header\n");
        return 1;
    }
    TRY(with_context(persist_token(server, token), "saving token to config file"));
    if (!validate) (void)io.out.write("Token saved. Run `tarn-cli auth status` to verify.\n");
    return 0;
}

// Produces the complete file, not an edit of an existing one: it contains the server and token and
// nothing else. Both values pass through toml_string.
std::string render_config_text(std::string_view server, std::string_view token) {
    return fmt::format("# tarn-cli configuration \u2014 managed by `tarn-cli auth login`\nserver = {}\ntoken  = {}\n",
                       toml_string(server), toml_string(token));
}

// Prepares the directory first, then writes the file, so a new configuration directory is already
// private when the token reaches it.
Status persist_token(std::string_view server, std::string_view token) {
    const auto path = config::config_file_path();
    if (!path) return fail("cannot determine config file path (HOME is not set?)");
    const fs::path dir = path->parent_path();
    // A bare file name such as "config.toml" has an empty parent, and then there is no directory
    // to create or restrict.
    if (!dir.empty()) {
        TRY(create_private_dirs(dir));
        // The default ~/.tarn is the program's own, even when something else made it.
        if (config_path_is_default()) TRY(set_private_mode(dir));
    }
    // The secret-file writer has its own error type, so its message is rewrapped as an Error that
    // names the path.
    auto written = tarn::secret_file::write_secret_file(*path, render_config_text(server, token));
    if (!written) {
        return tl::unexpected(Error(written.error().message())
                                  .context(fmt::format("writing config file {}", util::quoted(path->string()))));
    }
    return {};
}

// Rounds down to one unit. The plural starts at twice the unit, so no branch can print "1 hours":
// 7199 gives "1 hour", 7200 gives "2 hours" and 172799 gives "1 day". Zero reaches the last line
// as "0 seconds".
std::string humanise_duration(std::uint64_t s) {
    if (s >= 172800) return fmt::format("{} days", s / 86400);
    if (s >= 86400) return "1 day";
    if (s >= 7200) return fmt::format("{} hours", s / 3600);
    if (s >= 3600) return "1 hour";
    if (s >= 120) return fmt::format("{} minutes", s / 60);
    if (s >= 60) return "1 minute";
    if (s == 1) return "1 second";
    return fmt::format("{} seconds", s);
}

void report_login_success(std::string_view server, const oidc::ExchangeResult& result, const util::Writer& out) {
    if (result.issued_lifetime && *result.issued_lifetime != 0) {
        (void)out.write(fmt::format("Logged in to {} (token expires in {}).\n", server,
                                    humanise_duration(*result.issued_lifetime)));
    } else {
        (void)out.write(fmt::format("Logged in to {}.\n", server));
    }
    if (result.issued_lifetime && result.requested_lifetime) {
        const std::uint64_t issued = *result.issued_lifetime;
        const std::uint64_t slack = issued > UINT64_MAX - 5 ? UINT64_MAX : issued + 5;
        if (*result.requested_lifetime > slack) {
            (void)out.write(
                fmt::format("note: requested {} but server issued {}{} (session lifetime is capped per "
                            "token shape)\n",
                            humanise_duration(*result.requested_lifetime), humanise_duration(issued),
                            result.admin_requested ? " \u2014 admin sessions are bounded to \u22641 h" : ""));
        }
    }
}

Outcome run(LoginArgs& args, const GlobalArgs& globals, Streams& io) {
    // The value after `login` wins over the one before `auth`, which falls back to TARN_SERVER.
    const std::optional<std::string>& server_flag = args.server ? args.server : globals.server;
    TRY_ASSIGN(const std::string server, resolve_server_url(server_flag));
    if (args.paste || args.flow == Flow::Paste) return run_paste_flow(server, args.validate, io);

    auto parsed = url::parse(server);
    if (!parsed) return tl::unexpected(Error(std::move(parsed.error())).context("parsing server URL"));
    const SessionRequest session = SessionRequest::from_login_args(args);

    auto outcome = discovery::fetch_client_config(*parsed);
    if (!outcome) {
        report_discovery_error(server, outcome.error(), io.err);
        return 1;
    }
    if (auto* advertised = std::get_if<discovery::Advertised>(&*outcome)) {
        return oidc::dispatch_oidc(server, *advertised->config, session, args.flow, args.no_browser, io);
    }
    if (auto* unusable = std::get_if<discovery::Unusable>(&*outcome)) {
        (void)io.err.write(
            fmt::format("tarn-cli: discovery doc malformed: {}. Use --paste to skip OIDC.\n", unusable->message));
        return 1;
    }
    if (args.oidc) {
        (void)io.err.write("tarn-cli: --oidc requested but server does not advertise OIDC login.\n");
        return 1;
    }
    log::event(log::Level::Debug, kTarget, "tarn-client-config returned 404; falling through to paste flow");
    return run_paste_flow(server, args.validate, io);
}

}  // namespace tarn_cli::auth::login
