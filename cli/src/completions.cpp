#include "completions.hpp"

#include "util/io.hpp"

#include <array>
#include <cstdlib>

namespace tarn_cli::completions {

CompletionsArgs CompletionsArgs::from_matches(const cli::Matches&) { return {}; }

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "completions";
    d.about = "Generate a shell completion script (bash/zsh/fish/powershell/elvish)";
    return d;
}

Outcome run(const CompletionsArgs&, const GlobalArgs&) {
    return fail("`completions` is not available in this build");
}

}  // namespace tarn_cli::completions

namespace tarn_cli::completions {

std::optional<int> complete_env_hook(std::span<const std::string>, std::string_view) {
    const char* value = std::getenv("COMPLETE");
    if (value == nullptr || *value == '\0' || std::string_view(value) == "0") return std::nullopt;
    std::string shell(value);
    ::unsetenv("COMPLETE");
    if (auto slash = shell.rfind('/'); slash != std::string::npos) shell.erase(0, slash + 1);
    if (auto dot = shell.find('.'); dot != std::string::npos) shell.erase(dot);
    static constexpr std::array<std::string_view, 5> kShells = {"bash", "elvish", "fish", "powershell", "zsh"};
    for (auto s : kShells)
        if (s == shell) {
            (void)util::write_stderr("error: dynamic completion is not available in this build\n");
            return 2;
        }
    (void)util::write_stderr(fmt::format("error: unknown shell `{}`, expected one of bash, elvish, fish, powershell, zsh\n", shell));
    return 2;
}

}  // namespace tarn_cli::completions
