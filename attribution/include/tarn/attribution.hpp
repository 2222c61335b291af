// The program's licence notice and texts, the third-party attribution documents, and the
// standard-output writer the local document commands share.
#pragma once

#include <string>
#include <string_view>

namespace tarn_attribution {

// The program's own licence, as an SPDX expression.
inline constexpr std::string_view kLicenseExpression = "MIT OR Apache-2.0";

// The texts of LICENSE-MIT and LICENSE-APACHE, byte for byte.
std::string_view mit_text();
std::string_view apache_text();

// The three-line notice; with `full`, both licence texts follow it, each under a marker line.
std::string render_license(bool full);

// The attribution inventory of this executable, as Markdown and as a JSON array; both list
// the same entries in the same order.
std::string_view markdown_document();
std::string_view json_document();

// Writes all bytes to standard output, then flushes. A reader that went away (EPIPE) is not an
// error. Any other failure ends the process with status 101 after a message on standard error.
int write_to_stdout(std::string_view bytes);

}  // namespace tarn_attribution
