// Reading and writing the task job records.
#include "admin/task/dto.hpp"

#include <gtest/gtest.h>

using tarn_cli::admin::InvokeResponse;
using tarn_cli::admin::TaskListResponse;
using tarn_cli::admin::TaskRow;
namespace json = tarn_cli::json;

namespace {

// `extra` lands before the closing brace and must start with a comma. The two timestamps use
// different offsets, and the write-back test expects both unchanged, so they are carried as plain
// text.
std::string row(const std::string& extra = "") {
    return R"({"id":"j1","kind":"noop","status":"pending","priority":-5,"trigger_source":"cli","attempts":0,)"
           R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:01+01:00")" +
           extra + "}";
}

// A row that is read gives `<read>`, which matches none of the expected messages, so a body
// accepted by mistake shows up as a failure.
std::string error_of(std::string_view body) {
    auto r = json::decode<TaskRow>(body);
    return r ? std::string("<read>") : r.error();
}

}  // namespace

TEST(TaskRecords, ReadsAndWritesBackOnlyWhatIsPresent) {
    // The nulls and the unknown `queue` disappear on writing, while the empty object and the empty
    // string count as present and stay.
    auto r = json::decode<TaskRow>(
        row(R"(,"params":{},"result_summary":null,"completed_at":null,"queue":"q","last_error":"")"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->priority, -5);
    EXPECT_FALSE(r->result_summary);
    // Members come out in the record's own order, not the input's: `params` was read after
    // `updated_at` but is written right after `status`.
    EXPECT_EQ(json::to_pretty_json(*r).value(), R"({
  "id": "j1",
  "kind": "noop",
  "status": "pending",
  "params": {},
  "priority": -5,
  "trigger_source": "cli",
  "attempts": 0,
  "created_at": "2026-01-01T00:00:00Z",
  "updated_at": "2026-01-01T00:00:01+01:00",
  "last_error": ""
})");

    // Free-form JSON is written from its parsed value, so keys are sorted and `1e2` becomes the
    // float `100.0`, while `1` stays an integer.
    auto sorted = json::decode<TaskRow>(row(R"(,"result_summary":{"b":1,"a":1e2})"));
    ASSERT_TRUE(sorted);
    EXPECT_EQ(json::to_compact_json(*sorted->result_summary).value(), R"({"a":100.0,"b":1})");
}

TEST(TaskRecords, ReadingErrors) {
    struct Case {
        std::string body;
        std::string error;  // start of the reader's message
    };
    // With several fields missing, the first in record order is named. A bad value is reported
    // before the missing fields after it: 40000 is above the i16 limit of 32767. A float is
    // refused even when whole. A record may also be an array, but then it needs exactly 13
    // elements.
    const std::vector<Case> cases = {
        {R"({"id":"j","kind":"k","status":"s","priority":0,"trigger_source":"t","created_at":"c","updated_at":"u"})",
         "missing field `attempts`"},
        {R"({"id":"j","priority":0})", "missing field `kind`"},
        {row(R"(,"id":"again")"), "duplicate field `id`"},
        {R"({"id":"j","kind":"k","status":"s","priority":40000})", "invalid value: integer `40000`, expected i16"},
        {R"({"id":"j","kind":"k","status":"s","priority":0,"trigger_source":"t","attempts":-1})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"id":"j","kind":"k","status":"s","priority":0,"trigger_source":"t","attempts":3.0})",
         "invalid type: floating point `3.0`, expected u32"},
        {R"({"id":null})", "invalid type: null, expected a string"},
        {R"("row")", "invalid type: string \"row\", expected struct TaskRow"},
        {R"(["j","noop","pending",null,null,0,"t",0,"c","u",null,null])",
         "invalid length 12, expected struct TaskRow with 13 elements"},
        {R"(["j","noop","pending",null,null,0,"t",0,"c","u",null,null,null,1])", "trailing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.body).rfind(c.error, 0), 0u) << c.body << " -> " << error_of(c.body);

    // In array form the five optional fields still take up their places, and null leaves each one
    // unset.
    auto array = json::decode<TaskRow>(R"(["j","noop","pending",null,null,0,"t",0,"c","u",null,null,null])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_FALSE(array->params || array->actor_id || array->completed_at || array->last_error || array->result_summary);
}

TEST(TaskRecords, PagesAndInvokeAnswers) {
    auto last = json::decode<TaskListResponse>(R"({"tasks":[]})");
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->next_cursor);
    // An absent cursor and an empty one stay distinct: the first is unset, the second holds an
    // empty string.
    auto empty_cursor = json::decode<TaskListResponse>(R"({"tasks":[],"next_cursor":""})");
    ASSERT_TRUE(empty_cursor);
    EXPECT_EQ(empty_cursor->next_cursor, "");
    // One bad row fails the whole page, even though the row before it is good.
    auto bad = json::decode<TaskListResponse>("{\"tasks\":[" + row() + R"(,{"id":"x"}]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("missing field `kind`", 0), 0u) << bad.error();
    // The outer array is the page itself and the inner one its `tasks`. The cursor may be left out
    // of an object, but not out of the array form.
    auto short_page = json::decode<TaskListResponse>("[[]]");
    ASSERT_FALSE(short_page);
    EXPECT_EQ(short_page.error().rfind("invalid length 1, expected struct TaskListResponse with 2 elements", 0), 0u);
    auto invoke = json::decode<InvokeResponse>(R"(["j"])");
    ASSERT_TRUE(invoke);
    EXPECT_EQ(invoke->task_job_id, "j");
}
