/*
 * Drives the exclusions command against a fake server and checks the query it sends, the table and
 * JSON it prints, and the answers it refuses. Records come from entry, which takes the scope as
 * raw JSON so that a test can put in an object, null or deep nesting. A reply has to be registered
 * on kPath before run_curation is called, and registering again swaps the reply for later runs.
 */
#include "output.hpp"

#include "curation/curation_env.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
using tarn_cli::output::format_table_rows;

namespace {

const std::string kPath = "/api/v1/admin/curation/exclusions";
const std::vector<std::string> kHeaders = {"EXCLUSION_ID", "POLICY",   "CVE",        "PACKAGE_PATTERN", "ACTOR",
                                           "SCOPE",        "ADDED_AT", "EXPIRES_AT", "REASON"};

// The full form has the optional members; the other sends package_pattern as null and omits the
// actor and expiry. Its reason holds a backslash and an n in the JSON text, which decode to one
// line break; the table must print that as \n again so that the record stays on one row. The
// unknown member extra must not upset parsing.
std::string entry(const std::string& scope, bool full) {
    return R"({"exclusion_id":")" + kUuidA + R"(","policy_id":")" + kUuidB + R"(","cve_id":"CVE-2026-0001",)" +
           (full ? R"("package_pattern":"lib-*","added_by_actor_id":")" + kUuidC +
                       R"(","expires_at":"2026-01-01T00:00:00.250Z",)"
                 : std::string(R"("package_pattern":null,)")) +
           R"("reason":")" + (full ? std::string(61, 'r') : std::string("fp\\nsecond line")) + R"(","scope":)" + scope +
           R"(,"added_at":"2025-03-01T12:15:30+02:00","extra":[{}]})";
}

}  // namespace

TEST(CurationExclusionsE2E, QueryStrings) {
    // The order sent is policy, cve, actor, limit, not the order typed, and an empty --cve still
    // yields cve=.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, ""},
        {{"--cve", "CVE-2026-0001", "--policy", "p"}, "policy=p&cve=CVE-2026-0001"},
        {{"--limit", "500", "--actor", "a b", "--cve", ""}, "cve=&actor=a%20b&limit=500"},
    };
    for (const auto& [args, query] : cases) {
        FakeServer srv;
        srv.on("GET", kPath, Reply{200, R"({"entries":[]})"});
        std::vector<std::string> full = {"exclusions"};
        full.insert(full.end(), args.begin(), args.end());
        auto r = run_curation(srv, full);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto reqs = srv.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].target, query.empty() ? kPath : kPath + "?" + query);
    }
}

TEST(CurationExclusionsE2E, TableEmptyListAndJson) {
    FakeServer srv;
    const std::string body =
        R"({"entries":[)" +
        entry(R"({"repository_id":"r-1","kind":"repository","b":{"z":1,"a":[2,{"y":0,"x":1}]}})", true) + "," +
        entry("null", false) + "]}";
    srv.on("GET", kPath, Reply{200, body});
    auto r = run_curation(srv, {"exclusions"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The repository scope is shortened to repo:r-1 and the null scope to a question mark. The 61
    // letters r are cut to 57 plus three dots, and 12:15:30+02:00 becomes 10:15:30Z. The expiry
    // loses its .250 here but keeps it in the JSON.
    EXPECT_EQ(r.out, format_table_rows(kHeaders,
                                       {{kUuidA, kUuidB, "CVE-2026-0001", "lib-*", kUuidC, "repo:r-1",
                                         "2025-03-01T10:15:30Z", "2026-01-01T00:00:00Z", std::string(57, 'r') + "..."},
                                        {kUuidA, kUuidB, "CVE-2026-0001", "-", "-", "?", "2025-03-01T10:15:30Z", "-",
                                         "fp\\nsecond line"}}));

    auto json = run_curation(srv, {"exclusions", "--output", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // Absent optionals are left out, not null; the scope's members come sorted; null stays null.
    EXPECT_EQ(json.out, R"({
  "entries": [
    {
      "exclusion_id": ")" + kUuidA +
                            R"(",
      "policy_id": ")" + kUuidB +
                            R"(",
      "cve_id": "CVE-2026-0001",
      "package_pattern": "lib-*",
      "added_by_actor_id": ")" +
                            kUuidC + R"(",
      "reason": ")" + std::string(61, 'r') +
                            R"(",
      "scope": {
        "b": {
          "a": [
            2,
            {
              "x": 1,
              "y": 0
            }
          ],
          "z": 1
        },
        "kind": "repository",
        "repository_id": "r-1"
      },
      "added_at": "2025-03-01T10:15:30Z",
      "expires_at": "2026-01-01T00:00:00.250Z"
    },
    {
      "exclusion_id": ")" + kUuidA +
                            R"(",
      "policy_id": ")" + kUuidB +
                            R"(",
      "cve_id": "CVE-2026-0001",
      "reason": "fp\nsecond line",
      "scope": null,
      "added_at": "2025-03-01T10:15:30Z"
    }
  ]
}
)");
    EXPECT_EQ(json.out.find("package_pattern\": null"), std::string::npos);

    srv.on("GET", kPath, Reply{200, R"({"entries":[]})"});
    // The header is written out here instead of built with format_table_rows, so this also pins
    // the layout: with no rows, columns are as wide as their titles and two spaces apart.
    EXPECT_EQ(run_curation(srv, {"exclusions"}).out,
              "EXCLUSION_ID  POLICY  CVE  PACKAGE_PATTERN  ACTOR  SCOPE  ADDED_AT  EXPIRES_AT  REASON\n"
              "No exclusions\n");
}

TEST(CurationExclusionsE2E, ScopeIsRequiredAndDepthIsLimited) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The answer, its list and the entry are three levels; 124 more make the limit of 127.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"entries":[)" + entry(nested(124), false) + "]}", ""},
        {R"({"entries":[)" + entry(nested(125), false) + "]}", "recursion limit exceeded"},
        {R"({"entries":[{"exclusion_id":")" + kUuidA + R"(","policy_id":")" + kUuidB +
             R"(","cve_id":"c","reason":"r","added_at":"2025-03-01T10:00:00Z"}]})",
         "missing field `scope`"},
    };
    // With 125 brackets the depth is 3 + 125 = 128, one too many. The last entry has no scope at
    // all, which is refused although a null scope is accepted.
    for (const auto& [body, err] : cases) {
        FakeServer srv;
        srv.on("GET", kPath, Reply{200, body});
        auto r = run_curation(srv, {"exclusions"});
        if (err.empty()) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(error_is(r.err, err));
    }
}
