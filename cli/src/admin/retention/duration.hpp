// Human-readable durations: "0", or components such as "1h30m", "1.5h", "2m 10s".
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::admin::retention {

struct Duration {
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;  // below 1'000'000'000
    auto operator<=>(const Duration&) const = default;
};

// The value, or the parser's message ("value was empty", "invalid character at 3", ...).
tl::expected<Duration, std::string> parse_duration(std::string_view text);

// The option value check: nothing, or "invalid duration '{}': {} (expected e.g. 30s, 2m, 5m)".
std::optional<std::string> duration_value_error(std::string_view text);

}  // namespace tarn_cli::admin::retention
