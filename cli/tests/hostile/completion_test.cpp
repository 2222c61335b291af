// Completion against a hostile server or configuration: what lands on the command line, and
// what a key press may cost.
#include "completions/completions.hpp"

#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/scoped_env.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

using namespace tarn_test;
namespace completions = tarn_cli::completions;

namespace {

std::string listing(const std::vector<std::string>& keys) {
    std::string body = R"({"repositories":[)";
    for (std::size_t i = 0; i < keys.size(); ++i)
        body += (i ? ",{\"key\":" : "{\"key\":") + nlohmann::json(keys[i]).dump() + "}";
    return body + "]}";
}

RunOptions lookup_env(const FakeServer& srv) {
    return {.env = {{"TARN_SERVER", srv.url()}, {"TARN_TOKEN", "t"}, {"TARN_CONFIG_PATH", "/nonexistent"}}};
}

class InProcessLookup : public ::testing::Test {
protected:
    FakeServer srv_;
    ScopedEnv server_{"TARN_SERVER", srv_.url()};
    ScopedEnv token_{"TARN_TOKEN", "t"};
    ScopedEnv config_{"TARN_CONFIG_PATH", "/nonexistent"};
    ScopedEnv no_proxy_{"no_proxy", "127.0.0.1"};
    ScopedEnv bundle_{"TARN_EXTRA_CA_BUNDLE", std::nullopt};

    std::vector<std::string> offered() {
        std::vector<std::string> out;
        for (auto& c : completions::repository_key_candidates()) out.push_back(c.value);
        return out;
    }
};

}  // namespace

// A key with a leading tilde, a command substitution, a separator, a space and a glob.
const std::string kNastyKey = "~$(touch x); a*";

class InsertedKey : public testing::TestWithParam<std::string> {};

TEST_P(InsertedKey, ReadsBackAsTheKeyAndRunsNothing) {
    const std::string shell = GetParam();
    if (!find_shell(shell) || !find_shell("zsh")) GTEST_SKIP() << shell << " or zsh is not installed";
    FakeServer srv;
    srv.on("GET", "/api/v1/repositories", Reply{200, listing({kNastyKey})});
    auto reg = run_cli({}, {.env = {{"COMPLETE", shell}}});
    ASSERT_EQ(reg.exit_code, 0);

    const std::string typed = "tarn-cli list-versions ";
    const std::string line = line_after_tab(shell, reg.out, typed, lookup_env(srv));
    ASSERT_EQ(line.rfind(typed, 0), 0u) << shell << ": " << line;
    std::string word = line.substr(typed.size());
    while (!word.empty() && word.back() == ' ') word.pop_back();
    EXPECT_NE(word, kNastyKey) << shell << " inserted the key unquoted";

    // What the shell reads the inserted word as; nothing of it runs.
    auto back = echo_in_shell(shell, word);
    EXPECT_EQ(back.out, kNastyKey) << shell << ": " << word << "\n" << back.err;
    EXPECT_FALSE(std::filesystem::exists("x"));
}

INSTANTIATE_TEST_SUITE_P(Completion, InsertedKey, testing::Values("bash", "zsh", "fish"),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

TEST_F(InProcessLookup, KeysOfferedAreBounded) {
    std::vector<std::string> keys;
    keys.push_back(std::string(257, 'L'));  // too long for a command line's word
    keys.push_back(std::string(256, 'k'));
    keys.push_back(
        "c1\xc2\x9b"
        "x");  // a C1 control
    for (int i = 0; i < 10010; ++i) keys.push_back(std::string("r").append(std::to_string(i)));
    srv_.on("GET", "/api/v1/repositories", Reply{200, listing(keys)});
    auto got = offered();
    // The first 10,000 keys of the answer count, and two of them are dropped.
    ASSERT_EQ(got.size(), 9998u);
    EXPECT_EQ(got.front(), std::string(256, 'k'));
    EXPECT_EQ(got[1], "r0");
    EXPECT_EQ(got.back(), "r9996");
}

TEST_F(InProcessLookup, AnswerPastFourMebibytesOffersNothing) {
    std::vector<std::string> keys(25000, std::string(200, 'k'));  // 5.3 MB
    srv_.on("GET", "/api/v1/repositories", Reply{200, listing(keys)});
    EXPECT_TRUE(offered().empty());
    // Well under it (decoding 4 MB may take longer than the time budget on a slow build).
    keys.resize(4000);
    srv_.on("GET", "/api/v1/repositories", Reply{200, listing(keys)});
    EXPECT_EQ(offered().size(), 4000u);
}

TEST(CompletionBudget, HostileInputsKeepTheKeyPressShort) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo";
    ::mkfifo(fifo.c_str(), 0600);
    std::string dotted = "a";
    for (int i = 0; i < 80000; ++i) dotted += ".a";
    const auto deep = dir.write("deep.toml", dotted + " = 1\n");
    const auto huge = dir.path() / "huge.toml";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);

    FakeServer srv;
    std::vector<std::string> million(1000000, "key");
    srv.on("GET", "/api/v1/repositories", Reply{200, listing(million)});
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    };
    const std::vector<Case> cases = {
        {"fifo config", {{"TARN_CONFIG_PATH", fifo.string()}}},
        {"deep config", {{"TARN_CONFIG_PATH", deep.string()}}},
        {"huge config", {{"TARN_CONFIG_PATH", huge.string()}}},
        {"fifo bundle", {{"TARN_SERVER", srv.url()}, {"TARN_TOKEN", "t"}, {"TARN_EXTRA_CA_BUNDLE", fifo.string()}}},
        {"a million keys", {{"TARN_SERVER", srv.url()}, {"TARN_TOKEN", "t"}}},
    };
    for (const auto& c : cases) {
        RunOptions o{.env = c.env, .timeout = std::chrono::seconds(10)};
        o.env["COMPLETE"] = "bash";
        if (!o.env.count("TARN_CONFIG_PATH")) o.env["TARN_CONFIG_PATH"] = "/nonexistent";
        const auto start = std::chrono::steady_clock::now();
        auto r = run_cli({"--", "tarn-cli", "list-versions", ""}, o);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        // 300 ms of budget plus process start; generous for a loaded machine.
        EXPECT_LT(took, std::chrono::milliseconds(2000)) << c.name;
    }
}
