// HTTP clients of the login that carry no API credentials.
#pragma once

#include "http/http.hpp"
#include "util/error.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace tarn_cli::auth {

struct AnonClientOptions {
    std::chrono::milliseconds request_timeout{30000};
    std::optional<std::chrono::milliseconds> connect_timeout{10000};
    http::Headers default_headers{};
    std::string build_context = "building anonymous HTTP client";
};

// The extra trust anchors of TARN_EXTRA_CA_BUNDLE applied (their error returned unchanged);
// a failure to build the client itself gets `build_context`.
Result<http::Client> build_anon_client(AnonClientOptions options);

}  // namespace tarn_cli::auth
