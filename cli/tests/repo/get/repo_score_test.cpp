/*
 * Exercises `get repo-score` at two levels: the path builders are called directly, and the whole
 * command is run against a local FakeServer that records requests and answers with canned replies.
 * An end-to-end test creates a server, registers its replies with on() before the run that needs
 * them, calls repo_score(), and then compares exit code, stdout, stderr and recorded requests. The
 * tests hold the command to three exit codes: 0 for success, 1 for a failed or undecodable reply,
 * and 2 for bad usage or configuration. Table and JSON text are mostly compared byte for byte, so
 * column padding and trailing blank lines are part of what is fixed here.
 */
#include "repo/get/repo_score.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
using tarn_cli::get::repo_score::build_list_path;
using tarn_cli::get::repo_score::build_single_path;

namespace {

// The extra `owner` and `info` keys must be dropped, not rejected. The timestamp has an offset and
// half a second, so the output has to be converted to UTC: 12:00:00.5+02:00 becomes 10:00:00.500.
const char* const kScore = R"({
  "repository": "npm-proxy", "quarantined": 3, "rejected": 1, "released": 120,
  "severity_histogram": {"critical": 0, "high": 2, "medium": 5, "low": 11, "info": 99},
  "last_scan_at": "2025-03-01T12:00:00.5+02:00", "owner": "ignored"
})";

// The second row carries 4294967295, the largest u32, and a null scan time. The first row's time
// is already in UTC without a fraction, so in JSON it must come back unchanged.
const char* const kPage = R"({
  "scores": [
    {"repository": "npm-proxy", "quarantined": 3, "rejected": 1, "released": 120,
     "severity_histogram": {"critical": 0, "high": 2, "medium": 5, "low": 11},
     "last_scan_at": "2025-03-01T10:00:00Z"},
    {"repository": "pypi", "quarantined": 0, "rejected": 0, "released": 4294967295,
     "severity_histogram": {"critical": 7, "high": 0, "medium": 0, "low": 0}, "last_scan_at": null}
  ],
  "next_cursor": "c2"
})";

// Also the exact target of a list request without options, because no "?" is added when there is
// nothing to put after it.
const std::string kListPath = "/api/v1/security-score";

RunOptions env_for(const FakeServer& srv) { return networked_env(srv); }

// Puts the extra arguments after the subcommand, so each test spells out only what differs from a
// plain `get repo-score`.
RunResult repo_score(const FakeServer& srv, std::vector<std::string> extra) {
    std::vector<std::string> args = {"get", "repo-score"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args, env_for(srv));
}

}  // namespace

// In a path segment both "/" and "." are escaped, so "a/b.c" becomes "a%2Fb%2Ec" and stays one
// segment. An empty name is kept as an empty segment, which leaves two slashes in a row.
TEST(RepoScorePath, SingleAndList) {
    EXPECT_EQ(build_single_path("npm-proxy"), "/api/v1/repositories/npm-proxy/security-score");
    EXPECT_EQ(build_single_path("a/b.c"), "/api/v1/repositories/a%2Fb%2Ec/security-score");
    EXPECT_EQ(build_single_path(""), "/api/v1/repositories//security-score");

    // The optionals separate "not given" from "given as zero or empty": nullopt leaves the
    // parameter out, while 0 and "" still produce `limit=0` and `cursor=`.
    struct Case {
        std::optional<std::uint32_t> limit;
        std::optional<std::string> cursor;
        std::string path;
    };
    // When both parameters are present, limit comes before cursor. The last case shows that
    // escaping works on UTF-8 bytes: one accented letter is two bytes and becomes %C3%A9.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, kListPath},
        {0, std::nullopt, kListPath + "?limit=0"},
        {4294967295u, std::nullopt, kListPath + "?limit=4294967295"},
        {std::nullopt, "", kListPath + "?cursor="},
        {50, "abc", kListPath + "?limit=50&cursor=abc"},
        // Query values keep "." but not the separators.
        {std::nullopt, "a&b=c+d/e f.g~", kListPath + "?cursor=a%26b%3Dc%2Bd%2Fe%20f.g~"},
        {std::nullopt, "\xC3\xA9", kListPath + "?cursor=%C3%A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_list_path(c.limit, c.cursor), c.path);
}

// No reply is registered in this test and the run's result is dropped; only what reached the
// server is judged.
TEST(RepoScoreE2E, RequestTargets) {
    struct Case {
        std::vector<std::string> args;
        std::string target;
    };
    // An empty --name still selects single mode, so it is the presence of the option that counts,
    // not its value. The order of flags on the command line does not change the order in the
    // query: --cursor before --limit still sends limit first.
    const std::vector<Case> cases = {
        // The name alone picks single mode; paging options are dropped.
        {{"--name", "npm-proxy", "--limit", "5", "--cursor", "abc"}, "/api/v1/repositories/npm-proxy/security-score"},
        {{"--name", ""}, "/api/v1/repositories//security-score"},
        {{"--name", "a/b.c"}, "/api/v1/repositories/a%2Fb%2Ec/security-score"},
        {{}, kListPath},
        {{"--limit", "50"}, kListPath + "?limit=50"},
        {{"--cursor", "abc"}, kListPath + "?cursor=abc"},
        {{"--cursor", "abc", "--limit", "50"}, kListPath + "?limit=50&cursor=abc"},
        {{"--limit", "0", "--cursor", ""}, kListPath + "?limit=0&cursor="},
        {{"--cursor", "& =+/"}, kListPath + "?cursor=%26%20%3D%2B%2F"},
    };
    for (const auto& c : cases) {
        // A new server for each case keeps the count of one request tied to that case alone.
        FakeServer srv;
        repo_score(srv, c.args);
        auto reqs = srv.requests();
        // This has to stop the test on a mismatch, since reqs[0] below would be out of range on an
        // empty list.
        ASSERT_EQ(reqs.size(), 1u) << c.target;
        EXPECT_EQ(reqs[0].method, "GET");
        EXPECT_EQ(reqs[0].target, c.target);
        EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
        EXPECT_EQ(reqs[0].body, "");
    }
}

TEST(RepoScoreE2E, BadLimitIsAUsageError) {
    // The accepted range is that of a u32: 4294967296 is one above the maximum and -1 is below
    // zero. A leading plus, a leading space and an empty string are refused too, so the parser
    // must be stricter than strtoul, which skips white space and accepts a sign.
    for (const char* limit : {"-1", "4294967296", "abc", "+5", " 5", ""}) {
        FakeServer srv;
        auto r = repo_score(srv, {"--limit", limit});
        EXPECT_EQ(r.exit_code, 2) << limit;
        EXPECT_EQ(r.out, "");
        // rfind with position 0 is a starts-with test. Usage errors begin with "error: ", unlike
        // the "tarn-cli: " prefix of failures that occur later. The rest of the line is left open.
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
        // The limit must be checked before any connection is used, so a bad value leaves no
        // recorded request.
        EXPECT_TRUE(srv.requests().empty()) << limit;
    }
}

TEST(RepoScoreE2E, SingleTableAndJson) {
    FakeServer srv;
    srv.on("GET", "/api/v1/repositories/npm-proxy/security-score", Reply{200, kScore});
    auto table = repo_score(srv, {"--name", "npm-proxy"});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_EQ(table.err, "");
    // Each column is as wide as its widest cell, and the last one is padded as well. The timestamp
    // has 29 characters, so the 12 of LAST_SCAN_AT are followed by 17 spaces. A blank line closes
    // the table.
    EXPECT_EQ(
        table.out,
        "REPOSITORY  QUARANTINED  REJECTED  RELEASED  CRITICAL  HIGH  MEDIUM  LOW  LAST_SCAN_AT                 \n"
        "npm-proxy   3            1         120       0         2     5       11   2025-03-01T10:00:00.500+00:00\n"
        "\n");

    // The same instant is written differently here: JSON ends it with "Z", the table with
    // "+00:00". Both keep three fraction digits for the half second.
    auto json = repo_score(srv, {"--name", "npm-proxy", "--output", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out, R"({
  "repository": "npm-proxy",
  "quarantined": 3,
  "rejected": 1,
  "released": 120,
  "severity_histogram": {
    "critical": 0,
    "high": 2,
    "medium": 5,
    "low": 11
  },
  "last_scan_at": "2025-03-01T10:00:00.500Z"
}
)");
}

TEST(RepoScoreE2E, NeverScanned) {
    // A missing last_scan_at and an explicit null must mean the same thing. Each string is spliced
    // in just before the closing brace, so the first pass leaves the field out and the second adds
    // it as null.
    for (const char* last : {"", R"(, "last_scan_at": null)"}) {
        FakeServer srv;
        srv.on("GET", "/api/v1/repositories/r/security-score",
               Reply{200, std::string(R"({"repository":"r","quarantined":0,"rejected":0,"released":0,)"
                                      R"("severity_histogram":{"critical":0,"high":0,"medium":0,"low":0})") +
                              last + "}"});
        auto table = repo_score(srv, {"--name", "r"});
        EXPECT_EQ(table.out,
                  "REPOSITORY  QUARANTINED  REJECTED  RELEASED  CRITICAL  HIGH  MEDIUM  LOW  LAST_SCAN_AT\n"
                  "r           0            0         0         0         0     0       0    Never       \n\n");
        auto json = repo_score(srv, {"--name", "r", "--output", "json"});
        // Only the tail is searched for. It shows that the null is written out instead of being
        // omitted, and that last_scan_at follows the histogram as the final key.
        EXPECT_NE(json.out.find("  },\n  \"last_scan_at\": null\n}\n"), std::string::npos) << json.out;
    }
}

TEST(RepoScoreE2E, PageWithHint) {
    FakeServer srv;
    srv.on("GET", kListPath, Reply{200, kPage});
    auto table = repo_score(srv, {});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    // The page table has no LAST_SCAN_AT column, unlike the single view. RELEASED widens to ten
    // characters to fit 4294967295, which pads the header and the shorter 120 to match.
    EXPECT_EQ(table.out,
              "REPOSITORY  QUARANTINED  REJECTED  RELEASED    CRITICAL  HIGH  MEDIUM  LOW\n"
              "npm-proxy   3            1         120         0         2     5       11 \n"
              "pypi        0            0         4294967295  7         0     0       0  \n"
              "\n");
    // The hint goes to stderr, so stdout holds nothing but the table when it is piped. The three
    // escaped bytes are the UTF-8 form of a long dash.
    EXPECT_EQ(table.err, "(more results \xE2\x80\x94 pass --cursor c2 for the next page)\n\n");

    // In JSON the cursor is already in the document, so no hint is printed and stderr must stay
    // empty.
    auto json = repo_score(srv, {"--output", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out, R"({
  "scores": [
    {
      "repository": "npm-proxy",
      "quarantined": 3,
      "rejected": 1,
      "released": 120,
      "severity_histogram": {
        "critical": 0,
        "high": 2,
        "medium": 5,
        "low": 11
      },
      "last_scan_at": "2025-03-01T10:00:00Z"
    },
    {
      "repository": "pypi",
      "quarantined": 0,
      "rejected": 0,
      "released": 4294967295,
      "severity_histogram": {
        "critical": 7,
        "high": 0,
        "medium": 0,
        "low": 0
      },
      "last_scan_at": null
    }
  ],
  "next_cursor": "c2"
}
)");
}

TEST(RepoScoreE2E, PageEdges) {
    const std::string header = "REPOSITORY  QUARANTINED  REJECTED  RELEASED  CRITICAL  HIGH  MEDIUM  LOW\n";
    struct Case {
        const char* body;
        std::string out;
        std::string err;
        std::string json;
    };
    // The cursor in the hint is quoted so it can be pasted into a shell: a b'c becomes 'a b'\''c',
    // where the quoted text is closed, an escaped quote is added and the quoting is reopened. An
    // empty cursor still counts as a next page and shows as ''. A missing or null cursor gives no
    // hint, and JSON writes null for both.
    const std::vector<Case> cases = {
        {R"({"scores":[],"next_cursor":"a b'c"})", header + "\n",
         "(more results \xE2\x80\x94 pass --cursor 'a b'\\''c' for the next page)\n\n",
         "{\n  \"scores\": [],\n  \"next_cursor\": \"a b'c\"\n}\n"},
        {R"({"scores":[],"next_cursor":""})", header + "\n",
         "(more results \xE2\x80\x94 pass --cursor '' for the next page)\n\n",
         "{\n  \"scores\": [],\n  \"next_cursor\": \"\"\n}\n"},
        {R"({"scores":[]})", header + "\n", "", "{\n  \"scores\": [],\n  \"next_cursor\": null\n}\n"},
        {R"({"scores":[],"next_cursor":null})", header + "\n", "",
         "{\n  \"scores\": [],\n  \"next_cursor\": null\n}\n"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("GET", kListPath, Reply{200, c.body});
        auto table = repo_score(srv, {});
        EXPECT_EQ(table.exit_code, 0) << c.body;
        EXPECT_EQ(table.out, c.out) << c.body;
        EXPECT_EQ(table.err, c.err) << c.body;
        auto json = repo_score(srv, {"--output", "json"});
        EXPECT_EQ(json.out, c.json) << c.body;
        EXPECT_EQ(json.err, "") << c.body;
    }
}

TEST(RepoScoreE2E, Failures) {
    // A valid histogram, shared so that each body using it fails only for the one field it gets
    // wrong.
    const std::string hist = R"("severity_histogram":{"critical":0,"high":0,"medium":0,"low":0})";
    struct Case {
        std::vector<std::string> args;
        Reply reply;
        std::string err;  // a fragment of the error line
    };
    // The histogram and its four counts are required. Counts must fit a u32, so -1 and 4294967296
    // fail, and a repeated key is an error instead of the last one winning. An empty array is
    // refused for its length, a bare string for its type. HTTP errors repeat the reply body after
    // the status line.
    const std::vector<Case> cases = {
        {{"--name", "r"},
         {404, R"({"error":"unknown repository"})"},
         "tarn-cli: HTTP 404 Not Found: {\"error\":\"unknown repository\"}\n"},
        {{"--name", "r"},
         {200, R"({"repository":"r","quarantined":0,"rejected":0,"released":0})"},
         "missing field `severity_histogram`"},
        {{"--name", "r"},
         {200,
          R"({"repository":"r","quarantined":0,"rejected":0,"released":0,"severity_histogram":{"critical":0,"high":0,"medium":0}})"},
         "missing field `low`"},
        {{"--name", "r"},
         {200, R"({"repository":"r","quarantined":-1,"rejected":0,"released":0,)" + hist + "}"},
         "invalid value: integer `-1`, expected u32"},
        {{"--name", "r"},
         {200, R"({"repository":"r","quarantined":4294967296,"rejected":0,"released":0,)" + hist + "}"},
         "expected u32"},
        {{"--name", "r"},
         {200, R"({"repository":"r","repository":"s","quarantined":0,"rejected":0,"released":0,)" + hist + "}"},
         "duplicate field `repository`"},
        {{"--name", "r"},
         {200, R"({"repository":"r","quarantined":0,"rejected":0,"released":0,)" + hist + R"(,"last_scan_at":5})"},
         "expected an RFC 3339 formatted date and time string"},
        {{"--name", "r"}, {200, "[]"}, "invalid length 0, expected struct SecurityScoreDto"},
        {{"--name", "r"}, {200, R"("score")"}, "expected struct SecurityScoreDto"},
        {{}, {200, R"({"next_cursor":"x"})"}, "missing field `scores`"},
        {{}, {200, R"({"scores":[{"repository":"r"}]})"}, "missing field `quarantined`"},
        {{}, {200, R"({"scores":[],"next_cursor":3})"}, "invalid type: integer `3`, expected a string"},
        {{}, {500, "boom"}, "tarn-cli: HTTP 500 Internal Server Error: boom\n"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        // The same reply is registered for both targets, so the arguments of a case alone decide
        // whether the single or the list decoder sees it.
        srv.on("GET", "/api/v1/repositories/r/security-score", c.reply);
        srv.on("GET", kListPath, c.reply);
        auto r = repo_score(srv, c.args);
        EXPECT_EQ(r.exit_code, 1) << c.err;
        // Nothing may reach stdout on failure, so a script cannot mistake a partial table for a
        // result.
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_TRUE(error_is(r.err, c.err));
    }
}

TEST(RepoScoreE2E, ConfigErrorSendsNothing) {
    // Only a token is supplied and no server address, so the run ends with a configuration error
    // and code 2 instead of the 1 used for failed requests.
    auto r = run_cli({"get", "repo-score"}, {.env = {{"TARN_TOKEN", "t"}}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tarn-cli: config error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nHint: run `tarn-cli auth login` to set up credentials.\n"), std::string::npos);
}
