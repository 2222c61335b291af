// What the main body hands to every command, and what a command gives back.
#pragma once

#include "client.hpp"
#include "config.hpp"
#include "util/error.hpp"

#include <optional>
#include <string>
#include <variant>

namespace tarn_cli {

struct GlobalArgs {
    std::optional<std::string> server;
    std::optional<std::string> token;
    config::OutputFormat output = config::OutputFormat::Table;
};

// An exit code, or an error value that the main body renders (exit code 1).
using Outcome = Result<int>;

// The frame of every networked command: the effective configuration from the global options
// and one client built from it. A configuration error has been reported already and yields
// the exit code 2, which the command returns as its outcome.
using Connection = std::variant<client::VtClient, int>;
Result<Connection> connect(const GlobalArgs& globals);

}  // namespace tarn_cli
