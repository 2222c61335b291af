#include "auth/form.hpp"

namespace tarn_cli::auth::form {

namespace {

// Returns -1 for a character that is no hex digit, which decode_component uses to recognise a
// malformed escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string encode_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // Without the unsigned conversion, a UTF-8 byte such as C3 could be negative, and the
        // shift below would index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string encode(const Pairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Every pair writes at least "=", so `out` is non-empty from the second pair on, even if
        // the first had an empty name and value.
        if (!out.empty()) out.push_back('&');
        out += encode_component(name);
        out.push_back('=');
        out += encode_component(value);
    }
    return out;
}

Pairs decode(std::string_view query) {
    Pairs out;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        // Empty parts are skipped: "a=1&&b" gives a with "1" and b with an empty value.
        if (!part.empty()) {
            // Only the first "=" separates, so "x=a=b" gives x the value "a=b".
            const std::size_t eq = part.find('=');
            out.emplace_back(decode_component(part.substr(0, eq)),
                             eq == std::string_view::npos ? std::string() : decode_component(part.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

}  // namespace tarn_cli::auth::form
