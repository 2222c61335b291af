// OpenID Connect login: the dispatcher between the loopback and the device flow, and the
// token exchange at the server.
#pragma once

#include "auth/discovery.hpp"
#include "auth/login.hpp"
#include "command.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarn_cli::auth::oidc {

struct ExchangeResult {
    std::optional<std::uint64_t> issued_lifetime;
    std::optional<std::uint64_t> requested_lifetime;
    std::string session_token;
    bool admin_requested = false;
};

// Runs the flow the environment and the options call for. Exit code 0 or 1 (reported).
Outcome dispatch_oidc(const std::string& server, const discovery::VtClientConfig& config,
                      const login::SessionRequest& session, login::Flow flow, bool no_browser, Streams& io);

}  // namespace tarn_cli::auth::oidc
