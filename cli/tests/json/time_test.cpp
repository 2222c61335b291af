/*
 * Checks how RFC 3339 text is read into json::Timestamp and written back, mostly through two
 * tables. Reading yields UTC seconds since 1970, nanoseconds and a leap-second flag, or an error
 * message; writing takes the same three parts and ends in either Z or +00:00. The last two tests
 * cover how leap seconds compare and what a read followed by a write preserves. Both tables build
 * on the constants k0301 and k2017, so changing one shifts many expectations.
 */
#include "json/json.hpp"

#include <gtest/gtest.h>

namespace json = tarn_cli::json;

namespace {

struct ParseCase {
    const char* text;
    json::Timestamp expected;  // unused when error is set
    // Null means the text must parse; otherwise this is the exact message expected.
    const char* error;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class TimeParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TimeParse, Table) {
    const ParseCase& c = GetParam();
    const auto t = json::parse_rfc3339(c.text);
    if (c.error != nullptr) {
        ASSERT_FALSE(t) << c.text;
        EXPECT_EQ(t.error(), c.error) << c.text;
    } else {
        ASSERT_TRUE(t) << c.text << ": " << t.error();
        // The parts are compared one by one because == on Timestamp ignores leap_second, so a
        // wrong flag would go unnoticed.
        EXPECT_EQ(t->seconds, c.expected.seconds) << c.text;
        EXPECT_EQ(t->nanos, c.expected.nanos) << c.text;
        EXPECT_EQ(t->leap_second, c.expected.leap_second) << c.text;
    }
}

constexpr std::int64_t k0301 = 1740823200;  // 2025-03-01T10:00:00Z
constexpr std::int64_t k2017 = 1483228800;  // 2017-01-01T00:00:00Z, just after a leap second

// The offset is subtracted to reach UTC: 00:30 at +01:00 is 23:30 the day before, 37800 seconds
// ahead of k0301. Century years follow the 400-year rule, so 29 February exists in 2000 but not in
// 1900. Digits past the ninth are dropped without rounding, yet what follows them must still be
// valid, as the case ending in "x" shows. Second 60 is accepted where the UTC time is 23:59:60,
// even if the local time reads 00:59:60.
INSTANTIATE_TEST_SUITE_P(
    Time, TimeParse,
    ::testing::Values(
        ParseCase{"2025-03-01T10:00:00Z", {k0301, 0}, nullptr},
        ParseCase{"2025-03-01T12:00:00+02:00", {k0301, 0}, nullptr},
        ParseCase{"2025-03-01T08:30:00-01:30", {k0301, 0}, nullptr},
        ParseCase{"2025-03-01t10:00:00z", {k0301, 0}, nullptr},
        ParseCase{"2025-03-01 10:00:00+00:00", {k0301, 0}, nullptr},
        ParseCase{"2025-03-01T10:00:00.5Z", {k0301, 500000000}, nullptr},
        ParseCase{"2025-03-01T10:00:00.123456789Z", {k0301, 123456789}, nullptr},
        ParseCase{"2025-03-01T00:30:00+01:00", {k0301 - 37800, 0}, nullptr},  // previous day in UTC
        ParseCase{"2024-02-29T00:00:00Z", {1709164800, 0}, nullptr},
        ParseCase{"2000-02-29T00:00:00Z", {951782400, 0}, nullptr}, ParseCase{"1969-12-31T23:59:59Z", {-1, 0}, nullptr},
        ParseCase{"0001-01-01T00:00:00Z", {-62135596800, 0}, nullptr},
        ParseCase{"9999-12-31T23:59:59Z", {253402300799, 0}, nullptr},
        ParseCase{"2025-03-01T10:00:00", {}, "premature end of input"},
        ParseCase{"2025-03-01", {}, "premature end of input"}, ParseCase{"", {}, "premature end of input"},
        ParseCase{"2025-03-01T10:00:00Zx", {}, "trailing input"},
        ParseCase{"2025-03-01T10:00:00+02:00 ", {}, "trailing input"},
        ParseCase{"2025-03-01X10:00:00Z", {}, "input contains invalid characters"},
        ParseCase{"2025-3-01T10:00:00Z", {}, "input contains invalid characters"},
        ParseCase{"2025-03-01T10:00:00.Z", {}, "input contains invalid characters"},
        ParseCase{"2025-03-01T10:00:00.1234567891Z", {k0301, 123456789}, nullptr},  // past the ninth digit: ignored
        ParseCase{"2025-03-01T10:00:00.99999999999999999999+00:00", {k0301, 999999999}, nullptr},
        ParseCase{"2025-03-01T10:00:00.1234567891x", {}, "input contains invalid characters"},
        ParseCase{"2025-03-01T10:00:00+0200", {}, "input contains invalid characters"},
        ParseCase{"2023-02-29T00:00:00Z", {}, "input is out of range"},
        ParseCase{"1900-02-29T00:00:00Z", {}, "input is out of range"},
        ParseCase{"2025-13-01T00:00:00Z", {}, "input is out of range"},
        ParseCase{"2025-04-31T00:00:00Z", {}, "input is out of range"},
        ParseCase{"2025-03-01T24:00:00Z", {}, "input is out of range"},
        ParseCase{"2025-03-01T10:00:00+24:00", {}, "input is out of range"},
        // A leap second counts as the second after it.
        ParseCase{"2016-12-31T23:59:60Z", {k2017, 0, true}, nullptr},
        ParseCase{"2017-01-01T00:59:60.25+01:00", {k2017, 250000000, true}, nullptr},
        ParseCase{"2016-12-31T23:59:61Z", {}, "input is out of range"},
        ParseCase{"abc", {}, "input contains invalid characters"}));

// One timestamp with its two expected texts, which differ only in the UTC suffix.
struct FormatCase {
    json::Timestamp t;
    const char* z;
    const char* plus_zero;
};

class TimeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TimeFormat, Table) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(json::format_rfc3339(c.t, json::Offset::Z), c.z);
    EXPECT_EQ(json::format_rfc3339(c.t, json::Offset::PlusZero), c.plus_zero);
}

// The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 1000000 nanoseconds give
// .001, 1000 give .000001 and 1 needs all nine. Negative seconds count back from 1970, so -1 is
// the last second of 1969. A set leap flag changes the text: k2017 is midnight on 1 January, but
// with the flag it is written as 23:59:60 on 31 December.
INSTANTIATE_TEST_SUITE_P(
    Time, TimeFormat,
    ::testing::Values(
        FormatCase{{k0301, 0}, "2025-03-01T10:00:00Z", "2025-03-01T10:00:00+00:00"},
        FormatCase{{k0301, 500000000}, "2025-03-01T10:00:00.500Z", "2025-03-01T10:00:00.500+00:00"},
        FormatCase{{k0301, 1000000}, "2025-03-01T10:00:00.001Z", "2025-03-01T10:00:00.001+00:00"},
        FormatCase{{k0301, 123456000}, "2025-03-01T10:00:00.123456Z", "2025-03-01T10:00:00.123456+00:00"},
        FormatCase{{k0301, 1000}, "2025-03-01T10:00:00.000001Z", "2025-03-01T10:00:00.000001+00:00"},
        FormatCase{{k0301, 123456789}, "2025-03-01T10:00:00.123456789Z", "2025-03-01T10:00:00.123456789+00:00"},
        FormatCase{{k0301, 1}, "2025-03-01T10:00:00.000000001Z", "2025-03-01T10:00:00.000000001+00:00"},
        FormatCase{{1709164800, 0}, "2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00"},
        FormatCase{{-1, 0}, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59+00:00"},
        // Years beyond four digits carry a sign.
        FormatCase{{-62167219200, 0}, "0000-01-01T00:00:00Z", "0000-01-01T00:00:00+00:00"},
        FormatCase{{-62167219201, 0}, "-0001-12-31T23:59:59Z", "-0001-12-31T23:59:59+00:00"},
        FormatCase{{253402300800, 20000000}, "+10000-01-01T00:00:00.020Z", "+10000-01-01T00:00:00.020+00:00"},
        FormatCase{{k2017, 0, true}, "2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
        FormatCase{{k2017, 500000000, true}, "2016-12-31T23:59:60.500Z", "2016-12-31T23:59:60.500+00:00"}));

TEST(TimeLeapSecond, OrdersAsTheSecondAfterIt) {
    const json::Timestamp leap{k2017, 0, true};
    // Equal in spite of different texts: one is written as 2016-12-31T23:59:60Z, the other as
    // 2017-01-01T00:00:00Z.
    EXPECT_EQ(leap, (json::Timestamp{k2017, 0}));
    // The last nanosecond before k2017 still sorts below the leap second, and one nanosecond past
    // k2017 sorts above it.
    EXPECT_LT((json::Timestamp{k2017 - 1, 999999999}), leap);
    EXPECT_LT(leap, (json::Timestamp{k2017, 1}));
}

TEST(TimeRoundTrip, OffsetIsDroppedOnWriting) {
    const auto t = json::parse_rfc3339("2025-03-01T12:00:00.250+02:00");
    ASSERT_TRUE(t);
    // 12:00 at +02:00 comes back as 10:00 in UTC: the instant and the .250 survive, but the
    // original offset does not.
    EXPECT_EQ(json::format_rfc3339(*t, json::Offset::Z), "2025-03-01T10:00:00.250Z");
}

}  // namespace
