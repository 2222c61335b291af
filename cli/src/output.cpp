#include "output.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn_cli::output {

namespace {

// Every byte but a UTF-8 continuation byte starts a character; ASCII goes eight bytes at a time.
std::size_t char_count(const std::string& s) {
    const char* p = s.data();
    const std::size_t size = s.size();
    std::size_t n = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080u) == 0) {
            n += 8;
            continue;
        }
        for (std::size_t k = i; k < i + 8; ++k) n += (static_cast<unsigned char>(p[k]) & 0xC0) != 0x80 ? 1 : 0;
    }
    for (; i < size; ++i) n += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// A line's cells, each filled with spaces to its column's width in characters.
template <class Emit>
void for_each_cell(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells, Emit&& emit) {
    static const std::string empty;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const std::string& cell = i < cells.size() ? cells[i] : empty;
        const std::size_t chars = char_count(cell);
        emit(i, cell, chars < widths[i] ? widths[i] - chars : 0);
    }
}

}  // namespace

std::string format_table_rows(const std::vector<std::string>& headers,
                              const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    widths.reserve(headers.size());
    for (const auto& h : headers) widths.push_back(h.size());
    for (const auto& row : rows)
        for (std::size_t i = 0; i < std::min(row.size(), widths.size()); ++i)
            widths[i] = std::max(widths[i], row[i].size());

    // The exact size first, so the text is built in one allocation.
    const std::size_t separators = widths.empty() ? 0 : 2 * (widths.size() - 1);
    std::size_t total = 0;
    auto measure = [&](const std::vector<std::string>& cells) {
        total += separators + 1;
        for_each_cell(widths, cells, [&](std::size_t, const std::string& cell, std::size_t fill) {
            total += cell.size() + fill;
        });
    };
    measure(headers);
    for (const auto& row : rows) measure(row);

    // One byte more for the newline a command writes after the table, so adding it in place
    // does not grow the text.
    std::string out;
    out.reserve(total + 1);
    auto append = [&](const std::vector<std::string>& cells) {
        for_each_cell(widths, cells, [&](std::size_t i, const std::string& cell, std::size_t fill) {
            if (i != 0) out.append("  ", 2);
            out.append(cell);
            out.append(fill, ' ');
        });
        out.push_back('\n');
    };
    append(headers);
    for (const auto& row : rows) append(row);
    return out;
}

}  // namespace tarn_cli::output
