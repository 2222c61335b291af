/*
 * Runs the decisions command against a fake HTTP server and checks both ends: the query string
 * that leaves and the text that comes back on stdout or stderr. The builders event and answer and
 * the constant kGroup assemble reply bodies, which a test registers on kPath before it calls
 * run_curation. Expected tables are built with format_table_rows, so these tests pin cell contents
 * and not column layout. In the loops a new FakeServer per case keeps recorded requests and routes
 * of one case out of the next.
 */
#include "output.hpp"

#include "curation/curation_env.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
using tarn_cli::output::format_table_rows;

namespace {

const std::string kPath = "/api/v1/admin/curation/decisions";
const std::vector<std::string> kEventHeaders = {"EVENT_ID", "KIND",        "ACTOR",       "ARTIFACT",     "POLICY",
                                                "CVE",      "CORRELATION", "OCCURRED_AT", "JUSTIFICATION"};
const std::vector<std::string> kGroupHeaders = {"CORRELATION",    "KIND",          "ACTOR",        "EVENT_COUNT",
                                                "FIRST_OCCURRED", "LAST_OCCURRED", "JUSTIFICATION"};
// Long enough to be cut in a table, where 57 bytes and three dots are expected, 60 in total; JSON
// output keeps the full 61.
const std::string kLong = std::string(58, 'j') + "xyz";  // 61 bytes

// A full record fills the optional members. The sparse one sends policy_id as null and leaves
// artifact_id and cve_id out, so both kinds of absence are covered. The time has a +02:00 offset
// and half a second: 12:15:30.5 must come out as 10:15:30Z in a table and 10:15:30.500Z in JSON.
std::string event(bool full) {
    return R"({"event_id":")" + kUuidA + R"(","kind":"waive","actor_id":")" + kUuidB + "\"," +
           (full ? R"("artifact_id":")" + kUuidC + R"(","policy_id":")" + kUuidA + R"(","cve_id":"CVE-1",)"
                 : std::string(R"("policy_id":null,)")) +
           R"("justification":")" + (full ? kLong : std::string("short")) + R"(","correlation_id":")" + kUuidC +
           R"(","occurred_at":"2025-03-01T12:15:30.5+02:00"})";
}

// Only the last time has microseconds; the table drops them and JSON must give back six digits,
// .000001Z.
const std::string kGroup = R"({"correlation_id":")" + kUuidC + R"(","kind":"block","actor_id":")" + kUuidB +
                           R"(","event_count":3,"first_occurred_at":"2025-03-01T10:00:00Z",)"
                           R"("last_occurred_at":"2025-03-01T10:00:01.000001Z","justification":"bulk"})";

// The flag and the two lists are set independently, so a reply can claim one view and carry the
// other. With events on, the full record comes first and the sparse one second, which is the row
// order expected below.
std::string answer(bool by_correlation, bool events, bool groups) {
    return std::string(R"({"by_correlation":)") + (by_correlation ? "true" : "false") + R"(,"events":[)" +
           (events ? event(true) + "," + event(false) : "") + R"(],"groups":[)" + (groups ? kGroup : "") + "]}";
}

}  // namespace

TEST(CurationDecisionsE2E, QueryStrings) {
    // Parameters leave in one fixed order, type, actor, repository, package, since, limit,
    // by_correlation, whatever the order of the flags. The offset Z is sent as +00:00 with the
    // plus as %2B, since a bare plus can be read as a space; .5 becomes .500. A limit of 0 and an
    // empty actor are still sent, because a given flag differs from a missing one.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, ""},
        {{"--by-correlation"}, "by_correlation=true"},
        {{"--type", "waive", "--since", "2026-03-01T12:00:00Z", "--limit", "5", "--by-correlation"},
         "type=waive&since=2026-03-01T12%3A00%3A00%2B00%3A00&limit=5&by_correlation=true"},
        {{"--by-correlation", "--limit", "0", "--since", "2026-03-01 12:00:00.5-02:00", "--package", "a b", "--repo",
          "r.1", "--actor", "x&y", "--type", "block"},
         "type=block&actor=x%26y&repository=r.1&package=a%20b&since=2026-03-01T12%3A00%3A00.500-02%3A00&limit=0&"
         "by_correlation=true"},
        {{"--actor", ""}, "actor="},
    };
    for (const auto& [args, query] : cases) {
        FakeServer srv;
        srv.on("GET", kPath, Reply{200, answer(false, false, false)});
        std::vector<std::string> full = {"decisions"};
        full.insert(full.end(), args.begin(), args.end());
        auto r = run_curation(srv, full);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto reqs = srv.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].target, query.empty() ? kPath : kPath + "?" + query);
    }
}

TEST(CurationDecisionsE2E, TheAnswerChoosesTheTable) {
    const std::string events_table = format_table_rows(
        kEventHeaders, {{kUuidA, "waive", kUuidB, kUuidC, kUuidA, "CVE-1", kUuidC, "2025-03-01T10:15:30Z",
                         std::string(57, 'j') + "..."},
                        {kUuidA, "waive", kUuidB, "-", "-", "-", kUuidC, "2025-03-01T10:15:30Z", "short"}});
    const std::string groups_table = format_table_rows(
        kGroupHeaders, {{kUuidC, "block", kUuidB, "3", "2025-03-01T10:00:00Z", "2025-03-01T10:00:01Z", "bulk"}});
    const std::string no_groups = format_table_rows(kGroupHeaders, {}) + "No curation decisions\n";
    struct Case {
        std::string body;
        std::vector<std::string> flags;
        std::string out;
    };
    // by_correlation in the reply picks the table, not the flag typed. In the last case the flag
    // asks for groups but the reply says false, so the events header appears with no rows and the
    // filled groups list is ignored.
    const std::vector<Case> cases = {
        {answer(false, true, true), {}, events_table},
        {answer(true, true, true), {}, groups_table},  // without the flag, too
        {answer(true, true, false), {"--by-correlation"}, no_groups},
        {answer(false, false, true),
         {"--by-correlation"},
         format_table_rows(kEventHeaders, {}) + "No curation decisions\n"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("GET", kPath, Reply{200, c.body});
        std::vector<std::string> args = {"decisions"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = run_curation(srv, args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.body;
    }
}

TEST(CurationDecisionsE2E, JsonCarriesBothListsAndLeavesAbsentMembersOut) {
    FakeServer srv;
    srv.on("GET", kPath, Reply{200, answer(false, true, true)});
    auto r = run_curation(srv, {"decisions", "--output", "json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Both lists are printed although by_correlation is false, and a null policy_id is dropped
    // just like a missing artifact_id.
    EXPECT_EQ(r.out, R"({
  "by_correlation": false,
  "events": [
    {
      "event_id": ")" + kUuidA +
                         R"(",
      "kind": "waive",
      "actor_id": ")" + kUuidB +
                         R"(",
      "artifact_id": ")" +
                         kUuidC + R"(",
      "policy_id": ")" + kUuidA +
                         R"(",
      "cve_id": "CVE-1",
      "justification": ")" +
                         kLong + R"(",
      "correlation_id": ")" +
                         kUuidC + R"(",
      "occurred_at": "2025-03-01T10:15:30.500Z"
    },
    {
      "event_id": ")" + kUuidA +
                         R"(",
      "kind": "waive",
      "actor_id": ")" + kUuidB +
                         R"(",
      "justification": "short",
      "correlation_id": ")" +
                         kUuidC + R"(",
      "occurred_at": "2025-03-01T10:15:30.500Z"
    }
  ],
  "groups": [
    {
      "correlation_id": ")" +
                         kUuidC + R"(",
      "kind": "block",
      "actor_id": ")" + kUuidB +
                         R"(",
      "event_count": 3,
      "first_occurred_at": "2025-03-01T10:00:00Z",
      "last_occurred_at": "2025-03-01T10:00:01.000001Z",
      "justification": "bulk"
    }
  ]
}
)");
}

TEST(CurationDecisionsE2E, StrictRecords) {
    // The object is left open so that cases can append members or the closing brace. The third
    // case supplies kind and occurred_at, so the malformed artifact_id is the one thing left to
    // reject.
    const std::string ids = R"({"event_id":")" + kUuidA + R"(","actor_id":")" + kUuidB + R"(","correlation_id":")" +
                            kUuidC + R"(","justification":"j")";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"by_correlation":false,"events":[]})", "missing field `groups`"},
        {R"({"by_correlation":false,"events":[)" + ids + R"(}],"groups":[]})", "missing field `kind`"},
        {R"({"by_correlation":false,"events":[)" + ids +
             R"(,"kind":"k","occurred_at":"2025-03-01T10:00:00Z","artifact_id":"art-1"}],"groups":[]})",
         "UUID parsing failed: "},
        {R"({"by_correlation":"yes","events":[],"groups":[]})", "expected a boolean"},
    };
    for (const auto& [body, err] : cases) {
        FakeServer srv;
        srv.on("GET", kPath, Reply{200, body});
        auto r = run_curation(srv, {"decisions"});
        EXPECT_EQ(r.exit_code, 1) << body;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(error_is(r.err, err)) << body;
    }
}
