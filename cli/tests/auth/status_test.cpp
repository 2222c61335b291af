/*
 * Runs `auth status` through run_cli against config files in a temporary directory and compares
 * exit code, stdout and stderr as exact text, in both table and JSON form. The first test covers
 * results settled by configuration alone. The second scripts a queue of replies on a fake server,
 * so its runs must stay in the order of that queue. The last one calls parse_http_status directly
 * on Error values.
 */
#include "auth/status.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
namespace fs = std::filesystem;
using tarn_cli::Error;
using tarn_cli::auth::status::parse_http_status;

namespace {

const std::string kWhoami = "/api/v1/auth/whoami";

// The config path is assigned after the caller's entries, so it wins over a TARN_CONFIG_PATH
// passed in env. The extra arguments land behind `auth status`, which means global flags such as
// `--output json` are given after the subcommand.
RunResult run_status(const fs::path& config, std::map<std::string, std::string> env = {},
                     std::vector<std::string> extra = {}) {
    env["TARN_CONFIG_PATH"] = config.string();
    std::vector<std::string> args = {"auth", "status"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args, {.env = std::move(env)});
}

}  // namespace

TEST(AuthStatus, ReportsWithoutAServerAnswer) {
    TempDir dir;
    const fs::path none = dir.path() / "missing.toml";
    const fs::path server_only = dir.write("s.toml", "server = \"https://Tarn.Example\"\n");
    // This is valid TOML of the wrong type. The integer sits at column 10 of `server = 1`, which
    // is the column the expected error points at.
    const fs::path malformed = dir.write("m.toml", "server = 1\n");
    struct Case {
        fs::path config;
        std::map<std::string, std::string> env;
        std::string text;
        std::string json;
        int code;
    };
    const std::vector<Case> cases = {
        {none,
         {},
         "tarn-cli: not configured. Run `tarn-cli auth login --server <URL>` to set up credentials.\n",
         "{\n  \"authenticated\": false,\n  \"reason\": \"not_configured\"\n}\n",
         1},
        // The server is resolved first.
        {none,
         {{"TARN_TOKEN", "t"}},
         "tarn-cli: not configured. Run `tarn-cli auth login --server <URL>` to set up credentials.\n",
         "{\n  \"authenticated\": false,\n  \"reason\": \"not_configured\"\n}\n",
         1},
        {server_only,
         {},
         "tarn-cli: not authenticated to https://tarn.example/. Run `tarn-cli auth login` to authenticate.\n",
         "{\n  \"authenticated\": false,\n  \"reason\": \"no_token\",\n  \"server\": \"https://tarn.example/\"\n}\n",
         1},
        {malformed,
         {},
         "tarn-cli: config error: malformed config file at " + malformed.string() +
             ": TOML parse error at line 1, column 10\n  |\n1 | server = <redacted>\n  |          ^\ninvalid type: "
             "integer `<redacted>`, "
             "expected a string\nHint: run `tarn-cli auth login` to set up credentials.\n",
         "",
         2},
    };
    // Each case runs twice, as text and as JSON, and both must give the same exit code. Code 1
    // means no usable login, code 2 a config that cannot be read.
    for (const auto& c : cases) {
        auto text = run_status(c.config, c.env);
        EXPECT_EQ(text.exit_code, c.code);
        EXPECT_EQ(text.out, c.text);
        EXPECT_EQ(text.err, "");
        auto json = run_status(c.config, c.env, {"--output", "json"});
        EXPECT_EQ(json.exit_code, c.code);
        if (!c.json.empty()) {
            EXPECT_EQ(json.out, c.json);
        } else {
            // rfind with position 0 can only match at the start, so this is a prefix test. The
            // message goes on with the path of the temporary file, hence the check in pieces.
            EXPECT_EQ(json.out.rfind("{\n  \"authenticated\": false,\n  \"message\": \"malformed config file at ", 0),
                      0u)
                << json.out;
            // The value from the file is redacted in the JSON message as well.
            EXPECT_NE(json.out.find("server = <redacted>"), std::string::npos) << json.out;
        }
        // Keys are printed in alphabetical order, so reason follows message and closes the object.
        // The leading quote in the fragment is the end of the message string.
        if (c.code == 2) {
            EXPECT_NE(json.out.find("\",\n  \"reason\": \"config_error\"\n}\n"), std::string::npos);
        }
    }
}

TEST(AuthStatus, AskTheServer) {
    TempDir dir;
    FakeServer srv;
    const fs::path config = dir.write("c.toml", "server = \"" + srv.url() + "\"\ntoken = \"tok-1\"\n");
    // One reply is used per run, in this order: two bare 200s, one full 200, two 401s and one 403.
    // Adding or moving a run below shifts all later answers.
    srv.on(
        "GET", kWhoami,
        std::vector<Reply>{
            Reply{200, R"({"permissions":[]})"}, Reply{200, R"({"permissions":[]})"},
            Reply{200, R"({"user_id":"u1","username":"ann\u001b","token_kind":"pat","permissions":["read","write"]})"},
            Reply{401, "expired"}, Reply{401, "expired"}, Reply{403, "no"}});
    // The global flags are ignored.
    auto bare = run_status(config, {}, {"--server", "http://ignored.invalid", "--token", "bad\x01"});
    EXPECT_EQ(bare.exit_code, 0) << bare.err;
    // Absent user_id and username show as <null>, but an absent token_kind shows as <oidc>; the
    // JSON form has null for all three. Cells are padded to the widest one, so VALUE gets a
    // trailing space to match the six characters of <null>.
    EXPECT_EQ(
        bare.out,
        "FIELD        VALUE \nuser_id      <null>\nusername     <null>\ntoken_kind   <oidc>\npermissions        \n");
    auto bare_json = run_status(config, {}, {"--output", "json"});
    EXPECT_EQ(bare_json.out, "{\n  \"authenticated\": true,\n  \"permissions\": [],\n  \"server\": \"" + srv.url() +
                                 "/\",\n  \"token_kind\": null,\n  \"user_id\": null,\n  \"username\": null\n}\n");
    auto full = run_status(config);
    EXPECT_EQ(full.exit_code, 0);
    // The escape character in the username is printed as visible text instead of reaching the
    // terminal raw. Padding counts the escaped form: nine characters plus two spaces equal the
    // width of `read, write`.
    EXPECT_EQ(
        full.out,
        "FIELD        VALUE      \nuser_id      u1         \nusername     ann\\u{1b}  \ntoken_kind   pat        \n"
        "permissions  read, write\n");

    const std::string rejected =
        "tarn-cli: token rejected by " + srv.url() + "/ (401). Run `tarn-cli auth login` to refresh credentials.\n";
    auto r401 = run_status(config);
    EXPECT_EQ(r401.exit_code, 1);
    EXPECT_EQ(r401.out, rejected);
    auto r401_json = run_status(config, {}, {"--output", "json"});
    EXPECT_EQ(
        r401_json.out,
        "{\n  \"authenticated\": false,\n  \"http_status\": 401,\n  \"reason\": \"token_rejected\",\n  \"server\": \"" +
            srv.url() + "/\"\n}\n");
    // Not a report: the error line on stderr.
    auto r403 = run_status(config);
    // The exit code equals that of the 401 case, so only the stream and the text tell the two
    // apart. Here the reply body is quoted, while the 401 report leaves it out.
    EXPECT_EQ(r403.exit_code, 1);
    EXPECT_EQ(r403.out, "");
    EXPECT_EQ(r403.err, "tarn-cli: HTTP 403 Forbidden: no\n");
    // This includes the run that passed --token, which proves that the header came from the config
    // file.
    for (const auto& req : srv.requests()) EXPECT_EQ(req.header("Authorization"), "Bearer tok-1");

    const fs::path bad_token = dir.write("b.toml", "server = \"" + srv.url() + "\"\ntoken = \"t\xC3\xA9\"\n");
    // The six scripted replies are used up by now. The token ends in a two-byte UTF-8 character,
    // and the expected error is about the token itself, not about an HTTP status.
    auto refused = run_status(bad_token);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "tarn-cli: invalid characters in TARN_TOKEN \xE2\x80\x94 bearer token must be ASCII\n");
}

TEST(AuthStatus, ParseHttpStatus) {
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
        {"HTTP 401 Unauthorized: x", 401}, {"HTTP  +404", 404},         {"HTTP 70000 x", std::nullopt},
        {"HTTP x", std::nullopt},          {"HTTPS 401", std::nullopt}, {"HTTP ", std::nullopt},
    };
    // The number must follow `HTTP` and a space. Extra spaces and a plus sign are accepted, 70000
    // does not fit 16 bits, and `HTTPS` is not taken for the prefix.
    for (const auto& [message, expected] : cases) EXPECT_EQ(parse_http_status(Error(message)), expected) << message;
    // Joined outermost first, the chain reads `HTTP GET: inner 401`. The word after HTTP is not a
    // number, and the later 401 must not be picked up.
    EXPECT_EQ(parse_http_status(Error("inner 401").context("HTTP GET")), std::nullopt);
}
