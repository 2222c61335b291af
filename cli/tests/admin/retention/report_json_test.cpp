/*
 * Checks the JSON that `delta_json` and `apply_json` build from retention run summaries. Each
 * summary is read from JSON text, so the values the reader gives to absent members show up in the
 * expected output too. The first test compares two previews through `render::diff`, and the second
 * assembles a whole apply document from two finished sweeps. Comparing `dump()` strings makes key
 * order, nulls and zero defaults part of the check.
 */
#include "admin/retention/report_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarn_cli::admin::retention;

namespace {

// Throws the reader's message on bad input, so a broken fixture fails the test instead of
// dereferencing an empty result.
RetentionRunSummary summary(std::string_view text) {
    auto s = read_run_summary_text(text);
    if (!s) throw std::runtime_error(s.error().joined());
    return *s;
}

}  // namespace

TEST(RetentionJson, DeltaListsEveryGroup) {
    const auto b = summary(
        R"({"coverage":"complete","preview":{"rows":1,"groups":[{"policy_id":"p","repository_id":"r","rows":1}]}})");
    // Group q has 2 rows while the preview total stays at 1. The expected `artifact_rows` of 1 and
    // 1 therefore come from the preview's own count, not from adding up the groups.
    const auto f =
        summary(R"({"coverage":"partial","preview":{"rows":1,"groups":[{"policy_id":"p","repository_id":"r","rows":1},)"
                R"({"policy_id":"q","repository_id":"r","rows":2,"distinct_contents":1}]}})");
    const auto d = render::diff(b, f);
    // q is missing from the baseline, so that side is null, it counts as changed and has no
    // proposal comparison. p is equal on both sides and stays unchanged. The top-level `changed`
    // is true even though the row totals match.
    EXPECT_EQ(
        apply::delta_json(d).dump(),
        R"({"artifact_rows":{"baseline":1,"fresh":1},"changed":true,"coverage":{"baseline":"complete","fresh":"partial"},)"
        R"("distinct_contents":{"baseline":0,"fresh":0},)"
        R"("freed_bytes":{"baseline":{"measured":false,"reason":"the server reported a byte-accounting status this CLI does not recognise","status":"unrecognised"},)"
        R"("fresh":{"measured":false,"reason":"the server reported a byte-accounting status this CLI does not recognise","status":"unrecognised"}},)"
        R"("groups":[{"baseline":{"artifact_rows":1,"distinct_contents":0},"changed":false,"fresh":{"artifact_rows":1,"distinct_contents":0},)"
        R"("policy_id":"p","policy_name":"","proposal_comparison":"unreported","repository_id":"r","repository_key":""},)"
        R"({"baseline":null,"changed":true,"fresh":{"artifact_rows":2,"distinct_contents":1},"policy_id":"q","policy_name":"",)"
        R"("proposal_comparison":null,"repository_id":"r","repository_key":""}],)"
        R"("proposal":{"baseline":null,"comparison":"unreported","fresh":null,"window_limited":true}})");
}

TEST(RetentionJson, ApplyDocumentMembers) {
    const FinishedSweep fresh{summary(R"({"preview":{}})"), "f", "completed", std::nullopt, false};
    const FinishedSweep exec{summary(R"({"mode":"execute","expired":3})"), "e", "completed", "t", true};
    // Two null pointers are passed here, yet the document still has all seven keys.
    const auto doc = apply::apply_json(nullptr, fresh, nullptr, 0, true, &exec);
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"baseline", "command", "confirmation", "delta", "execution",
                                              "fresh_preview", "outcome"}));
    // The execute text gives only `mode` and `expired`. An absent coverage is written as an empty
    // string and counts as partial, and the other counters become 0.
    EXPECT_EQ(
        doc["execution"].dump(),
        R"({"already_expired":0,"artifact_rows_expired":3,"coverage":"","coverage_is_partial":true,"deduplicated":true,)"
        R"("errors":0,"evaluated":0,"finished_at":"t","job_status":"completed","mode":"execute","policies":0,)"
        R"("skipped_protected":0,"skipped_stale_scan":0,"task_job_id":"e"})");
    // `doc` is const, so `operator[]` cannot add a missing key and the member has to exist. An
    // unset finish time is written as null.
    EXPECT_TRUE(doc["fresh_preview"]["finished_at"].is_null());
    EXPECT_EQ(doc["outcome"], "executed");
}
