// The client's wall clock as the records hold instants.
#pragma once

#include "json/json.hpp"

#include <chrono>

namespace tarn_cli::admin {

inline json::Timestamp utc_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::floor<std::chrono::seconds>(since);
    return {secs.count(),
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count())};
}

// Whole seconds from `from` to `to`, the fraction dropped toward zero.
inline std::int64_t whole_seconds_between(const json::Timestamp& from, const json::Timestamp& to) {
    std::int64_t secs = to.seconds - from.seconds;
    const auto nanos = static_cast<std::int64_t>(to.nanos) - static_cast<std::int64_t>(from.nanos);
    if (secs > 0 && nanos < 0) --secs;
    if (secs < 0 && nanos > 0) ++secs;
    return secs;
}

}  // namespace tarn_cli::admin
