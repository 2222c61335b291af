#include "auth/oidc.hpp"

#include "auth/anon_client.hpp"
#include "auth/crypto.hpp"
#include "auth/form.hpp"
#include "auth/loopback.hpp"
#include "auth/oidc_dto.hpp"
#include "client.hpp"
#include "log.hpp"
#include "util/ascii.hpp"
#include "util/quote.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that the browser
// inherits the environment.
extern char** environ;

namespace tarn_cli::auth::oidc {

namespace {

constexpr std::string_view kTarget = "tarn_cli::auth::oidc";
constexpr std::string_view kLoginTarget = "tarn_cli::auth::login";

// A variable that is present but empty counts as unset. Its value is not interpreted beyond that,
// so CI=false counts just as CI=true does.
bool env_set_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' && util::is_valid_utf8(v);
}

// A POST of a form body, answered whatever its status.
Result<http::Response> post_form(http::Client& client, const url::Url& target, const form::Pairs& pairs) {
    // The encoded body can hold a device code or a subject token, so it is wiped once send has
    // returned, whether or not the request worked. The caller's pairs stay untouched, because the
    // poll loop sends the same ones again; exchange wipes its own.
    std::optional<std::string> body = form::encode(pairs);
    auto response = client.send("POST", target, body, {{"Content-Type", "application/x-www-form-urlencoded"}}, true);
    crypto::wipe(*body);
    return response;
}

void report_idp_fetch_failure(const url::Url& issuer, const Error& error, const util::Writer& err) {
    if (client::is_tls_cert_error(error)) {
        (void)err.write(
            fmt::format("tarn-cli: TLS error contacting IdP at {}: {}\n"
                        "       If the IdP uses an internal CA, set TARN_EXTRA_CA_BUNDLE=/path/to/ca.pem and retry.\n",
                        issuer.href(), error.message()));
    } else {
        (void)err.write(
            fmt::format("tarn-cli: failed to fetch IdP configuration from {}: {}\n"
                        "       Verify the IdP issuer URL with your administrator.\n",
                        issuer.href(), error.message()));
    }
    log::event(log::Level::Debug, kLoginTarget, "IdP endpoint fetch failed",
               {{"issuer", issuer.redacted_href()}, {"error", error.joined()}});
}

// Exchange, store and report: how both flows end.
Outcome finish_login(const std::string& server, const discovery::VtClientConfig& config,
                     const login::SessionRequest& session, std::string idp_token, std::string_view success_event,
                     Streams& io) {
    // The provider's token serves for this one exchange only. It is wiped before the result is
    // looked at, so a refusal clears it as well.
    auto result = exchange(config.exchange.endpoint, idp_token, kClientIdentifier, session);
    crypto::wipe(idp_token);
    if (!result) {
        (void)io.err.write(fmt::format("tarn-cli: server rejected exchange: {}\n", result.error().message()));
        return 1;
    }
    // Unlike a refused exchange, a failed save leaves as an error and not as exit code 1. The
    // success event and the report come after it, so a login is not announced before its token is
    // stored.
    TRY(with_context(login::persist_token(server, result->session_token), "saving token to config file"));
    log::event(log::Level::Info, kLoginTarget, success_event);
    login::report_login_success(server, *result, io.out);
    return 0;
}

// The minimum is taken while the value is still unsigned: a huge count cast first could turn
// negative and put a deadline in the past. With max at 900, 600 stays 600 and 2^64-1 becomes 900.
std::chrono::seconds clamp_seconds(std::uint64_t s, std::uint64_t max) {
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(s, max)));
}

}  // namespace

// ---- endpoints, clients, exchange --------------------------------------------------------

Result<IdpEndpoints> fetch_idp_endpoints(const url::Url& issuer, bool https_only) {
    std::string_view base = issuer.href();
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    auto target = url::parse(fmt::format("{}/.well-known/openid-configuration", base));
    if (!target) return tl::unexpected(Error(std::move(target.error())).context("constructing IdP configuration URL"));
    log::event(log::Level::Debug, kTarget, "fetching IdP openid-configuration", {{"url", target->redacted_href()}});

    TRY_ASSIGN(auto http, auth::build_anon_client({.request_timeout = std::chrono::seconds(15),
                                                   .connect_timeout = std::chrono::seconds(10),
                                                   .build_context = "building IdP discovery HTTP client"}));
    auto response = http.send("GET", *target, std::nullopt, {}, true);
    if (!response) return tl::unexpected(std::move(response.error()).context("GET IdP openid-configuration"));
    if (!client::is_success(response->status)) {
        return failf("IdP openid-configuration returned HTTP {}; contact your administrator",
                     client::status_with_reason(response->status));
    }
    if (!response->body_ok) {
        return tl::unexpected(Error(std::move(response->body_error)).context("parsing IdP openid-configuration JSON"));
    }
    auto doc = json::decode<OidcConfiguration>(response->body);
    if (!doc) return tl::unexpected(Error(std::move(doc.error())).context("parsing IdP openid-configuration JSON"));

    const auto endpoint = [https_only](const std::optional<std::string>& text, std::string_view missing,
                                       std::string_view name) -> Result<url::Url> {
        if (!text) return fail(std::string(missing));
        auto parsed = url::parse(*text);
        if (!parsed)
            return tl::unexpected(Error(std::move(parsed.error())).context(fmt::format("parsing {} URL", name)));
        if (https_only && parsed->scheme() != "https") return failf("{} is not https", name);
        return std::move(*parsed);
    };
    TRY_ASSIGN(auto device, endpoint(doc->device_authorization_endpoint,
                                     "IdP openid-configuration is missing 'device_authorization_endpoint'; the IdP "
                                     "may not support RFC 8628 device-code login",
                                     "device_authorization_endpoint"));
    TRY_ASSIGN(auto authorization, endpoint(doc->authorization_endpoint,
                                            "IdP openid-configuration is missing 'authorization_endpoint' (REQUIRED "
                                            "by OIDC Discovery 1.0 \u00a73)",
                                            "authorization_endpoint"));
    TRY_ASSIGN(auto token,
               endpoint(doc->token_endpoint, "IdP openid-configuration is missing 'token_endpoint'", "token_endpoint"));
    return IdpEndpoints{std::move(device), std::move(authorization), std::move(token)};
}

Result<http::Client> build_anon_client() { return auth::build_anon_client({}); }

// Builds the client for POSTs whose form bodies carry codes or tokens. Allowing no redirects keeps
// such a body from being sent on to wherever a redirect points.
Result<http::Client> build_secret_post_client(std::string build_context) {
    http::ClientConfig config;
    config.request_timeout = std::chrono::seconds(30);
    config.connect_timeout = std::chrono::seconds(10);
    config.max_redirects = 0;
    TRY_ASSIGN(auto with_roots, client::apply_extra_ca_bundle(std::move(config)));
    // The context is still needed for the next statement, which moves it away, so this use has to
    // come first.
    if (auto init = http::global_init(); !init) return tl::unexpected(std::move(init.error()).context(build_context));
    return with_context(http::Client::create(std::move(with_roots)), std::move(build_context));
}

Result<ExchangeResult> exchange(const url::Url& endpoint, std::string_view subject_token, std::string_view client_id,
                                const login::SessionRequest& session) {
    TRY_ASSIGN(auto http, build_secret_post_client());
    form::Pairs fields = {
        {"grant_type", std::string(discovery::kTokenExchangeGrant)},
        {"subject_token", std::string(subject_token)},
        {"subject_token_type", "urn:ietf:params:oauth:token-type:access_token"},
        {"requested_token_type", "urn:ietf:params:oauth:token-type:access_token"},
        {"client_id", std::string(client_id)},
    };
    if (session.scope) fields.emplace_back("scope", *session.scope);
    if (session.requested_lifetime)
        fields.emplace_back("requested_token_lifetime", std::to_string(*session.requested_lifetime));

    bool admin_requested = false;
    if (session.scope) {
        std::string word;
        const auto flush = [&] {
            admin_requested = admin_requested || util::iequals(word, "admin");
            word.clear();
        };
        for (char c : *session.scope) {
            if (c == ' ' || (c >= '\t' && c <= '\r'))
                flush();
            else
                word.push_back(c);
        }
        flush();
    }

    auto response = post_form(http, endpoint, fields);
    for (auto& [name, value] : fields) crypto::wipe(value);
    if (!response) return tl::unexpected(std::move(response.error()).context("POST token exchange"));

    if (client::is_success(response->status)) {
        if (!response->body_ok) {
            return tl::unexpected(Error(std::move(response->body_error)).context("parsing token exchange response"));
        }
        auto body = json::decode<ExchangeSuccessResponse>(response->body);
        if (!body) return tl::unexpected(Error(std::move(body.error())).context("parsing token exchange response"));
        if (!body->access_token) return fail("exchange response missing access_token");
        // A token no command could send is not worth storing.
        if (!client::is_sendable_token(*body->access_token)) return fail("access_token has invalid characters");
        // An empty token would be sent as a bare "Bearer "; a huge one would push the
        // configuration file past what any command reads back.
        if (body->access_token->empty()) return fail("access_token is empty");
        if (body->access_token->size() > login::kMaxTokenBytes) {
            return failf("access_token is longer than {} bytes", login::kMaxTokenBytes);
        }
        log::event(log::Level::Info, kTarget, "token exchange succeeded; cli session minted");
        return ExchangeResult{body->expires_in, session.requested_lifetime, std::move(*body->access_token),
                              admin_requested};
    }
    const std::string status = std::to_string(response->status);
    auto refusal = json::decode<ExchangeErrorResponse>(response->body_ok ? response->body : std::string());
    if (refusal && refusal->error) {
        log::event(log::Level::Info, kTarget, "token exchange refused",
                   {{"error", util::untrusted_line(*refusal->error)}, {"http_status", status}});
        if (refusal->error_description) {
            return failf("{}: {}", util::untrusted_line(*refusal->error),
                         util::untrusted_line(*refusal->error_description));
        }
        return fail(util::untrusted_line(*refusal->error));
    }
    log::event(log::Level::Warn, kTarget, "token exchange failed (no OAuth error body)", {{"http_status", status}});
    return failf("HTTP {}", client::status_with_reason(response->status));
}

// ---- browser and dispatch ----------------------------------------------------------------

Status WebBrowserOpener::open(std::string_view url) {
    const char* browser = std::getenv("BROWSER");
    std::string program = browser != nullptr && *browser != '\0' ? browser : "xdg-open";
    std::string arg(url);
    char* argv[] = {program.data(), arg.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group: a Ctrl-C meant for the login does not reach the browser.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // The browser has no business with the API token.
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (entry.substr(0, entry.find('=')) != "TARN_TOKEN") env.push_back(*e);
    }
    env.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return failf("opening browser: {}", util::os_error_text(rc));
    return {};
}

bool is_headless_environment(bool stderr_is_terminal) {
    if (!stderr_is_terminal) return true;
    for (const char* name : {"CI", "SSH_CONNECTION", "SSH_CLIENT"}) {
        if (env_set_nonempty(name)) return true;
    }
    return false;
}

// Being headless has the same effect as no_browser, so a loopback flow asked for by name over SSH
// also runs with the no-op opener.
std::unique_ptr<BrowserOpener> default_opener_factory(bool no_browser, bool stderr_is_terminal) {
    if (no_browser || is_headless_environment(stderr_is_terminal)) return std::make_unique<NoopBrowserOpener>();
    return std::make_unique<WebBrowserOpener>();
}

Outcome dispatch_oidc(const std::string& server, const discovery::VtClientConfig& config,
                      const login::SessionRequest& session, login::Flow flow, bool no_browser, Streams& io) {
    const bool headless = is_headless_environment(io.stderr_is_terminal);
    if (headless && !no_browser) {
        log::event(log::Level::Info, kLoginTarget,
                   "tarn-cli: headless environment detected; not auto-opening browser. The login URL will be printed "
                   "below.");
    }
    auto opener = default_opener_factory(no_browser, io.stderr_is_terminal);
    // The device flow is the default, and no_browser keeps it even if loopback was asked for.
    // Device and Paste keep it too. Auto takes it only when headless, and an explicit Loopback
    // goes to loopback even then.
    bool device = true;
    if (!no_browser && flow != login::Flow::Device && flow != login::Flow::Paste) {
        device = flow == login::Flow::Auto && headless;
    }
    if (device) {
        log::event(log::Level::Info, kLoginTarget, "running device flow", {{"flow", "device"}});
        return run_oidc_device_flow(server, config, session, *opener, io);
    }
    log::event(log::Level::Info, kLoginTarget, "running loopback flow", {{"flow", "loopback"}});
    return run_oidc_loopback_flow(server, config, session, *opener, flow == login::Flow::Loopback, io);
}

Outcome run_oidc_loopback_flow(const std::string& server, const discovery::VtClientConfig& config,
                               const login::SessionRequest& session, BrowserOpener& opener, bool explicit_flow,
                               Streams& io) {
    auto endpoints = fetch_idp_endpoints(config.idp.issuer, config.https_only);
    if (!endpoints) {
        report_idp_fetch_failure(config.idp.issuer, endpoints.error(), io.err);
        return 1;
    }
    {
        auto probe = loopback::bind_loopback_listener();
        if (!probe) {
            if (explicit_flow) {
                (void)io.err.write(
                    fmt::format("tarn-cli: loopback redirect failed: bind 127.0.0.1:0 ({}) and [::1]:0 ({}). See "
                                "docs/operator/idp-setup.md#redirect-uris.\n",
                                probe.error().ipv4_reason, probe.error().ipv6_reason));
                return 1;
            }
            log::event(log::Level::Info, kLoginTarget, "loopback bind failed; falling back to device flow",
                       {{"ipv4_reason", probe.error().ipv4_reason}, {"ipv6_reason", probe.error().ipv6_reason}});
            return run_oidc_device_flow(server, config, session, opener, io);
        }
    }
    auto token = loopback::run_loopback_flow(*endpoints, config.idp.client_id, opener, io.err);
    if (!token) {
        if (const auto* error = std::get_if<Error>(&token.error())) {
            (void)io.err.write(fmt::format("tarn-cli: {}\n", error->message()));
            return 1;
        }
        const auto& failure = std::get<loopback::LoopbackError>(token.error());
        using Kind = loopback::LoopbackError::Kind;
        switch (failure.kind) {
            case Kind::LoopbackUnavailable:
                if (!explicit_flow) {
                    log::event(log::Level::Info, kLoginTarget, "loopback bind raced; falling back to device flow");
                    return run_oidc_device_flow(server, config, session, opener, io);
                }
                (void)io.err.write(fmt::format(
                    "tarn-cli: loopback redirect failed: {}. See docs/operator/idp-setup.md#redirect-uris.\n",
                    failure.display()));
                return 1;
            case Kind::AuthorizationStateMismatch:
                (void)io.err.write("tarn-cli: authorization state mismatch \u2014 possible CSRF attempt\n");
                return 1;
            case Kind::UserCancelled: (void)io.err.write("tarn-cli: login cancelled by user\n"); return 1;
            case Kind::Timeout:
                (void)io.err.write(
                    fmt::format("tarn-cli: loopback callback timed out after {} seconds\n", failure.seconds));
                return 1;
            default: (void)io.err.write(fmt::format("tarn-cli: {}\n", failure.display())); return 1;
        }
    }
    return finish_login(server, config, session, std::move(*token), "oidc login (loopback) succeeded", io);
}

Outcome run_oidc_device_flow(const std::string& server, const discovery::VtClientConfig& config,
                             const login::SessionRequest& session, BrowserOpener& opener, Streams& io) {
    auto endpoints = fetch_idp_endpoints(config.idp.issuer, config.https_only);
    if (!endpoints) {
        report_idp_fetch_failure(config.idp.issuer, endpoints.error(), io.err);
        return 1;
    }
    auto token = [&]() -> Result<std::string> {
        TRY_ASSIGN(auto http, build_secret_post_client());
        return run_device_flow_with_client(http, *endpoints, config.idp.client_id, opener, io.err);
    }();
    if (!token) {
        (void)io.err.write(fmt::format("tarn-cli: {}\n", token.error().message()));
        return 1;
    }
    return finish_login(server, config, session, std::move(*token), "oidc login succeeded", io);
}

// ---- device flow ------------------------------------------------------------------------

std::string VerificationUriError::display() const {
    switch (kind) {
        case Kind::PlainHttp:
            return fmt::format("{} uses plain HTTP; refusing to open. Set TARN_OIDC_ALLOW_HTTP=1 to allow (dev only).",
                               member);
        case Kind::UnsupportedScheme:
            return fmt::format("{} has scheme '{}://' -- only http(s) is allowed", member,
                               util::untrusted_line(detail));
        case Kind::NotAUrl: return fmt::format("{} is not a URL: {}", member, detail);
    }
    return {};
}

tl::expected<url::Url, VerificationUriError> validate_verification_uri(std::string_view text, std::string_view member) {
    auto parsed = url::parse(text);
    if (!parsed)
        return tl::unexpected(
            VerificationUriError{VerificationUriError::Kind::NotAUrl, parsed.error(), std::string(member)});
    const std::string scheme(parsed->scheme());
    if (scheme == "https") return std::move(*parsed);
    if (scheme == "http" && discovery::plain_http_allowed()) return std::move(*parsed);
    log::event(log::Level::Info, kTarget, "verification_uri scheme rejected -- refusing to open or display",
               {{"scheme", scheme}});
    if (scheme == "http")
        return tl::unexpected(VerificationUriError{VerificationUriError::Kind::PlainHttp, {}, std::string(member)});
    return tl::unexpected(
        VerificationUriError{VerificationUriError::Kind::UnsupportedScheme, scheme, std::string(member)});
}

// Prefers the complete URL, which normally has the user code built in. If that one is rejected the
// plain URL still gets its chance, so one bad member does not end the login. When both fail, the
// error names the first rejection, the one for the complete URL.
Result<url::Url> choose_and_validate_url(const DeviceAuthResponse& response) {
    std::optional<VerificationUriError> first;
    if (response.verification_uri_complete) {
        auto complete = validate_verification_uri(*response.verification_uri_complete);
        if (complete) return std::move(*complete);
        first = std::move(complete.error());
    }
    auto plain = validate_verification_uri(response.verification_uri);
    if (plain) return std::move(*plain);
    return failf("verification URL rejected: {}", (first ? *first : plain.error()).display());
}

Result<std::string> run_device_flow_with_client(http::Client& client, const IdpEndpoints& endpoints,
                                                std::string_view client_id, BrowserOpener& opener,
                                                const util::Writer& err, const PollClock& clock) {
    auto auth = post_form(client, endpoints.device_authorization_endpoint,
                          {{"client_id", std::string(client_id)}, {"scope", "openid profile email"}});
    if (!auth) return tl::unexpected(std::move(auth.error()).context("POST device_authorization_endpoint"));
    if (auth->status >= 400 && auth->status <= 599) {
        return tl::unexpected(
            Error(client::status_with_reason(auth->status)).context("device_authorization_endpoint returned non-2xx"));
    }
    if (!auth->body_ok) {
        return tl::unexpected(Error(std::move(auth->body_error)).context("parsing device authorisation response"));
    }
    auto dto = json::decode<DeviceAuthResponseDto>(auth->body);
    if (!dto) return tl::unexpected(Error(std::move(dto.error())).context("parsing device authorisation response"));
    const DeviceAuthResponse answer = std::move(*dto);
    TRY_ASSIGN(const url::Url shown, choose_and_validate_url(answer));

    const std::string prompt = fmt::format(
        "Open this URL in your browser to log in:\n\n    {}\n\nThen enter this code: {}\n\n(Polling for completion "
        "\u2014 Ctrl-C to cancel)\n",
        util::untrusted_line(shown.href()), util::untrusted_line(answer.user_code));
    if (auto written = err.write(prompt); !written) {
        log::event(log::Level::Debug, kTarget, "stderr write failed (non-fatal)",
                   {{"error", written.error().joined()}});
    }
    if (auto opened = opener.open(shown.href()); !opened) {
        log::event(log::Level::Debug, kTarget, "browser launch failed (non-fatal)",
                   {{"error", opened.error().joined()}});
    }

    constexpr std::uint64_t kCap = 900;
    // At least a second between polls, whatever the provider says; never more than the cap.
    std::uint64_t interval = std::max<std::uint64_t>(1, std::min<std::uint64_t>(answer.interval.value_or(5), kCap));
    const auto start = clock.now();
    const auto deadline = start + clamp_seconds(answer.expires_in.value_or(kCap), kCap);
    const auto past_deadline = [&]() -> Status {
        const auto now = clock.now();
        if (now < deadline) return {};
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
        log::event(log::Level::Info, kTarget, "device flow timed out at 15-minute cap",
                   {{"elapsed_secs", std::to_string(elapsed)}});
        return fail("login timed out after 15 minutes");
    };
    const form::Pairs poll = {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                              {"device_code", answer.device_code},
                              {"client_id", std::string(client_id)}};
    for (;;) {
        TRY(past_deadline());
        if (clock.sleep)
            clock.sleep(std::chrono::seconds(interval));
        else
            std::this_thread::sleep_for(std::chrono::seconds(interval));
        TRY(past_deadline());
        auto response = post_form(client, endpoints.token_endpoint, poll);
        if (!response) {
            log::event(log::Level::Debug, kTarget, "poll network error, will retry",
                       {{"result_class", "network_error"}, {"error", response.error().joined()}});
            continue;
        }
        if (client::is_success(response->status)) {
            if (!response->body_ok)
                return tl::unexpected(Error(std::move(response->body_error)).context("parsing token response"));
            auto token = json::decode<TokenSuccessResponse>(response->body);
            if (!token) return tl::unexpected(Error(std::move(token.error())).context("parsing token response"));
            if (!token->access_token) return fail(std::string(kNoAccessToken));
            log::event(log::Level::Info, kTarget, "device flow completed", {{"result_class", "success"}});
            return std::move(*token->access_token);
        }
        std::string code;
        if (response->body_ok) {
            if (auto body = json::decode<TokenErrorResponse>(response->body); body && body->error) code = *body->error;
        }
        if (code == "authorization_pending") {
            log::event(log::Level::Debug, kTarget, "authorization pending", {{"result_class", "pending"}});
        } else if (code == "slow_down") {
            interval = std::min<std::uint64_t>(interval + 5, kCap);
            log::event(log::Level::Debug, kTarget, "slow_down: extending interval",
                       {{"result_class", "slow_down"}, {"new_interval", std::to_string(interval)}});
        } else if (code == "access_denied") {
            log::event(log::Level::Info, kTarget, "access denied by user", {{"result_class", "access_denied"}});
            return fail("login cancelled by user");
        } else if (code == "expired_token") {
            log::event(log::Level::Info, kTarget, "device code expired", {{"result_class", "expired_token"}});
            return fail("login timed out");
        } else {
            log::event(log::Level::Debug, kTarget, "unexpected error code, will retry",
                       {{"result_class", "network_error"}, {"error_code", util::untrusted_line(code)}});
        }
    }
}

}  // namespace tarn_cli::auth::oidc
