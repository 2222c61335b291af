#include "util/quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace tarn_cli::util {

namespace {

void append_escape(std::string& out, std::uint32_t cp) {
    switch (cp) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default: out += fmt::format("\\u{{{:x}}}", cp);
    }
}

// Marks, embeddings, overrides and isolates: they make a line read in another order than it
// holds.
constexpr bool is_bidi_control(std::uint32_t cp) {
    return cp == 0x61C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

enum class Keep { Nothing, Tabs, LinesAndTabs };

bool kept(std::uint32_t cp, Keep keep) {
    if (cp == '\t') return keep != Keep::Nothing;
    return cp == '\n' && keep == Keep::LinesAndTabs;
}

std::string untrusted(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = utf8_sequence(text, i, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if ((is_control(cp) || is_bidi_control(cp)) && !kept(cp, keep))
            append_escape(out, cp);
        else
            out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = utf8_sequence(text, i, cp);
        if (len == 0) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (cp == '"')
            out += "\\\"";
        else if (cp == '\\')
            out += "\\\\";
        else if (is_non_printable(cp))
            append_escape(out, cp);
        else
            out.append(text.substr(i, len));
        i += len;
    }
    out += '"';
    return out;
}

std::string untrusted_cell(std::string_view text) { return untrusted(text, Keep::Nothing); }
std::string untrusted_line(std::string_view text) { return untrusted(text, Keep::Tabs); }
std::string untrusted_text(std::string_view text) { return untrusted(text, Keep::LinesAndTabs); }

std::string shell_quote(std::string_view text) {
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
    };
    if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
    return shell_single_quote(text);
}

std::string shell_single_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace tarn_cli::util
