/*
 * Wraps the shared duration parser as an option check that puts the parser's own reason into the
 * message.
 */
#include "admin/retention/duration.hpp"

#include <fmt/format.h>

namespace tarn_cli::admin::retention {

std::optional<std::string> duration_value_error(std::string_view text) {
    auto parsed = parse_duration(text);
    if (parsed) return std::nullopt;
    return fmt::format("invalid duration '{}': {} (expected e.g. 30s, 2m, 5m)", text, parsed.error());
}

}  // namespace tarn_cli::admin::retention
