// OpenID Connect login: the identity provider's endpoints, the dispatcher between the loopback
// and the device flow, the device flow, the browser opener and the token exchange.
#pragma once

#include "auth/discovery.hpp"
#include "auth/login.hpp"
#include "auth/oidc_dto.hpp"
#include "command.hpp"
#include "http/http.hpp"
#include "url/url.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::auth::oidc {

inline constexpr std::string_view kClientIdentifier = "tarn-cli/" TARN_CLI_VERSION;
inline constexpr std::string_view kNoAccessToken =
    "IdP returned no access_token \u2014 verify that the OAuth client is configured to issue access_tokens with a "
    "`sub` claim. See docs/operator/idp-setup.md.";

struct IdpEndpoints {
    url::Url device_authorization_endpoint;
    url::Url authorization_endpoint;
    url::Url token_endpoint;
};

// {issuer without trailing "/"}/.well-known/openid-configuration; all three endpoints required,
// and with `https_only` each must be https ("{name} is not https").
Result<IdpEndpoints> fetch_idp_endpoints(const url::Url& issuer, bool https_only);

// 30 s per request, 10 s to connect, the extra trust anchors, no credentials.
Result<http::Client> build_anon_client();
// The same, for POST requests that carry secrets: a redirect is answered, not followed.
Result<http::Client> build_secret_post_client(std::string build_context = "building anonymous HTTP client");

struct ExchangeResult {
    std::optional<std::uint64_t> issued_lifetime;
    std::optional<std::uint64_t> requested_lifetime;
    std::string session_token;
    bool admin_requested = false;
};

// Trades the identity provider's access token for a CLI session token at the server.
Result<ExchangeResult> exchange(const url::Url& endpoint, std::string_view subject_token, std::string_view client_id,
                                const login::SessionRequest& session);

class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    virtual Status open(std::string_view url) = 0;
};

// $BROWSER when set and not empty, else xdg-open, with the URL as its one argument; no shell,
// standard streams on /dev/null, not waited for.
class WebBrowserOpener final : public BrowserOpener {
public:
    Status open(std::string_view url) override;
};

class NoopBrowserOpener final : public BrowserOpener {
public:
    Status open(std::string_view) override { return {}; }
};

// Standard error not a terminal, or CI, SSH_CONNECTION or SSH_CLIENT set and not empty.
bool is_headless_environment(bool stderr_is_terminal);
std::unique_ptr<BrowserOpener> default_opener_factory(bool no_browser, bool stderr_is_terminal);

// Runs the flow the environment and the options call for. Exit code 0 or 1 (reported), or the
// storage error.
Outcome dispatch_oidc(const std::string& server, const discovery::VtClientConfig& config,
                      const login::SessionRequest& session, login::Flow flow, bool no_browser, Streams& io);

Outcome run_oidc_loopback_flow(const std::string& server, const discovery::VtClientConfig& config,
                               const login::SessionRequest& session, BrowserOpener& opener, bool explicit_flow,
                               Streams& io);
Outcome run_oidc_device_flow(const std::string& server, const discovery::VtClientConfig& config,
                             const login::SessionRequest& session, BrowserOpener& opener, Streams& io);

// ---- device flow ------------------------------------------------------------------------

using DeviceAuthResponse = DeviceAuthResponseDto;

struct VerificationUriError {
    enum class Kind { PlainHttp, UnsupportedScheme, NotAUrl };
    Kind kind = Kind::NotAUrl;
    std::string detail;  // the scheme, or the URL parser's message
    std::string member = "verification_uri";

    std::string display() const;
};

// https, or http only with TARN_OIDC_ALLOW_HTTP present (any value).
tl::expected<url::Url, VerificationUriError> validate_verification_uri(std::string_view text,
                                                                       std::string_view member = "verification_uri");
// The complete URL when it is accepted, else the plain one; "verification URL rejected: {}".
Result<url::Url> choose_and_validate_url(const DeviceAuthResponse& response);

// The monotonic clock and the sleep of the polling loop (tests pass their own).
struct PollClock {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::seconds)> sleep;  // empty: the real sleep
};

Result<std::string> run_device_flow_with_client(http::Client& client, const IdpEndpoints& endpoints,
                                                std::string_view client_id, BrowserOpener& opener,
                                                const util::Writer& err, const PollClock& clock = {});

}  // namespace tarn_cli::auth::oidc
