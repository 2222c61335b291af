#include "json/types.hpp"

#include "util/error.hpp"

#include <fmt/format.h>

namespace tarn_cli::json {

namespace {

constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kTooLong = "trailing input";

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table; parse checks the month's range first.
int days_in_month(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // January and February belong to the previous March-based year. 1970-01-01 gives y = 1969, era
    // 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too. January of year 0 has y = -1 here and must land in era
    // -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

// The inverse of days_from_civil, with the same March-based years and 400-year eras of 146097
// days. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10, which is January 1 of 1970.
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Cursor over the text; every step reports the first problem it meets.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    char current() const { return text_[pos_]; }
    void advance() { ++pos_; }

    // Exactly n digits.
    tl::expected<int, std::string_view> digits(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            if (at_end()) return tl::unexpected(kTooShort);
            const char c = current();
            if (c < '0' || c > '9') return tl::unexpected(kInvalid);
            v = v * 10 + (c - '0');
            advance();
        }
        return v;
    }

    tl::expected<void, std::string_view> literal(std::string_view choices) {
        if (at_end()) return tl::unexpected(kTooShort);
        if (choices.find(current()) == std::string_view::npos) return tl::unexpected(kInvalid);
        advance();
        return {};
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// JSON times and command-line times share the grammar; the command line is lenient where a
// user's typing is (see parse_rfc3339_parts).
enum class Rules { Json, CommandLine };

tl::expected<DateTimeParts, std::string_view> parse(std::string_view text, Rules rules) {
    if (rules == Rules::CommandLine && text.size() < 19) return tl::unexpected(kTooShort);
    Scanner s(text);
    auto ranged = [&](int n, int lo, int hi) -> tl::expected<int, std::string_view> {
        auto v = s.digits(n);
        if (v && (*v < lo || *v > hi)) return tl::unexpected(kOutOfRange);
        return v;
    };
    TRY_ASSIGN(const int year, s.digits(4));
    TRY(s.literal("-"));
    TRY_ASSIGN(const int month, ranged(2, 1, 12));
    TRY(s.literal("-"));
    TRY_ASSIGN(const int day, ranged(2, 1, 31));
    TRY(s.literal("Tt "));
    TRY_ASSIGN(const int hour, ranged(2, 0, 23));
    TRY(s.literal(":"));
    TRY_ASSIGN(const int minute, ranged(2, 0, 59));
    TRY(s.literal(":"));
    TRY_ASSIGN(const int second, ranged(2, 0, 60));

    std::uint32_t nanos = 0;
    if (!s.at_end() && s.current() == '.') {
        s.advance();
        int count = 0;
        while (count < 9 && !s.at_end() && s.current() >= '0' && s.current() <= '9') {
            nanos = nanos * 10 + static_cast<std::uint32_t>(s.current() - '0');
            s.advance();
            ++count;
        }
        if (count == 0) return tl::unexpected(s.at_end() ? kTooShort : kInvalid);
        for (; count < 9; ++count) nanos *= 10;
        while (!s.at_end() && s.current() >= '0' && s.current() <= '9') s.advance();
    }

    int offset_minutes = 0;
    if (s.at_end()) return tl::unexpected(kTooShort);
    if (s.current() == 'Z' || s.current() == 'z') {
        s.advance();
    } else if (s.current() == '+' || s.current() == '-') {
        const int sign = s.current() == '-' ? -1 : 1;
        s.advance();
        TRY_ASSIGN(const int oh, ranged(2, 0, 23));
        TRY(s.literal(":"));
        TRY_ASSIGN(const int om, ranged(2, 0, 59));
        offset_minutes = sign * (oh * 60 + om);
    } else {
        return tl::unexpected(kInvalid);
    }
    if (!s.at_end()) return tl::unexpected(kTooLong);
    if (day > days_in_month(year, month)) return tl::unexpected(kOutOfRange);

    return DateTimeParts{year, month, day, hour, minute, second, nanos, offset_minutes};
}

// ".500", ".000001", ".123456789", or nothing for a zero fraction.
std::string fraction(std::uint32_t nanos) {
    if (nanos % 1'000'000 == 0) return nanos == 0 ? std::string() : fmt::format(".{:03}", nanos / 1'000'000);
    if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
    return fmt::format(".{:09}", nanos);
}

}  // namespace

tl::expected<Timestamp, std::string> parse_rfc3339(std::string_view text) {
    auto p = parse(text, Rules::Json);
    if (!p) return tl::unexpected(std::string(p.error()));
    const std::int64_t days = days_from_civil(p->year, p->month, p->day);
    // Second 60 lands on the second after it, where ages and deadlines count it.
    return Timestamp{days * 86400 + p->hour * 3600 + p->minute * 60 + p->second - p->offset_minutes * 60, p->nanos,
                     p->second == 60};
}

// The result can hold second 60, which parse lets through under these rules.
tl::expected<DateTimeParts, std::string> parse_rfc3339_parts(std::string_view text) {
    auto p = parse(text, Rules::CommandLine);
    if (!p) return tl::unexpected(std::string(p.error()));
    return *p;
}

std::string format_rfc3339_parts(const DateTimeParts& p) {
    // The sign is printed separately, since an offset of -30 minutes has zero hours and "00" could
    // not show it.
    const int off = p.offset_minutes < 0 ? -p.offset_minutes : p.offset_minutes;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute,
                       p.second, fraction(p.nanos), p.offset_minutes < 0 ? '-' : '+', off / 60, off % 60);
}

std::size_t format_rfc3339_to(char* out, const Timestamp& t, Offset offset) {
    // A leap second is written as the second before it, one more.
    std::int64_t seconds = t.seconds + t.nanos / 1'000'000'000 - (t.leap_second ? 1 : 0);
    const std::uint32_t nanos = t.nanos % 1'000'000'000;
    std::int64_t days = seconds / 86400;
    std::int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    const Civil c = civil_from_days(days);
    std::size_t n = 0;
    // Zero-padded decimal of a non-negative value in exactly `width` digits.
    auto digits = [&](std::uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[n + static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        n += static_cast<std::size_t>(width);
    };
    if (c.year >= 0 && c.year <= 9999) {
        digits(static_cast<std::uint64_t>(c.year), 4);
    } else {
        out[n++] = c.year < 0 ? '-' : '+';
        const std::uint64_t year =
            c.year < 0 ? 0 - static_cast<std::uint64_t>(c.year) : static_cast<std::uint64_t>(c.year);
        int width = 4;
        for (std::uint64_t v = year / 10000; v != 0; v /= 10) ++width;
        digits(year, width);
    }
    const auto two = [&](char before, std::int64_t v) {
        out[n++] = before;
        digits(static_cast<std::uint64_t>(v), 2);
    };
    two('-', c.month);
    two('-', c.day);
    two('T', rem / 3600);
    two(':', rem / 60 % 60);
    two(':', rem % 60 + (t.leap_second ? 1 : 0));
    if (nanos % 1'000'000 == 0) {
        if (nanos != 0) {
            out[n++] = '.';
            digits(nanos / 1'000'000, 3);
        }
    } else if (nanos % 1'000 == 0) {
        out[n++] = '.';
        digits(nanos / 1'000, 6);
    } else {
        out[n++] = '.';
        digits(nanos, 9);
    }
    const std::string_view zone = offset == Offset::Z ? "Z" : "+00:00";
    for (char z : zone) out[n++] = z;
    return n;
}

std::string format_rfc3339(const Timestamp& t, Offset offset) {
    char buf[kMaxRfc3339];
    return std::string(buf, format_rfc3339_to(buf, t, offset));
}

}  // namespace tarn_cli::json
