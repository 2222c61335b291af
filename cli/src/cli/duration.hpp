// Durations as users type them on the command line: "1h", "30m", "90s", "1h 30m", "500ms".
#pragma once

#include <tl/expected.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace tarn_cli::cli {

// A sequence of <number><unit> terms, optionally separated by spaces. Units: ns, us, ms,
// s/sec/second(s), m/min/minute(s), h/hr/hour(s), d/day(s), w/week(s), M/month(s) (30.44 days),
// y/year(s) (365.25 days). The error is the reason, e.g. "unknown time unit \"x\"".
tl::expected<std::chrono::nanoseconds, std::string> parse_duration(std::string_view text);

}  // namespace tarn_cli::cli
