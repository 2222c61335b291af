/*
 * Runs `admin rbac resolve` against a fake server that answers a POST on kPath. The cases follow
 * the data both ways: first the JSON body built from the `--group` options, then the text and JSON
 * printed from the answer, and last the answers that cannot be read. resolve() adds the fixed
 * command words and the network settings, so a case lists just its own options.
 */
#include "admin/rbac/resolve.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

namespace {

const std::string kPath = "/api/v1/admin/rbac/resolve";

RunResult resolve(FakeServer& srv, std::vector<std::string> extra) {
    std::vector<std::string> args = {"admin", "rbac", "resolve"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args, networked_env(srv));
}

}  // namespace

TEST(RbacResolveE2E, GroupsAreSentInOrderAsGiven) {
    struct Case {
        std::vector<std::string> args;
        std::string body;
    };
    // The list goes out as typed: it is not sorted, "a,b" is not split at the comma, and the
    // repeated "x" and the empty name are kept. In the last case the quote and the backslash are
    // escaped for JSON, while the two bytes of the accented letter are sent as they are.
    const std::vector<Case> cases = {
        {{"--group", "developers", "--group", "team-alpha"}, R"({"groups":["developers","team-alpha"]})"},
        {{"--group", "team-alpha", "--group", "developers"}, R"({"groups":["team-alpha","developers"]})"},
        {{"--group", "a,b", "--group", "x", "--group", "x", "--group", ""}, R"({"groups":["a,b","x","x",""]})"},
        {{"--group", "q\"b\\\xC3\xA9"}, "{\"groups\":[\"q\\\"b\\\\\xC3\xA9\"]}"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", kPath, Reply{200, R"({"resolved_claims":[],"effective_grants":[],"global_admin":false})"});
        auto r = resolve(srv, c.args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto reqs = srv.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].method, "POST");
        EXPECT_EQ(reqs[0].body, c.body);
    }
    // Without a group there is nothing to ask, so the parser stops with a usage error and the
    // server sees no request.
    FakeServer srv;
    auto none = resolve(srv, {});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_NE(none.err.find("--group <GROUP>"), std::string::npos) << none.err;
    EXPECT_TRUE(srv.requests().empty());
}

TEST(RbacResolveE2E, TextReports) {
    struct Case {
        std::string body;
        std::string out;
    };
    // A global admin gets the sentence instead of the table, even though the answer holds a grant.
    // In the third case a line break inside a claim is shown as a visible \n and cannot break the
    // layout, a null repository prints as `*`, and the grant ["*","deploy"] is read by position as
    // repository, then permission. The unknown `x` is ignored.
    const std::vector<Case> cases = {
        {R"({"resolved_claims":[],"effective_grants":[],"global_admin":false})",
         "global_admin:     false\nresolved_claims:  (none)\n\nNo effective grants\n"},
        {R"({"resolved_claims":["dev","ops"],"effective_grants":[{"permission":"read"}],"global_admin":true})",
         "global_admin:     true\nresolved_claims:  dev, ops\n\nGlobal admin \xE2\x80\x94 holds every permission on "
         "every repository\n"},
        {R"({"global_admin":false,"resolved_claims":["dev\n"],"effective_grants":[{"permission":"read","repository":"npm"},{"permission":"write","repository":null},["*","deploy"]],"x":1})",
         "global_admin:     false\nresolved_claims:  dev\\n\n\n"
         "PERMISSION  REPOSITORY\nread        npm       \nwrite       *         \ndeploy      *         \n"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", kPath, Reply{200, c.body});
        auto r = resolve(srv, {"--group", "g"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(RbacResolveE2E, JsonInRecordOrder) {
    FakeServer srv;
    srv.on(
        "POST", kPath,
        Reply{
            200,
            R"({"global_admin":false,"effective_grants":[{"repository":null,"permission":"read"},{"permission":"w","repository":"r"}],"resolved_claims":["c"]})"});
    auto r = resolve(srv, {"--group", "g", "--output", "json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Fields follow the record's own order, not the answer's: resolved_claims moves to the front,
    // and repository comes before permission. The null repository of the first grant is left out,
    // not written as null.
    EXPECT_EQ(r.out, R"({
  "resolved_claims": [
    "c"
  ],
  "effective_grants": [
    {
      "permission": "read"
    },
    {
      "repository": "r",
      "permission": "w"
    }
  ],
  "global_admin": false
}
)");
}

TEST(RbacResolveE2E, UnreadableAnswers) {
    struct Case {
        std::string body;
        std::string fragment;
    };
    // When several fields are missing, the first in record order is named: the second answer also
    // lacks global_admin, but resolved_claims is reported. An array must have every element, so
    // two of three fail. Text after a complete object is refused as well.
    const std::vector<Case> cases = {
        {R"({"resolved_claims":[],"effective_grants":[]})", "missing field `global_admin`"},
        {R"({"effective_grants":[]})", "missing field `resolved_claims`"},
        {R"({"resolved_claims":[],"effective_grants":[],"global_admin":"no"})", "expected a boolean"},
        {R"({"resolved_claims":[],"effective_grants":[{"repository":"r"}],"global_admin":false})",
         "missing field `permission`"},
        {R"([[],[]])", "invalid length 2, expected struct RbacResolveResponseDto with 3 elements"},
        {R"({"resolved_claims":[],"effective_grants":[["r"]],"global_admin":false})",
         "invalid length 1, expected struct ResolvedGrantDto with 2 elements"},
        {R"({"resolved_claims":[],"effective_grants":[],"global_admin":false} x)", "trailing characters"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", kPath, Reply{200, c.body});
        auto r = resolve(srv, {"--group", "g"});
        EXPECT_EQ(r.exit_code, 1);
        // The answer is read in full before printing starts, so a bad one leaves stdout empty.
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(error_is(r.err, c.fragment));
    }
}
