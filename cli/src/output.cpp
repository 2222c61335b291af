#include "output.hpp"

#include <algorithm>
#include <cstddef>

namespace tarn_cli::output {

namespace {

std::size_t char_count(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void append_cell(std::string& line, const std::string& cell, std::size_t width) {
    line += cell;
    for (std::size_t n = char_count(cell); n < width; ++n) line += ' ';
}

void append_line(std::string& out, const std::vector<std::size_t>& widths,
                 const std::vector<std::string>& cells) {
    static const std::string empty;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i != 0) out += "  ";
        append_cell(out, i < cells.size() ? cells[i] : empty, widths[i]);
    }
    out += '\n';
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

    std::string out;
    append_line(out, widths, headers);
    for (const auto& row : rows) append_line(out, widths, row);
    return out;
}

}  // namespace tarn_cli::output
