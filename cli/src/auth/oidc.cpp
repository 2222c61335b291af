#include "auth/oidc.hpp"

namespace tarn_cli::auth::oidc {

Outcome dispatch_oidc(const std::string&, const discovery::VtClientConfig&, const login::SessionRequest&,
                      login::Flow, bool, Streams& io) {
    (void)io.err.write(
        "tarn-cli: the server offers OpenID Connect login, which this build cannot do yet. Use --paste.\n");
    return 1;
}

}  // namespace tarn_cli::auth::oidc
