// ASCII-only helpers for protocol words (header names, level names, scopes): independent of
// the locale, and leaving every other byte as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn_cli::util {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Equal but for the case of ASCII letters.
constexpr bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// `s` without its leading and trailing bytes from `set`.
constexpr std::string_view trim(std::string_view s, std::string_view set = " \t\n\r") {
    const std::size_t begin = s.find_first_not_of(set);
    if (begin == std::string_view::npos) return s.substr(s.size());
    return s.substr(begin, s.find_last_not_of(set) - begin + 1);
}

}  // namespace tarn_cli::util
