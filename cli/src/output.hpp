// The output layer: aligned text tables, and records written as pretty JSON.
#pragma once

#include "json/json.hpp"
#include "util/error.hpp"
#include "util/io.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::output {

// One row's cells as a row function adds them. A cell is a view of the caller's text when it
// can be shown as it is, else text made here into a buffer that every row reuses, so a row
// costs no allocation. Views must outlive the row.
class Cells {
public:
    // The program's own text, or text already made safe.
    void text(std::string_view s) { cells_.push_back({s.data(), s.size(), false}); }
    // Text from a server: printable ASCII is shown as it is, anything else escaped.
    void untrusted(std::string_view s);
    template <class... A>
    void format(fmt::format_string<A...> f, A&&... args) {
        const std::size_t start = scratch_.size();
        fmt::format_to(std::back_inserter(scratch_), f, std::forward<A>(args)...);
        add_scratch(start);
    }
    // A count as "{}" formats it, without the format string's interpretation per cell.
    void integer(std::uint64_t n) {
        const fmt::format_int digits(n);
        const std::size_t start = scratch_.size();
        scratch_.append(digits.data(), digits.size());
        add_scratch(start);
    }
    // A time as json::format_rfc3339 writes it, between `prefix` and `suffix`.
    void timestamp(const json::Timestamp& t, json::Offset offset, std::string_view prefix = {},
                   std::string_view suffix = {});

    std::size_t size() const { return cells_.size(); }
    std::string_view operator[](std::size_t i) const {
        const Cell& c = cells_[i];
        return c.in_scratch ? std::string_view(scratch_.data() + c.offset, c.size) : std::string_view(c.data, c.size);
    }
    void clear() {
        cells_.clear();
        scratch_.clear();
    }

private:
    struct Cell {
        const char* data;  // unused for text in scratch_
        std::size_t size;
        bool in_scratch;
        std::size_t offset = 0;
    };
    void add_scratch(std::size_t start) { cells_.push_back({nullptr, scratch_.size() - start, true, start}); }

    std::vector<Cell> cells_;
    std::string scratch_;
};

// Row `index` of a table, added to `cells`.
using RowFn = std::function<void(std::size_t index, Cells& cells)>;

// Widths count bytes while the fill counts characters, so a column holding multi-byte text is
// wider than that text; single-width columns stay aligned. Every line ends with "\n", and an
// empty line follows the table. Cells past the headers are left out, missing ones are empty.
// Written through a bounded buffer: a large table leaves in pieces, a small one in one write.
Status write_rows(const util::Writer& out, std::span<const std::string_view> headers, std::size_t count,
                  const RowFn& row);

// The table of `items`, one row each from `row(item, cells)`, and an empty line after it.
template <class Items, class Fn>
Status write_table(const util::Writer& out, std::span<const std::string_view> headers, const Items& items, Fn&& row) {
    return write_rows(out, headers, items.size(), [&](std::size_t i, Cells& cells) { row(items[i], cells); });
}

// The same layout as text, without the empty line, from cells made beforehand.
std::string format_table_rows(const std::vector<std::string>& headers,
                              const std::vector<std::vector<std::string>>& rows);

// The table of `items`, one row each from `row(item)`.
template <class T, class Fn>
std::string table_of(const std::vector<std::string>& headers, const std::vector<T>& items, Fn row) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(items.size());
    for (const auto& item : items) rows.push_back(row(item));
    return format_table_rows(headers, rows);
}

// The record as pretty JSON; a record JSON cannot hold fails with "serialise failed: ...".
template <class T>
Result<std::string> pretty_json(const T& value) {
    auto text = json::to_pretty_json(value);
    if (!text) return fail("serialise failed: " + text.error());
    return std::move(*text);
}

// `text` and a line break after it, in one write.
inline Status write_line(const util::Writer& out, std::string text) {
    text.push_back('\n');
    return out.write(text);
}

// The pretty JSON and its final newline, through a bounded buffer. A record JSON cannot hold
// writes nothing.
template <class T>
Status write_json(const util::Writer& out, const T& value) {
    util::BufferedWriter buffer(out);
    if (auto written = json::write_pretty_json_line(buffer, value); !written)
        return fail("serialise failed: " + written.error());
    return buffer.finish();
}

}  // namespace tarn_cli::output
