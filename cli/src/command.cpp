/*
 * Builds a command's streams, from the process's descriptors or from strings, and runs networked
 * commands with a client made from the effective configuration.
 */
#include "command.hpp"

#include "client.hpp"

#include <unistd.h>

namespace tarn_cli {

Streams Streams::standard() {
    return Streams{util::Writer::to_fd(1), util::Writer::to_fd(2), util::LineReader::from_fd(0),
                   ::isatty(0) == 1,       ::isatty(1) == 1,       ::isatty(2) == 1};
}

Streams Streams::captured(std::string& out, std::string& err, std::string input) {
    return Streams{util::Writer::to_string(out), util::Writer::to_string(err),
                   util::LineReader::from_string(std::move(input))};
}

Outcome with_client(const GlobalArgs& globals, Streams& io, const std::function<Outcome(client::VtClient&)>& fn) {
    auto config = config::load_effective_config(globals.server, globals.token);
    if (!config) {
        config::report_config_error(config.error(), io.err);
        return 2;
    }
    // A failure here returns as an error value, which ends in exit code 1, unlike the
    // configuration error above.
    TRY_ASSIGN(auto api, client::VtClient::create(*config));
    return fn(api);
}

}  // namespace tarn_cli
