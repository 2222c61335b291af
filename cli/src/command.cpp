#include "command.hpp"

namespace tarn_cli {

Result<Connection> connect(const GlobalArgs& globals) {
    auto config = config::load_effective_config(globals.server, globals.token);
    if (!config) {
        config::report_config_error(config.error());
        return Connection{2};
    }
    auto client = client::VtClient::create(*config);
    if (!client) return tl::unexpected(std::move(client.error()));
    return Connection{std::move(*client)};
}

}  // namespace tarn_cli
