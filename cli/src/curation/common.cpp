#include "curation/common.hpp"

#include "util/quote.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

namespace tarn_cli::curation {

namespace {

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::optional<std::size_t> begin;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        std::size_t len = util::utf8_sequence(text, i, cp);
        const bool space = len != 0 && is_white_space(cp);
        if (len == 0) len = 1;  // an invalid byte is no white space
        if (!space) {
            if (!begin) begin = i;
            end = i + len;
        }
        i += len;
    }
    if (!begin) return text.substr(0, 0);
    return text.substr(*begin, end - *begin);
}

Status validate_justification(std::string_view justification) {
    if (trim_white_space(justification).empty()) return fail("justification must not be empty");
    if (justification.size() > kJustificationMaxBytes)
        return failf("justification exceeds {} bytes (got {})", kJustificationMaxBytes, justification.size());
    return {};
}

Status validate_cve(std::string_view cve) {
    if (trim_white_space(cve).empty()) return fail("--cve must not be empty");
    return {};
}

std::string truncate_for_table(std::string_view text) {
    if (text.size() <= 60) return std::string(text);
    std::size_t cut = 57;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

std::string text_cell(std::string_view text) { return util::untrusted_cell(text); }

std::string optional_cell(const std::optional<std::string>& text) { return text ? util::untrusted_cell(*text) : "-"; }

std::string truncated_cell(std::string_view text) { return util::untrusted_cell(truncate_for_table(text)); }

std::string uuid_cell(const std::optional<json::Uuid>& id) { return id ? id->to_string() : "-"; }

std::string time_cell(const json::Timestamp& t) {
    return json::format_rfc3339(json::Timestamp{t.seconds, 0}, json::Offset::Z);
}

std::string time_cell(const std::optional<json::Timestamp>& t) { return t ? time_cell(*t) : "-"; }

}  // namespace tarn_cli::curation
