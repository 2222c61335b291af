// What the curation subcommands share: the justification rule, the encoders, and the cell
// forms of their tables.
#pragma once

#include "json/json.hpp"
#include "util/error.hpp"
#include "util/percent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::curation {

inline constexpr std::size_t kJustificationMaxBytes = 512;

// Blank after trimming Unicode white space: "justification must not be empty"; otherwise more
// than 512 bytes untrimmed: "justification exceeds 512 bytes (got N)".
Status validate_justification(std::string_view justification);

// "--cve must not be empty" for a CVE that is blank after trimming; the untrimmed one is sent.
Status validate_cve(std::string_view cve);

inline std::string encode_path_segment(std::string_view text) { return util::encode_path_segment(text); }
// The query-value encoder of the listings (the path rule, "." also kept).
inline std::string urlencoded(std::string_view text) { return util::encode_query_value(text); }

// At most 60 bytes: longer text is cut to 57 bytes or fewer, never inside a character, and
// "..." appended.
std::string truncate_for_table(std::string_view text);

// Cells of the curation tables: server text made safe for a terminal, "-" for an absent value,
// times in UTC to the second.
std::string text_cell(std::string_view text);
std::string optional_cell(const std::optional<std::string>& text);
std::string truncated_cell(std::string_view text);
std::string uuid_cell(const std::optional<json::Uuid>& id);
std::string time_cell(const json::Timestamp& t);
std::string time_cell(const std::optional<json::Timestamp>& t);

}  // namespace tarn_cli::curation
