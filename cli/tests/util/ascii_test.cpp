#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <string_view>

using tarn_cli::util::ascii_lower;
using tarn_cli::util::iequals;
using tarn_cli::util::trim;

TEST(Ascii, IequalsFoldsOnlyAsciiLetters) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    static constexpr Case kCases[] = {
        {"Host", "host", true},   {"TRANSFER-ENCODING:", "transfer-encoding:", true},
        {"", "", true},           {"host", "hos", false},
        {"hos", "host", false},   {"[", "{", false},                // one case step (32) apart, but no letters
        {"@", "`", false},        {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII
        {"ho\0t", "ho\0t", true},
    };
    for (const auto& c : kCases) EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
    EXPECT_EQ(ascii_lower("MiXed-42 \xC3\x89"), "mixed-42 \xC3\x89");
}

TEST(Ascii, TrimTakesTheGivenBytesFromBothEnds) {
    struct Case {
        std::string_view text, set, trimmed;
    };
    static constexpr Case kCases[] = {
        {" \t warn \r\n", " \t\n\r", "warn"},
        {"\n127.0.0.1:80 ", " \t", "\n127.0.0.1:80"},
        {"a b", " ", "a b"},
        {"   ", " ", ""},
        {"", " ", ""},
        {"\xC2\xA0x\xC2\xA0", " \t", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII space
    };
    for (const auto& c : kCases) EXPECT_EQ(trim(c.text, c.set), c.trimmed) << c.text;
    EXPECT_EQ(trim("\r\n debug\t"), "debug");
}
