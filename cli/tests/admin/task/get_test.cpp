/*
 * Runs `admin task get` against a fake server and checks the request path, the table, the JSON
 * output and the report of a server error. Each test starts its own server and passes it to the
 * command through `networked_env`, so replies must be registered before the command runs. Output
 * is mostly compared as whole text, which makes padding, row order and the final newline count.
 */
#include "admin/task/get.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

namespace {

// The same id is written out inside `kFull`, and its 36 characters set the width of the VALUE
// column in the expected table.
const std::string kId = "11111111-1111-4111-8111-111111111111";

// Holds edge values: the largest u32 for `attempts`, a negative priority, an escaped line break in
// `last_error` and summary keys out of order. In a raw string `\n` stays two characters, so it is
// the JSON reader that turns it into a line break.
const char* const kFull = R"({"id":"11111111-1111-4111-8111-111111111111","kind":"retention-evaluate",
  "status":"failed","params":{"mode":"dry_run"},"actor_id":"u-1","priority":-2,"trigger_source":"cli",
  "attempts":4294967295,"created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:01:00Z",
  "completed_at":"2026-01-01T00:02:00Z","last_error":"boom\nline","result_summary":{"z":[1,"a\"b"],"a":null}})";

const char* const kBare = R"({"id":"j","kind":"noop","status":"pending","priority":0,"trigger_source":"t",
  "attempts":0,"created_at":"c","updated_at":"u","completed_at":null})";

}  // namespace

TEST(TaskGetE2E, PathIsOneSegment) {
    struct Case {
        std::string id;
        std::string target;
    };
    // The id must stay a single path segment. Unescaped, `../workers` could resolve to another
    // route, and `?` or `#` would start a query or a fragment and cut the id short.
    const std::vector<Case> cases = {
        {kId, "/api/v1/admin/tasks/" + kId},
        {"not-a-uuid", "/api/v1/admin/tasks/not-a-uuid"},
        {"../workers", "/api/v1/admin/tasks/%2E%2E%2Fworkers"},
        {"a?b#c", "/api/v1/admin/tasks/a%3Fb%23c"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        // No reply is registered and the result is ignored, since only the recorded request
        // matters here.
        run_cli({"admin", "task", "get", c.id}, networked_env(srv));
        auto reqs = srv.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].target, c.target);
    }
}

TEST(TaskGetE2E, FullRowTableAndJson) {
    FakeServer srv;
    srv.on("GET", "/api/v1/admin/tasks/" + kId, Reply{200, kFull});
    auto table = run_cli({"admin", "task", "get", kId}, networked_env(srv));
    ASSERT_EQ(table.exit_code, 0) << table.err;
    // Optional fields follow the eight fixed rows, and `params` has no row although the JSON
    // output has it. The line break in `last_error` is shown as a backslash and `n`, which keeps
    // the row on one line. The summary is compact JSON with sorted keys.
    EXPECT_EQ(table.out,
              "FIELD           VALUE                               \n"
              "id              11111111-1111-4111-8111-111111111111\n"
              "kind            retention-evaluate                  \n"
              "status          failed                              \n"
              "priority        -2                                  \n"
              "trigger_source  cli                                 \n"
              "attempts        4294967295                          \n"
              "created_at      2026-01-01T00:00:00Z                \n"
              "updated_at      2026-01-01T00:01:00Z                \n"
              "actor_id        u-1                                 \n"
              "completed_at    2026-01-01T00:02:00Z                \n"
              "last_error      boom\\nline                          \n"
              "result_summary  {\"a\":null,\"z\":[1,\"a\\\"b\"]}           \n");

    auto json = run_cli({"admin", "task", "get", kId, "--output", "json"}, networked_env(srv));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // Here `params` keeps its place after `status`, and the line break is a JSON escape again. The
    // keys inside `result_summary` are sorted, as in the table.
    EXPECT_EQ(json.out, R"({
  "id": "11111111-1111-4111-8111-111111111111",
  "kind": "retention-evaluate",
  "status": "failed",
  "params": {
    "mode": "dry_run"
  },
  "actor_id": "u-1",
  "priority": -2,
  "trigger_source": "cli",
  "attempts": 4294967295,
  "created_at": "2026-01-01T00:00:00Z",
  "updated_at": "2026-01-01T00:01:00Z",
  "completed_at": "2026-01-01T00:02:00Z",
  "last_error": "boom\nline",
  "result_summary": {
    "a": null,
    "z": [
      1,
      "a\"b"
    ]
  }
}
)");
}

TEST(TaskGetE2E, BareRowHasTheEightFixedRows) {
    FakeServer srv;
    srv.on("GET", "/api/v1/admin/tasks/j", Reply{200, kBare});
    auto table = run_cli({"admin", "task", "get", "j"}, networked_env(srv));
    ASSERT_EQ(table.exit_code, 0) << table.err;
    // The null `completed_at` adds no row. The VALUE column shrinks to the seven characters of
    // `pending`, so widths follow the data.
    EXPECT_EQ(table.out,
              "FIELD           VALUE  \n"
              "id              j      \n"
              "kind            noop   \n"
              "status          pending\n"
              "priority        0      \n"
              "trigger_source  t      \n"
              "attempts        0      \n"
              "created_at      c      \n"
              "updated_at      u      \n");
    auto json = run_cli({"admin", "task", "get", "j", "--output", "json"}, networked_env(srv));
    // A null field is left out of the JSON altogether, not written as null.
    EXPECT_EQ(json.out.find("completed_at"), std::string::npos);
}

TEST(TaskGetE2E, UnknownJobIsTheServersError) {
    FakeServer srv;
    srv.on("GET", "/api/v1/admin/tasks/j", Reply{404, R"({"error":"not found"})"});
    // The error body is passed on as raw text behind the status, without being parsed. Standard
    // output stays empty, so a script reading it does not mistake the error for a record.
    auto r = run_cli({"admin", "task", "get", "j"}, networked_env(srv));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(error_is(r.err, "tarn-cli: HTTP 404 Not Found: {\"error\":\"not found\"}"));
}
