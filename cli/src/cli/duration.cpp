#include "cli/duration.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace tarn_cli::cli {

namespace {

struct Unit {
    std::string_view name;
    std::uint64_t nanos;
};

constexpr std::uint64_t kSecond = 1'000'000'000ull;
constexpr std::array<Unit, 30> kUnits{{
    {"nsec", 1},
    {"ns", 1},
    {"usec", 1'000},
    {"us", 1'000},
    {"msec", 1'000'000},
    {"ms", 1'000'000},
    {"seconds", kSecond},
    {"second", kSecond},
    {"secs", kSecond},
    {"sec", kSecond},
    {"s", kSecond},
    {"minutes", 60 * kSecond},
    {"minute", 60 * kSecond},
    {"mins", 60 * kSecond},
    {"min", 60 * kSecond},
    {"m", 60 * kSecond},
    {"hours", 3600 * kSecond},
    {"hour", 3600 * kSecond},
    {"hrs", 3600 * kSecond},
    {"hr", 3600 * kSecond},
    {"h", 3600 * kSecond},
    {"days", 86400 * kSecond},
    {"day", 86400 * kSecond},
    {"d", 86400 * kSecond},
    {"weeks", 604800 * kSecond},
    {"week", 604800 * kSecond},
    {"w", 604800 * kSecond},
    {"months", 2'630'016 * kSecond},
    {"month", 2'630'016 * kSecond},
    {"M", 2'630'016 * kSecond},
}};
constexpr Unit kYear{"y", 31'557'600 * kSecond};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

tl::expected<std::chrono::nanoseconds, std::string> parse_duration(std::string_view text) {
    if (text.empty()) return tl::unexpected(std::string("value was empty"));
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t total = 0;
    std::size_t i = 0;
    const auto too_large = [] { return tl::unexpected(std::string("number is too large")); };
    while (i < text.size()) {
        if (!is_digit(text[i])) return tl::unexpected(fmt::format("expected number at {}", i));
        std::uint64_t number = 0;
        while (i < text.size() && is_digit(text[i])) {
            const auto digit = static_cast<std::uint64_t>(text[i] - '0');
            if (number > (kMax - digit) / 10) return too_large();
            number = number * 10 + digit;
            ++i;
        }
        const std::size_t unit_start = i;
        while (i < text.size() && !is_digit(text[i]) && !is_space(text[i])) ++i;
        const std::string_view unit = text.substr(unit_start, i - unit_start);
        if (unit.empty()) return tl::unexpected(std::string("time unit needed, for example 30s or 5m"));
        std::uint64_t nanos = 0;
        for (const Unit& u : kUnits) {
            if (u.name == unit) nanos = u.nanos;
        }
        if (unit == "years" || unit == "year" || unit == "y") nanos = kYear.nanos;
        if (nanos == 0) {
            return tl::unexpected(fmt::format(
                "unknown time unit \"{}\", supported units: ns, us, ms, sec, min, hours, days, weeks, months, "
                "years (and few variations)",
                unit));
        }
        if (number > kMax / nanos) return too_large();
        const std::uint64_t term = number * nanos;
        if (total > kMax - term) return too_large();
        total += term;
        while (i < text.size() && is_space(text[i])) ++i;
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

}  // namespace tarn_cli::cli
