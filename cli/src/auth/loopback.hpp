// The loopback login with PKCE: its secrets, the authorization URL, and the one-shot callback
// server on the loopback interface.
#pragma once

#include "auth/oidc.hpp"
#include "util/error.hpp"
#include "util/fd.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarn_cli::auth::loopback {

struct PkcePair {
    std::string verifier;   // 64 random bytes, base64url: 86 characters
    std::string challenge;  // base64url(SHA-256(verifier)): 43 characters

    static Result<PkcePair> generate();
    PkcePair() = default;
    PkcePair(PkcePair&&) = default;
    PkcePair& operator=(PkcePair&&) = default;
    ~PkcePair();
};

struct StateValue {
    std::string value;  // 16 random bytes, base64url: 22 characters

    static Result<StateValue> generate();
    StateValue() = default;
    StateValue(StateValue&&) = default;
    StateValue& operator=(StateValue&&) = default;
    ~StateValue();
};

struct LoopbackError {
    enum class Kind {
        LoopbackUnavailable,
        AuthorizationStateMismatch,
        UserCancelled,
        AuthorizationError,
        Timeout,
        InvalidHost,
        Transport
    };
    Kind kind = Kind::Transport;
    std::string ipv4_reason, ipv6_reason;  // LoopbackUnavailable
    std::string error_code;                // AuthorizationError
    std::optional<std::string> error_description;
    std::uint64_t seconds = 0;  // Timeout
    std::string text;           // Transport

    std::string display() const;
};

struct Listener {
    util::Fd fd;
    bool ipv6 = false;
    std::uint16_t port = 0;
};

// 127.0.0.1:0, else [::1]:0; both failing is LoopbackUnavailable.
tl::expected<Listener, LoopbackError> bind_loopback_listener();

std::string redirect_uri_for(const Listener& listener);

url::Url build_authorization_url(const url::Url& endpoint, std::string_view client_id, std::string_view redirect_uri,
                                 std::string_view state, std::string_view challenge);

void print_login_block(std::string_view url, const util::Writer& err);

// TARN_OIDC_LOOPBACK_TIMEOUT_SECS clamped to 30..600; 90 when absent or not a number.
std::chrono::seconds loopback_timeout_from_env();

struct Callback {
    std::string code;
    std::string state;
    ~Callback();
};

// Serves connections on the listener until one request arrives whose head is complete, answers
// it and returns. The state is checked (in constant time) before an `error` or a `code` is acted on.
tl::expected<Callback, LoopbackError> serve_one_callback(Listener listener, std::chrono::seconds wait,
                                                         std::string_view expected_state);

using LoopbackFailure = std::variant<LoopbackError, Error>;

// The identity provider's access token.
tl::expected<std::string, LoopbackFailure> run_loopback_flow(const oidc::IdpEndpoints& endpoints,
                                                             std::string_view client_id, oidc::BrowserOpener& opener,
                                                             const util::Writer& err);

}  // namespace tarn_cli::auth::loopback
