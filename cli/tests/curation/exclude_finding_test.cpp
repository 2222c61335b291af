/*
 * Checks the exclude-finding command from typed arguments to the POST it sends, and from the
 * server's answer to stdout or an error. One test pins the request and both output formats; the
 * other feeds answer bodies of different shapes to the parser.
 */
#include "curation/curation_env.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

namespace {
// The policy is typed as p/1; its slash must travel as %2F to stay inside one path segment.
const std::string kPath = "/api/v1/admin/policies/p%2F1/exclusions";
}

TEST(CurationExcludeFindingE2E, RequestAndOutput) {
    FakeServer srv;
    // The id arrives in capitals and must print as kUuidA; the unknown member other is ignored.
    srv.on("POST", kPath, Reply{201, R"({"exclusion_id":"67E55044-10B1-426F-9247-BB680E5FE0C8","other":{"a":1}})"});
    auto r = run_curation(
        srv, {"exclude-finding", "--policy", "p/1", "--cve", " CVE-2026-0001 ", "--justification", "false positive"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "excluded  CVE-2026-0001  on policy p/1 (exclusion_id " + kUuidA + ")\n");
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    // The spaces around the CVE are sent as typed, not trimmed.
    EXPECT_EQ(reqs[0].body, R"({"cve_id":" CVE-2026-0001 ","scope":{"kind":"global"},"reason":"false positive"})");
    EXPECT_EQ(reqs[0].header("Idempotency-Key"), std::nullopt);

    auto json = run_curation(
        srv, {"exclude-finding", "--policy", "p/1", "--cve", "C", "--justification", "j", "--output", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, "{\n  \"exclusion_id\": \"" + kUuidA + "\"\n}\n");
}

TEST(CurationExcludeFindingE2E, AnswerForms) {
    struct Case {
        std::string body;
        std::string err;  // empty: accepted
    };
    // A one-element array counts as the record too, while an empty or a longer one fails. Member
    // names are matched with case, so Exclusion_Id leaves exclusion_id missing.
    const std::vector<Case> cases = {
        {"{}", "missing field `exclusion_id` at line 1 column 2"},
        {"[\"" + kUuidA + "\"]", ""},
        {"[]", "invalid length 0, expected struct AddExclusionResponseDto with 1 element"},
        {"[\"" + kUuidA + "\",\"" + kUuidA + "\"]", "trailing characters"},
        {R"({"Exclusion_Id":")" + kUuidA + "\"}", "missing field `exclusion_id`"},
        {R"({"exclusion_id":42})", "expected a formatted UUID string"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", kPath, Reply{200, c.body});
        auto r = run_curation(srv, {"exclude-finding", "--policy", "p/1", "--cve", "C", "--justification", "j"});
        if (c.err.empty()) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << c.body;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(error_is(r.err, c.err)) << c.body;
    }
}
