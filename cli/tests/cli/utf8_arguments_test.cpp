// Argument words that are not UTF-8: refused before anything is sent, a file name aside.
#include "completions/completions.hpp"
#include "lib.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

namespace {

// Follows the usage line in each expected message. The expected texts below end without a newline,
// so the blank line comes from here.
const char* const kTail = "\n\nFor more information, try '--help'.\n";

}  // namespace

TEST(InvalidUtf8Arguments, RefusedAsUsageErrorsWithTheirLevelsUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string waive_usage = "Usage: tarn-cli curation waive [OPTIONS] <ARTIFACT_ID>";
    // Words are counted from 1 after the program name, and an option joined to its value by `=` is
    // one word: `--justification \xff` fails at 5, `--justification=ok\xc3` at 4. The usage shown
    // belongs to the deepest command reached before the bad word, so a bad first word gets the
    // root's usage and a bad word after `curation` gets that group's.
    const std::vector<Case> cases = {
        {{"curation", "waive", "A", "--justification", "\xff"}, "error: invalid UTF-8 in argument 5\n\n" + waive_usage},
        {{"curation", "waive", "A", "--justification=ok\xc3"}, "error: invalid UTF-8 in argument 4\n\n" + waive_usage},
        {{"curation", "waive", "\xff\xfe", "--justification", "j", "--output", "json"},
         "error: invalid UTF-8 in argument 3\n\n" + waive_usage},
        {{"list-versions", "r", "p", "--output", "\xed\xa0\x80"},  // a surrogate is no UTF-8 either
         "error: invalid UTF-8 in argument 5\n\nUsage: tarn-cli list-versions [OPTIONS] <REPO> <PACKAGE>"},
        {{"list-versions", "--", "r", "p\xc0\xaf"},
         "error: invalid UTF-8 in argument 4\n\nUsage: tarn-cli list-versions [OPTIONS] <REPO> <PACKAGE>"},
        {{"--server=https://t\xff", "list-versions", "r", "p"},
         "error: invalid UTF-8 in argument 1\n\nUsage: tarn-cli [OPTIONS] [COMMAND]"},
        {{"curation", "\xff"}, "error: invalid UTF-8 in argument 2\n\nUsage: tarn-cli curation [OPTIONS] <COMMAND>"},
        // Only the value of --params-file is a path: the option's other words are not.
        {{"admin", "task", "invoke", "no\xffop", "--params-file", "p.json"},
         "error: invalid UTF-8 in argument 4\n\nUsage: tarn-cli admin task invoke [OPTIONS] <KIND>"},
    };
    for (const auto& c : cases) {
        // A new server for each case, so the request list checked below belongs to this run alone.
        FakeServer srv;
        auto r = run_cli(c.args, networked_env(srv));
        EXPECT_EQ(r.exit_code, 2) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + kTail);
        // Shows that the refusal came before any request, not merely that the command failed.
        EXPECT_TRUE(srv.requests().empty()) << c.err;
    }
}

TEST(InvalidUtf8Arguments, ParametersFileValueIsAPath) {
    TempDir dir;
    const auto path = dir.write("p\xff.json", R"({"k": 1})");
    // Covers the value as its own word and joined by `=`. The first element names its type so that
    // the braced list can be deduced; the second converts to it.
    for (const std::vector<std::string>& tail :
         {std::vector<std::string>{"--params-file", path.string()}, {"--params-file=" + path.string()}}) {
        FakeServer srv;
        srv.on("POST", "/api/v1/admin/tasks/noop", Reply{202, R"({"task_job_id":"j"})"});
        std::vector<std::string> args = {"admin", "task", "invoke", "noop"};
        args.insert(args.end(), tail.begin(), tail.end());
        auto r = run_cli(args, networked_env(srv));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Stops the test before the index below could run past an empty list.
        ASSERT_EQ(srv.requests().size(), 1u);
        // The file has a space after the colon and the body has none, so the content was parsed
        // and written anew, not just passed on.
        EXPECT_EQ(srv.requests()[0].body, R"({"k":1})");
    }
}

TEST(InvalidUtf8Arguments, CompletionOffersNothingForSuchAWord) {
    int lookups = 0;
    // A static can be used inside a lambda without a capture, which keeps `keys` capture-free. It
    // is pointed at the local counter again on each run.
    static int* counter = nullptr;
    counter = &lookups;
    auto keys = []() -> std::vector<tarn_cli::completions::Candidate> {
        ++*counter;
        return {{"npm\xff", ""}};
    };
    const auto root = tarn_cli::Cli::command_decl();
    auto complete = [&](std::vector<std::string> words) {
        return tarn_cli::completions::complete_words(root, words, keys);
    };
    // The bad byte sits in a positional, in a joined option value and in an option name; none of
    // the three may offer candidates.
    EXPECT_TRUE(complete({"list-versions", "npm\xff"}).empty());
    EXPECT_TRUE(complete({"curation", "queue", "--repo=\xff"}).empty());
    EXPECT_TRUE(complete({"curation", "waive", "A", "--j\xff"}).empty());
    // Has to come before the next check, which does perform a lookup.
    EXPECT_EQ(lookups, 0);
    // The counterpart with a valid word: the same lookup now runs and its candidate is offered, so
    // the empty answers above were due to the words.
    EXPECT_EQ(complete({"list-versions", "npm"}).size(), 1u);

    // A file name may hold any bytes.
    TempDir dir;
    const auto path = dir.write("p\xff.json", "{}");
    // Stops right after the invalid byte, so the file is found only if the raw bytes are compared.
    const std::string prefix = (dir.path() / "p\xff").string();
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"admin", "task", "invoke", "noop", "--params-file", prefix},
          {"admin", "task", "invoke", "noop", "--params-file=" + prefix}}) {
        auto got = complete(words);
        ASSERT_EQ(got.size(), 1u) << words.back();
        // A candidate replaces the whole word. In the joined form it must therefore repeat
        // `--params-file=` before the path; rfind at position 0 tests whether the word starts with
        // `--`.
        EXPECT_EQ(got[0].value, (words.back().rfind("--", 0) == 0 ? "--params-file=" : "") + path.string());
    }

    // End to end: no live lookup for such a word, an answer of nothing and exit code 0.
    FakeServer srv;
    srv.on("GET", "/api/v1/repositories", Reply{200, R"({"repositories":[{"key":"npm-proxy"}]})"});
    // COMPLETE turns the run into a completion request, and the words after `--` are the command
    // line being completed, program name first.
    auto o = networked_env(srv, {{"COMPLETE", "fish"}});
    auto refused = run_cli({"--", "tarn-cli", "list-versions", "npm\xff"}, o);
    EXPECT_EQ(refused.exit_code, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "");
    EXPECT_TRUE(srv.requests().empty());
    // Same server and environment as the refused run, so the missing request there was not caused
    // by an unreachable server.
    auto looked_up = run_cli({"--", "tarn-cli", "list-versions", "npm"}, o);
    EXPECT_EQ(looked_up.out, "npm-proxy\n");
    EXPECT_EQ(srv.requests().size(), 1u);
}
