// Quoted text for messages that show a user-supplied value.
#pragma once

#include <string>
#include <string_view>

namespace tarn_cli::util {

// Encloses `text` in double quotes. Escapes \" \\ \t \r \n \0; other control characters
// (C0, DEL, C1) appear as \u{hex}, invalid UTF-8 bytes as \xHH. Other UTF-8 stays as is.
std::string quoted(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace tarn_cli::util
