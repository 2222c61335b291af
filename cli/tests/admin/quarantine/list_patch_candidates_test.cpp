/*
 * Checks the patch-candidate listing from two sides: the deadline formatter is called directly
 * with a fixed clock, and the command is run as a whole against a fake server. The end-to-end
 * cases register an answer for kPath, run the command through list() and compare the recorded
 * request, the output or the error. Rows come from candidate(), which holds the required fields
 * and takes the rest as raw JSON text.
 */
#include "admin/quarantine/list_patch_candidates.hpp"

#include "admin/clock.hpp"
#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
using tarn_cli::admin::quarantine::list_patch_candidates::format_relative_deadline;
namespace json = tarn_cli::json;

namespace {

const std::string kPath = "/api/v1/admin/quarantine/patch-candidates";

// `extra` is pasted in behind the count, so it must be empty or begin with a comma. `count` is raw
// JSON too, which lets a case send 2.0 where an integer belongs.
std::string candidate(const std::string& extra, const std::string& count = "3") {
    return R"({"quarantined_artifact_id":"q1","quarantined_status":"quarantined","repository_id":"r1",)"
           R"("repository_key":"npm-proxy","format":"npm","package_name":"left-pad","vulnerable_artifact_id":"v1",)"
           R"("vulnerable_finding_count":)" +
           count + extra + "}";
}

RunResult list(FakeServer& srv, std::vector<std::string> extra) {
    std::vector<std::string> args = {"admin", "quarantine", "list-patch-candidates"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args, networked_env(srv));
}

}  // namespace

// nanos counts forward from secs even for negative times, so {-60, 100'000'000} is 59.9 seconds
// ago and not 60.1. That is less than a full minute, while {-60, 0} is exactly "1m ago". Leftover
// seconds are dropped (7530 s gives 2h 5m), zero counts as the future, and hours do not roll over
// into days: 50 hours stay 50h 0m.
TEST(PatchCandidatesDeadline, Table) {
    const json::Timestamp now{1'000'000, 0};
    struct Case {
        std::int64_t secs;
        std::uint32_t nanos;
        std::string text;
    };
    const std::vector<Case> cases = {
        {2 * 3600 + 5 * 60 + 30, 0, "in 2h 5m"},
        {45 * 60 + 10, 0, "in 45m"},
        {59, 900'000'000, "in < 1m"},
        {0, 0, "in < 1m"},
        {-1, 500'000'000, "< 1m ago"},  // -0.5 s
        {-60, 0, "1m ago"},
        {-3 * 3600, 0, "3h 0m ago"},
        {50 * 3600, 0, "in 50h 0m"},
        {-60, 100'000'000, "< 1m ago"},  // -59.9 s
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_relative_deadline(now, {now.seconds + c.secs, c.nanos}), c.text) << c.secs;
}

TEST(PatchCandidatesE2E, QueryInFixedOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string target;
    };
    // The repository comes before the limit whichever option was typed first. Values are
    // percent-encoded byte by byte: the space becomes %20, the slash %2F and the two UTF-8 bytes
    // C3 A4 become %C3%A4, while letters, digits and `.`, `_`, `-`, `~` stay. A limit of 0 is
    // sent, not treated as absent.
    const std::vector<Case> cases = {
        {{}, kPath},
        {{"--limit", "5"}, kPath + "?limit=5"},
        {{"--limit", "50", "--repo", "npm-proxy"}, kPath + "?repository=npm-proxy&limit=50"},
        {{"--repo", "npm-proxy", "--limit", "50"}, kPath + "?repository=npm-proxy&limit=50"},
        {{"--repo", "my repo/\xC3\xA4"}, kPath + "?repository=my%20repo%2F%C3%A4"},
        {{"--repo", "a.b_c-d~"}, kPath + "?repository=a.b_c-d~"},
        {{"--limit", "0"}, kPath + "?limit=0"},
    };
    for (const auto& c : cases) {
        // A fresh server for each case keeps earlier requests out of the count, so exactly one
        // request must have been made.
        FakeServer srv;
        srv.on("GET", kPath, Reply{200, R"({"candidates":[]})"});
        auto r = list(srv, c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto reqs = srv.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].target, c.target);
    }
    // 4294967296 is 2^32, one more than a u32 can hold. All three values must be refused as usage
    // errors before anything is sent.
    for (const char* limit : {"-1", "4294967296", "ten"}) {
        FakeServer srv;
        EXPECT_EQ(list(srv, {"--limit", limit}).exit_code, 2);
        EXPECT_TRUE(srv.requests().empty());
    }
}

TEST(PatchCandidatesE2E, TableAgainstTheCurrentTime) {
    const auto now = tarn_cli::admin::utc_now();
    // Half a minute of slack either way keeps the expected texts whole.
    const auto in_2h5m = json::format_rfc3339({now.seconds + 2 * 3600 + 5 * 60 + 30, 0}, json::Offset::Z);
    // Time passing makes this text grow instead of shrink: 10830 seconds ago still reads 3h 0m
    // until another 30 seconds have gone by, and would then turn into 3h 1m.
    const auto ago_3h = json::format_rfc3339({now.seconds - 3 * 3600 - 30, 0}, json::Offset::Z);
    FakeServer srv;
    srv.on("GET", kPath,
           Reply{200, "{\"candidates\":[" +
                          candidate(R"(,"quarantined_version":"2.0.1","vulnerable_version":"1.9.0",)"
                                    R"("vulnerable_max_severity":"high","quarantined_until":")" +
                                    in_2h5m + "\"") +
                          "," + candidate(R"(,"quarantined_version":"2.0.1","quarantined_until":")" + ago_3h + "\"") +
                          "," + candidate(R"(,"quarantined_until":null)", "0") + "]}"});
    auto r = list(srv, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // An unknown version prints as `?`, while a missing severity or deadline prints as `-`; a null
    // deadline counts as missing. A count of 0 is a real value and is printed. The last column is
    // padded too: `in 2h 5m` has 8 characters and gets 8 spaces to reach the width of
    // QUARANTINE_UNTIL.
    EXPECT_EQ(r.out,
              "PACKAGE   FORMAT  VERSION_TRANSITION  SEVERITY  FINDINGS  QUARANTINE_UNTIL\n"
              "left-pad  npm     1.9.0 -> 2.0.1      high      3         in 2h 5m        \n"
              "left-pad  npm     ? -> 2.0.1          -         3         3h 0m ago       \n"
              "left-pad  npm     ? -> ?              -         0         -               \n");
}

TEST(PatchCandidatesE2E, JsonAndEmpty) {
    FakeServer srv;
    srv.on(
        "GET", kPath,
        Reply{200, "{\"candidates\":[" +
                       candidate(
                           R"(,"quarantined_until":"2026-05-01T12:00:00+02:00","note":"x","vulnerable_version":null)") +
                       "]}"});
    auto r = list(srv, {"--output", "json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The output is rebuilt from the fields that were read, not copied from the answer. The
    // unknown `note` is gone, the null version is left out, quarantined_until moves to its fixed
    // place, and 12:00 at +02:00 becomes 10:00Z.
    EXPECT_EQ(r.out, R"({
  "candidates": [
    {
      "quarantined_artifact_id": "q1",
      "quarantined_status": "quarantined",
      "quarantined_until": "2026-05-01T10:00:00Z",
      "repository_id": "r1",
      "repository_key": "npm-proxy",
      "format": "npm",
      "package_name": "left-pad",
      "vulnerable_artifact_id": "v1",
      "vulnerable_finding_count": 3
    }
  ]
}
)");
    FakeServer empty;
    empty.on("GET", kPath, Reply{200, R"({"candidates":[]})"});
    // The table output replaces an empty list with a sentence, but JSON keeps its usual object so
    // that a script can read it the same way.
    EXPECT_EQ(list(empty, {}).out, "No patch candidates\n");
    EXPECT_EQ(list(empty, {"--output", "json"}).out, "{\n  \"candidates\": []\n}\n");
}

TEST(PatchCandidatesE2E, UnreadableAnswers) {
    struct Case {
        std::string body;
        std::string fragment;
    };
    // Records may also arrive as arrays, which is why `[]` fails on its length and not on its
    // type. The 12 elements of a row are the eight fields in candidate() plus two versions, the
    // severity and the deadline.
    const std::vector<Case> cases = {
        {R"({"candidates":[{"quarantined_artifact_id":"q","quarantined_status":"s","repository_id":"r","repository_key":"k","format":"f","package_name":"p","vulnerable_artifact_id":"v"}]})",
         "missing field `vulnerable_finding_count`"},
        {"{\"candidates\":[" + candidate(R"(,"repository_key":"again")") + "]}", "duplicate field `repository_key`"},
        {"{\"candidates\":[" + candidate("", "2.0") + "]}", "invalid type: floating point `2.0`, expected u32"},
        {"{\"candidates\":[" + candidate(R"(,"quarantined_until":"soon")") + "]}", "input contains invalid characters"},
        {"{\"candidates\":[" + candidate(R"(,"quarantined_until":5)") + "]}",
         "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
        {R"([])", "invalid length 0, expected struct PatchCandidateListResponseDto with 1 element"},
        {R"({"candidates":[[]]})", "invalid length 0, expected struct PatchCandidateRowDto with 12 elements"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("GET", kPath, Reply{200, c.body});
        auto r = list(srv, {});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(error_is(r.err, c.fragment));
    }
}

TEST(PatchCandidatesE2E, RepoCompletesWithLiveKeys) {
    FakeServer srv;
    srv.on("GET", "/api/v1/repositories", Reply{200, R"({"repositories":[{"key":"npm-proxy"},{"key":"pypi-main"}]})"});
    auto options = networked_env(srv, {{"COMPLETE", "bash"}});
    // With COMPLETE set, the words after `--` are the command line being completed, and the empty
    // last word is the value to fill in. Keys come from the server one per line; `--limit` has no
    // suggestions, so its output stays empty.
    auto r = run_cli({"--", "tarn-cli", "admin", "quarantine", "list-patch-candidates", "--repo", ""}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "npm-proxy\npypi-main\n");
    auto limit = run_cli({"--", "tarn-cli", "admin", "quarantine", "list-patch-candidates", "--limit", ""}, options);
    EXPECT_EQ(limit.out, "");
}
