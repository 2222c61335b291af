// UTF-8 decoding shared by every routine that shows or checks text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_cli::util {

// One step of a walk over UTF-8 text from s[i] (i < s.size()): a well-formed sequence (`valid`,
// its code point in `cp`), or else the maximal subpart of an ill-formed one, at least one byte.
// Overlongs, surrogates and values above U+10FFFF are ill-formed; each byte after the first is
// checked against the range its position allows, so no code point needs checking afterwards.
struct Utf8Step {
    std::size_t length;
    bool valid;
    std::uint32_t cp;
};

inline Utf8Step utf8_step(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {1, true, b0};
    std::size_t need = 0;
    std::uint32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0Fu;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07u;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {1, false, 0};
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        if (j >= s.size()) return {j - i, false, 0};
        const auto b = static_cast<unsigned char>(s[j]);
        if (b < lo || b > hi) return {j - i, false, 0};
        cp = (cp << 6) | (b & 0x3Fu);
        lo = 0x80;
        hi = 0xBF;
    }
    return {j - i, true, cp};
}

// Length of the well-formed UTF-8 sequence at s[i] and its code point in `cp`; 0 when the
// bytes there are not one.
inline std::size_t utf8_sequence(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const Utf8Step step = utf8_step(s, i);
    if (!step.valid) return 0;
    cp = step.cp;
    return step.length;
}

bool is_valid_utf8(std::string_view text);

// Ill-formed UTF-8 replaced by U+FFFD, one for each maximal subpart, as a UTF-8 decoder does.
std::string lossy_utf8(std::string_view text);

// `text` without leading and trailing Unicode White_Space; an invalid byte is no white space.
std::string_view trim_white_space(std::string_view text);

// C0 controls, DEL and C1 controls.
constexpr bool is_control(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace tarn_cli::util
