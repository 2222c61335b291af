// Start-up, grammar and configuration errors, seen from outside the process.
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

namespace {

const std::string kNoSubcommand = "tarn-cli: no subcommand. Run `tarn-cli --help` for usage.\n";
// Config errors end with this line, after the message itself.
const std::string kHint = "Hint: run `tarn-cli auth login` to set up credentials.\n";

}  // namespace

TEST(MainStartup, NoSubcommandIsExitTwo) {
    // Global options do not count as a command. "x" is no valid server URL, yet the message is the
    // same, so the missing subcommand is reported before the server value is judged.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--output", "json"}, {"--server", "x"}}) {
        auto r = run_cli(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kNoSubcommand);
    }
}

TEST(MainStartup, VersionAtRootOnly) {
    // COMPLETE set to "0" or to nothing leaves normal start-up in place; a shell name in it takes
    // the completion path, as UnsupportedCompletionShellIsExitTwo shows.
    for (const char* complete : {"0", ""}) {
        for (const char* flag : {"--version", "-V"}) {
            auto r = run_cli({flag}, {.env = {{"COMPLETE", complete}}});
            EXPECT_EQ(r.exit_code, 0) << flag;
            EXPECT_EQ(r.out, "tarn-cli 0.15.0-beta.1\n");
            EXPECT_EQ(r.err, "");
        }
    }
    // Below the root the flag is an unknown option, and the error has to name it.
    auto sub = run_cli({"auth", "--version"});
    EXPECT_EQ(sub.exit_code, 2);
    EXPECT_EQ(sub.out, "");
    EXPECT_NE(sub.err.find("--version"), std::string::npos) << sub.err;
}

TEST(MainStartup, HelpOnStdoutNamesGlobalsButNeverTheTokenValue) {
    // Help shows the current value of TARN_SERVER but just the name of TARN_TOKEN. A distinctive
    // value makes the search below fail if the token is ever printed.
    const std::string secret = "s3cr3t-token-value";
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
        auto r = run_cli(args, {.env = {{"TARN_TOKEN", secret}, {"TARN_SERVER", "https://tarn.example"}}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Tarn CLI"), std::string::npos);
        EXPECT_NE(r.out.find("--server <SERVER>"), std::string::npos);
        EXPECT_NE(r.out.find("[env: TARN_SERVER=https://tarn.example]"), std::string::npos);
        EXPECT_NE(r.out.find("[env: TARN_TOKEN]"), std::string::npos);
        EXPECT_NE(r.out.find("list-versions"), std::string::npos);
        EXPECT_EQ(r.out.find(secret), std::string::npos);
    }
    // Subcommand help lists the global options too.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"list-versions", "--help"}, {"help", "list-versions"}}) {
        // The required arguments are absent here, so help has to be answered before they are
        // checked.
        auto r = run_cli(args, {.env = {{"TARN_TOKEN", secret}}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("<REPO>"), std::string::npos);
        EXPECT_NE(r.out.find("--output <OUTPUT>"), std::string::npos);
        EXPECT_EQ(r.out.find(secret), std::string::npos);
    }
}

TEST(MainStartup, LongHelpExplainsEachValueShortHelpListsThem) {
    // Indentation and blank lines are part of these strings, so a change in the help layout fails
    // the test as much as a change in wording.
    const std::string output_long =
        "      --output <OUTPUT>\n          Output format [default: table]\n\n          Possible values:\n"
        "          - table: Human-readable aligned-column table (default)\n"
        "          - json: Machine-readable pretty-printed JSON\n";
    const std::string output_short = "Output format [default: table] [possible values: table, json]\n";
    struct Case {
        std::vector<std::string> args;
        std::string block;  // what the long form shows besides --output
    };
    // auth login appears twice because two separate blocks of its help are checked. The entry
    // without arguments stands for the root command, and its block also pins --server as the first
    // option listed.
    const std::vector<Case> cases = {
        {{"auth", "login"},
         "      --flow <FLOW>\n          Explicit flow selector. Defaults to `auto`, which picks loopback on desktops, "
         "device on headless contexts, and paste when the server doesn't advertise OIDC [default: auto]\n\n"
         "          Possible values:\n"
         "          - auto: Pick a flow based on environment hints. Default\n"
         "          - loopback: Force the RFC 8252 loopback flow (desktop default)\n"
         "          - device: Force the RFC 8628 device flow\n"
         "          - paste: Force the paste-the-token-yourself flow\n\n"},
        // Values without texts stay listed on the option's line.
        {{"auth", "login"}, "401 aborts [default: true] [possible values: true, false]\n\n      --server <SERVER>\n"},
        {{"attribution"},
         "      --format <FORMAT>\n          Output format [default: text]\n\n          Possible values:\n"
         "          - text: Human-readable Markdown (default)\n          - json: Machine-readable JSON array\n\n"},
        {{}, "Options:\n      --server <SERVER>\n          Server base URL"},
        {{"curation", "queue"}, "\n  -h, --help\n          Print help\n"},
    };
    for (const auto& c : cases) {
        // `X --help` and `help X` must both give the long form. With no arguments they become
        // plain `--help` and `help`.
        auto long_args = c.args;
        long_args.push_back("--help");
        auto help_args = std::vector<std::string>{"help"};
        help_args.insert(help_args.end(), c.args.begin(), c.args.end());
        for (const auto& args : {long_args, help_args}) {
            auto r = run_cli(args);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_NE(r.out.find(c.block), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(output_long), std::string::npos) << r.out;
        }
        auto short_args = c.args;
        short_args.push_back("-h");
        auto r = run_cli(short_args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find(output_short), std::string::npos) << r.out;
        // "Pick a flow" comes from the text of a single value in the long form, so its absence
        // shows that -h leaves out the explanations and not just their heading.
        EXPECT_EQ(r.out.find("Possible values"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Pick a flow"), std::string::npos) << r.out;
    }
}

TEST(MainStartup, GroupsNeedASubcommand) {
    // A bare group is an error, so its usage text goes to stderr and stdout stays empty.
    for (const char* group : {"auth", "admin", "get", "curation"}) {
        auto bare = run_cli({group});
        EXPECT_EQ(bare.exit_code, 2) << group;
        EXPECT_EQ(bare.out, "");
        EXPECT_NE(bare.err.find("Usage:"), std::string::npos) << bare.err;

        auto other = run_cli({group, "nonsense"});
        EXPECT_EQ(other.exit_code, 2);
        EXPECT_EQ(other.out, "");
        EXPECT_NE(other.err.find("nonsense"), std::string::npos);
    }
    // The option takes "json" as its value, so the word is not tried as a subcommand name and the
    // error is about the missing subcommand.
    auto with_global = run_cli({"auth", "--output", "json"});
    EXPECT_EQ(with_global.exit_code, 2);
    EXPECT_NE(with_global.err.find("a subcommand is required but one was not provided"), std::string::npos);
}

TEST(MainStartup, UsageErrorsAreExitTwo) {
    // A repeated --server is rejected; the last one does not silently win.
    const std::vector<std::vector<std::string>> cases = {
        {"--output", "JSON", "list-versions", "r", "p"},  // values are case-sensitive
        {"list-versions", "r"},                           // missing PACKAGE
        {"list-versions", "r", "p", "extra"},
        {"--no-such-option", "list-versions", "r", "p"},
        {"no-such-command"},
        {"list-versions", "r", "p", "--server"},  // missing value
        {"--server", "a", "--server", "b", "list-versions", "r", "p"},
        {"license", "--full=yes"},  // a flag takes no value
        {"completions", "tcsh"},    // not one of the possible values
    };
    for (const auto& args : cases) {
        auto r = run_cli(args);
        EXPECT_EQ(r.exit_code, 2) << args.front();
        EXPECT_EQ(r.out, "");
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The same idiom is used in other tests.
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
    }
}

TEST(MainStartup, UnsupportedCompletionShellIsExitTwo) {
    // The command line is empty, so COMPLETE alone leads to this error. Empty stdout matters
    // because a shell would evaluate what it finds there.
    auto r = run_cli({}, {.env = {{"COMPLETE", "tcsh"}}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
}

TEST(MainConfig, MissingServerSendsNothing) {
    // The server records requests, which lets the test prove at the end that neither run sent one.
    FakeServer srv;
    auto r = run_cli({"list-versions", "r", "p"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    // The three escaped bytes are an em dash in UTF-8.
    EXPECT_EQ(r.err,
              "tarn-cli: config error: required config field missing: server \xE2\x80\x94 set --server, "
              "$TARN_SERVER, or server in config file\n" +
                  kHint);
    // With the server given, the token is the next thing found missing. The server is reachable
    // here, so an empty request list means the check comes before any traffic.
    auto t = run_cli({"list-versions", "r", "p", "--server", srv.url()});
    EXPECT_EQ(t.exit_code, 2);
    EXPECT_EQ(t.err,
              "tarn-cli: config error: required config field missing: token \xE2\x80\x94 set --token, "
              "$TARN_TOKEN, or token in config file\n" +
                  kHint);
    EXPECT_TRUE(srv.requests().empty());
}

TEST(MainConfig, EmptyServerIsAnInvalidUrl) {
    TempDir dir;
    // The file holds a usable server. If an empty value were treated as unset, the file's server
    // would be taken and the expected error would not appear.
    auto file = dir.write("config.toml", "server = \"https://from-file.example\"\ntoken = \"t\"\n");
    const std::string expected =
        "tarn-cli: config error: invalid server URL \"\": relative URL without a base\n" + kHint;
    // An empty TARN_SERVER reaches the command as an empty --server value.
    auto env_empty =
        run_cli({"list-versions", "r", "p"}, {.env = {{"TARN_CONFIG_PATH", file.string()}, {"TARN_SERVER", ""}}});
    EXPECT_EQ(env_empty.exit_code, 2);
    EXPECT_EQ(env_empty.err, expected);
    // The "=" gives an explicit empty value; a bare --server at the end would be a usage error for
    // a missing value.
    auto flag_empty = run_cli({"list-versions", "r", "p", "--server="}, {.env = {{"TARN_CONFIG_PATH", file.string()}}});
    EXPECT_EQ(flag_empty.exit_code, 2);
    EXPECT_EQ(flag_empty.err, expected);
    // Without a scheme the host name reads as a relative URL, so it fails for the same reason as
    // the empty string.
    auto bare_host = run_cli({"list-versions", "r", "p", "--server", "tarn.example"},
                             {.env = {{"TARN_CONFIG_PATH", file.string()}}});
    EXPECT_EQ(bare_host.err,
              "tarn-cli: config error: invalid server URL \"tarn.example\": relative URL without a base\n" + kHint);
}

TEST(MainConfig, MalformedFileWinsOverFlags) {
    FakeServer srv;
    TempDir dir;
    // The file is valid TOML, but server has the wrong type. The flags supply both fields, so the
    // run fails although nothing from the file is needed. In `server = 5` the value stands at
    // column 10, the position the message must give.
    auto file = dir.write("config.toml", "token = \"hunter2-secret\"\nserver = 5\n");
    auto r = run_cli({"list-versions", "r", "p", "--server", srv.url(), "--token", "t"},
                     {.env = {{"TARN_CONFIG_PATH", file.string()}}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tarn-cli: config error: malformed config file at " + file.string() +
                              ": TOML parse error at line 2, column 10",
                          0),
              0u)
        << r.err;
    // The message names the type it found but masks the value, since a wrongly typed field could
    // hold something secret.
    EXPECT_NE(r.err.find("invalid type: integer `<redacted>`, expected a string"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(kHint));
    EXPECT_TRUE(srv.requests().empty());
}

TEST(MainConfig, TokenIsMaskedWhenTheBrokenLineHoldsIt) {
    TempDir dir;
    // The closing quote is missing, so the parse error falls on the very line that contains the
    // token.
    auto file = dir.write("config.toml", "server = \"https://x.example\"\ntoken = \"hunter2-secret\n");
    auto r = run_cli({"list-versions", "r", "p"}, {.env = {{"TARN_CONFIG_PATH", file.string()}}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("TOML parse error at line 2"), std::string::npos) << r.err;
    // Searching for the first part alone also catches a token that is printed cut off.
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
}

TEST(MainConfig, NetworkFreeCommandsNeedNoHome) {
    // Help must be answered before anything looks for a home directory.
    auto r = run_cli({"--help"}, {.env = {{"HOME", kUnset}}});
    EXPECT_EQ(r.exit_code, 0);
}
