// The lenient reader of the run summary.
#include "admin/retention/dto.hpp"

#include <gtest/gtest.h>

using namespace tarn_cli::admin::retention;

namespace {

// A text that reads without error yields a marker, so a case that should have failed shows up as a
// plain mismatch against its expected message.
std::string error_of(std::string_view text) {
    auto r = read_run_summary_text(text);
    return r ? std::string("<read>") : r.error().joined();
}

}  // namespace

TEST(RetentionSummary, DefaultsForEverythingMissing) {
    // An empty array is a positional record with every element left out, so it gives the same
    // defaults as an empty object. Unknown keys are skipped along with whatever is nested in them,
    // and a null preview counts as absent.
    for (const char* text : {"{}", "[]", R"({"other":{"deep":[1,2]},"preview":null})"}) {
        auto s = read_run_summary_text(text);
        ASSERT_TRUE(s) << text << ": " << s.error().joined();
        EXPECT_EQ(s->mode, "");
        EXPECT_EQ(s->coverage, "");
        // The counters are unsigned, so barring wraparound a sum of zero means that each of them
        // is zero.
        EXPECT_EQ(s->policies + s->evaluated + s->expired + s->already_expired + s->skipped_protected +
                      s->skipped_stale_scan + s->errors,
                  0u);
        EXPECT_FALSE(s->preview);
    }
    // An empty preview object is present, unlike a null one, and its fields take their own
    // defaults. With no freed_bytes given, the value is Unrecognised and not an exact zero.
    auto empty_preview = read_run_summary_text(R"({"preview":{}})");
    ASSERT_TRUE(empty_preview);
    ASSERT_TRUE(empty_preview->preview);
    const auto& p = *empty_preview->preview;
    EXPECT_EQ(p.rows, 0u);
    EXPECT_TRUE(std::holds_alternative<FreedBytes::Unrecognised>(p.freed_bytes.value));
    EXPECT_FALSE(p.proposal_digest || p.sample_limit);
    EXPECT_TRUE(p.groups.empty() && p.sample.empty());
}

TEST(RetentionSummary, FullObjectAndPositionalForms) {
    // Mixes both forms in one text. The group is an array read by position, so its 2 lands in
    // distinct_contents and its null in proposal_digest. freed_bytes is an array too, with the tag
    // first and its value second. A negative age is kept, since that field is signed.
    auto s = read_run_summary_text(R"({"mode":"dry_run","coverage":"complete","policies":2,"evaluated":10,"expired":4,
      "already_expired":1,"skipped_protected":2,"skipped_stale_scan":3,"errors":0,
      "preview":{"rows":4,"rows":5,"distinct_contents":2,"freed_bytes":["exact",10],"proposal_digest":{"scheme":"s","value":"v"},
        "groups":[["p1","Keep 30d","r1","npm",5,2,null]],
        "sample":[{"artifact_id":"a","policy_id":"p1","name":"left-pad","version":null,"age_seconds":-30}],
        "sample_limit":null}})");
    ASSERT_TRUE(s) << s.error().joined();
    EXPECT_EQ(s->mode, "dry_run");
    EXPECT_EQ(s->skipped_stale_scan, 3u);
    const auto& p = *s->preview;
    EXPECT_EQ(p.rows, 5u);  // a repeated key keeps its last value
    EXPECT_EQ(std::get<FreedBytes::Exact>(p.freed_bytes.value).bytes, 10u);
    ASSERT_EQ(p.groups.size(), 1u);
    EXPECT_EQ(p.groups[0].policy_name, "Keep 30d");
    EXPECT_EQ(p.groups[0].distinct_contents, 2u);
    EXPECT_FALSE(p.groups[0].proposal_digest);
    ASSERT_EQ(p.sample.size(), 1u);
    EXPECT_FALSE(p.sample[0].version);
    EXPECT_EQ(p.sample[0].age_seconds, -30);
    EXPECT_FALSE(p.sample_limit);

    // A short array fills the fields from the front, and the rest keep their defaults: 3 becomes
    // policies and errors stays 0.
    auto positional = read_run_summary_text(R"(["dry_run","complete",3])");
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->coverage, "complete");
    EXPECT_EQ(positional->policies, 3u);
    EXPECT_EQ(positional->errors, 0u);
}

TEST(RetentionSummary, FreedBytesVariants) {
    auto freed = [](const std::string& value) {
        // `value` is raw JSON and becomes the whole of freed_bytes, so a case can pass an object
        // or an array.
        return read_run_summary_text(R"({"preview":{"freed_bytes":)" + value + "}}");
    };
    auto exact = freed(R"({"status":"exact"})");
    ASSERT_TRUE(exact);
    EXPECT_EQ(std::get<FreedBytes::Exact>(exact->preview->freed_bytes.value).bytes, 0u);
    // The tag need not come first: `reason` stands before `status` here and is still picked up,
    // while the unknown `x` is ignored.
    auto omitted = freed(R"({"reason":"too big","status":"omitted","x":1})");
    ASSERT_TRUE(omitted);
    EXPECT_EQ(std::get<FreedBytes::Omitted>(omitted->preview->freed_bytes.value).reason, "too big");
    // Tags match by exact case, so "EXACT" is just an unknown one. Once the tag is unknown, its
    // companions are not type-checked: bytes as a string and reason as a number still read without
    // error.
    for (const char* other :
         {R"({"status":"EXACT","bytes":5})", R"({"status":"","bytes":"x","reason":7})", R"(["approx"])"}) {
        auto r = freed(other);
        ASSERT_TRUE(r) << other;
        EXPECT_TRUE(std::holds_alternative<FreedBytes::Unrecognised>(r->preview->freed_bytes.value)) << other;
    }
}

TEST(RetentionSummary, ReadingErrors) {
    // Integers are split by range and by form. -1 is an integer of the wrong value, but
    // 18446744073709551616 (2^64) no longer fits and is reported as a floating point number, as is
    // 1e2 because of its exponent. 9223372036854775808 (2^63) still fits u64, so for the signed
    // age it is a wrong value and not a wrong type.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"mode":null})", "invalid type: null, expected a string"},
        {R"({"errors":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"policies":2.5})", "invalid type: floating point `2.5`, expected u64"},
        {R"({"policies":1e2})", "invalid type: floating point `100.0`, expected u64"},
        {R"({"policies":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {R"({"expired":true})", "invalid type: boolean `true`, expected u64"},
        {R"({"mode":1,"errors":true})", "invalid type: boolean `true`, expected u64"},
        {R"({"preview":{"groups":null}})", "invalid type: null, expected a sequence"},
        {"5", "invalid type: integer `5`, expected struct RetentionRunSummary"},
        {R"({"preview":{"groups":[3]}})", "invalid type: integer `3`, expected struct PreviewGroup"},
        {R"({"preview":"x\"y"})", "invalid type: string \"x\\\"y\", expected struct PreviewBody"},
        {R"({"preview":{"freed_bytes":{"status":"omitted","reason":null}}})", "invalid type: null, expected a string"},
        {R"({"preview":{"freed_bytes":{"bytes":5}}})", "missing field `status`"},
        {R"({"preview":{"freed_bytes":[]}})", "missing field `status`"},
        {R"({"preview":{"freed_bytes":{"status":1}}})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"preview":{"freed_bytes":true}})",
         "invalid type: boolean `true`, expected internally tagged enum FreedBytes"},
        {R"({"preview":{"freed_bytes":["exact",10,11]}})", "invalid length 2, expected 1 element in sequence"},
        {R"({"preview":{"freed_bytes":["approx",1]}})", "invalid length 1, expected 0 elements in sequence"},
        {R"({"preview":{"freed_bytes":{"status":"exact","bytes":-2}}})", "invalid value: integer `-2`, expected u64"},
        {R"(["a","b",0,0,0,0,0,0,0,null,1])", "invalid length 11, expected fewer elements in array"},
        {R"({"preview":{"sample":[{"age_seconds":9223372036854775808}]}})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"preview":{"sample":[{"age_seconds":"old"}]}})", "invalid type: string \"old\", expected i64"},
        {R"({"preview":{"proposal_digest":[1]}})", "invalid type: integer `1`, expected a string"},
        {R"({"preview":{"sample_limit":-1}})", "invalid value: integer `-1`, expected u64"},
    };
    // Full equality pins the wording. Some pairs are worth knowing: with both `mode` and `errors`
    // wrong, the message is the one for `errors`. For an array under freed_bytes, the length
    // counts what follows the tag, so ["exact",10,11] has length 2, and an unknown tag allows
    // nothing after it. The summary itself has ten fields, so an eleventh element is refused,
    // whereas a shorter array is accepted.
    for (const auto& [text, error] : cases) EXPECT_EQ(error_of(text), error) << text;
}
