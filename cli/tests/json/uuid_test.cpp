/*
 * Checks which spellings of a UUID parse_uuid accepts, the exact message for those it refuses, and
 * how a Uuid prints and orders. Accepted spellings are compared through to_string, so they must
 * all reduce to one lower-case hyphenated text.
 */
#include "json/json.hpp"

#include <gtest/gtest.h>

namespace json = tarn_cli::json;

namespace {

constexpr const char* kCanonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";

class UuidAccepts : public ::testing::TestWithParam<const char*> {};

TEST_P(UuidAccepts, EveryFormGivesTheSameValue) {
    const auto u = json::parse_uuid(GetParam());
    ASSERT_TRUE(u) << GetParam() << ": " << u.error();
    EXPECT_EQ(u->to_string(), kCanonical);
}

// Letter case does not matter, in the digits or in the urn:uuid: prefix. Hyphens may be left out
// of the bare form, but the braced form needs them, as the refusals below show.
INSTANTIATE_TEST_SUITE_P(Uuid, UuidAccepts,
                         ::testing::Values("67e55044-10b1-426f-9247-bb680e5fe0c8",
                                           "67E55044-10B1-426F-9247-BB680E5FE0C8", "67e5504410b1426f9247bb680e5fe0c8",
                                           "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
                                           "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
                                           "URN:UUID:67E55044-10b1-426f-9247-bb680e5fe0c8"));

struct Refused {
    const char* text;
    const char* reason;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.text; }

class UuidRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(UuidRefuses, WithReason) {
    const auto u = json::parse_uuid(GetParam().text);
    ASSERT_FALSE(u) << GetParam().text;
    EXPECT_EQ(u.error(), GetParam().reason);
}

// Without hyphens or braces the complaint is about total length; otherwise it is about groups.
// Character positions count from one and include an opening brace, so é in the braced case is at
// 37, and it is quoted whole, not as a single byte. Group numbers count from zero: "92477" is the
// fourth group and is reported as group 3.
INSTANTIATE_TEST_SUITE_P(
    Uuid, UuidRefuses,
    ::testing::Values(
        Refused{"", "invalid length: expected length 32 for simple format, found 0"},
        Refused{"67e5504410b1426f9247bb680e5fe0c", "invalid length: expected length 32 for simple format, found 31"},
        Refused{
            "67e55044-10b1-426f-9247-bb680e5fe0cg",
            "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `g` at 36"},
        Refused{"{67e55044-10b1-426f-9247-bb680e5fe0c\xc3\xa9}",
                "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found "
                "`\xc3\xa9` at 37"},
        Refused{"67e55044-10b1-426f-9247", "invalid group count: expected 5, found 4"},
        Refused{"{67e5504410b1426f9247bb680e5fe0c8}", "invalid group count: expected 5, found 1"},
        Refused{"67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid group length in group 0: expected 8, found 7"},
        Refused{"67e55044-10b1-426f-92477-bb680e5fe0c", "invalid group length in group 3: expected 4, found 5"},
        Refused{"67e55044-10b1-426f-9247-bb680e5fe0c80", "invalid group length in group 4: expected 12, found 13"}));

TEST(UuidText, LowerCaseHyphenatedAndOrdered) {
    json::Uuid u;
    // Only the first and last bytes are set; the others must start at zero for the expected text
    // to hold.
    u.bytes[0] = 0xAB;
    u.bytes[15] = 0x01;
    EXPECT_EQ(u.to_string(), "ab000000-0000-0000-0000-000000000001");
    json::Uuid v = u;
    v.bytes[15] = 0x02;
    // The two differ only in byte 15, so the comparison has to reach the last byte.
    EXPECT_LT(u, v);
}

}  // namespace
