/*
 * Turns finished sweeps, and the comparison of two previews, into the JSON documents of the
 * retention commands. Small converters render a byte count, a digest or a group; preview_json
 * joins them into the document of one dry run, and apply_json puts such documents beside the delta
 * and the execution. The functions only read their arguments and share no state. Flags such as
 * preview_present, measured and coverage_is_partial tell a consumer which figures it can expect.
 */
#include "admin/retention/report_json.hpp"

#include <nlohmann/json.hpp>

namespace tarn_cli::admin::retention {

namespace {

using Json = nlohmann::json;

// Both arms are wrapped in Json because the conditional operator needs one type. An empty string
// stays an empty string; only a missing one becomes null.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Everything but the exact word "complete" counts as partial, the empty string and unknown words
// included, so an unfamiliar coverage is not presented as full.
bool partial(const std::string& coverage) { return coverage != "complete"; }

}  // namespace

namespace preview {

// A bytes member exists only where measured is true. An exact count of 0 gives bytes 0 with
// measured true, while an omitted count has no bytes member, so zero and unknown stay distinct.
Json freed_bytes_json(const FreedBytes& freed) {
    if (const auto* e = std::get_if<FreedBytes::Exact>(&freed.value))
        return {{"bytes", e->bytes}, {"measured", true}, {"status", "exact"}};
    if (const auto* o = std::get_if<FreedBytes::Omitted>(&freed.value))
        return {{"measured", false},
                {"reason", o->reason.empty() ? std::string("the server gave no reason") : o->reason},
                {"status", "omitted"}};
    return {{"measured", false},
            {"reason", "the server reported a byte-accounting status this CLI does not recognise"},
            {"status", "unrecognised"}};
}

Json proposal_digest_json(const std::optional<ProposalDigest>& digest) {
    // usable guards the dereferences below. change_question applies the same test, so a digest
    // printed as null here is also one it will not compare.
    if (!usable(digest)) return nullptr;
    return {{"scheme", digest->scheme}, {"value", digest->value}};
}

Json group_json(const PreviewGroup& g) {
    return {{"artifact_rows", g.rows},
            {"distinct_contents", g.distinct_contents},
            {"policy_id", g.policy_id},
            {"policy_name", g.policy_name},
            {"proposal_digest", proposal_digest_json(g.proposal_digest)},
            {"repository_id", g.repository_id},
            {"repository_key", g.repository_key}};
}

Json sample_json(const PreviewSampleRow& r) {
    return {
        {"age_seconds", r.age_seconds},       {"artifact_id", r.artifact_id},     {"name", r.name},
        {"policy_id", r.policy_id},           {"repository_id", r.repository_id}, {"repository_key", r.repository_key},
        {"version", optional_text(r.version)}};
}

// The sweep member matched is filled from s.expired, the counter that execution_json publishes as
// artifact_rows_expired, so a change to that field reaches both documents.
Json preview_json(std::string_view label, const FinishedSweep& sweep) {
    const RetentionRunSummary& s = sweep.summary;
    Json doc = {{"command", std::string(label)},
                {"coverage", s.coverage},
                {"coverage_is_partial", partial(s.coverage)},
                {"deduplicated", sweep.deduplicated},
                {"finished_at", optional_text(sweep.finished_at)},
                {"job_status", sweep.job_status},
                {"mode", s.mode},
                {"outcome", "completed"},
                {"preview_present", s.preview.has_value()},
                {"sweep",
                 {{"already_expired", s.already_expired},
                  {"errors", s.errors},
                  {"evaluated", s.evaluated},
                  {"matched", s.expired},
                  {"policies", s.policies},
                  {"skipped_protected", s.skipped_protected},
                  {"skipped_stale_scan", s.skipped_stale_scan}}},
                {"task_job_id", sweep.task_job_id}};
    // Without a preview the five keys below are left out, not set to null, and preview_present is
    // false. Keys added this late still print in order, because nlohmann::json keeps object
    // members in a sorted map.
    if (s.preview) {
        const PreviewBody& p = *s.preview;
        // An explicit array makes an empty list print as []; a default-constructed Json would
        // print null.
        Json groups = Json::array();
        for (const auto& g : p.groups) groups.push_back(group_json(g));
        Json sample = Json::array();
        for (const auto& r : p.sample) sample.push_back(sample_json(r));
        doc["groups"] = std::move(groups);
        doc["proposal_digest"] = proposal_digest_json(p.proposal_digest);
        doc["sample"] = std::move(sample);
        doc["sample_limit"] = p.sample_limit ? Json(*p.sample_limit) : Json(nullptr);
        doc["totals"] = {{"artifact_rows", p.rows},
                         {"distinct_contents", p.distinct_contents},
                         {"freed_bytes", freed_bytes_json(p.freed_bytes)}};
    }
    return doc;
}

}  // namespace preview

namespace apply {

namespace {

// Null means there are no counts for that side, which is different from an object holding zeros.
Json counts_json(const std::optional<render::Counts>& c) {
    if (!c) return nullptr;
    return {{"artifact_rows", c->rows}, {"distinct_contents", c->distinct_contents}};
}

Json execution_json(const FinishedSweep& sweep) {
    const RetentionRunSummary& s = sweep.summary;
    return {{"already_expired", s.already_expired},
            {"artifact_rows_expired", s.expired},
            {"coverage", s.coverage},
            {"coverage_is_partial", partial(s.coverage)},
            {"deduplicated", sweep.deduplicated},
            {"errors", s.errors},
            {"evaluated", s.evaluated},
            {"finished_at", optional_text(sweep.finished_at)},
            {"job_status", sweep.job_status},
            {"mode", s.mode},
            {"policies", s.policies},
            {"skipped_protected", s.skipped_protected},
            {"skipped_stale_scan", s.skipped_stale_scan},
            {"task_job_id", sweep.task_job_id}};
}

}  // namespace

Json group_delta_json(const render::GroupDelta& g) {
    return {{"baseline", counts_json(g.baseline)},
            {"changed", g.moved()},
            {"fresh", counts_json(g.fresh)},
            {"policy_id", g.policy_id},
            {"policy_name", g.policy_name},
            {"proposal_comparison",
             g.comparison ? Json(std::string(render::comparison_wire_name(*g.comparison))) : Json(nullptr)},
            {"repository_id", g.repository_id},
            {"repository_key", g.repository_key}};
}

// The changed member comes from the same d.changed() that makes run_apply put its extra question,
// so document and prompt agree on what counts as a difference.
Json delta_json(const render::PreviewDelta& d) {
    Json groups = Json::array();
    for (const auto& g : d.groups) groups.push_back(group_delta_json(g));
    return {{"artifact_rows", {{"baseline", d.rows.baseline}, {"fresh", d.rows.fresh}}},
            {"changed", d.changed()},
            {"coverage", {{"baseline", d.coverage.baseline}, {"fresh", d.coverage.fresh}}},
            {"distinct_contents", {{"baseline", d.distinct_contents.baseline}, {"fresh", d.distinct_contents.fresh}}},
            {"freed_bytes",
             {{"baseline", preview::freed_bytes_json(d.freed_bytes.baseline)},
              {"fresh", preview::freed_bytes_json(d.freed_bytes.fresh)}}},
            {"groups", std::move(groups)},
            {"proposal",
             {{"baseline", preview::proposal_digest_json(d.digest.baseline)},
              {"comparison", std::string(render::comparison_wire_name(d.comparison()))},
              {"fresh", preview::proposal_digest_json(d.digest.fresh)},
              {"window_limited", d.window_limited()}}}};
}

Json apply_json(const FinishedSweep* baseline, const FinishedSweep& fresh, const render::PreviewDelta* delta,
                std::uint32_t questions_asked, bool skipped_with_yes, const FinishedSweep* execution) {
    // Both granted and outcome derive from the execution pointer alone: null reads as false and
    // "not_confirmed". A caller whose confirmed job has not finished must therefore overwrite
    // outcome, granted and execution, as run_apply does. baseline and delta may be null as well.
    return {{"baseline", baseline ? preview::preview_json("baseline", *baseline) : Json(nullptr)},
            {"command", "apply"},
            {"confirmation",
             {{"granted", execution != nullptr},
              {"questions_asked", questions_asked},
              {"skipped_with_yes", skipped_with_yes}}},
            {"delta", delta ? delta_json(*delta) : Json(nullptr)},
            {"execution", execution ? execution_json(*execution) : Json(nullptr)},
            {"fresh_preview", preview::preview_json("fresh_preview", fresh)},
            {"outcome", execution ? "executed" : "not_confirmed"}};
}

}  // namespace apply

}  // namespace tarn_cli::admin::retention
