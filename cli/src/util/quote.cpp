#include "util/quote.hpp"

#include <fmt/format.h>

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

std::string untrusted(std::string_view text, bool keep_layout) {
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
        if (is_control(cp) && !(keep_layout && (cp == '\n' || cp == '\t')))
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
        if (cp == '"') out += "\\\"";
        else if (cp == '\\') out += "\\\\";
        else if (is_control(cp)) append_escape(out, cp);
        else out.append(text.substr(i, len));
        i += len;
    }
    out += '"';
    return out;
}

std::string untrusted_cell(std::string_view text) { return untrusted(text, false); }
std::string untrusted_text(std::string_view text) { return untrusted(text, true); }

}  // namespace tarn_cli::util
