/*
 * Runs the curation queue command against a fake HTTP server and checks both the request it sends
 * and the text it prints. A test registers a canned reply for the list path, runs the command,
 * then looks at the exit code, the output streams or the recorded request. The table and JSON
 * checks share one reply body, so two renderings of the same records can be compared. Malformed
 * records must end in exit code 1 with nothing on stdout.
 */
#include "output.hpp"

#include "curation/curation_env.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
using tarn_cli::output::format_table_rows;

namespace {

const std::string kPath = "/api/v1/admin/curation/queue";
const std::vector<std::string> kHeaders = {"ARTIFACT_ID", "REPO",     "FORMAT",   "PACKAGE",  "VERSION",
                                           "STATUS",      "DEADLINE", "FINDINGS", "SEVERITY", "REJECT_REASON"};

const std::string kEntries = R"({"entries":[
  {"artifact_id":"art-1","repository_id":"repo-1","repository_key":"npm-proxy","format":"npm",
   "package_name":"left-pad","version":"1.3.0","quarantine_status":"quarantined",
   "quarantine_window_start":"2025-03-01T00:00:00Z","quarantine_deadline":"2025-03-01T12:15:30.999+02:00",
   "finding_count":4294967295,"max_severity":"high","rejection_reason_kind":null},
  {"comment":{"a":[1]},"artifact_id":"not-a-uuid","repository_id":"r2","repository_key":"pypi","format":"pypi",
   "package_name":"Dj\u001bango","quarantine_status":"rejected","finding_count":0,"rejection_reason_kind":"scanner"}
],"total":2})";

}  // namespace

TEST(CurationQueueE2E, QueryStrings) {
    // The query order is fixed as repository, status, reason, limit, whatever the order of the
    // flags. A flag given an empty value is still sent ("reason="), an absent one is not, and "+7"
    // goes out as 7.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, ""},
        {{"--repo", "npm-proxy", "--limit", "0"}, "repository=npm-proxy&limit=0"},
        {{"--reason", ""}, "reason="},
        {{"--limit", "+7", "--reason", "x.y z", "--status", "rejected", "--repo", "a&b=c"},
         "repository=a%26b%3Dc&status=rejected&reason=x.y%20z&limit=7"},
    };
    for (const auto& [args, query] : cases) {
        FakeServer srv;
        // Routes match on the path without its query, so this one serves each case; the query is
        // checked on the recorded target.
        srv.on("GET", kPath, Reply{200, R"({"entries":[]})"});
        std::vector<std::string> full = {"queue"};
        full.insert(full.end(), args.begin(), args.end());
        auto r = run_curation(srv, full);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto reqs = srv.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].method, "GET");
        EXPECT_EQ(reqs[0].target, query.empty() ? kPath : kPath + "?" + query);
        EXPECT_EQ(reqs[0].body, "");
    }
}

TEST(CurationQueueE2E, TableEmptyListAndJson) {
    FakeServer srv;
    srv.on("GET", kPath, Reply{200, kEntries});
    auto r = run_curation(srv, {"queue"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 12:15:30.999+02:00 turns into 10:15:30Z: two hours come off and the fraction is cut, not
    // rounded. Missing and null values both show as "-".
    EXPECT_EQ(r.out, format_table_rows(kHeaders, {{"art-1", "npm-proxy", "npm", "left-pad", "1.3.0", "quarantined",
                                                   "2025-03-01T10:15:30Z", "4294967295", "high", "-"},
                                                  {"not-a-uuid", "pypi", "pypi", "Dj\\u{1b}ango", "-", "rejected", "-",
                                                   "0", "-", "scanner"}}));

    // The JSON form keeps the .999 that the table drops. Null or missing optional keys are left
    // out, as are the unknown "comment" and "total".
    auto json = run_curation(srv, {"queue", "--output", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, R"({
  "entries": [
    {
      "artifact_id": "art-1",
      "repository_id": "repo-1",
      "repository_key": "npm-proxy",
      "format": "npm",
      "package_name": "left-pad",
      "version": "1.3.0",
      "quarantine_status": "quarantined",
      "quarantine_window_start": "2025-03-01T00:00:00Z",
      "quarantine_deadline": "2025-03-01T10:15:30.999Z",
      "finding_count": 4294967295,
      "max_severity": "high"
    },
    {
      "artifact_id": "not-a-uuid",
      "repository_id": "r2",
      "repository_key": "pypi",
      "format": "pypi",
      "package_name": "Dj\u001bango",
      "quarantine_status": "rejected",
      "finding_count": 0,
      "rejection_reason_kind": "scanner"
    }
  ]
}
)");

    // Registering the same method and path again replaces the earlier reply.
    srv.on("GET", kPath, Reply{200, R"({"entries":[]})"});
    auto empty = run_curation(srv, {"queue"});
    EXPECT_EQ(empty.out,
              "ARTIFACT_ID  REPO  FORMAT  PACKAGE  VERSION  STATUS  DEADLINE  FINDINGS  SEVERITY  REJECT_REASON\n"
              "No curation queue entries\n");
    EXPECT_EQ(run_curation(srv, {"queue", "--output", "json"}).out, "{\n  \"entries\": []\n}\n");
}

TEST(CurationQueueE2E, StrictRecords) {
    // Valid up to the comma before finding_count, so a failure comes from the tail that a case
    // appends.
    const std::string head =
        R"({"entries":[{"artifact_id":"a","repository_id":"r","repository_key":"k","format":"f","package_name":"p",)"
        R"("quarantine_status":"s",)";
    // An empty error text marks a body that must be accepted: [[]] is the reply written as an
    // array, its one element being an empty entry list. Keys are case-sensitive, so
    // "Finding_Count" leaves finding_count missing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {head + R"("finding_count":4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
        {head + R"("finding_count":-1}]})", "invalid value: integer `-1`, expected u32"},
        {head + R"("finding_count":3.0}]})", "invalid type: floating point `3.0`, expected u32"},
        {head + R"("finding_count":1,"quarantine_deadline":"2025-03-01T10:00:00"}]})", "premature end of input"},
        {head + R"("finding_count":1,"finding_count":1}]})", "duplicate field `finding_count`"},
        {head + R"("Finding_Count":1}]})", "missing field `finding_count`"},
        {R"({"entries":null})", "invalid type: null, expected a sequence"},
        {R"({"entries":[7]})", "expected struct CurationQueueEntryDto"},
        {R"([[]])", ""},
    };
    for (const auto& [body, err] : cases) {
        FakeServer srv;
        srv.on("GET", kPath, Reply{200, body});
        auto r = run_curation(srv, {"queue"});
        if (err.empty()) {
            EXPECT_EQ(r.exit_code, 0) << body << r.err;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << body;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(error_is(r.err, err)) << body;
    }
    FakeServer srv;
    srv.on("GET", kPath, Reply{404, "unknown repository"});
    // The 404 body is not JSON and is copied as it stands after the status line.
    auto r = run_curation(srv, {"queue", "--repo", "nope"});
    EXPECT_EQ(r.err, "tarn-cli: HTTP 404 Not Found: unknown repository\n");
}
