// `tarn-cli completions`, the dynamic completion protocol, and the live repository-key candidates.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::completions {

enum class Shell { Bash, Elvish, Fish, PowerShell, Zsh };

// "bash", "elvish", "fish", "powershell", "zsh".
std::string_view shell_name(Shell shell);
std::optional<Shell> shell_from_name(std::string_view name);

struct CompletionsArgs {
    Shell shell = Shell::Bash;

    static constexpr std::string_view command_name = "completions";
    static cli::CommandDecl declaration();
    static CompletionsArgs from_matches(const cli::Matches& m);
};

// The static script for `shell`, generated from `root`, completing the command `bin_name`.
std::string static_script(const cli::CommandDecl& root, Shell shell, std::string_view bin_name = "tarn-cli");

Outcome run(CompletionsArgs& args, const GlobalArgs& globals, Streams& io);

// One candidate of a completion answer; `help` may be empty.
struct Candidate {
    std::string value;
    std::string help;

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Candidates for the last of `words` (the word under the cursor, possibly empty); `words` start
// after the program name. `repository_keys` is asked only where a repository key is expected.
std::vector<Candidate> complete_words(const cli::CommandDecl& root, std::span<const std::string> words,
                                      std::vector<Candidate> (*repository_keys)());

// The dynamic completion protocol: when $COMPLETE names a shell, answers the request and gives
// the exit code; when it is unset, empty or "0", gives nothing and start-up goes on.
std::optional<int> complete_env_hook(std::span<const std::string> args, std::string_view bin_name);

// The script that registers the dynamic completer of `shell`, calling `executable` back.
std::string registration_script(Shell shell, std::string_view executable);

// The keys the configured server lists (environment, then the configuration file; never the
// command line being completed). Every failure gives an empty list, silently. Only the first
// 10,000 keys of the answer count; keys holding control characters or invalid UTF-8, or longer
// than 256 bytes, are left out: the line-based answer and the shell's line cannot carry them.
std::vector<Candidate> repository_key_candidates();

// Marks the start of a shell's completion request; the lookup's 300 ms count from here.
void start_request_clock();

// GET {server without trailing "/"}/api/v1/repositories within 300 ms in total, decoding
// included, of an answer up to 4 MiB; the keys in the server's order, or an empty list on any
// failure.
std::vector<std::string> fetch_repository_keys(std::string_view server_text, const std::optional<std::string>& token);

}  // namespace tarn_cli::completions
