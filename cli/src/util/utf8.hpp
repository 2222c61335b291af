// UTF-8 decoding shared by every routine that shows or checks text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_cli::util {

// Length of the well-formed UTF-8 sequence at s[i] and its code point in `cp`; 0 when the
// bytes there are not one (overlongs, surrogates and values above U+10FFFF included).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::uint32_t& cp);

bool is_valid_utf8(std::string_view text);

// Invalid bytes replaced by U+FFFD, one for each byte.
std::string lossy_utf8(std::string_view text);

// `text` without leading and trailing Unicode White_Space; an invalid byte is no white space.
std::string_view trim_white_space(std::string_view text);

// C0 controls, DEL and C1 controls.
constexpr bool is_control(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace tarn_cli::util
