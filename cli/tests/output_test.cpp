/*
 * Checks how tables are laid out and how their bytes are handed to a sink. Recorder acts as that
 * sink and keeps each write as its own string, so a test can look at the joined text and also at
 * the size and number of pieces. The first test pins format_table_rows with literal strings, and
 * later tests use it to build what write_table should produce. write_table adds one empty line
 * after the table, hence the extra newline in the expectations.
 */
#include "output.hpp"

#include "util/quote.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using tarn_cli::output::Cells;
using tarn_cli::output::format_table_rows;
using tarn_cli::output::write_table;
using tarn_cli::util::BufferedWriter;
using tarn_cli::util::Writer;

namespace {

// Every write a command makes, one string each.
struct Recorder {
    std::vector<std::string> writes;
    Writer writer() {
        // The sink captures this, so the Recorder has to outlive the Writer and stay where it is
        // while the Writer is in use.
        return Writer::to_sink([this](std::string_view text) -> tarn_cli::Status {
            // The text is copied because the view need not stay valid after the call.
            writes.emplace_back(text);
            return {};
        });
    }
    std::string joined() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }
};

}  // namespace

TEST(OutputTable, LayoutCases) {
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::vector<std::vector<std::string>> rows;
        std::string expected;
    };
    // Columns are as wide as their longest cell and two blanks apart: with "xyz" under "A", the
    // header gets two fill blanks and two for the gap. Width counts bytes but fill counts
    // characters, so a two-byte letter makes a column of width 2 and is itself followed by one
    // blank. Surplus cells do not widen anything, and without headers each line is empty.
    const std::vector<Case> cases = {
        {"no rows", {"VERSION", "STATUS"}, {}, "VERSION  STATUS\n"},
        {"pads every column, the last too", {"A", "BB"}, {{"xyz", ""}}, "A    BB\nxyz    \n"},
        {"missing cells are empty", {"A", "B"}, {{"1"}}, "A  B\n1   \n"},
        {"surplus cells are dropped", {"A", "B"}, {{"1", "2", "a-much-longer-cell"}}, "A  B\n1  2\n"},
        {"width in bytes, fill in characters", {"N"}, {{"\xC3\xA9"}}, "N \n\xC3\xA9 \n"},
        {"no headers", {}, {{"x"}, {"y"}}, "\n\n\n"},
        {"rows keep their order", {"K"}, {{"b"}, {"a"}}, "K\nb\na\n"},
        {"long multi-byte cells",
         {"NAME", "X"},
         {{"\xC3\xA9t\xC3\xA9 caf\xC3\xA9s", "1"}, {"plain-ascii-longer", "2"}},
         "NAME                X\n\xC3\xA9t\xC3\xA9 caf\xC3\xA9s           1\nplain-ascii-longer  2\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_table_rows(c.headers, c.rows), c.expected) << c.name;
        // The same table written by a command: one write, an empty line after it.
        Recorder out;
        // These views refer to the strings in c.headers, which live until the end of the
        // iteration.
        std::vector<std::string_view> headers(c.headers.begin(), c.headers.end());
        ASSERT_TRUE(write_table(out.writer(), headers, c.rows, [](const auto& row, Cells& cells) {
            for (const auto& cell : row) cells.text(cell);
        }));
        // Comparing the list of writes, not the joined text, shows that a small table and its
        // empty line leave in a single write.
        EXPECT_EQ(out.writes, std::vector<std::string>{c.expected + "\n"}) << c.name;
    }
}

TEST(OutputTable, ServerCellsAreEscapedOnceAndMeasuredEscaped) {
    // Printable ASCII is shown as it is; anything else as the untrusted-cell form, whose
    // width decides the column.
    const std::vector<std::string> cells = {"plain ~text!", "tab\there", "nl\n",    "\x1b[2J",
                                            "caf\xC3\xA9",  "bad\xFF",   "del\x7F", "\\back\"slash"};
    Recorder out;
    const std::string_view headers[] = {"CELL", "END"};
    ASSERT_TRUE(write_table(out.writer(), headers, cells, [](const std::string& c, Cells& row) {
        row.untrusted(c);
        // The second column makes the padding of the first one visible.
        row.text("|");
    }));
    // The expected table is built from cells that were escaped beforehand. Widths measured on the
    // raw text, or escaping applied twice, would make the two differ.
    std::vector<std::vector<std::string>> escaped;
    for (const auto& c : cells) escaped.push_back({tarn_cli::util::untrusted_cell(c), "|"});
    EXPECT_EQ(out.joined(), format_table_rows({"CELL", "END"}, escaped) + "\n");
    EXPECT_NE(out.joined().find("tab\\there  "), std::string::npos) << out.joined();
    EXPECT_NE(out.joined().find("\\back\"slash"), std::string::npos) << out.joined();
}

TEST(OutputTable, LargeTableLeavesInBoundedPieces) {
    std::vector<int> items(20000);
    for (int i = 0; i < 20000; ++i) items[static_cast<std::size_t>(i)] = i;
    auto row = [](int i, Cells& cells) {
        cells.format("{}", i);
        cells.text(i % 2 == 0 ? "even" : "odd");
    };
    Recorder out;
    const std::string_view headers[] = {"N", "PARITY"};
    ASSERT_TRUE(write_table(out.writer(), headers, items, row));
    // Several writes are required here, or the size limit checked next would prove little.
    ASSERT_GT(out.writes.size(), 2u);
    for (const auto& w : out.writes) EXPECT_LE(w.size(), BufferedWriter::kCapacity);
    std::vector<std::vector<std::string>> rows;
    for (int i : items) rows.push_back({std::to_string(i), i % 2 == 0 ? "even" : "odd"});
    // Joining the pieces must give the text built in one go, so no row is lost, repeated or
    // reordered where one piece ends and the next begins.
    EXPECT_EQ(out.joined(), format_table_rows({"N", "PARITY"}, rows) + "\n");

    // After a failed write nothing more is written, and that failure is the result.
    int calls = 0;
    // The sink fails at its first call. The table needs several pieces, so a count of 1 shows that
    // writing stopped there.
    const auto failing = Writer::to_sink([&](std::string_view) -> tarn_cli::Status {
        ++calls;
        return tarn_cli::fail("No space left on device (os error 28)");
    });
    const auto st = write_table(failing, headers, items, row);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().joined(), "No space left on device (os error 28)");
    EXPECT_EQ(calls, 1);
}

TEST(OutputTable, IntegerCellsAreDecimalBesideOtherCells) {
    // The largest value does not fit a signed 64-bit integer, so a signed conversion would show.
    // It has 20 digits, and its half has 19 plus two brackets, which sets the widths to 20 and 21.
    const std::vector<std::uint64_t> items = {0, 7, 1234567, std::numeric_limits<std::uint64_t>::max()};
    Recorder out;
    const std::string_view headers[] = {"N", "NEXT"};
    ASSERT_TRUE(write_table(out.writer(), headers, items, [](std::uint64_t n, Cells& cells) {
        cells.integer(n);
        cells.format("<{}>", n / 2);
    }));
    EXPECT_EQ(out.joined(),
              "N                     NEXT                 \n"
              "0                     <0>                  \n"
              "7                     <3>                  \n"
              "1234567               <617283>             \n"
              "18446744073709551615  <9223372036854775807>\n\n");
}

TEST(BufferedWriter, PiecesAreBoundedAndInOrder) {
    Recorder out;
    const Writer writer = out.writer();
    // With a capacity of 8, the 3 + 20 + 5 + 1 = 29 bytes leave as 8, 8, 8 and 5. An append longer
    // than the buffer is split, and a fill may run across two pieces.
    BufferedWriter buffer(writer, 8);
    buffer.append("abc");
    buffer.append(std::string(20, 'x'));
    buffer.append_fill(5, ' ');
    buffer.append('!');
    // The last five bytes do not fill a piece, so they go out only when finish is called.
    ASSERT_TRUE(buffer.finish());
    EXPECT_EQ(out.writes, (std::vector<std::string>{"abcxxxxx", "xxxxxxxx", "xxxxxxx ", "    !"}));

    Recorder nothing;
    const Writer quiet = nothing.writer();
    // Finishing an empty buffer succeeds without sending an empty write.
    ASSERT_TRUE(BufferedWriter(quiet).finish());
    EXPECT_TRUE(nothing.writes.empty());
}
