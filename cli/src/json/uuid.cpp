/*
 * Reads UUIDs from text and writes them back as text. parse_uuid strips braces or the URN prefix,
 * picks the simple or the hyphenated form and lets fill decode the hex digits. When that fails,
 * reason scans the same text again to word the error, so accepted input costs no message.
 * Uuid::to_string goes the other way.
 */
#include "json/types.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tarn_cli::json {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only s is folded to lower case, so prefix must be given in lower case.
bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

// Fills bytes from exactly 32 hex digits, skipping hyphens; false on any
// other character.
bool fill(std::string_view digits, Uuid& out) {
    std::size_t n = 0;
    for (const char c : digits) {
        if (c == '-') continue;
        const int v = hex_value(c);
        // The count is tested before the write, so a 33rd digit never indexes past the 16 bytes.
        if (v < 0 || n == 32) return false;
        auto& b = out.bytes[n / 2];
        // The first digit of a pair overwrites the byte and the second is merged in: "67" gives
        // 0x60, then 0x67.
        b = static_cast<std::uint8_t>(n % 2 == 0 ? v << 4 : b | v);
        ++n;
    }
    return n == 32;
}

bool hyphens_in_place(std::string_view s) {
    return s.size() == 36 && s[8] == '-' && s[13] == '-' && s[18] == '-' && s[23] == '-';
}

// Why text that is no UUID was refused: the first bad character, else the
// shape that is wrong.
std::string reason(std::string_view whole, std::string_view inner, std::size_t offset, bool simple) {
    std::size_t hyphens = 0;
    std::size_t bounds[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < inner.size();) {
        const auto c = static_cast<unsigned char>(inner[i]);
        std::size_t len = 1;
        if (c >= 0x80) {
            // The lead byte gives the length of a UTF-8 character, so the message quotes it whole;
            // the length is cut at the end of the text.
            len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            len = std::min(len, inner.size() - i);
        }
        if (len > 1 || (c != '-' && hex_value(static_cast<char>(c)) < 0)) {
            return fmt::format(
                "invalid character: expected an optional prefix of `urn:uuid:` followed by "
                "[0-9a-fA-F-], found `{}` at {}",
                inner.substr(i, len), i + offset + 1);
        }
        if (c == '-') {
            if (hyphens < 4) bounds[hyphens] = i;
            ++hyphens;
        }
        i += len;
    }
    if (hyphens == 0 && simple) {
        return fmt::format("invalid length: expected length 32 for simple format, found {}", whole.size());
    }
    if (hyphens != 4) return fmt::format("invalid group count: expected 5, found {}", hyphens + 1);
    static constexpr std::size_t kStarts[] = {0, 9, 14, 19, 24};
    static constexpr std::size_t kLengths[] = {8, 4, 4, 4, 12};
    for (std::size_t g = 0; g < 4; ++g) {
        // Hyphens belong at 8, 13, 18 and 23. The groups before g have matched already, so the
        // subtraction cannot wrap: a first hyphen at 7 reports group 0 with 7 found.
        if (bounds[g] != kStarts[g + 1] - 1) {
            return fmt::format("invalid group length in group {}: expected {}, found {}", g, kLengths[g],
                               bounds[g] - kStarts[g]);
        }
    }
    return fmt::format("invalid group length in group 4: expected 12, found {}", inner.size() - kStarts[4]);
}

}  // namespace

std::string Uuid::to_string() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

tl::expected<Uuid, std::string> parse_uuid(std::string_view text) {
    std::string_view inner = text;
    std::size_t offset = 0;
    bool simple = false;
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        inner = text.substr(1, text.size() - 2);
        offset = 1;
    } else if (starts_with_ignoring_case(text, "urn:uuid:")) {
        inner = text.substr(9);
        offset = 9;
    } else {
        simple = true;
    }
    Uuid out;
    // Only bare text may leave out the hyphens; after braces or the prefix, the 36-character form
    // is required.
    const bool ok = (simple && inner.size() == 32 && inner.find('-') == std::string_view::npos)
                        ? fill(inner, out)
                        : hyphens_in_place(inner) && fill(inner, out);
    if (ok) return out;
    return tl::unexpected(reason(text, inner, offset, simple));
}

}  // namespace tarn_cli::json
