// A prompt on the controlling terminal whose answer is not echoed.
#pragma once

#include "util/error.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn_cli::auth {

// Writes `prompt` to /dev/tty and reads one line from it with echo off (the line feed still
// shows). While echo is off, SIGINT, SIGTERM and SIGTSTP restore the terminal before they take
// effect; after a stop the prompt resumes with echo off again. A line longer than `max_bytes`
// is an error.
Result<std::string> read_masked_line(std::string_view prompt, std::size_t max_bytes);

}  // namespace tarn_cli::auth
