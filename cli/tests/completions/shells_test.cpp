// The scripts loaded in real shells: static ones from `completions`, and the registration of the
// COMPLETE protocol calling the program back for repository keys.
#include "completions/completions.hpp"
#include "completions/quote.hpp"
#include "lib.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/shell.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarn_test;

namespace {

// Each name serves as argument to `completions`, as value of COMPLETE, as the shell to look up and
// as suffix of the test name, so it may hold only characters GoogleTest accepts there.
const std::vector<std::string> kShells = {"bash", "zsh", "fish", "elvish"};

// Shells may reorder candidates, so the tests compare sorted copies. Expected lists therefore have
// to be written in sorted order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Unlike the engine's cases, the words begin with the program name, as on a real command line; the
// last is the word being completed.
struct PositionalCase {
    std::vector<std::string> words;
    std::vector<std::string> expected;
};

// Uses EXPECT and not ASSERT, so one failing case does not hide the others. The shell's own output
// is added to the message, as a script that fails to load otherwise looks just like an empty
// answer.
void check_cases(const std::string& shell, const std::string& script, const std::vector<PositionalCase>& cases) {
    for (const auto& c : cases) {
        auto r = complete_in_shell(shell, script, c.words);
        EXPECT_EQ(sorted(r.candidates), c.expected) << shell << ": " << testing::PrintToString(c.words) << "\n"
                                                    << r.run.err << r.run.out;
        EXPECT_EQ(r.err, "") << shell;
    }
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would go on.
#define REQUIRE_SHELL(name)                                                      \
    if (!find_shell(name)) {                                                     \
        GTEST_SKIP() << name << " is not installed (scripts/setup installs it)"; \
    }

}  // namespace

// The parameter is the shell's name, one of kShells.
class CompletionsShell : public testing::TestWithParam<std::string> {};

TEST_P(CompletionsShell, StaticScript) {
    const std::string shell = GetParam();
    REQUIRE_SHELL(shell);
    // Takes the script from the built program, so this covers the command as well as the
    // generator.
    auto script = run_cli({"completions", shell});
    ASSERT_EQ(script.exit_code, 0);
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> expected;
    };
    // In the fourth case "x" is the value of --server; a script that took it for a subcommand
    // would lose track before reaching --output.
    const std::vector<Case> cases = {
        {{"tarn-cli", "li"}, {"license", "list-versions"}},
        {{"tarn-cli", "list-versions", "--ou"}, {"--output"}},
        {{"tarn-cli", "--output", ""}, {"json", "table"}},
        {{"tarn-cli", "--server", "x", "list-versions", "--output", "j"}, {"json"}},
        {{"tarn-cli", "help", "list"}, {"list-versions"}},
    };
    for (const auto& c : cases) {
        auto r = complete_in_shell(shell, script.out, c.words);
        EXPECT_EQ(sorted(r.candidates), c.expected) << shell << ": " << c.words.back() << "\n"
                                                    << r.run.err << r.run.out;
        EXPECT_EQ(r.err, "") << shell;
    }
}

TEST_P(CompletionsShell, StaticScriptOffersTheShellNames) {
    const std::string shell = GetParam();
    REQUIRE_SHELL(shell);
    auto script = run_cli({"completions", shell});
    ASSERT_EQ(script.exit_code, 0);
    const std::vector<std::string> all = {"bash", "elvish", "fish", "powershell", "zsh"};
    // The last case offers nothing because "zsh" already fills the only positional.
    const std::vector<PositionalCase> cases = {
        {{"tarn-cli", "completions", ""}, all},
        {{"tarn-cli", "completions", "f"}, {"fish"}},
        {{"tarn-cli", "--output", "json", "completions", ""}, all},  // an option's value fills no positional
        {{"tarn-cli", "completions", "zsh", ""}, {}},
    };
    check_cases(shell, script.out, cases);
}

TEST_P(CompletionsShell, StaticScriptOffersValuesOfANewPositional) {
    const std::string shell = GetParam();
    REQUIRE_SHELL(shell);
    // The script is generated in-process, since the built program knows only its own declaration
    // and could not print one with the added positional.
    auto root = tarn_cli::Cli::command_decl();
    // root is a non-const local, so changing it through the cast is allowed.
    auto* lv = const_cast<tarn_cli::cli::CommandDecl*>(root.find_subcommand("list-versions"));
    ASSERT_NE(lv, nullptr);
    tarn_cli::cli::PositionalDecl p;
    p.id = "flavour";
    p.value_name = "FLAVOUR";
    p.required = false;
    p.possible_values = {{"gamma-flavour", "third"}, {"delta-flavour", "fourth"}};
    lv->positionals.push_back(p);
    auto shell_enum = tarn_cli::completions::shell_from_name(shell);
    ASSERT_TRUE(shell_enum.has_value());
    // "npm" and "left-pad" take the first two positions, so the new values belong to the third.
    // Neither the option with its value nor "--" may count as a position. The last case stands on
    // the second position, where the new values must not appear early.
    const std::vector<PositionalCase> cases = {
        {{"tarn-cli", "list-versions", "npm", "left-pad", ""}, {"delta-flavour", "gamma-flavour"}},
        {{"tarn-cli", "list-versions", "--output", "json", "npm", "left-pad", "g"}, {"gamma-flavour"}},
        {{"tarn-cli", "list-versions", "--", "npm", "left-pad", ""}, {"delta-flavour", "gamma-flavour"}},
        {{"tarn-cli", "list-versions", "npm", ""}, {}},
    };
    check_cases(shell, tarn_cli::completions::static_script(root, *shell_enum), cases);
}

TEST_P(CompletionsShell, DynamicRegistrationOffersServerKeys) {
    const std::string shell = GetParam();
    REQUIRE_SHELL(shell);
    // Asks for the registration script only; the server is needed later, when the loaded script
    // calls the program back.
    auto reg = run_cli({}, {.env = {{"COMPLETE", shell}}});
    ASSERT_EQ(reg.exit_code, 0);
    ASSERT_EQ(reg.err, "");

    FakeServer srv;
    srv.on("GET", "/api/v1/repositories", Reply{200, R"({"repositories":[{"key":"npm-proxy"},{"key":"pypi-main"}]})"});
    // These variables go to the shell, and the program started by the script inherits them from
    // there.
    RunOptions env{.env = {{"TARN_SERVER", srv.url()}, {"TARN_TOKEN", "t0k"}, {"TARN_CONFIG_PATH", "/nonexistent"}}};
    auto keys = complete_in_shell(shell, reg.out, {"tarn-cli", "list-versions", ""}, env);
    // Compared without sorting, unlike the checks below; the server's order is also alphabetical,
    // so a shell that sorts passes too.
    EXPECT_EQ(keys.candidates, (std::vector<std::string>{"npm-proxy", "pypi-main"})) << keys.run.err << keys.run.out;
    EXPECT_EQ(keys.err, "");
    auto sub = complete_in_shell(shell, reg.out, {"tarn-cli", "li"}, env);
    EXPECT_EQ(sorted(sub.candidates), (std::vector<std::string>{"license", "list-versions"}));
    auto val = complete_in_shell(shell, reg.out, {"tarn-cli", "--output", ""}, env);
    EXPECT_EQ(sorted(val.candidates), (std::vector<std::string>{"json", "table"}));

    struct Failure {
        const char* name;
        Reply reply;
    };
    // The slow reply is valid but takes 800 ms, longer than the lookup waits, so "late" must not
    // be offered.
    const std::vector<Failure> failures = {
        {"slow",
         Reply{.status = 200, .body = R"({"repositories":[{"key":"late"}]})", .delay = std::chrono::milliseconds(800)}},
        {"401", Reply{401, R"({"error":"invalid token"})"}},
    };
    for (const auto& f : failures) {
        // Replaces the reply registered before, while the registration script and the server
        // address stay the same.
        srv.on("GET", "/api/v1/repositories", f.reply);
        auto r = complete_in_shell(shell, reg.out, {"tarn-cli", "list-versions", ""}, env);
        EXPECT_TRUE(r.candidates.empty()) << shell << " " << f.name;
        EXPECT_EQ(r.err, "") << shell << " " << f.name;
    }
    std::string down_url;
    {
        // The address is copied out before the server is destroyed at the closing brace, which
        // leaves a well-formed URL whose server has gone.
        FakeServer gone;
        down_url = gone.url();
    }
    RunOptions down{.env = {{"TARN_SERVER", down_url}, {"TARN_TOKEN", "t0k"}, {"TARN_CONFIG_PATH", "/nonexistent"}}};
    auto r = complete_in_shell(shell, reg.out, {"tarn-cli", "list-versions", ""}, down);
    EXPECT_TRUE(r.candidates.empty()) << shell << " down";
    EXPECT_EQ(r.err, "");
}

// The shell evaluates the quoted literal and prints it. The paths hold a space, quotes, a
// backslash, $HOME, a backtick command, braces and a glob, so any expansion would make the output
// differ from the path.
TEST_P(CompletionsShell, ExecutablePathQuoting) {
    const std::string shell = GetParam();
    REQUIRE_SHELL(shell);
    // The quoting used for the executable in registration scripts reads back unchanged.
    for (const std::string path : {"/tmp/a b'c/tarn-cli", "/x/\\n$HOME`id`\"q\"/t", "/o''/(x)/{y}/*"}) {
        // bash and zsh share the POSIX style; fish and elvish have quoting rules of their own.
        std::string literal = shell == "fish"     ? tarn_cli::completions::detail::fish_quote(path)
                              : shell == "elvish" ? tarn_cli::completions::detail::elvish_quote(path)
                                                  : tarn_cli::completions::detail::sh_quote(path);
        auto r = echo_in_shell(shell, literal);
        EXPECT_EQ(r.out, path) << shell << " " << literal << "\n" << r.err;
    }
}

// Uses the shell's name as test name suffix, so a single shell can be picked with a filter; the
// names must be unique.
INSTANTIATE_TEST_SUITE_P(Completions, CompletionsShell, testing::ValuesIn(kShells),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });
