/*
 * Checks operator input and turns values into table cells for the curation commands. The checks
 * return a status and change nothing, so callers send the text as it was typed.
 */
#include "curation/common.hpp"

#include "util/quote.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

namespace tarn_cli::curation {

Status validate_justification(std::string_view justification) {
    if (util::trim_white_space(justification).empty()) return fail("justification must not be empty");
    // Counts bytes, not characters: 257 times `é` is 514 bytes and is refused, while 256 times is
    // exactly 512 and passes.
    if (justification.size() > kJustificationMaxBytes)
        return failf("justification exceeds {} bytes (got {})", kJustificationMaxBytes, justification.size());
    return {};
}

Status validate_cve(std::string_view cve) {
    if (util::trim_white_space(cve).empty()) return fail("--cve must not be empty");
    return {};
}

std::string truncate_for_table(std::string_view text) {
    if (text.size() <= 60) return std::string(text);
    // 57 bytes plus the three dots make 60. If a three-byte character starts at 56, `text[57]` is
    // a continuation byte, so the cut moves back to 56 and the result has 59 bytes.
    std::size_t cut = 57;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

std::string text_cell(std::string_view text) { return util::untrusted_cell(text); }

std::string optional_cell(const std::optional<std::string>& text) { return text ? util::untrusted_cell(*text) : "-"; }

// Cuts first, so the 60-byte limit applies to the raw text and not to what `untrusted_cell`
// returns.
std::string truncated_cell(std::string_view text) { return util::untrusted_cell(truncate_for_table(text)); }

std::string uuid_cell(const std::optional<json::Uuid>& id) { return id ? id->to_string() : "-"; }

std::string time_cell(const json::Timestamp& t) {
    return json::format_rfc3339(json::Timestamp{t.seconds, 0, t.leap_second}, json::Offset::Z);
}

std::string time_cell(const std::optional<json::Timestamp>& t) { return t ? time_cell(*t) : "-"; }

}  // namespace tarn_cli::curation
