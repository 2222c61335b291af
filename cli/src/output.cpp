/*
 * Lays out text tables and fills the cells they are made of. write_rows calls the row function
 * twice for each index, first to measure the columns and then to print, with one Cells object
 * cleared before each call, so a row function must give the same cells both times.
 * format_table_rows takes the same path into a string, for callers whose cells are already
 * finished.
 */
#include "output.hpp"

#include "util/quote.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn_cli::output {

namespace {

// Every byte but a UTF-8 continuation byte starts a character; ASCII goes eight bytes at a time.
std::size_t char_count(std::string_view s) {
    const char* p = s.data();
    const std::size_t size = s.size();
    std::size_t n = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        // memcpy reads eight bytes without needing them aligned. A word with no top bit set is all
        // ASCII, so it counts as eight characters.
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080u) == 0) {
            n += 8;
            continue;
        }
        // "é" is the bytes C3 A9: C3 is counted, while A9 masks to 80 and is not.
        for (std::size_t k = i; k < i + 8; ++k) n += (static_cast<unsigned char>(p[k]) & 0xC0) != 0x80 ? 1 : 0;
    }
    for (; i < size; ++i) n += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

bool printable_ascii(std::string_view s) {
    bool ok = true;
    // The subtraction wraps control bytes round to large values, so one comparison accepts just
    // 0x20 to 0x7E: a space gives 0, "~" gives 0x5E, and DEL gives 0x5F and fails.
    for (const char c : s) ok &= static_cast<unsigned char>(c - 0x20) < 0x5F;
    return ok;
}

}  // namespace

void Cells::untrusted(std::string_view s) {
    if (printable_ascii(s)) return text(s);
    // Taken before the append, since add_scratch measures the cell from here to the buffer's end.
    // An offset stays valid when the buffer grows and moves.
    const std::size_t start = scratch_.size();
    scratch_ += util::untrusted_cell(s);
    add_scratch(start);
}

void Cells::timestamp(const json::Timestamp& t, json::Offset offset, std::string_view prefix, std::string_view suffix) {
    const std::size_t start = scratch_.size();
    char time[json::kMaxRfc3339];
    const std::size_t n = json::format_rfc3339_to(time, t, offset);
    scratch_.append(prefix).append(time, n).append(suffix);
    add_scratch(start);
}

Status write_rows(const util::Writer& out, std::span<const std::string_view> headers, std::size_t count,
                  const RowFn& row) {
    // Two passes over the rows, each making them afresh: the widths first, then the text.
    const std::size_t columns = headers.size();
    std::vector<std::size_t> widths(columns);
    for (std::size_t i = 0; i < columns; ++i) widths[i] = headers[i].size();
    Cells cells;
    for (std::size_t r = 0; r < count; ++r) {
        cells.clear();
        row(r, cells);
        for (std::size_t i = 0; i < std::min(cells.size(), columns); ++i)
            widths[i] = std::max(widths[i], cells[i].size());
    }

    util::BufferedWriter buffer(out);
    auto line = [&](auto&& cell_at, std::size_t present) {
        for (std::size_t i = 0; i < columns; ++i) {
            const std::string_view cell = i < present ? cell_at(i) : std::string_view();
            if (i != 0) buffer.append("  ");
            buffer.append(cell);
            const std::size_t chars = char_count(cell);
            // With "é" under the header "N" the width is 2 bytes; both are one character and get
            // one space, so the next column lines up.
            if (chars < widths[i]) buffer.append_fill(widths[i] - chars, ' ');
        }
        buffer.append('\n');
    };
    line([&](std::size_t i) { return headers[i]; }, columns);
    for (std::size_t r = 0; r < count; ++r) {
        cells.clear();
        row(r, cells);
        line([&](std::size_t i) { return cells[i]; }, cells.size());
    }
    buffer.append('\n');
    return buffer.finish();
}

std::string format_table_rows(const std::vector<std::string>& headers,
                              const std::vector<std::vector<std::string>>& rows) {
    const std::vector<std::string_view> names(headers.begin(), headers.end());
    std::string text;
    // Writing to a string cannot fail.
    (void)write_rows(util::Writer::to_string(text), names, rows.size(), [&](std::size_t r, Cells& cells) {
        for (const auto& cell : rows[r]) cells.text(cell);
    });
    text.pop_back();  // the empty line a command writes itself
    return text;
}

}  // namespace tarn_cli::output
