/*
 * Checks the text table that format_table_rows builds, comparing each case byte for byte with the
 * full expected text. Columns are padded to their widest kept cell and parted by two spaces, and
 * each line, the header's included, ends in a line feed.
 */
#include "output.hpp"

#include <gtest/gtest.h>

using tarn_cli::output::format_table_rows;

TEST(OutputTable, LayoutCases) {
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::vector<std::vector<std::string>> rows;
        std::string expected;
    };
    // Width counts bytes but fill counts characters: `\xC3\xA9` is one character of two bytes, so
    // its column is 2 wide and the cell gets one space.
    const std::vector<Case> cases = {
        {"no rows", {"VERSION", "STATUS"}, {}, "VERSION  STATUS\n"},
        {"pads every column, the last too", {"A", "BB"}, {{"xyz", ""}}, "A    BB\nxyz    \n"},
        {"missing cells are empty", {"A", "B"}, {{"1"}}, "A  B\n1   \n"},
        {"surplus cells are dropped", {"A", "B"}, {{"1", "2", "a-much-longer-cell"}}, "A  B\n1  2\n"},
        {"width in bytes, fill in characters", {"N"}, {{"\xC3\xA9"}}, "N \n\xC3\xA9 \n"},
        {"no headers", {}, {{"x"}, {"y"}}, "\n\n\n"},
        {"rows keep their order", {"K"}, {{"b"}, {"a"}}, "K\nb\na\n"},
        {"long multi-byte cells", {"NAME", "X"}, {{"\xC3\xA9t\xC3\xA9 caf\xC3\xA9s", "1"}, {"plain-ascii-longer", "2"}},
         "NAME                X\n\xC3\xA9t\xC3\xA9 caf\xC3\xA9s           1\nplain-ascii-longer  2\n"},
    };
    for (const auto& c : cases) {
        const std::string text = format_table_rows(c.headers, c.rows);
        EXPECT_EQ(text, c.expected) << c.name;
        // Sized before it is written, with room for one more newline (a short text gets the
        // string's least growth).
        if (text.size() > 30) {
            EXPECT_EQ(text.capacity(), text.size() + 1) << c.name;
        }
    }
}
