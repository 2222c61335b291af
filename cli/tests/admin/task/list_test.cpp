/*
 * Runs `admin task list` against a FakeServer and checks both directions: the query string built
 * from the options, and the table, JSON and next-page hint built from the answer. The `list`
 * helper borrows the caller's server, so a test can run the command twice against one scripted
 * page and compare the two output formats. Rows go to stdout and the hint to stderr in both
 * formats.
 */
#include "admin/task/list.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

namespace {

const std::string kPath = "/api/v1/admin/tasks";

// The page mixes what the output has to sort out: unordered `params` keys, a null
// `result_summary`, an unknown `region`, an escape character in a kind, and a second row without
// `params`.
const char* const kPage = R"({"tasks":[
  {"id":"11111111-1111-4111-8111-111111111111","kind":"noop","status":"completed","priority":0,
   "trigger_source":"cli","attempts":1,"created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:05Z",
   "params":{"z":1,"a":2},"result_summary":null,"region":"eu"},
  {"id":"2","kind":"scan\u001b[31m","status":"running","priority":3,"trigger_source":"cron","attempts":0,
   "created_at":"2026-01-02T00:00:00Z","updated_at":"2026-01-02T00:00:00Z"}
], "next_cursor":"c-2"})";

RunResult list(FakeServer& srv, std::vector<std::string> extra) {
    std::vector<std::string> args = {"admin", "task", "list"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args, networked_env(srv));
}

}  // namespace

// The query is always laid out as kind, status, limit, cursor, whatever the order on the command
// line.
TEST(TaskListE2E, QueryInFixedOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string target;
    };
    // A limit of 0 and an empty status were given, so they are sent and not treated as absent. In
    // values, space, &, = and / are escaped, while dot and tilde stay.
    const std::vector<Case> cases = {
        {{}, kPath},
        {{"--cursor", "c", "--kind", "noop"}, kPath + "?kind=noop&cursor=c"},
        {{"--limit", "0", "--status", "running", "--kind", "scan", "--cursor", "x"},
         kPath + "?kind=scan&status=running&limit=0&cursor=x"},
        {{"--status", ""}, kPath + "?status="},
        {{"--kind", "a b&c=d/e.f~"}, kPath + "?kind=a%20b%26c%3Dd%2Fe.f~"},
        {{"--limit", "4294967295"}, kPath + "?limit=4294967295"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("GET", kPath, Reply{200, R"({"tasks":[]})"});
        auto r = list(srv, c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto reqs = srv.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].method, "GET");
        EXPECT_EQ(reqs[0].target, c.target);
    }
    // The limit is an unsigned 32-bit number: 4294967295 passed above, one more is refused. No
    // route is scripted because no request may arrive.
    for (const char* limit : {"-1", "4294967296", "x"}) {
        FakeServer srv;
        auto r = list(srv, {"--limit", limit});
        EXPECT_EQ(r.exit_code, 2) << limit;
        EXPECT_TRUE(srv.requests().empty());
    }
}

TEST(TaskListE2E, TableJsonAndHint) {
    FakeServer srv;
    srv.on("GET", kPath, Reply{200, kPage});
    auto table = list(srv, {});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_EQ(
        table.out,
        "ID                                    KIND            STATUS     TRIGGER_SOURCE  CREATED_AT          \n"
        "11111111-1111-4111-8111-111111111111  noop            completed  cli             2026-01-01T00:00:00Z\n"
        "2                                     scan\\u{1b}[31m  running    cron            2026-01-02T00:00:00Z\n");
    EXPECT_EQ(table.err, "(more results \xE2\x80\x94 pass --cursor c-2 for the next page)\n");

    auto json = list(srv, {"--output", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // JSON keeps the escape character as a JSON escape instead of the table's form. The null and
    // unknown members vanish, `params` keys are sorted, and a row without `params` does not gain a
    // null one.
    EXPECT_EQ(json.out, R"([
  {
    "id": "11111111-1111-4111-8111-111111111111",
    "kind": "noop",
    "status": "completed",
    "params": {
      "a": 2,
      "z": 1
    },
    "priority": 0,
    "trigger_source": "cli",
    "attempts": 1,
    "created_at": "2026-01-01T00:00:00Z",
    "updated_at": "2026-01-01T00:00:05Z"
  },
  {
    "id": "2",
    "kind": "scan\u001b[31m",
    "status": "running",
    "priority": 3,
    "trigger_source": "cron",
    "attempts": 0,
    "created_at": "2026-01-02T00:00:00Z",
    "updated_at": "2026-01-02T00:00:00Z"
  }
]
)");
    EXPECT_EQ(json.err, table.err);
}

// The hint is meant to be pasted into a shell, so a cursor with special characters is put in
// single quotes, and a quote inside is written as '\''. An empty cursor still counts as a next
// page and shows as ''.
TEST(TaskListE2E, EmptyPagesAndCursorsToQuote) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "''"},
        {"a b; rm -rf ~", "'a b; rm -rf ~'"},
        {"it's", "'it'\\''s'"},
        {"$(id)\\n", "'$(id)\\n'"},
        {"Zm9v/+=:,.@%_-9", "Zm9v/+=:,.@%_-9"},
    };
    for (const auto& [cursor, word] : cases) {
        FakeServer srv;
        // The cursor is spliced into the JSON unescaped. The backslash and n of the fourth case
        // therefore decode to a line break, which the hint must show as \n to stay on one line.
        srv.on("GET", kPath, Reply{200, R"({"tasks":[],"next_cursor":")" + cursor + "\"}"});
        auto table = list(srv, {});
        // With no rows the headings alone set the widths.
        EXPECT_EQ(table.out, "ID  KIND  STATUS  TRIGGER_SOURCE  CREATED_AT\n");
        EXPECT_EQ(table.err, "(more results \xE2\x80\x94 pass --cursor " + word + " for the next page)\n");
        auto json = list(srv, {"--output", "json"});
        EXPECT_EQ(json.out, "[]\n");
        EXPECT_EQ(json.err, table.err);
    }
}

// One incomplete row fails the whole page, and no part of a table is printed.
TEST(TaskListE2E, UnreadablePage) {
    FakeServer srv;
    srv.on("GET", kPath, Reply{200, R"({"tasks":[{"id":"1"}]})"});
    auto r = list(srv, {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(error_is(r.err, "missing field `kind`"));
}
