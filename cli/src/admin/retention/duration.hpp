// The durations of the retention options.
#pragma once

#include "cli/duration.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::admin::retention {

using cli::Duration;
using cli::parse_duration;

// The option value check: nothing, or "invalid duration '{}': {} (expected e.g. 30s, 2m, 5m)".
std::optional<std::string> duration_value_error(std::string_view text);

}  // namespace tarn_cli::admin::retention
