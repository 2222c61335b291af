// Whole writes to the standard streams.
#pragma once

#include "util/error.hpp"

#include <string_view>

namespace tarn_cli::util {

// Writes all of `text` to the descriptor, retrying short and interrupted writes. A failure
// (a closed pipe included, since SIGPIPE is ignored) carries the system's error text.
Status write_all(int fd, std::string_view text);

inline Status write_stdout(std::string_view text) { return write_all(1, text); }
inline Status write_stderr(std::string_view text) { return write_all(2, text); }

// The system's error text for an errno value, e.g. "Broken pipe (os error 32)".
std::string os_error_text(int err);

}  // namespace tarn_cli::util
