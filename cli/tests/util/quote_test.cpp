/*
 * Checks shell_quote from two sides: against the exact word expected, and by having bash read that
 * word and comparing what it echoes with the value.
 */
#include "util/quote.hpp"

#include "support/shell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(ShellQuote, OneWordThatTheShellReadsBackAsTheValue) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "''"},
        {"Job-9_a/b.c:d,e@f%g+h=i", "Job-9_a/b.c:d,e@f%g+h=i"},
        {"x; touch pwned", "'x; touch pwned'"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"~", "'~'"},
        {"$(id) `id` *", "'$(id) `id` *'"},
        {"a\nb\\", "'a\nb\\'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
    };
    for (const auto& [value, word] : cases) {
        EXPECT_EQ(tarn_cli::util::shell_quote(value), word) << value;
        // bash gets the word from the table, not the function's result, so a wrong expectation
        // fails as well.
        const auto back = tarn_test::echo_in_shell("bash", word);
        EXPECT_EQ(back.out, value) << word << "\n" << back.err;
    }
}
