// Drives real shells non-interactively to ask a loaded completion script for candidates.
#pragma once

#include "support/run_cli.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarn_test {

// The shell's executable on PATH, if installed.
std::optional<std::filesystem::path> find_shell(const std::string& name);

struct ShellCompletion {
    std::vector<std::string> candidates{};  // values only, in the shell's order
    std::string err{};                      // what the completion wrote to stderr
    RunResult run{};                        // the shell process itself
};

// Loads `script` in `shell` (bash, zsh, fish or elvish), completes the command line given by
// `words` (the last one is the word under the cursor, possibly empty) and collects the
// candidates. Elvish completes only when interactive, so it runs on a pseudo-terminal.
ShellCompletion complete_in_shell(const std::string& shell, const std::string& script,
                                  const std::vector<std::string>& words, const RunOptions& options = {});

// The command line of an interactive `shell` (bash, zsh or fish, on a terminal that zsh's zpty
// provides) after `script` was loaded and `typed` was typed followed by Tab: what completion
// inserted, as the shell would run it. Empty when the shell did not answer in time.
std::string line_after_tab(const std::string& shell, const std::string& script, const std::string& typed,
                           const RunOptions& options = {});

// What `shell` makes of `literal`, a string literal in its syntax, when it prints it.
RunResult echo_in_shell(const std::string& shell, const std::string& literal);

}  // namespace tarn_test
