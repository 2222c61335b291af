// Aligned text tables.
#pragma once

#include <string>
#include <vector>

namespace tarn_cli::output {

// Widths count bytes while the fill counts characters, so a column holding multi-byte text is
// wider than that text; single-width columns stay aligned. Every line ends with "\n". The text
// has room for one more byte, so a caller can add a final newline without a copy.
std::string format_table_rows(const std::vector<std::string>& headers,
                              const std::vector<std::vector<std::string>>& rows);

}  // namespace tarn_cli::output
