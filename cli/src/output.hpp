// The output layer: aligned text tables, and records written as pretty JSON.
#pragma once

#include "json/json.hpp"
#include "util/error.hpp"
#include "util/io.hpp"

#include <string>
#include <vector>

namespace tarn_cli::output {

// Widths count bytes while the fill counts characters, so a column holding multi-byte text is
// wider than that text; single-width columns stay aligned. Every line ends with "\n". The text
// has room for one more byte, so a caller can add a final newline without a copy.
std::string format_table_rows(const std::vector<std::string>& headers,
                              const std::vector<std::vector<std::string>>& rows);

// The table of `items`, one row each from `row(item)`.
template <class T, class RowFn>
std::string table_of(const std::vector<std::string>& headers, const std::vector<T>& items, RowFn row) {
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

// `text` and a line break after it, in one write (a table's own text has room for it).
inline Status write_line(const util::Writer& out, std::string text) {
    text.push_back('\n');
    return out.write(text);
}

// The pretty JSON and its final newline, in one write.
template <class T>
Status write_json(const util::Writer& out, const T& value) {
    auto text = json::to_pretty_json_line(value);
    if (!text) return fail("serialise failed: " + text.error());
    return out.write(*text);
}

}  // namespace tarn_cli::output
