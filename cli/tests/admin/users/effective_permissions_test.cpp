/*
 * Tests `admin users effective-permissions`, from the request path through to the report.
 * `build_path` is called directly for its escaping rules, and the other tests run the program
 * against a FakeServer that returns one scripted answer. Several of them share one answer whose
 * grants cover the source kinds and both ways of leaving out a repository, so the text and JSON
 * reports can be read against the same input.
 */
#include "admin/users/effective_permissions.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
using tarn_cli::admin::users::effective_permissions::build_path;

namespace {

// The first grant has no `repository_id` and the third has a null one; both must read the same.
// `kind` stands before its sibling members in some sources and after them in another, so the
// reader cannot rely on it coming first. `region` and `since` are unknown members.
const char* const kAnswer = R"({"user_id":"u-1","is_admin":true,"claim_based_authority":"not_resolvable",
  "claim_based_authority_hint":"use admin rbac resolve","region":"eu","grants":[
  {"permission":"read","source":{"kind":"user","since":"x"}},
  {"repository_id":"r-1","permission":"write","source":{"required":["dev","ops"],"kind":"claims"}},
  {"repository_id":null,"permission":"admin","source":{"kind":"claims","required":[]}}]})";

}  // namespace

// URL normalisation drops a `.` segment, and a `..` segment together with its parent, so an id
// made of just those is escaped. Three dots have no such meaning and stay, as do dots within a
// name.
TEST(EffectivePermissionsPath, DotsStayExceptWholeDotSegments) {
    // The empty id is not refused here: it leaves an empty segment, two slashes in a row.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0b6f7c9e-1111-4222-8333-444455556666", "0b6f7c9e-1111-4222-8333-444455556666"},
        {"a/b c", "a%2Fb%20c"},
        {"first.last", "first.last"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {"", ""},
    };
    for (const auto& [id, segment] : cases)
        EXPECT_EQ(build_path(id), "/api/v1/admin/users/" + segment + "/effective-permissions") << id;
}

TEST(EffectivePermissionsE2E, RequestAndTextReport) {
    FakeServer srv;
    // Uses the awkward id `..` to show that the escaped form survives the trip through the HTTP
    // client.
    srv.on("GET", "/api/v1/admin/users/%2E%2E/effective-permissions", Reply{200, kAnswer});
    auto r = run_cli({"admin", "users", "effective-permissions", ".."}, networked_env(srv));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A grant without a repository shows `*`. A claims source lists its required claims in the
    // order of the answer, and an empty list still prints its brackets. Every row is padded to the
    // widest cell, the last column included.
    EXPECT_EQ(r.out,
              "user_id:                u-1\n"
              "is_admin:               true\n"
              "claim_based_authority:  not_resolvable\n"
              "  (use admin rbac resolve)\n"
              "\n"
              "PERMISSION  REPOSITORY  SOURCE           \n"
              "read        *           user             \n"
              "write       r-1         claims:[dev, ops]\n"
              "admin       *           claims:[]        \n");
}

TEST(EffectivePermissionsE2E, NoGrantsAndEmptyHint) {
    FakeServer srv;
    // The record may come as an array by position: user id, admin flag, authority, hint, grants.
    // The hint is empty but present, so its line is still printed, as `  ()`.
    srv.on("GET", "/api/v1/admin/users/u/effective-permissions", Reply{200, R"(["u",false,"m","",[]])"});
    auto r = run_cli({"admin", "users", "effective-permissions", "u"}, networked_env(srv));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "user_id:                u\nis_admin:               false\nclaim_based_authority:  m\n  ()\n\nNo direct "
              "grants\n");
}

TEST(EffectivePermissionsE2E, JsonHasTheRecordsKeys) {
    FakeServer srv;
    srv.on("GET", "/api/v1/admin/users/u/effective-permissions", Reply{200, kAnswer});
    auto r = run_cli({"admin", "users", "effective-permissions", "u", "--output", "json"}, networked_env(srv));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The output is written from the parsed record and not echoed: unknown members are gone, the
    // null `repository_id` is omitted, and `kind` now leads in every source.
    EXPECT_EQ(r.out, R"({
  "user_id": "u-1",
  "is_admin": true,
  "claim_based_authority": "not_resolvable",
  "claim_based_authority_hint": "use admin rbac resolve",
  "grants": [
    {
      "permission": "read",
      "source": {
        "kind": "user"
      }
    },
    {
      "repository_id": "r-1",
      "permission": "write",
      "source": {
        "kind": "claims",
        "required": [
          "dev",
          "ops"
        ]
      }
    },
    {
      "permission": "admin",
      "source": {
        "kind": "claims",
        "required": []
      }
    }
  ]
}
)");
}

TEST(EffectivePermissionsE2E, UnreadableAnswers) {
    // An object left open after its fourth member, with a trailing comma. Each case that uses it
    // supplies the rest and the closing brace.
    const std::string head =
        R"({"user_id":"u","is_admin":false,"claim_based_authority":"m","claim_based_authority_hint":"h",)";
    struct Case {
        std::string body;
        std::string fragment;
    };
    // The first four cases break `source` in turn: an unknown kind, no kind, a kind without the
    // member it needs, and no object at all. A repeated `user_id` is an error here, where a
    // parameters file for `admin task invoke` lets the last one win.
    const std::vector<Case> cases = {
        {head + R"("grants":[{"permission":"p","source":{"kind":"group"}}]})",
         "unknown variant `group`, expected `claims` or `user`"},
        {head + R"("grants":[{"permission":"p","source":{}}]})", "missing field `kind`"},
        {head + R"("grants":[{"permission":"p","source":{"kind":"claims"}}]})", "missing field `required`"},
        {head + R"("grants":[{"permission":"p","source":"user"}]})",
         "invalid type: string \"user\", expected internally tagged enum GrantSourceDto"},
        {head + R"("grants":[{"permission":"p"}]})", "missing field `source`"},
        {R"({"user_id":"u","is_admin":false})", "missing field `claim_based_authority`"},
        {head + R"("grants":[], "user_id":"again"})", "duplicate field `user_id`"},
        {R"(7)", "invalid type: integer `7`, expected struct EffectivePermissionsResponseDto"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("GET", "/api/v1/admin/users/u/effective-permissions", Reply{200, c.body});
        auto r = run_cli({"admin", "users", "effective-permissions", "u"}, networked_env(srv));
        EXPECT_EQ(r.exit_code, 1);
        // The answer is read completely before the report starts, so a fault in a late grant
        // leaves no half report behind.
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(error_is(r.err, c.fragment));
    }
}
