#include "auth/discovery.hpp"

#include "auth/anon_client.hpp"
#include "auth/discovery_dto.hpp"
#include "log.hpp"
#include "util/quote.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace tarn_cli::auth::discovery {

namespace {

constexpr std::string_view kTarget = "tarn_cli::auth::discovery";

// Logs the message before moving it into the result; the other order would log an emptied string.
Unusable unusable(std::string message) {
    log::event(log::Level::Warn, kTarget, message);
    return Unusable{std::move(message)};
}

// Names the offending member in the error, since the parser's own message cannot say which URL was
// wrong.
tl::expected<url::Url, std::string> absolute_url(std::string_view member, const std::string& text) {
    auto parsed = url::parse(text);
    if (!parsed) return tl::unexpected(fmt::format("invalid URL in `{}`: {}", member, parsed.error()));
    return std::move(*parsed);
}

}  // namespace

bool plain_http_allowed() {
    const char* allow = std::getenv("TARN_OIDC_ALLOW_HTTP");
    return allow != nullptr && util::is_valid_utf8(allow);
}

bool https_required(const url::Url& server) { return server.scheme() == "https" && !plain_http_allowed(); }

DiscoveryOutcome validate_config_text(std::string_view body, bool require_https) {
    constexpr std::string_view kNotJson = "discovery body is not valid JSON or missing required fields: {}";
    auto dto = json::decode<VtClientConfigDto>(body);
    if (!dto) return unusable(fmt::format(kNotJson, dto.error()));
    auto issuer = absolute_url("issuer", dto->idp.issuer);
    if (!issuer) return unusable(fmt::format(kNotJson, issuer.error()));
    auto endpoint = absolute_url("endpoint", dto->exchange.endpoint);
    if (!endpoint) return unusable(fmt::format(kNotJson, endpoint.error()));
    if (dto->version != 1) {
        return unusable(
            fmt::format("discovery document has version {} (expected {}); upgrade tarn-cli to support newer servers",
                        dto->version, 1));
    }
    if (dto->exchange.grant_type != kTokenExchangeGrant) {
        return unusable(fmt::format("discovery document has unsupported grant_type '{}' (expected '{}')",
                                    util::untrusted_line(dto->exchange.grant_type), kTokenExchangeGrant));
    }
    if (require_https) {
        if (issuer->scheme() != "https") return unusable("idp.issuer is not https");
        if (endpoint->scheme() != "https") return unusable("exchange.endpoint is not https");
    }
    auto config = std::make_unique<VtClientConfig>();
    config->https_only = require_https;
    config->version = dto->version;
    config->idp = IdpConfig{std::move(*issuer), std::move(dto->idp.client_id)};
    config->exchange = ExchangeConfig{std::move(*endpoint), std::move(dto->exchange.grant_type),
                                      std::move(dto->exchange.subject_token_types_supported)};
    return Advertised{std::move(config)};
}

Result<DiscoveryOutcome> fetch_client_config(const url::Url& server) {
    // An absolute path: the server URL's own path, query and fragment are dropped.
    auto target = url::join(server, "/.well-known/tarn-client-config");
    if (!target) return fail(std::move(target.error()));
    log::event(log::Level::Debug, kTarget, "fetching tarn-client-config discovery document",
               {{"url", target->redacted_href()}});

    TRY_ASSIGN(auto http, build_anon_client({.request_timeout = std::chrono::seconds(15),
                                             .connect_timeout = std::chrono::seconds(10)}));
    TRY_ASSIGN(auto response, http.send("GET", *target, std::nullopt, {}, true));
    if (response.status == 404) {
        log::event(log::Level::Debug, kTarget,
                   "tarn-client-config returned 404 \u2014 OIDC not enabled; falling back to paste");
        return DiscoveryOutcome(NotAdvertised{});
    }
    if (response.status != 200) return failf("unexpected HTTP {} from discovery endpoint", response.status);
    if (!response.body_ok) return fail(std::move(response.body_error));
    return validate_config_text(response.body, https_required(server));
}

}  // namespace tarn_cli::auth::discovery
