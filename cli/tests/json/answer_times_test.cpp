// Times in answers: a leap second and fraction digits past the ninth, in every record that
// holds a time, as tables and as JSON.
#include "admin/quarantine/list_patch_candidates.hpp"
#include "admin/workers/list.hpp"
#include "admin/workers/list_dto.hpp"
#include "json/json.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
namespace json = tarn_cli::json;

namespace {

// Second 60 with a fraction: half a second into the leap second at the end of 2016.
const std::string kLeap = "2016-12-31T23:59:60.5Z";
// The same leap second written one hour ahead of UTC: 00:59:60 less one hour is 23:59:60 on 31
// December. Second 60 therefore has to be accepted at a local time other than 23:59.
const std::string kLeapInOffset = "2017-01-01T00:59:60+01:00";
// Ten fraction digits, of which nine are kept. The offset takes the time back two hours, to
// 10:00:00.123456789 UTC.
const std::string kTenDigits = "2025-03-01T12:00:00.1234567891+02:00";

// Throws with the text and the parser's message, so a mistyped literal fails its test by name
// instead of dereferencing an empty result.
json::Timestamp at(const std::string& text) {
    auto t = json::parse_rfc3339(text);
    if (!t) throw std::runtime_error(text + ": " + t.error());
    return *t;
}

}  // namespace

// Each command runs twice against the same canned answer, once for its table and once for its JSON
// document.
TEST(AnswerTimesE2E, LeapSecondAndLongFractionsAreReadAndShown) {
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string body;
        std::vector<std::string> table;  // fragments of the table
        std::vector<std::string> json;   // fragments of the JSON document
    };
    // Left open right after the quote that starts occurred_at. Each use appends a time and then
    // the closing quote and brace.
    const std::string event = R"({"event_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","kind":"waive",)"
                              R"("actor_id":"00000000-0000-0000-0000-00000000000b","justification":"j",)"
                              R"("correlation_id":"c0000000-0000-4000-8000-00000000000c","occurred_at":")";
    // Tables differ in precision: version and score tables print the offset as +00:00, with a
    // fraction if there is one, decisions cut to whole seconds with Z, and workers show an age.
    // That age depends on the clock of the run, so just its ending is checked. JSON writes the
    // fraction as three or nine digits, .500 or .123456789, and leaves it out when it is zero.
    const std::vector<Case> cases = {
        {{"list-versions", "r", "p"},
         "/api/v1/repositories/r/discovery/versions/p",
         R"({"package":"p","format":"npm","versions":[)"
         R"({"version":"1","status":{"kind":"quarantined","quarantine_until":")" +
             kLeap +
             R"("}},)"
             R"({"version":"2","status":{"kind":"quarantined","quarantine_until":")" +
             kTenDigits + R"("}}]})",
         {"(until 2016-12-31T23:59:60.500+00:00)", "(until 2025-03-01T10:00:00.123456789+00:00)"},
         {R"("quarantine_until": "2016-12-31T23:59:60.500Z")",
          R"("quarantine_until": "2025-03-01T10:00:00.123456789Z")"}},
        {{"get", "repo-score", "--name", "r"},
         "/api/v1/repositories/r/security-score",
         R"({"repository":"r","quarantined":0,"rejected":0,"released":0,)"
         R"("severity_histogram":{"critical":0,"high":0,"medium":0,"low":0},"last_scan_at":")" +
             kLeapInOffset + R"("})",
         {"  2016-12-31T23:59:60+00:00"},
         {R"("last_scan_at": "2016-12-31T23:59:60Z")"}},
        {{"curation", "decisions"},
         "/api/v1/admin/curation/decisions",
         R"({"by_correlation":false,"groups":[],"events":[)" + event + kLeap + R"("},)" + event + kTenDigits +
             R"("}]})",
         {"  2016-12-31T23:59:60Z  ", "  2025-03-01T10:00:00Z  "},
         {R"("occurred_at": "2016-12-31T23:59:60.500Z")", R"("occurred_at": "2025-03-01T10:00:00.123456789Z")"}},
        {{"admin", "workers", "list"},
         "/api/v1/admin/workers",
         R"({"workers":[{"worker_id":"w","backends":[],"registered_at":")" + kLeapInOffset + R"(","last_heartbeat":")" +
             kTenDigits + R"(","live":true,"last_seen_secs_ago":1}]})",
         {"w          ", "d ago"},
         {R"("registered_at": "2016-12-31T23:59:60Z")", R"("last_heartbeat": "2025-03-01T10:00:00.123456789Z")"}},
    };
    for (const auto& c : cases) {
        // A new server for each case, so no reply registered for an earlier one can answer.
        FakeServer srv;
        srv.on("GET", c.path, Reply{200, c.body});
        auto table = run_cli(c.args, networked_env(srv));
        // Stops here on failure, since searching the output of a failed command would just add
        // noise.
        ASSERT_EQ(table.exit_code, 0) << c.path << ": " << table.err;
        for (const auto& f : c.table) EXPECT_NE(table.out.find(f), std::string::npos) << f << " in\n" << table.out;
        // Copied because the case is const; the table run above used the arguments as they are.
        auto args = c.args;
        args.insert(args.end(), {"--output", "json"});
        auto doc = run_cli(args, networked_env(srv));
        ASSERT_EQ(doc.exit_code, 0) << c.path << ": " << doc.err;
        for (const auto& f : c.json) EXPECT_NE(doc.out.find(f), std::string::npos) << f << " in\n" << doc.out;
    }
}

TEST(AnswerTimes, LeapSecondCountsAsTheFollowingSecondInAgesAndDeadlines) {
    using tarn_cli::admin::quarantine::list_patch_candidates::format_relative_deadline;
    // Counted as 2017-01-01T00:00:00, so the first check below compares two equal moments. A
    // difference of zero reads as still ahead, "in < 1m".
    const auto leap = at("2016-12-31T23:59:60Z");
    // Counted as 23:59:59 these would read "< 1m ago" and "1m ago".
    EXPECT_EQ(format_relative_deadline(at("2017-01-01T00:00:00Z"), leap), "in < 1m");
    EXPECT_EQ(format_relative_deadline(at("2017-01-01T00:00:59.5Z"), leap), "< 1m ago");

    tarn_cli::admin::workers::ScannerWorkerRowDto row;
    row.registered_at = leap;
    // 59.5 seconds have passed and the age is cut down to 59, not rounded up to a minute. The
    // registration age is the fifth cell; at() throws if the row is shorter.
    EXPECT_EQ(tarn_cli::admin::workers::row_cells(row, at("2017-01-01T00:00:59.5Z")).at(4), "59s ago");
}
