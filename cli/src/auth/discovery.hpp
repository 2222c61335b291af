// The server's discovery document: whether and how it offers OpenID Connect login.
#pragma once

#include "url/url.hpp"
#include "util/error.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarn_cli::auth::discovery {

struct IdpConfig {
    url::Url issuer;
    std::string client_id;
};

struct ExchangeConfig {
    url::Url endpoint;
    std::string grant_type;
    std::vector<std::string> subject_token_types_supported;
};

struct VtClientConfig {
    std::uint32_t version = 0;
    IdpConfig idp;
    ExchangeConfig exchange;
    // Validated for an https server without the plain-http opt-in: the provider's endpoints
    // must then be https as well.
    bool https_only = false;
};

inline constexpr std::string_view kTokenExchangeGrant = "urn:ietf:params:oauth:grant-type:token-exchange";

struct Advertised {
    std::unique_ptr<VtClientConfig> config;
};
struct NotAdvertised {};
struct Unusable {
    std::string message;
};
using DiscoveryOutcome = std::variant<Advertised, NotAdvertised, Unusable>;

// TARN_OIDC_ALLOW_HTTP present (any value): the login may use plain-http URLs (dev only).
bool plain_http_allowed();

// Whether every URL of the login must be https: the server is, and plain http is not allowed.
// A plain-http server's login cannot be downgraded, so it keeps what its document names.
bool https_required(const url::Url& server);

// GET {origin}/.well-known/tarn-client-config without credentials. 404 is NotAdvertised, 200
// is validated (with https_required(server)); any other status and every transport failure
// is an error value.
Result<DiscoveryOutcome> fetch_client_config(const url::Url& server);

// Advertised or Unusable (with a WARN event), never an error. With `require_https` the issuer
// and the exchange endpoint must be https.
DiscoveryOutcome validate_config_text(std::string_view body, bool require_https);

}  // namespace tarn_cli::auth::discovery
