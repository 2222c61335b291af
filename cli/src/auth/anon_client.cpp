/*
 * Builds an HTTP client from the caller's timeouts and headers, adding the extra CA certificates
 * before the client is created.
 */
#include "auth/anon_client.hpp"

#include "client.hpp"

namespace tarn_cli::auth {

Result<http::Client> build_anon_client(AnonClientOptions options) {
    http::ClientConfig config;
    config.default_headers = std::move(options.default_headers);
    config.request_timeout = options.request_timeout;
    config.connect_timeout = options.connect_timeout;
    TRY_ASSIGN(auto with_roots, client::apply_extra_ca_bundle(std::move(config)));
    // The library must be initialised before a client exists. The context string is copied here
    // because the return below still needs it on success.
    if (auto init = http::global_init(); !init) {
        return tl::unexpected(std::move(init.error()).context(options.build_context));
    }
    return with_context(http::Client::create(std::move(with_roots)), std::move(options.build_context));
}

}  // namespace tarn_cli::auth
