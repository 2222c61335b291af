// Percent-encoding of one path segment or query value, byte by byte over UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tarn_cli::util {

// Keeps A-Z, a-z, 0-9, "-", "_", "~" (and "." when `keep_dot`); every other byte becomes
// "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, bool keep_dot);

}  // namespace tarn_cli::util
