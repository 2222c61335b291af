/*
 * Checks the reevaluate command from its POST request to its table and JSON output, and then how
 * strictly it reads the reply. The tests reuse one fake server for several runs, setting a new
 * reply on the same route when the next run needs a different one.
 */
#include "curation/curation_env.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

TEST(CurationReevaluateE2E, RequestTableAndJson) {
    FakeServer srv;
    // The slash in the id must be sent as %2F, or it would split the id into two path segments.
    // Letter case is kept.
    const std::string path = "/api/v1/admin/curation/quarantine/ABC%2Fdef/reevaluate";
    srv.on("POST", path,
           Reply{200, R"({"outcome":"still_rejected","previous_status":"rejected","new_status":"rejected","x":[1]})"});
    auto r = run_curation(srv, {"reevaluate", "ABC/def"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The id column is filled from the command line. The last column is padded too: "rejected"
    // gets two spaces to match the ten letters of NEW_STATUS.
    EXPECT_EQ(r.out,
              "ARTIFACT_ID  OUTCOME         PREVIOUS_STATUS  NEW_STATUS\n"
              "ABC/def      still_rejected  rejected         rejected  \n");
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, "{}");
    EXPECT_EQ(reqs[0].header("Idempotency-Key"), std::nullopt);

    // The answer carries no artifact id, and neither does its JSON.
    auto json = run_curation(srv, {"reevaluate", "ABC/def", "--output", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\n  \"outcome\": \"still_rejected\",\n  \"previous_status\": \"rejected\",\n"
              "  \"new_status\": \"rejected\"\n}\n");
}

TEST(CurationReevaluateE2E, ServerTextIsEscapedAndRecordsAreStrict) {
    FakeServer srv;
    const std::string path = "/api/v1/admin/curation/quarantine/x/reevaluate";
    srv.on("POST", path, Reply{200, R"({"outcome":"ok\u001b[2J","previous_status":"a\tb","new_status":"c"})"});
    auto r = run_curation(srv, {"reevaluate", "x"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "ARTIFACT_ID  OUTCOME      PREVIOUS_STATUS  NEW_STATUS\n"
              "x            ok\\u{1b}[2J  a\\tb             c         \n");

    struct Case {
        std::string body;
        std::string err;
    };
    // Positions count from 1 and point at the last byte read: column 37 is the closing brace,
    // column 24 the closing quote of the second "outcome". An array is read by position and needs
    // exactly three elements.
    const std::vector<Case> cases = {
        {R"({"outcome":"a","previous_status":"b"})", "missing field `new_status` at line 1 column 37"},
        {R"({"outcome":"a","outcome":"a","previous_status":"b","new_status":"c"})",
         "duplicate field `outcome` at line 1 column 24"},
        {R"({"outcome":null,"previous_status":"b","new_status":"c"})", "invalid type: null, expected a string"},
        {R"(["a","b"])", "invalid length 2, expected struct ReevaluateOutcomeDto with 3 elements"},
        {R"(["a","b","c","d"])", "trailing characters"},
        {R"("a")", "expected struct ReevaluateOutcomeDto"},
        {R"({"outcome":"a","previous_status":"b","new_status":"c"} x)", "trailing characters"},
    };
    for (const auto& c : cases) {
        srv.on("POST", path, Reply{200, c.body});
        auto bad = run_curation(srv, {"reevaluate", "x"});
        EXPECT_EQ(bad.exit_code, 1) << c.body;
        EXPECT_EQ(bad.out, "") << c.body;
        EXPECT_TRUE(error_is(bad.err, c.err)) << c.body;
    }
    // Three elements in order are a valid record, and a newline after the value is not trailing
    // text.
    srv.on("POST", path, Reply{200, "[\"a\",\"b\",\"c\"]\n"});
    EXPECT_EQ(run_curation(srv, {"reevaluate", "x"}).exit_code, 0);
}
