/*
 * Covers duration texts at two levels: parse_duration is called directly for values and messages,
 * and the retention commands are run to see how a refusal reaches the user. A Duration is compared
 * as whole seconds plus nanoseconds. The command runs need no server, because the parser must stop
 * them before the configuration is loaded.
 */
#include "admin/retention/duration.hpp"

#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using tarn_cli::admin::retention::Duration;
using tarn_cli::admin::retention::parse_duration;

TEST(RetentionDuration, Accepted) {
    struct Case {
        std::string text;
        Duration value;
    };
    // Parts add up, with or without spaces: 1m30s is 60 + 30 = 90 seconds. A bare 0 is accepted
    // without a unit. Case matters, as `m` is a minute and `M` a month of 30.44 days (2,630,016
    // s); a year is 365.25 days. The last value is the largest that u64 seconds can hold.
    const std::vector<Case> cases = {
        {"0", {0, 0}},
        {"120s", {120, 0}},
        {"2s", {2, 0}},
        {"1m30s", {90, 0}},
        {"1.5m", {90, 0}},
        {"2m 10s", {130, 0}},
        {"1h30m", {5400, 0}},
        {" 2 h ", {7200, 0}},
        {"1.9s", {1, 900'000'000}},
        {"250ms", {0, 250'000'000}},
        {"3us", {0, 3000}},
        {"3\xC2\xB5s", {0, 3000}},
        {"7ns", {0, 7}},
        {"1d", {86400, 0}},
        {"1w", {604800, 0}},
        {"2wks", {1209600, 0}},
        {"1M", {2'630'016, 0}},
        {"1y", {31'557'600, 0}},
        {"0s", {0, 0}},
        {"18446744073709551615s", {18446744073709551615ull, 0}},
    };
    for (const auto& c : cases) {
        auto d = parse_duration(c.text);
        ASSERT_TRUE(d) << c.text << ": " << d.error();
        EXPECT_EQ(*d, c.value) << c.text;
    }
}

TEST(RetentionDuration, Refused) {
    // Positions count from 0, so in "1s x" the stray letter is at 3. The range is checked on the
    // sum as well: the largest second count is accepted alone, but one more second overflows.
    // 1.5ns fails because half a nanosecond cannot be stored.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "value was empty"},
        {"   ", "value was empty"},
        {"90", "time unit needed, for example 90sec or 90ms"},
        {"1.5", "time unit needed, for example 1.5sec or 1.5ms"},
        {"1H",
         "unknown time unit \"H\", supported units: ns, us/\xC2\xB5s, ms, sec, min, hours, days, weeks, months, "
         "years (and few variations)"},
        {"5 parsecs",
         "unknown time unit \"parsecs\", supported units: ns, us/\xC2\xB5s, ms, sec, min, hours, days, "
         "weeks, months, years (and few variations)"},
        {"s", "expected number at 0"},
        {"1s x", "expected number at 3"},
        {"-1s", "expected number at 0"},
        {"1s,2s", "invalid character at 2"},
        {"1.5ns",
         "number is too large or cannot be represented without a lack of precision (values below 1ns are "
         "not supported)"},
        {"18446744073709551616s",
         "number is too large or cannot be represented without a lack of precision (values "
         "below 1ns are not supported)"},
        {"18446744073709551615s 1s",
         "number is too large or cannot be represented without a lack of precision "
         "(values below 1ns are not supported)"},
        {"99999999999999999999y",
         "number is too large or cannot be represented without a lack of precision (values "
         "below 1ns are not supported)"},
    };
    for (const auto& [text, error] : cases) {
        auto d = parse_duration(text);
        ASSERT_FALSE(d) << text;
        EXPECT_EQ(d.error(), error) << text;
    }
}

TEST(RetentionDuration, OptionErrorsAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    // The option layer wraps the parser's message with the option's name and the rejected text.
    // 18446744073709551616 is one above the u64 range. `--yes` and `--from-preview` are refused on
    // `preview` as options it does not take.
    const std::vector<Case> cases = {
        {{"preview", "--wait-timeout", "90"},
         "error: invalid value '90' for '--wait-timeout <WAIT_TIMEOUT>': invalid duration '90': time unit needed, for "
         "example 90sec or 90ms (expected e.g. 30s, 2m, 5m)\n"},
        {{"apply", "--poll-interval", "1H"}, "invalid duration '1H': unknown time unit \"H\""},
        {{"preview", "--sample", "-1"}, "--sample <SAMPLE>"},
        {{"preview", "--sample", "18446744073709551616"}, "--sample <SAMPLE>"},
        {{"preview", "--yes"}, "--yes"},
        {{"preview", "--from-preview", "x"}, "--from-preview"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"admin", "retention"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = tarn_test::run_cli(args, {.env = {{"TARN_CONFIG_PATH", "/nonexistent/config.toml"}}});
        EXPECT_EQ(r.exit_code, 2) << c.fragment;
        // Exit code 2 would also come from the missing configuration file, so the fragment is what
        // proves that the option was refused first.
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    }
}
