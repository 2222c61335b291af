// Quoted text for messages that show a user-supplied value, and the display form of text
// that comes from a server or identity provider.
#pragma once

#include "util/utf8.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_cli::util {

// General categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs other than U+0020 (generated table).
bool is_non_printable(std::uint32_t cp);

// Encloses `text` in double quotes. Escapes \" \\ \t \r \n \0; other non-printable characters
// appear as \u{hex}, invalid UTF-8 bytes as \xHH. Other UTF-8 stays as is.
std::string quoted(std::string_view text);

// Untrusted text made safe for a terminal: control characters (C0, DEL, C1) and the bidi
// controls that reorder a line escaped as quoted() escapes them, invalid UTF-8 shown as
// U+FFFD, nothing else changed. A table cell escapes line feeds and tabs too; a line (text
// placed inside a one-line message, report line or log event) escapes line feeds but keeps
// tabs; a message keeps both.
std::string untrusted_cell(std::string_view text);
std::string untrusted_line(std::string_view text);
std::string untrusted_text(std::string_view text);

// One shell word for a value placed in a command the user is invited to copy: as is when it
// holds only ASCII letters, digits and @%+=:,./_- (and is not empty), else single-quoted.
std::string shell_quote(std::string_view text);
// Always in single quotes, each ' written as '\''.
std::string shell_single_quote(std::string_view text);

}  // namespace tarn_cli::util
