/*
 * Tests `admin workers list`, both its age arithmetic and its full output. Ages have two sources:
 * LAST_SEEN formats a number of seconds from the server, while REGISTERED is the distance from a
 * timestamp to the client's own clock. The unit tests pass that clock in as a value, and the runs
 * of the program use timestamps made relative to the present with enough slack for a slow machine.
 */
#include "admin/workers/list.hpp"

#include "admin/clock.hpp"
#include "admin/workers/list_dto.hpp"
#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace tarn_test;
using namespace tarn_cli::admin::workers;
namespace json = tarn_cli::json;

namespace {

// A negative argument gives an instant in the future. The fraction is set to zero, so the true age
// is the given one plus less than a second.
std::string rfc3339_ago(std::int64_t seconds) {
    return json::format_rfc3339({tarn_cli::admin::utc_now().seconds - seconds, 0}, json::Offset::Z);
}

// Builds one JSON row; doubled braces are literal ones for fmt. `backends` must already be JSON,
// and `id` goes in unescaped, so a backslash and t in it decode to a tab. The heartbeat is fixed,
// and `region` is an unknown member to be ignored.
std::string worker(const std::string& id, const std::string& backends, bool live, std::int64_t seen,
                   const std::string& registered) {
    return fmt::format(
        R"({{"worker_id":"{}","backends":{},"registered_at":"{}","last_heartbeat":"2026-05-01T10:00:00.5Z",)"
        R"("live":{},"last_seen_secs_ago":{},"region":"eu"}})",
        id, backends, registered, live, seen);
}

}  // namespace

// The largest unit that fits is used and the remainder dropped: 125 s is 2m, 7199 s is still 1h.
// Negative ages read 0s, down to INT64_MIN, and INT64_MAX / 86400 gives the day count in the last
// case.
TEST(WorkersAge, UnitBoundaries) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {-5, "0s ago"},
        {0, "0s ago"},
        {59, "59s ago"},
        {60, "1m ago"},
        {125, "2m ago"},
        {3599, "59m ago"},
        {3600, "1h ago"},
        {7199, "1h ago"},
        {86399, "23h ago"},
        {86400, "1d ago"},
        {172800, "2d ago"},
        {INT64_MIN, "0s ago"},
        {INT64_MAX, "106751991167300d ago"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(format_relative_age(s), text) << s;
}

TEST(WorkersAge, RegisteredIsMeasuredAgainstTheClientClock) {
    // Cells follow the order of the headings, so index 4 is REGISTERED and index 2 is LIVE.
    ScannerWorkerRowDto row;
    row.registered_at = {1000, 500'000'000};
    row.live = false;
    // 89.5 s is 89 whole seconds; a registration in the future reads 0s ago.
    EXPECT_EQ(row_cells(row, {1090, 0})[4], "1m ago");
    // One nanosecond short of 1090 s leaves 89.499999999 s, still one whole minute.
    EXPECT_EQ(row_cells(row, {1089, 999'999'999})[4], "1m ago");
    // 1060.4 - 1000.5 is 59.9 s. Subtracting the whole seconds alone would give 60 and print 1m,
    // so the fractions have to take part.
    EXPECT_EQ(row_cells(row, {1060, 400'000'000})[4], "59s ago");
    EXPECT_EQ(row_cells(row, {900, 0})[4], "0s ago");
    EXPECT_EQ(row_cells(row, {900, 0})[2], "NO");
}

// The registration 90 s ago reads 1m until it reaches 120 s, which leaves the run about 29 s. The
// one 100 s ahead stays in the future for as long. Rows keep the order of the answer, w-2 first.
TEST(WorkersE2E, TableInAnswerOrder) {
    FakeServer srv;
    srv.on("GET", "/api/v1/admin/workers",
           Reply{200, "{\"workers\":[" + worker("w-2", R"(["a","b"])", false, 125, rfc3339_ago(90)) + "," +
                          worker("w-1\\t", "[]", true, -5, rfc3339_ago(-100)) + "]}"});
    auto r = run_cli({"admin", "workers", "list"}, networked_env(srv));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // In the second row the id is 5 characters wide once its tab is escaped. The blanks are 4 to
    // fill the id column, 2 for the gap, 8 for the empty BACKENDS cell and 2 for the next gap.
    EXPECT_EQ(r.out,
              "WORKER_ID  BACKENDS  LIVE  LAST_SEEN  REGISTERED\n"
              "w-2        a,b       NO    2m ago     1m ago    \n"
              "w-1\\t" +
                  std::string(4 + 2 + 8 + 2, ' ') + "yes   0s ago     0s ago    \n");
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/api/v1/admin/workers");
}

TEST(WorkersE2E, JsonWritesInstantsInUtc) {
    FakeServer srv;
    srv.on("GET", "/api/v1/admin/workers",
           Reply{200, "{\"workers\":[" + worker("w", R"(["x"])", true, 1, "2026-05-01T10:00:00.123000+01:00") + "]}"});
    auto r = run_cli({"admin", "workers", "list", "--output", "json"}, networked_env(srv));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 10:00 at +01:00 is written as 09:00Z. Both fractions come out with three digits: .123000 is
    // shortened and .5 is extended.
    EXPECT_EQ(r.out, R"({
  "workers": [
    {
      "worker_id": "w",
      "backends": [
        "x"
      ],
      "registered_at": "2026-05-01T09:00:00.123Z",
      "last_heartbeat": "2026-05-01T10:00:00.500Z",
      "live": true,
      "last_seen_secs_ago": 1
    }
  ]
}
)");
}

// The sentence belongs to the text format only. JSON keeps its usual shape with an empty array, so
// a script needs no special case.
TEST(WorkersE2E, EmptyRegistry) {
    FakeServer srv;
    srv.on("GET", "/api/v1/admin/workers", Reply{200, R"({"workers":[]})"});
    auto text = run_cli({"admin", "workers", "list"}, networked_env(srv));
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_EQ(text.out, "No workers registered\n");
    auto json = run_cli({"admin", "workers", "list", "--output", "json"}, networked_env(srv));
    EXPECT_EQ(json.out, "{\n  \"workers\": []\n}\n");
}

TEST(WorkersE2E, UnreadableAnswers) {
    struct Case {
        std::string body;
        std::string fragment;
    };
    // Values are not converted to fit: "yes" is no boolean and 1.5 no integer. A row may be an
    // array by position, but then needs all 6 elements. A null list is an error, unlike the empty
    // one.
    const std::vector<Case> cases = {
        {R"({"workers":[{"worker_id":"w","backends":[],"registered_at":"2026-05-01T10:00:00Z","live":true,"last_seen_secs_ago":1}]})",
         "missing field `last_heartbeat`"},
        {"{\"workers\":[" + worker("w", "[]", true, 1, "yesterday") + "]}", "input contains invalid characters"},
        {R"({"workers":[{"worker_id":"w","backends":[],"registered_at":"2026-05-01T10:00:00Z","last_heartbeat":"2026-05-01T10:00:00Z","live":"yes","last_seen_secs_ago":1}]})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"workers":[{"worker_id":"w","backends":[],"registered_at":"2026-05-01T10:00:00Z","last_heartbeat":"2026-05-01T10:00:00Z","live":true,"last_seen_secs_ago":1.5}]})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"workers":[["w",[],"2026-05-01T10:00:00Z"]]})",
         "invalid length 3, expected struct ScannerWorkerRowDto with 6 elements"},
        {R"({"workers":null})", "invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("GET", "/api/v1/admin/workers", Reply{200, c.body});
        auto r = run_cli({"admin", "workers", "list"}, networked_env(srv));
        EXPECT_EQ(r.exit_code, 1);
        // One bad row rejects the whole answer before the table is started.
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(error_is(r.err, c.fragment));
    }
}
