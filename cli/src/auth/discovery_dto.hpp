// The wire form of the server's discovery document.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::auth::discovery {

// Holds the issuer as plain text; validate_config_text turns it into a URL, so a bad one can be
// reported by member name.
struct IdpConfigDto {
    std::string issuer;
    std::string client_id;

    // Differs from the C++ type name, which carries a Dto suffix to keep it apart from the
    // validated IdpConfig.
    static constexpr std::string_view json_name = "IdpConfig";
    static constexpr auto json_fields() {
        using S = IdpConfigDto;
        return std::make_tuple(json::field("issuer", &S::issuer), json::field("client_id", &S::client_id));
    }
};

// `grant_type` is carried as received and compared with the one supported value only during
// validation.
struct ExchangeConfigDto {
    std::string endpoint;
    std::string grant_type;
    std::vector<std::string> subject_token_types_supported;

    static constexpr std::string_view json_name = "ExchangeConfig";
    static constexpr auto json_fields() {
        using S = ExchangeConfigDto;
        return std::make_tuple(json::field("endpoint", &S::endpoint), json::field("grant_type", &S::grant_type),
                               json::field("subject_token_types_supported", &S::subject_token_types_supported));
    }
};

// Validation moves strings out of this record, so it should not be read after a successful check.
struct VtClientConfigDto {
    // Unsigned 32-bit, and starts at 0, which validation does not accept as a version.
    std::uint32_t version = 0;
    IdpConfigDto idp;
    ExchangeConfigDto exchange;

    static constexpr std::string_view json_name = "VtClientConfig";
    static constexpr auto json_fields() {
        using S = VtClientConfigDto;
        return std::make_tuple(json::field("version", &S::version), json::field("idp", &S::idp),
                               json::field("exchange", &S::exchange));
    }
};

}  // namespace tarn_cli::auth::discovery
