/*
 * Answers two requests: one for a static completion script, and one from a shell that asks for
 * candidates through the environment. One table ties shell names to the enum, so the values the
 * parser admits, the lookup and the error text stay in step. The hook starts the request clock
 * before it computes anything, because the key lookup measures its time from there. It then prints
 * the registration script, or, when the arguments hold "--", the candidates for the words behind
 * it.
 */
#include "completions/completions.hpp"

#include "completions/model.hpp"
#include "lib.hpp"
#include "util/io.hpp"

#include <tarn/attribution.hpp>

#include <fmt/format.h>

#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace tarn_cli::completions {

namespace {

constexpr std::array<std::pair<std::string_view, Shell>, 5> kShells = {{{"bash", Shell::Bash},
                                                                        {"elvish", Shell::Elvish},
                                                                        {"fish", Shell::Fish},
                                                                        {"powershell", Shell::PowerShell},
                                                                        {"zsh", Shell::Zsh}}};

std::string shell_list() {
    std::string out;
    for (const auto& [name, shell] : kShells) out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}

// Where the shell finds this very program again; argv[0] when /proc is not there.
std::string own_executable() {
    std::array<char, 4096> buf{};
    // readlink adds no terminating zero, so the string is built from the returned count.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n > 0) return std::string(buf.data(), static_cast<std::size_t>(n));
    return program_invocation_name;
}

// complete_words has already put the help on one line, so it cannot break the format. Value "json"
// with help "As JSON" gives "json\tAs JSON\n" for zsh and "json\n" for bash.
std::string candidate_lines(const std::vector<Candidate>& candidates, Shell shell) {
    // bash shows values only; the others take a description after a tab.
    std::string out;
    for (const auto& c : candidates) {
        out += c.value;
        if (shell != Shell::Bash && !c.help.empty()) out += "\t" + c.help;
        out += "\n";
    }
    return out;
}

}  // namespace

std::string_view shell_name(Shell shell) {
    for (const auto& [name, s] : kShells)
        if (s == shell) return name;
    return "";
}

std::optional<Shell> shell_from_name(std::string_view name) {
    for (const auto& [n, s] : kShells)
        if (n == name) return s;
    return std::nullopt;
}

CompletionsArgs CompletionsArgs::from_matches(const cli::Matches& m) {
    CompletionsArgs a;
    // The parser admits only the declared names.
    a.shell = shell_from_name(m.value("shell").value_or("")).value_or(Shell::Bash);
    return a;
}

cli::CommandDecl CompletionsArgs::declaration() {
    cli::PositionalDecl shell{.id = "shell", .help = "Shell to generate a completion script for"};
    // Taken from kShells, so a shell added there is accepted by the parser as well.
    for (const auto& [name, value] : kShells) shell.possible_values.push_back({std::string(name), ""});
    return {
        .about = "Generate a shell completion script (bash/zsh/fish/powershell/elvish)",
        .positionals = {std::move(shell)},
    };
}

Outcome run(CompletionsArgs& args, const GlobalArgs&, Streams&) {
    return tarn_attribution::write_to_stdout(static_script(Cli::command_decl(), args.shell, "tarn-cli"));
}

std::optional<int> complete_env_hook(std::span<const std::string> args, std::string_view) {
    const char* value = std::getenv("COMPLETE");
    if (value == nullptr || *value == '\0' || std::string_view(value) == "0") return std::nullopt;
    start_request_clock();
    // stem() drops directory and extension: "/usr/bin/zsh" gives "zsh" and "powershell.exe" gives
    // "powershell".
    std::string requested = std::filesystem::path(value).stem().string();
    ::unsetenv("COMPLETE");
    auto shell = shell_from_name(requested);
    if (!shell) {
        (void)util::write_stderr(
            fmt::format("error: unknown shell `{}`, expected one of {}\n", requested, shell_list()));
        return 2;
    }

    std::string text;
    auto dashdash = std::find(args.begin(), args.end(), "--");
    // Without "--" the shell is being set up and wants the script that will call this program
    // back.
    if (dashdash == args.end()) {
        text = registration_script(*shell, own_executable());
    } else {
        // The first word after "--" is the program's name as typed.
        std::span<const std::string> words(dashdash + 1, args.end());
        if (!words.empty()) words = words.subspan(1);
        // For "-- tarn-cli" the remaining words are empty, yet a name was there, so candidates for
        // an empty word are computed. With nothing at all after "--" the text stays empty.
        if (!words.empty() || dashdash + 1 != args.end())
            text = candidate_lines(complete_words(Cli::command_decl(), words, &repository_key_candidates), *shell);
    }
    if (auto st = util::write_stdout(text); !st) {
        (void)util::write_stderr(fmt::format("error: failed to write completion output: {}\n", st.error().message()));
        return 2;
    }
    return 0;
}

}  // namespace tarn_cli::completions
