/*
 * Runs the UTF-8 helpers over tables of byte strings, well-formed and ill-formed. The lossy
 * conversion and the validity test share one table, while the single-step decoder is checked for
 * length and code point on its own.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using tarn_cli::util::is_valid_utf8;
using tarn_cli::util::lossy_utf8;
using tarn_cli::util::utf8_step;

namespace {
const std::string R = "\xEF\xBF\xBD";
}

// One replacement for each maximal subpart of an ill-formed sequence.
TEST(Utf8, LossyReplacesEachMaximalSubpart) {
    // E0 must be followed by A0 to BF, so in E0 80 80 the lead stands alone and each 80 is a
    // further error: three replacements. E2 82 is a good start that merely ends early, so it gets
    // one.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\x80", R},
        {"\xC0\x80", R + R},                  // overlong lead
        {"\xE0\x80\x80", R + R + R},          // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF5\x80", R + R},
        {"\xE2\x82", R},  // cut short: one subpart
        {"\xE2\x82"
         "a",
         R + "a"},
        {"\xF0\x9F\x98"
         "b\xF0\x9F",
         R + "b" + R},
        {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},  // either side of the surrogates
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
        // Text is valid exactly when the lossy conversion leaves it unchanged.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Utf8, StepDecodesTheCodePoint) {
    const struct {
        std::string in;
        std::size_t length;
        std::uint32_t cp;
    } cases[] = {
        {"A", 1, 0x41},
        {"\xC2\x80", 2, 0x80},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    };
    for (const auto& c : cases) {
        // The added z shows that the step ends where the sequence does, not where the input does.
        const auto step = utf8_step(c.in + "z", 0);
        EXPECT_TRUE(step.valid) << c.in;
        EXPECT_EQ(step.length, c.length) << c.in;
        EXPECT_EQ(step.cp, c.cp) << c.in;
    }
}
