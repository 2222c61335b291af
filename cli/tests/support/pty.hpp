// Runs the command-line binary with standard output on a pseudo-terminal, or on a pipe whose
// reader is already gone; standard error is captured through a pipe as usual.
#pragma once

#include "support/run_cli.hpp"

#include <string>
#include <vector>

namespace tarn_test {

// The terminal does no output processing, so `out` holds exactly the bytes written.
RunResult run_cli_on_pty(const std::vector<std::string>& args, const RunOptions& options = {});

// Standard output is a pipe whose read end was closed before the start, so every write to it
// fails with EPIPE; `out` stays empty.
RunResult run_cli_with_closed_pipe(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace tarn_test
