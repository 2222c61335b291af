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

// GET {origin}/.well-known/tarn-client-config without credentials. 404 is NotAdvertised, 200
// is validated; any other status and every transport failure is an error value.
Result<DiscoveryOutcome> fetch_client_config(const url::Url& server);

// Advertised or Unusable (with a WARN event), never an error.
DiscoveryOutcome validate_config_text(std::string_view body);

}  // namespace tarn_cli::auth::discovery
