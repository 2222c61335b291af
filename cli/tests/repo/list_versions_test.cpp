/*
 * Runs `list-versions` end to end against a FakeServer and checks its path encoding directly. Most
 * tests register a canned listing, run the command and compare exit code, stdout, stderr and the
 * recorded request. Others follow the settings that shape a request: where the token and server
 * address come from, what the trace log may show, and which certificates are accepted. The listing
 * also serves to test output itself, with a body large enough to need many writes and with output
 * targets that refuse them. Servers and temporary files live only as long as their test scope, so
 * they must outlast the runs that use them.
 */
#include "repo/list_versions.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/pty.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
using tarn_cli::list_versions::build_path;
using tarn_cli::list_versions::encode_path_segment;

namespace {

// Has one version for each status kind the decoder knows. The released entry carries a
// quarantine_until that belongs to another kind and must be ignored, as must the top-level
// `repository`. The quarantined entry uses a +02:00 offset to force a conversion to UTC.
const char* const kListing = R"({
  "package": "left-pad",
  "format": "npm",
  "repository": "ignored",
  "versions": [
    {"version": "1.3.0", "status": {"kind": "released", "quarantine_until": "2025-01-01T00:00:00Z"}},
    {"version": "1.4.0", "status": {"kind": "quarantined", "quarantine_until": "2025-03-01T12:00:00.5+02:00"}},
    {"version": "1.5.0", "status": {"kind": "quarantined_awaiting_release"}},
    {"version": "1.6.0", "status": {"kind": "rejected"}},
    {"version": "1.7.0", "status": {"kind": "scan_indeterminate"}},
    {"version": "2.0.0-rc.1", "status": {"kind": "unknown"}}
  ]
})";

const std::string kPath = "/api/v1/repositories/npm-proxy/discovery/versions/left-pad";

// Takes extra variables by value and moves them on, so a test can add settings such as a CA
// bundle. The token passed here is the one the Authorization check below expects.
RunOptions env_for(const FakeServer& srv, std::map<std::string, std::string> extra = {}) {
    return networked_env(srv, std::move(extra), "tok-123");
}

}  // namespace

// Letters, digits, "-", "_" and "~" pass through; everything else in these cases is escaped byte
// by byte, including ".". A percent sign becomes %25, so text that already looks encoded is
// encoded again and not taken as it stands.
TEST(ListVersionsPath, EncodesEachByte) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"npm-proxy", "npm-proxy"},
        {"Django", "Django"},
        {"a/b c", "a%2Fb%20c"},
        {"a.b", "a%2Eb"},
        {"100%", "100%25"},
        {"\xC3\xA9", "%C3%A9"},
        {"", ""},
        {"~_-:?#", "~_-%3A%3F%23"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(encode_path_segment(in), out) << in;
    // An empty repository keeps its place as an empty segment, so the parts after it do not shift.
    EXPECT_EQ(build_path("", "x"), "/api/v1/repositories//discovery/versions/x");
}

TEST(ListVersionsE2E, TableWithEveryStatus) {
    FakeServer srv;
    srv.on("GET", kPath, Reply{200, kListing});
    auto r = run_cli({"list-versions", "npm-proxy", "left-pad"}, env_for(srv));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Table labels use hyphens where the JSON kinds use underscores. The quarantined cell, at 49
    // characters, sets the width of the STATUS column, and the shorter cells are padded to it. The
    // released row shows no date even though the reply had one.
    EXPECT_EQ(r.out,
              "VERSION     STATUS                                           \n"
              "1.3.0       released                                         \n"
              "1.4.0       quarantined (until 2025-03-01T10:00:00.500+00:00)\n"
              "1.5.0       quarantined-awaiting-release                     \n"
              "1.6.0       rejected                                         \n"
              "1.7.0       scan-indeterminate                               \n"
              "2.0.0-rc.1  unknown                                          \n"
              "\n");
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, kPath);
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-123");
    // The JSON content type is expected even on this GET.
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
}

// Here --output follows the subcommand and its arguments; the empty listing test puts it in front,
// so both positions must keep working.
TEST(ListVersionsE2E, JsonAfterTheSubcommand) {
    FakeServer srv;
    srv.on("GET", kPath, Reply{200, kListing});
    auto r = run_cli({"list-versions", "npm-proxy", "left-pad", "--output", "json"}, env_for(srv));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // quarantine_until is written for the quarantined entry alone. The value sent with the
    // released one is gone, and kinds keep their underscore form.
    EXPECT_EQ(r.out, R"({
  "package": "left-pad",
  "format": "npm",
  "versions": [
    {
      "version": "1.3.0",
      "status": {
        "kind": "released"
      }
    },
    {
      "version": "1.4.0",
      "status": {
        "kind": "quarantined",
        "quarantine_until": "2025-03-01T10:00:00.500Z"
      }
    },
    {
      "version": "1.5.0",
      "status": {
        "kind": "quarantined_awaiting_release"
      }
    },
    {
      "version": "1.6.0",
      "status": {
        "kind": "rejected"
      }
    },
    {
      "version": "1.7.0",
      "status": {
        "kind": "scan_indeterminate"
      }
    },
    {
      "version": "2.0.0-rc.1",
      "status": {
        "kind": "unknown"
      }
    }
  ]
}
)");
}

TEST(ListVersionsE2E, EmptyListing) {
    FakeServer srv;
    srv.on("GET", kPath, Reply{200, R"({"package":"left-pad","format":"npm","versions":[]})"});
    auto table = run_cli({"list-versions", "npm-proxy", "left-pad"}, env_for(srv));
    // With no rows the headers themselves set the widths, so STATUS has no padding. The header and
    // the closing blank line are still printed.
    EXPECT_EQ(table.out, "VERSION  STATUS\n\n");
    auto json = run_cli({"--output", "json", "list-versions", "npm-proxy", "left-pad"}, env_for(srv));
    EXPECT_EQ(json.out, "{\n  \"package\": \"left-pad\",\n  \"format\": \"npm\",\n  \"versions\": []\n}\n");
}

TEST(ListVersionsE2E, RequestPathAndServerPrefix) {
    FakeServer srv;
    srv.on("GET", "/api/v1/repositories/npm-proxy/discovery/versions/a%2Fb%20c%C3%A9",
           Reply{200, R"({"package":"x","format":"npm","versions":[]})"});
    // The server address has a path and a trailing slash, yet the request goes to the plain API
    // path. The API path therefore replaces the address's own path instead of being appended to
    // it.
    auto r = run_cli({"list-versions", "npm-proxy", "a/b c\xC3\xA9"},
                     {.env = {{"TARN_SERVER", srv.url() + "/some/prefix/"}, {"TARN_TOKEN", "t"}}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(srv.requests().size(), 1u);
    EXPECT_EQ(srv.requests()[0].target, "/api/v1/repositories/npm-proxy/discovery/versions/a%2Fb%20c%C3%A9");
}

TEST(ListVersionsE2E, Failures) {
    // The name labels the case in failure messages, since several replies differ only deep inside
    // the body.
    struct Case {
        const char* name;
        Reply reply;
        std::string err;  // expected stderr, or a prefix when it ends with "…"
    };
    // An empty error body still leaves the colon and space at the end of the line, and a status
    // without a standard phrase, such as 599, gets a placeholder. Kind names are case-sensitive,
    // so `Released` is unknown. The status must be an object with a string `kind`, and a
    // quarantined one must also have its time.
    const std::vector<Case> cases = {
        {"404 with body",
         {404, R"({"error":"unknown repository"})"},
         "tarn-cli: HTTP 404 Not Found: {\"error\":\"unknown repository\"}\n"},
        {"404 empty body", {404, ""}, "tarn-cli: HTTP 404 Not Found: \n"},
        {"599", {599, "x"}, "tarn-cli: HTTP 599 <unknown status code>: x\n"},
        {"unknown variant",
         {200, R"({"package":"p","format":"f","versions":[{"version":"1","status":{"kind":"Released"}}]})"},
         "unknown variant `Released`, expected one of `released`, `quarantined`, `quarantined_awaiting_release`, "
         "`rejected`, `scan_indeterminate`, `unknown`"},
        {"quarantined without time",
         {200, R"({"package":"p","format":"f","versions":[{"version":"1","status":{"kind":"quarantined"}}]})"},
         "missing field `quarantine_until`"},
        {"bare string status",
         {200, R"({"package":"p","format":"f","versions":[{"version":"1","status":"released"}]})"},
         "expected internally tagged enum DiscoveryVersionStatusDto"},
        {"numeric kind",
         {200, R"({"package":"p","format":"f","versions":[{"version":"1","status":{"kind":1}}]})"},
         "expected variant identifier"},
        {"missing versions", {200, R"({"package":"p","format":"f"})"}, "missing field `versions`"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("GET", kPath, c.reply);
        auto r = run_cli({"list-versions", "npm-proxy", "left-pad"}, env_for(srv));
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_TRUE(error_is(r.err, c.err)) << c.name;
    }
}

TEST(ListVersionsE2E, LargeListingIsWholeAndWriteFailuresAreReported) {
    // Far more output than one buffer holds, with a cell that needs escaping late in it.
    std::string body = R"({"package":"p","format":"npm","versions":[)";
    // The escaped cell is the widest (11 bytes).
    std::string table = "VERSION      STATUS  \n";
    for (int i = 0; i < 6000; ++i) {
        const std::string v = i == 5999 ? "9.9.9\\u001b" : "1.0." + std::to_string(i);
        body += std::string(i == 0 ? "" : ",") + R"({"version":")" + v + R"(","status":{"kind":"rejected"}})";
        const std::string shown = i == 5999 ? "9.9.9\\u{1b}" : v;
        // 13 is the widest cell, 11, plus the two-space gap. A version such as 1.0.5998 has 8
        // characters and gets 5 spaces; the escaped one gets 2.
        table += shown + std::string(13 - shown.size(), ' ') + "rejected\n";
    }
    body += "]}";
    FakeServer srv;
    srv.on("GET", kPath, Reply{200, body});
    auto whole = run_cli({"list-versions", "npm-proxy", "left-pad"}, env_for(srv));
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    // The whole output is compared, so a lost, repeated or truncated chunk fails as surely as a
    // wrong row.
    EXPECT_EQ(whole.out, table + "\n");

    // Both formats must report a failed write with exit code 1 instead of ending quietly.
    for (const char* format : {"table", "json"}) {
        auto closed =
            run_cli_with_closed_pipe({"list-versions", "npm-proxy", "left-pad", "--output", format}, env_for(srv));
        EXPECT_EQ(closed.exit_code, 1) << format;
        EXPECT_EQ(closed.err, "tarn-cli: Broken pipe (os error 32)\n") << format;
        // With -c, the first argument after the script becomes $0 and the next $1, which passes in
        // the binary and the format without building them into the script text. /dev/full accepts
        // the open but fails writes with error 28, so the failure appears only once output is
        // flushed.
        auto full = run_program(
            "/bin/bash",
            {"-c", "\"$0\" list-versions npm-proxy left-pad --output $1 > /dev/full", cli_binary().string(), format},
            env_for(srv));
        EXPECT_EQ(full.exit_code, 1) << format;
        EXPECT_EQ(full.err, "tarn-cli: No space left on device (os error 28)\n") << format;
    }
}

TEST(ListVersionsE2E, ConnectionRefused) {
    // Declared outside the block so that it outlives the server. The block ends the server's
    // lifetime before the run, and the test counts on nothing else taking the port in between.
    int port;
    {
        FakeServer gone;
        port = gone.port();
    }
    auto r = run_cli({"list-versions", "r", "p"},
                     {.env = {{"TARN_SERVER", "http://127.0.0.1:" + std::to_string(port)}, {"TARN_TOKEN", "t"}}});
    EXPECT_EQ(r.exit_code, 1);
    // Only the start is compared, because the port changes from run to run and the system's reason
    // follows it.
    EXPECT_EQ(r.err.rfind("tarn-cli: HTTP GET: error sending request for url (http://127.0.0.1:", 0), 0u) << r.err;
}

TEST(ListVersionsE2E, BadTokenIsRefusedBeforeSending) {
    FakeServer srv;
    // 0x7f is the DEL control character, which an HTTP header value cannot carry. The refusal uses
    // code 1 and must come before any request goes out.
    auto r = run_cli({"list-versions", "r", "p", "--token", "abc\x7f"}, {.env = {{"TARN_SERVER", srv.url()}}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tarn-cli: invalid characters in TARN_TOKEN \xE2\x80\x94 bearer token must be ASCII\n");
    EXPECT_TRUE(srv.requests().empty());
}

// The order is flag, then environment variable, then file. The server address is given only in the
// file, so every case also shows that the file is still read when the token comes from elsewhere.
TEST(ListVersionsE2E, PrecedenceFlagEnvFile) {
    FakeServer srv;
    srv.on("GET", "/api/v1/repositories/r/discovery/versions/p",
           Reply{200, R"({"package":"p","format":"f","versions":[]})"});
    TempDir dir;
    auto file = dir.write("config.toml", "server = \"" + srv.url() + "\"\ntoken = \"from-file\"\n");
    struct Case {
        std::vector<std::string> extra_args;
        std::map<std::string, std::string> env;
        std::string expected_token;
    };
    // An empty value counts as set: an empty variable hides the file's token, and `--token=` hides
    // the variable, instead of falling through to the next source.
    const std::vector<Case> cases = {
        {{}, {}, "from-file"},
        // An empty variable reaches the command as an empty --token, like an empty flag.
        {{}, {{"TARN_TOKEN", ""}}, ""},
        {{}, {{"TARN_TOKEN", "from-env"}}, "from-env"},
        {{"--token", "from-flag"}, {{"TARN_TOKEN", "from-env"}}, "from-flag"},
        {{"--token="}, {{"TARN_TOKEN", "from-env"}}, ""},
    };
    for (const auto& c : cases) {
        // One server is shared by all cases because its address is written into the file, so old
        // requests must be cleared or the count of one below would fail from the second case on.
        srv.clear_requests();
        RunOptions o;
        o.env = c.env;
        o.env["TARN_CONFIG_PATH"] = file.string();
        std::vector<std::string> args = {"list-versions", "r", "p"};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        auto r = run_cli(args, o);
        ASSERT_EQ(r.exit_code, 0) << c.expected_token << ": " << r.err;
        ASSERT_EQ(srv.requests().size(), 1u);
        // The recorder trims trailing white space from header values.
        std::string expected = c.expected_token.empty() ? "Bearer" : "Bearer " + c.expected_token;
        EXPECT_EQ(srv.requests()[0].header("Authorization"), expected);
    }
}

TEST(ListVersionsE2E, TokenNeverInTraceLogs) {
    FakeServer srv;
    srv.on("GET", kPath, Reply{200, kListing});
    const std::string token = "very-secret-token-42";
    // NO_COLOR keeps colour codes out of the log, which would otherwise split the text searched
    // for below. Trace is the most detailed level, so the token has the most chances to appear.
    auto r =
        run_cli({"list-versions", "npm-proxy", "left-pad"},
                {.env = {{"TARN_SERVER", srv.url()}, {"TARN_TOKEN", token}, {"TARN_LOG", "trace"}, {"NO_COLOR", "1"}}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Finding this line first proves that logging was on; without it, the missing token would
    // prove nothing.
    EXPECT_NE(r.err.find("DEBUG tarn_cli::client: request method=GET url=" + srv.url() + kPath), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(token), std::string::npos);
    // Log lines belong on stderr and must not mix with the table.
    EXPECT_EQ(r.out.find("DEBUG"), std::string::npos);
}

// Three runs against the same TLS server differ only in the CA bundle: none, the right one, and a
// path that does not exist.
TEST(ListVersionsE2E, ExtraCaBundleOverRealTls) {
    TestCa ca;
    FakeServer srv(ca);
    srv.on("GET", kPath, Reply{200, kListing});
    auto untrusted = run_cli({"list-versions", "npm-proxy", "left-pad"}, env_for(srv));
    EXPECT_EQ(untrusted.exit_code, 1);
    EXPECT_EQ(untrusted.err.rfind("tarn-cli: HTTP GET: error sending request for url (https://127.0.0.1:", 0), 0u)
        << untrusted.err;
    // The connection must fail because of the certificate and not for some other network reason,
    // so the word is looked for in addition to the prefix.
    EXPECT_NE(untrusted.err.find("certificate"), std::string::npos) << untrusted.err;

    auto trusted = run_cli({"list-versions", "npm-proxy", "left-pad"},
                           env_for(srv, {{"TARN_EXTRA_CA_BUNDLE", ca.ca_pem().string()}}));
    EXPECT_EQ(trusted.exit_code, 0) << trusted.err;
    EXPECT_EQ(trusted.out.rfind("VERSION", 0), 0u);

    // A bundle that cannot be read is an error of its own that names the variable and the path. It
    // is not skipped in favour of the default certificates.
    auto missing = run_cli({"list-versions", "npm-proxy", "left-pad"},
                           env_for(srv, {{"TARN_EXTRA_CA_BUNDLE", "/nonexistent/ca.pem"}}));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err.rfind("tarn-cli: reading TARN_EXTRA_CA_BUNDLE at /nonexistent/ca.pem: ", 0), 0u)
        << missing.err;
}
