// The wire records of the identity provider and of the token exchange.
#pragma once

#include "auth/oidc.hpp"
#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::auth::oidc {

// The discovery document's endpoints as read. Each is optional at this level, so an absent one
// shows as an empty member and the code that uses the record has to refuse it.
struct OidcConfiguration {
    std::optional<std::string> authorization_endpoint;
    std::optional<std::string> token_endpoint;
    std::optional<std::string> device_authorization_endpoint;

    static constexpr std::string_view json_name = "OidcConfiguration";
    // Pairs each wire name with the member that holds it. This tuple is the record's only list of
    // its members, so a new member needs its own entry here.
    static constexpr auto json_fields() {
        using S = OidcConfiguration;
        return std::make_tuple(json::field("authorization_endpoint", &S::authorization_endpoint),
                               json::field("token_endpoint", &S::token_endpoint),
                               json::field("device_authorization_endpoint", &S::device_authorization_endpoint));
    }
};

struct ExchangeSuccessResponse {
    std::optional<std::string> access_token;
    // Absent is distinct from 0: an answer that states no lifetime leaves this empty.
    std::optional<std::uint64_t> expires_in;

    static constexpr std::string_view json_name = "ExchangeSuccessResponse";
    static constexpr auto json_fields() {
        using S = ExchangeSuccessResponse;
        return std::make_tuple(json::field("access_token", &S::access_token),
                               json::field("expires_in", &S::expires_in));
    }
};

// Either member can be empty, so whoever builds a message from this record must cope with having
// neither.
struct ExchangeErrorResponse {
    std::optional<std::string> error;
    std::optional<std::string> error_description;

    static constexpr std::string_view json_name = "ExchangeErrorResponse";
    static constexpr auto json_fields() {
        using S = ExchangeErrorResponse;
        return std::make_tuple(json::field("error", &S::error),
                               json::field("error_description", &S::error_description));
    }
};

struct DeviceAuthResponseDto {
    // This and the next two members have no absent state, unlike the optional ones below them.
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    // Preferred over verification_uri when it passes validation, as choose_and_validate_url
    // describes.
    std::optional<std::string> verification_uri_complete;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::uint64_t> interval;

    static constexpr std::string_view json_name = "DeviceAuthResponse";
    static constexpr auto json_fields() {
        using S = DeviceAuthResponseDto;
        return std::make_tuple(json::field("device_code", &S::device_code), json::field("user_code", &S::user_code),
                               json::field("verification_uri", &S::verification_uri),
                               json::field("verification_uri_complete", &S::verification_uri_complete),
                               json::field("expires_in", &S::expires_in), json::field("interval", &S::interval));
    }
};

// The token endpoint's 2xx answer (both flows).
struct TokenSuccessResponse {
    // Can be empty even in a 2xx answer, so test it before use.
    std::optional<std::string> access_token;

    static constexpr std::string_view json_name = "TokenSuccessResponse";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("access_token", &TokenSuccessResponse::access_token));
    }
};

struct TokenErrorResponse {
    // In the device flow this also carries the codes for a login still pending, so a value here
    // does not by itself end the polling.
    std::optional<std::string> error;

    static constexpr std::string_view json_name = "TokenErrorResponse";
    static constexpr auto json_fields() { return std::make_tuple(json::field("error", &TokenErrorResponse::error)); }
};

}  // namespace tarn_cli::auth::oidc
