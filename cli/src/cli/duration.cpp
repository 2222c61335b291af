/*
 * Parses text such as "1h30m" into whole seconds and leftover nanoseconds. One loop reads number
 * and unit in turn; each component becomes nanoseconds through the table in unit_nanos and is
 * added to a 128-bit total, which is split into the two result fields at the end. The arithmetic
 * is exact: input finer than a nanosecond or beyond 64 bits of seconds is refused, not rounded.
 * Components may repeat and stand in any order, since they are only summed.
 */
#include "cli/duration.hpp"

#include "util/quote.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

namespace tarn_cli::cli {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t kSecond = 1'000'000'000;

// One message serves both overflow and values too fine for a nanosecond.
const char* const kTooLarge =
    "number is too large or cannot be represented without a lack of precision (values below 1ns are not supported)";

// Nanoseconds per unit; months and years are the average Gregorian ones.
std::optional<std::uint64_t> unit_nanos(std::string_view unit) {
    // Matched by exact bytes, so "m" is a minute and "M" a month. The micro sign is spelt as its
    // two UTF-8 bytes, the same two that parse_duration lets into a unit.
    static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 40> kUnits = {{
        {"ns", 1},
        {"nsec", 1},
        {"nanos", 1},
        {"us", 1000},
        {"\xC2\xB5s", 1000},
        {"usec", 1000},
        {"ms", 1'000'000},
        {"msec", 1'000'000},
        {"millis", 1'000'000},
        {"s", kSecond},
        {"sec", kSecond},
        {"secs", kSecond},
        {"second", kSecond},
        {"seconds", kSecond},
        {"m", 60 * kSecond},
        {"min", 60 * kSecond},
        {"mins", 60 * kSecond},
        {"minute", 60 * kSecond},
        {"minutes", 60 * kSecond},
        {"h", 3600 * kSecond},
        {"hr", 3600 * kSecond},
        {"hrs", 3600 * kSecond},
        {"hour", 3600 * kSecond},
        {"hours", 3600 * kSecond},
        {"d", 86400 * kSecond},
        {"day", 86400 * kSecond},
        {"days", 86400 * kSecond},
        {"w", 604800 * kSecond},
        {"wk", 604800 * kSecond},
        {"wks", 604800 * kSecond},
        {"week", 604800 * kSecond},
        {"weeks", 604800 * kSecond},
        {"M", 2'630'016 * kSecond},
        {"month", 2'630'016 * kSecond},
        {"months", 2'630'016 * kSecond},
        {"y", 31'557'600 * kSecond},
        {"yr", 31'557'600 * kSecond},
        {"yrs", 31'557'600 * kSecond},
        {"year", 31'557'600 * kSecond},
        {"years", 31'557'600 * kSecond},
    }};
    for (const auto& [name, nanos] : kUnits)
        if (name == unit) return nanos;
    return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

tl::expected<Duration, std::string> parse_duration(std::string_view text) {
    // Only the exact text "0" may go without a unit; "00" reaches the loop and is refused for its
    // missing unit.
    if (text == "0") return Duration{};
    std::size_t i = 0;
    auto skip_space = [&] {
        while (i < text.size() && is_space(text[i])) ++i;
    };
    u128 total = 0;
    bool any = false;
    for (;;) {
        skip_space();
        if (i == text.size()) break;
        // A sign or a leading point stops here: "-5s" and ".5h" both give "expected number at 0".
        if (!is_digit(text[i])) return tl::unexpected(fmt::format("expected number at {}", i));
        any = true;
        // The number: whole digits, then an optional fraction.
        const std::size_t number_start = i;
        std::uint64_t whole = 0;
        bool too_large = false;
        while (i < text.size() && is_digit(text[i])) {
            const auto d = static_cast<std::uint64_t>(text[i] - '0');
            // True exactly when whole * 10 + d would pass UINT64_MAX. Scanning goes on, so the
            // remaining digits are consumed before the error is returned.
            if (whole > (UINT64_MAX - d) / 10)
                too_large = true;
            else
                whole = whole * 10 + d;
            ++i;
        }
        std::string_view fraction;
        if (i < text.size() && text[i] == '.') {
            const std::size_t start = ++i;
            while (i < text.size() && is_digit(text[i])) ++i;
            // May be empty: "1.h" reads as one hour.
            fraction = text.substr(start, i - start);
        }
        if (too_large) return tl::unexpected(std::string(kTooLarge));
        const std::string_view number = text.substr(number_start, i - number_start);
        skip_space();
        // The unit: letters, and the micro sign of "µs".
        const std::size_t unit_start = i;
        while (i < text.size()) {
            if (is_letter(text[i]))
                ++i;
            else if (text.substr(i, 2) == "\xC2\xB5")
                i += 2;
            else
                break;
        }
        const std::string_view unit = text.substr(unit_start, i - unit_start);
        // A digit may follow directly, which lets "1h30m" work without a space. This test comes
        // before the one for an empty unit, so "5%" reports the character at 1, not a missing
        // unit.
        if (i < text.size() && !is_digit(text[i]) && !is_space(text[i]))
            return tl::unexpected(fmt::format("invalid character at {}", i));
        if (unit.empty()) return tl::unexpected(fmt::format("time unit needed, for example {0}sec or {0}ms", number));
        const auto per_unit = unit_nanos(unit);
        if (!per_unit)
            return tl::unexpected(fmt::format(
                "unknown time unit {}, supported units: ns, us/µs, ms, sec, min, hours, days, weeks, months, years "
                "(and few variations)",
                util::quoted(unit)));
        while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
        // Past 20 significant digits no fraction of a unit is a whole number of nanoseconds.
        if (fraction.size() > 20) return tl::unexpected(std::string(kTooLarge));
        // For "1.5h" numerator is 5 and scale 10: 5 * 3600 s / 10 gives 1800 s, added to the whole
        // hour for 5400 s. With at most 20 digits and the largest unit, about 3.2e16 ns, the
        // product stays near 3.2e36, below the 128-bit limit of about 3.4e38.
        u128 numerator = 0;
        u128 scale = 1;
        for (char c : fraction) {
            numerator = numerator * 10 + static_cast<unsigned>(c - '0');
            scale *= 10;
        }
        const u128 fraction_nanos = numerator * *per_unit;
        // "0.5us" passes as 500 ns, while "0.5ns" leaves 5 % 10 and is refused.
        if (fraction_nanos % scale != 0) return tl::unexpected(std::string(kTooLarge));
        total += static_cast<u128>(whole) * *per_unit + fraction_nanos / scale;
        // Checked after each component, so total cannot grow until it wraps, and the narrowing
        // cast of the seconds below loses nothing.
        if (total / kSecond > UINT64_MAX) return tl::unexpected(std::string(kTooLarge));
    }
    if (!any) return tl::unexpected(std::string("value was empty"));
    return Duration{static_cast<std::uint64_t>(total / kSecond), static_cast<std::uint32_t>(total % kSecond)};
}

}  // namespace tarn_cli::cli
