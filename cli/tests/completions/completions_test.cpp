// Static scripts, the candidate engine, the COMPLETE protocol and the repository-key lookup.
#include "completions/completions.hpp"
#include "lib.hpp"

#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace tarn_cli;
using namespace tarn_test;
using completions::Shell;

namespace {

// Same order as kShellNames, though no test pairs the two by index. The enum values drive the
// generator in-process, the names drive the built program through its arguments and environment.
constexpr Shell kAllShells[] = {Shell::Bash, Shell::Elvish, Shell::Fish, Shell::PowerShell, Shell::Zsh};
const char* const kShellNames[] = {"bash", "elvish", "fish", "powershell", "zsh"};

// Drops the help texts but keeps the order, so comparing the result with an expected list also
// checks the order in which candidates are offered.
std::vector<std::string> values(const std::vector<completions::Candidate>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(c.value);
    return out;
}

// A fixed key source handed to complete_words by address, so the engine tests need neither server
// nor configuration.
std::vector<completions::Candidate> two_keys() { return {{"npm-proxy", ""}, {"pypi-main", ""}}; }

// Splits on newlines without adding an empty element for a final one: "a\nb\n" gives {"a", "b"},
// while "a\n\nb" keeps the empty middle line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // A last line without newline runs to the end of the text; start then becomes size + 1 and
        // the loop ends.
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The configuration path names a file that does not exist, so server and token can come only from
// these variables and not from the settings of whoever runs the tests. Callers add COMPLETE to the
// returned map.
std::map<std::string, std::string> env_for(const std::string& server) {
    return {{"TARN_SERVER", server}, {"TARN_TOKEN", "t0k"}, {"TARN_CONFIG_PATH", "/nonexistent/config.toml"}};
}

// The second entry has no "format", so a test that expects both keys also shows that "key" alone
// is enough.
const char* kKeysBody = R"({"repositories":[{"key":"npm-proxy","format":"npm"},{"key":"pypi-main"}]})";

}  // namespace

// Changes a local copy of the command declaration and compares the generated scripts with those of
// an unchanged one. The last check gives the changed copy to the engine: "npm" and "left-pad" fill
// the two existing positionals, so "g" belongs to the added third one and matches only
// gamma-flavour.
TEST(CompletionsStatic, NewOptionAndPositionalReachEveryScriptWithoutGeneratorChanges) {
    auto root = Cli::command_decl();
    cli::OptionDecl o;
    o.id = "zz";
    o.long_name = "zz-brand-new";
    o.value_name = "MODE";
    o.help = "Freshly added option";
    o.possible_values = {{"alpha-mode", "first"}, {"beta-mode", "second"}};
    // The pointer leads into root, a non-const local, so writing through the cast is allowed and
    // static_script(root, s) sees the additions.
    auto* lv = const_cast<cli::CommandDecl*>(root.find_subcommand("list-versions"));
    ASSERT_NE(lv, nullptr);
    lv->options.push_back(o);
    cli::PositionalDecl p;
    p.id = "flavour";
    p.value_name = "FLAVOUR";
    p.required = false;
    p.possible_values = {{"gamma-flavour", "third kind"}, {"delta-flavour", "fourth kind"}};
    lv->positionals.push_back(p);
    for (Shell s : kAllShells) {
        // Built from a fresh declaration. Without this check a needle that a script contains
        // anyway would make the test pass for the wrong reason.
        std::string before = completions::static_script(Cli::command_decl(), s);
        std::string after = completions::static_script(root, s);
        for (std::string_view needle : {"zz-brand-new", "Freshly added option", "alpha-mode", "beta-mode",
                                        "gamma-flavour", "delta-flavour", "third kind"}) {
            // bash shows no descriptions.
            if (s == Shell::Bash && (needle == "Freshly added option" || needle == "third kind")) continue;
            EXPECT_EQ(before.find(needle), std::string::npos) << needle;
            EXPECT_NE(after.find(needle), std::string::npos) << needle << " in " << completions::shell_name(s);
        }
    }
    // The dynamic answer reads the same declaration.
    EXPECT_EQ(values(completions::complete_words(
                  root, std::vector<std::string>{"list-versions", "npm", "left-pad", "g"}, nullptr)),
              (std::vector<std::string>{"gamma-flavour"}));
}

TEST(CompletionsStatic, PowerShellScriptText) {
    // No PowerShell on Debian: its script is checked as text only.
    std::string ps = completions::static_script(Cli::command_decl(), Shell::PowerShell);
    // The needles are literal script text, so a change in spacing or quoting breaks them even if
    // the script still works. The last one shows how values of a positional are filed: under the
    // command path followed by its position, here 0.
    for (const char* needle : {"Register-ArgumentCompleter -Native -CommandName 'tarn-cli'", "'tarn-cli list-versions'",
                               "Name = '--output'; Help = 'Output format'", "Name = 'table'", "Name = 'json'",
                               "Name = '--version'", "Name = 'help'", "[System.Management.Automation.CompletionResult]",
                               "'tarn-cli completions 0' = @([pscustomobject]@{ Name = 'bash'"})
        EXPECT_NE(ps.find(needle), std::string::npos) << needle;
    // The path holds an apostrophe because a single-quoted PowerShell string must double it: it's
    // becomes it''s. The leading & is needed too, since a quoted string alone is only a value and
    // runs nothing.
    std::string reg = completions::registration_script(Shell::PowerShell, "C:/it's/tarn-cli");
    EXPECT_NE(reg.find("& 'C:/it''s/tarn-cli' -- @words"), std::string::npos) << reg;
    EXPECT_NE(reg.find("$env:COMPLETE = 'powershell'"), std::string::npos);
}

TEST(CompletionsStatic, CommandWritesScriptAndIgnoresClosedPipe) {
    for (const char* shell : kShellNames) {
        // HOME is removed to show that printing a script does not depend on a home directory.
        auto r = run_cli({"completions", shell}, {.env = {{"HOME", kUnset}}});
        EXPECT_EQ(r.exit_code, 0) << shell << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("list-versions"), std::string::npos);
    }
    auto bin = cli_binary().string();
    // The binary's path is passed as $0 and not pasted into the command, so odd characters in it
    // cannot change the command. `true` exits without reading, which can close the pipe during the
    // write; PIPESTATUS[0] then reports the program's own status and not that of `true`.
    auto closed = run_program("/bin/bash", {"-c", "\"$0\" completions zsh | true; echo ${PIPESTATUS[0]}", bin});
    EXPECT_EQ(closed.out, "0\n");
    EXPECT_EQ(closed.err, "");
    // Writes to /dev/full fail with "no space left". Unlike a closed pipe, this has to be
    // reported, with its own exit code.
    auto full = run_program("/bin/bash", {"-c", "\"$0\" completions bash > /dev/full", bin});
    EXPECT_EQ(full.exit_code, 101);
    EXPECT_EQ(full.err, "tarn-cli: failed printing to stdout: No space left on device\n");
    // A missing shell name and an unknown one are both usage errors; stdout stays empty, so a
    // redirected script file would receive no partial text.
    for (const auto& args : std::vector<std::vector<std::string>>{{"completions"}, {"completions", "tcsh"}}) {
        auto bad = run_cli(args);
        EXPECT_EQ(bad.exit_code, 2);
        EXPECT_EQ(bad.out, "");
    }
}

TEST(CompletionsEngine, CandidatesFromTheGrammar) {
    // The words follow the program name, and the last one is the word being completed; "" means
    // the cursor stands after a space. No case may have an empty list, because the failure message
    // reads words.back().
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> expected;
    };
    // The order counts: "li" must give list-versions before license, which is not alphabetical. In
    // the case ending in "--", "-", the dash is a positional prefix and no longer an option, and
    // neither key starts with it, so nothing is offered.
    const std::vector<Case> cases = {
        {{"li"}, {"list-versions", "license"}},
        {{"list-versions", "--ou"}, {"--output"}},
        {{"--output", ""}, {"table", "json"}},
        {{"--output", "j"}, {"json"}},
        {{"--output=j"}, {"--output=json"}},
        {{"--output", "=", ""}, {"table", "json"}},             // bash splits at "="
        {{"--server", "list-versions", "--ou"}, {"--output"}},  // a value is no subcommand
        {{"--server", "x", "list-versions", "npm-proxy", "--output", ""}, {"table", "json"}},
        {{"--ver"}, {"--version"}},
        {{"list-versions", "--ver"}, {}},  // --version lives at the root only
        {{"help", "list"}, {"list-versions"}},
        {{"list-versions", ""}, {"npm-proxy", "pypi-main"}},
        {{"list-versions", "pypi"}, {"pypi-main"}},
        {{"list-versions", "npm-proxy", ""}, {}},  // PACKAGE has no candidates
        {{"list-versions", "--", "-"}, {}},
        {{"completions", ""}, {"bash", "elvish", "fish", "powershell", "zsh"}},
        {{"completions", "p"}, {"powershell"}},
        {{"--output", "json", "completions", "z"}, {"zsh"}},
        {{"completions", "zsh", ""}, {}},  // one positional only
    };
    auto root = Cli::command_decl();
    // The key source is passed for all cases, so an empty expectation also shows that keys are not
    // offered in that place.
    for (const auto& c : cases)
        EXPECT_EQ(values(completions::complete_words(root, c.words, &two_keys)), c.expected) << c.words.back();
    // Looks for single entries and not for the whole list, so new options do not break it. Here
    // the help text is compared as well, which values() would drop.
    auto opts = completions::complete_words(root, std::vector<std::string>{"-"}, nullptr);
    EXPECT_NE(std::find(opts.begin(), opts.end(), completions::Candidate{"--output", "Output format"}), opts.end());
    EXPECT_NE(std::find(opts.begin(), opts.end(), completions::Candidate{"-h", "Print help"}), opts.end());
}

TEST(CompletionsProtocol, ShellSelectionAndRegistration) {
    for (const char* shell : kShellNames) {
        // With COMPLETE set and no arguments the program prints its registration script. The
        // script has to name both the binary and the variable, because it calls the program back
        // through them.
        auto r = run_cli({}, {.env = {{"COMPLETE", shell}}});
        EXPECT_EQ(r.exit_code, 0) << shell;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(cli_binary().string()), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("COMPLETE"), std::string::npos);
    }
    // A full path is accepted as well: directory and .exe suffix are ignored, leaving zsh.
    auto by_path = run_cli({}, {.env = {{"COMPLETE", "/usr/local/bin/zsh.exe"}}});
    EXPECT_EQ(by_path.exit_code, 0);
    EXPECT_NE(by_path.out.find("#compdef tarn-cli"), std::string::npos);

    // "BASH" is among the rejected values because names are matched case-sensitively. Nothing may
    // reach stdout, where the shell would take it for candidates.
    for (const char* bad : {"tcsh", "/bin/ksh", "BASH"}) {
        auto r = run_cli({"--", "tarn-cli", "li"}, {.env = {{"COMPLETE", bad}}});
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    // "0" and an empty value switch the protocol off, so the ordinary arguments are handled as
    // usual.
    for (const char* off : {"0", ""}) {
        auto r = run_cli({"--version"}, {.env = {{"COMPLETE", off}}});
        EXPECT_EQ(r.exit_code, 0);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(r.out.rfind("tarn-cli ", 0), 0u);
    }
    // COMPLETE does not leak into what the program runs afterwards.
    auto candidates = run_cli({"--", "tarn-cli", "li"}, {.env = {{"COMPLETE", "fish"}}});
    EXPECT_EQ(candidates.exit_code, 0);
    EXPECT_EQ(candidates.err, "");
    // Must stop the test on failure, since the next check indexes the first line.
    ASSERT_EQ(lines(candidates.out).size(), 2u) << candidates.out;
    // For fish a tab separates the value from its description; the bash answer below has values
    // only.
    EXPECT_EQ(lines(candidates.out)[0].rfind("list-versions\t", 0), 0u);
    auto bash = run_cli({"--", "tarn-cli", "li"}, {.env = {{"COMPLETE", "bash"}}});
    EXPECT_EQ(bash.out, "list-versions\nlicense\n");
}

// Passes no server, token or configuration path. Finding no keys is not an error here: text on
// stderr would land in the user's prompt in the middle of typing.
TEST(CompletionsProtocol, NoConfigurationMeansNoKeysAndNoNoise) {
    auto r = run_cli({"--", "tarn-cli", "prefetch", ""}, {.env = {{"COMPLETE", "bash"}}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(CompletionsProtocol, KeysFromServerWithControlCharactersDropped) {
    FakeServer srv;
    // The escapes stand in raw strings, so the JSON parser is what turns them into control
    // characters. Such keys must vanish whole: the output has one candidate per line, so
    // "evil\nforged" would otherwise show up as two.
    srv.on("GET", "/api/v1/repositories",
           Reply{200, R"({"repositories":[{"key":"npm-proxy"},{"key":"evil\nforged"},{"key":"tab\tkey"},)"
                      R"({"key":"del\u007f"},{"key":"maven-central"}]})"});
    auto env = env_for(srv.url());
    env["COMPLETE"] = "bash";
    // The --server of the line being completed is not the one asked.
    auto r = run_cli({"--", "tarn-cli", "--server", "http://127.0.0.1:1", "list-versions", ""}, {.env = env});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "npm-proxy\nmaven-central\n");
    EXPECT_EQ(r.err, "");
    // The single request shows that the keys came from the server in the environment and were
    // asked for once.
    ASSERT_EQ(srv.requests().size(), 1u);
}

TEST(CompletionsProtocol, SilentNothingWithinBudgetWhenServerHangs) {
    FakeServer srv;
    srv.on("GET", "/api/v1/repositories",
           Reply{.status = 200, .body = kKeysBody, .delay = std::chrono::milliseconds(3000)});
    auto env = env_for(srv.url());
    env["COMPLETE"] = "zsh";
    // A steady clock, so that adjusting the system time cannot distort the measurement.
    auto start = std::chrono::steady_clock::now();
    auto r = run_cli({"--", "tarn-cli", "list-versions", ""}, {.env = env});
    // The lower bound checked below shows that the program really waited for the server; a lookup
    // that failed at once would give the same empty output.
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // 300 ms of budget plus process start and exit; the margin absorbs a loaded machine and a
    // sanitizer build while staying far below the server's delay.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
}

TEST(CompletionsRepositoryKeys, FetchRequestAndFailures) {
    FakeServer srv;
    srv.on("GET", "/base/api/v1/repositories", Reply{200, kKeysBody});
    // Trailing slashes are cut before the API path is appended, and the path prefix stays:
    // "/base///" leads to "/base/api/v1/repositories".
    EXPECT_EQ(completions::fetch_repository_keys(srv.url() + "/base///", std::string("tok")),
              (std::vector<std::string>{"npm-proxy", "pypi-main"}));
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/base/api/v1/repositories");
    EXPECT_EQ(reqs[0].header("Authorization"), std::optional<std::string>("Bearer tok"));
    // A GET without a body has no content to describe.
    EXPECT_FALSE(reqs[0].header("Content-Type").has_value());

    struct Case {
        const char* name;
        Reply reply;
    };
    // The 500 reply carries a valid body, so the status alone must cause the rejection. An element
    // without key voids the whole answer: "a" is not returned either. The slow reply takes 700 ms,
    // beyond the 300 ms budget.
    const std::vector<Case> failures = {
        {"401", Reply{401, R"({"error":"unauthorized"})"}},
        {"500", Reply{500, kKeysBody}},
        {"element without key", Reply{200, R"({"repositories":[{"key":"a"},{"format":"npm"}]})"}},
        {"not JSON", Reply{200, "<html>"}},
        {"slow", Reply{.status = 200, .body = kKeysBody, .delay = std::chrono::milliseconds(700)}},
    };
    for (const auto& c : failures) {
        // Relies on a later registration for the same path replacing the earlier reply.
        srv.on("GET", "/api/v1/repositories", c.reply);
        EXPECT_TRUE(completions::fetch_repository_keys(srv.url(), std::string("tok")).empty()) << c.name;
    }
    // Forgets the requests of the loop, so the check for no requests concerns only the token with
    // a newline. Such a token cannot be a header value and has to be refused before anything is
    // sent.
    srv.clear_requests();
    EXPECT_TRUE(completions::fetch_repository_keys(srv.url(), std::string("bad\ntoken")).empty());
    EXPECT_TRUE(srv.requests().empty());
    EXPECT_TRUE(completions::fetch_repository_keys("not a url", std::string("tok")).empty());
}
