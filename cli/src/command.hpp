// What the main body hands to every command, and what a command gives back.
#pragma once

#include "config.hpp"
#include "util/error.hpp"

#include <optional>
#include <string>

namespace tarn_cli {

struct GlobalArgs {
    std::optional<std::string> server;
    std::optional<std::string> token;
    config::OutputFormat output = config::OutputFormat::Table;
};

// An exit code, or an error value that the main body renders (exit code 1).
using Outcome = Result<int>;

}  // namespace tarn_cli
