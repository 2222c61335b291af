// Human-readable durations as users type them: "0", or components such as "1h30m", "1.5h",
// "2m 10s"; units are case-sensitive ("M" is months).
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_cli::cli {

struct Duration {
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;  // below 1'000'000'000
    auto operator<=>(const Duration&) const = default;
};

// The value, or the parser's message ("value was empty", "invalid character at 3", ...).
tl::expected<Duration, std::string> parse_duration(std::string_view text);

}  // namespace tarn_cli::cli
