// The retention text reports and the comparison of two previews.
#include "admin/retention/render.hpp"

#include <gtest/gtest.h>

using namespace tarn_cli::admin::retention;
using namespace tarn_cli::admin::retention::render;

namespace {

// The tests feed small JSON summaries through the real reader and then check the text built from
// them, so parsing defaults and rendering are covered together. summary() parses the text and
// throws when it is rejected, which ends the test with the reader's message; sweep() wraps the
// result with job details for the report functions. The delta tests hand two summaries to diff(),
// baseline first, and check either its verdicts or the report made from them.
RetentionRunSummary summary(std::string_view text) {
    auto s = read_run_summary_text(text);
    if (!s) throw std::runtime_error(s.error().joined());
    return *s;
}

// The job status is fixed to "completed". Passing no finish time makes the report drop its
// finished line, and deduplicated picks the NOTE about an earlier sweep.
FinishedSweep sweep(std::string_view text, std::string id = "job-1", bool deduplicated = false,
                    std::optional<std::string> finished = "2026-05-01T10:00:00Z") {
    return {summary(text), std::move(id), "completed", std::move(finished), deduplicated};
}

// The groups add up to the totals: 1200 + 34 = 1234 rows and 50 + 6 = 56 contents. The second
// sample row is made awkward on purpose: its policy p9 appears in no group, it has a repository id
// but no key, no version, and a negative age.
const char* const kPreview = R"({"mode":"dry_run","coverage":"complete","policies":2,"evaluated":1500,"expired":1234,
  "already_expired":3,"skipped_protected":1000000000,"skipped_stale_scan":0,"errors":1,
  "preview":{"rows":1234,"distinct_contents":56,"freed_bytes":{"status":"exact","bytes":1536},
    "groups":[{"policy_id":"p1","policy_name":"Keep 30d","repository_id":"r1","repository_key":"npm","rows":1200,"distinct_contents":50},
              {"policy_id":"p2","policy_name":"","repository_id":"r2","repository_key":"","rows":34,"distinct_contents":6}],
    "sample":[{"artifact_id":"a1","policy_id":"p1","repository_key":"npm","name":"left-pad","version":"1.0.0","age_seconds":90061},
              {"artifact_id":"a2","policy_id":"p9","repository_id":"r2","name":"x","age_seconds":-5},
              {"artifact_id":"a3","policy_id":"p2","repository_key":"npm","name":"y","age_seconds":59}],
    "sample_limit":3}})";

}  // namespace

TEST(RetentionFormat, CountBytesAge) {
    // 999 and 1000 sit on either side of the first separator; the last value is the largest 64-bit
    // number, so the grouping must work without overflow.
    EXPECT_EQ(count(0), "0");
    EXPECT_EQ(count(999), "999");
    EXPECT_EQ(count(1000), "1,000");
    EXPECT_EQ(count(1234567), "1,234,567");
    EXPECT_EQ(count(18446744073709551615ull), "18,446,744,073,709,551,615");

    // The unit is picked before rounding: 1048575 is one byte short of a MiB and so prints as
    // 1024.00 KiB. 1152 / 1024 is exactly 1.125 and comes out as 1.12, the tie going to the even
    // digit. PiB is the largest unit used, so 2^64 - 1 shows as 16384.00 of them.
    const std::vector<std::pair<std::uint64_t, std::string>> bytes = {
        {0, "0 bytes (measured)"},
        {1, "1 byte (measured)"},
        {1023, "1,023 bytes (measured)"},
        {1024, "1.00 KiB (1,024 bytes, measured)"},
        {1152, "1.12 KiB (1,152 bytes, measured)"},
        {1536, "1.50 KiB (1,536 bytes, measured)"},
        {1048575, "1024.00 KiB (1,048,575 bytes, measured)"},
        {1048576, "1.00 MiB (1,048,576 bytes, measured)"},
        {18446744073709551615ull, "16384.00 PiB (18,446,744,073,709,551,615 bytes, measured)"},
    };
    for (const auto& [n, text] : bytes) EXPECT_EQ(measured_bytes(n), text) << n;

    // Ages are cut down, never rounded up: 59 s is 0m and 3599 s is 59m. From one hour on the
    // minutes are dropped, and from one day on the hours stay even when zero. 90061 s is 86400 +
    // 3600 + 61, hence 1d 1h.
    const std::vector<std::pair<std::int64_t, std::string>> ages = {
        {-1, "(future)"}, {0, "0m"},      {59, "0m"},       {3599, "59m"},
        {3600, "1h"},     {86399, "23h"}, {86400, "1d 0h"}, {90061, "1d 1h"},
    };
    for (const auto& [s, text] : ages) EXPECT_EQ(age(s), text) << s;

    // A CRLF becomes a plain newline, an empty line still gets its two spaces, and a missing final
    // newline is added.
    EXPECT_EQ(indent("a\r\nb\n\nc"), "  a\n  b\n  \n  c\n");
    EXPECT_EQ(indent(""), "");
    // The trailing newline must not count as one more empty line, or each nested call would add a
    // line of blanks.
    EXPECT_EQ(indent(indent("x\n")), "    x\n");
}

TEST(RetentionFormat, CoverageLines) {
    EXPECT_EQ(coverage_line("complete"), "  coverage    complete — this run examined the whole candidate set.\n");
    // The same explanation follows each form of PARTIAL; only the bracketed remark about what the
    // server said differs.
    const std::string tail =
        " — the sweep stopped at its per-run batch cap\n"
        "              with artifacts still unexamined. Every figure below counts\n"
        "              only what it reached; the real totals are larger. Those\n"
        "              artifacts are not skipped for good: the sweep records where\n"
        "              it stopped and later executions resume from there.\n";
    EXPECT_EQ(coverage_line("partial"), "  coverage    PARTIAL" + tail);
    EXPECT_EQ(coverage_line(""), "  coverage    PARTIAL (the server reported no coverage at all)" + tail);
    // The match is exact, so a word in another case falls to the cautious side: the figures are
    // presented as a lower bound, and the user sees what the server sent.
    EXPECT_EQ(coverage_line("Complete"), "  coverage    PARTIAL (the server said \"Complete\")" + tail);
    // The quote and the escape byte are printed in escaped form, so text from the server cannot
    // end the quotation early or send control codes to the terminal.
    EXPECT_EQ(coverage_line("a\"\x1b"), "  coverage    PARTIAL (the server said \"a\\\"\\u{1b}\")" + tail);
}

TEST(RetentionReport, Preview) {
    // The limit of 2 hides the third sample row, while the heading still names the 3 recorded
    // ones. The cap is mentioned because the recorded rows reach it. A sample row finds its policy
    // name through the groups: p1 gives Keep 30d, and p9 gives the unknown label. Table cells are
    // padded in the last column too, so the trailing blanks are part of the expected text.
    EXPECT_EQ(render_preview("TITLE", sweep(kPreview), 2),
              "TITLE\n"
              "  task job    job-1\n"
              "  job status  completed\n"
              "  mode        dry_run\n"
              "  finished    2026-05-01T10:00:00Z\n"
              "  coverage    complete — this run examined the whole candidate set.\n"
              "\n"
              "WHAT WOULD BE EXPIRED\n"
              "  artifact rows              1,234   artifact records — a count, not a size\n"
              "  distinct contents             56   distinct stored blobs those rows point at\n"
              "  storage freed       1.50 KiB (1,536 bytes, measured)\n"
              "\n"
              "  Rows and bytes are different quantities and will not agree. One stored\n"
              "  blob can be referenced by many artifact rows, so expiring the rows above\n"
              "  frees only those blobs that lose their last reference. tarn prints a size\n"
              "  only when it has measured one — there is no estimate anywhere in this\n"
              "  output, and a row count is never a storage figure.\n"
              "\n"
              "SWEEP\n"
              "  active policies                                2\n"
              "  (policy, artifact) pairs evaluated         1,500\n"
              "  pairs that matched                         1,234\n"
              "  already expired by the same policy             3\n"
              "  skipped — GC-protected              1,000,000,000\n"
              "  skipped — scan data too stale                  0\n"
              "  pairs that errored                             1\n"
              "\n"
              "BY POLICY AND REPOSITORY\n"
              "  POLICY    REPOSITORY                ARTIFACT ROWS  DISTINCT CONTENTS\n"
              "  Keep 30d  npm                       1,200          50               \n"
              "            (no key reported; id r2)  34             6                \n"
              "\n"
              "  There is deliberately no byte column here. A blob is freed only when the\n"
              "  last reference to it anywhere goes away, which no single policy or\n"
              "  repository group can decide on its own; the measured figure above is a\n"
              "  whole-run one.\n"
              "\n"
              "SAMPLE — 2 of the 3 rows recorded (the server records at most 3); 1,234 rows match in total\n"
              "  POLICY            REPOSITORY                NAME      VERSION  AGE     \n"
              "  Keep 30d          npm                       left-pad  1.0.0    1d 1h   \n"
              "  (unknown policy)  (no key reported; id r2)  x         -        (future)\n");
}

TEST(RetentionReport, PreviewVariants) {
    // Without a preview object the report stops after the header, the NOTE and one explanation; no
    // zero totals are printed that might be read as a measurement. The finish time is left out as
    // well, and its line goes with it.
    const std::string none =
        render_preview("T", sweep(R"({"mode":"execute","coverage":"partial"})", "j", true, std::nullopt), 20);
    // coverage_line() is used for the expected text because its wording is pinned in its own test.
    EXPECT_EQ(none, "T\n  task job    j\n  job status  completed\n  mode        execute\n" + coverage_line("partial") +
                        "\n  NOTE  The server did not run a new sweep for this request — it answered\n"
                        "        with an EARLIER sweep from today, replayed. What is shown below is\n"
                        "        not a fresh observation of the current state.\n"
                        "\nThis job carries no preview object. It was not a dry run, so there is\nnothing here to "
                        "confirm against.\n");

    // present must occur in the report and absent must not. The second one catches a section or
    // remark that is printed when it should be left out.
    struct Case {
        std::string preview;
        std::uint64_t sample;
        std::string present;
        std::string absent;
    };
    // With a sample limit of 0 the heading goes too, not just the rows. In the last case 2 rows
    // are recorded against a cap of 100, so the cap is not mentioned; compare the full report
    // above, where 3 of 3 reached it.
    const std::vector<Case> cases = {
        {R"({"freed_bytes":{"status":"omitted"}})", 20,
         "  storage freed       NOT MEASURED — the server gave no reason\n", "SAMPLE"},
        {R"({"freed_bytes":{"status":"omitted","reason":"too costly"}})", 20, "NOT MEASURED — too costly\n", "SAMPLE"},
        {R"({"freed_bytes":{"status":"approx","bytes":3}})", 20,
         "NOT MEASURED — the server reported a byte-accounting status this CLI does not recognise\n", "SAMPLE"},
        {R"({})", 20, "\nBY POLICY AND REPOSITORY\n  (no policy matched anything)\n\n  There is deliberately",
         "ARTIFACT ROWS"},
        {R"({"sample":[{"name":"a"}]})", 0, "whole-run one.\n", "SAMPLE"},
        {R"({"rows":1234,"sample":[{"name":"a"},{"name":"b"}],"sample_limit":100})", 20,
         "\nSAMPLE — 2 of the 2 rows recorded; 1,234 rows match in total\n", "records at most"},
    };
    for (const auto& c : cases) {
        // The wrapper holds nothing but the preview, so the mode is missing in each case and must
        // read as unreported rather than as a dry run.
        const std::string text = render_preview("T", sweep(R"({"preview":)" + c.preview + "}"), c.sample);
        EXPECT_NE(text.find(c.present), std::string::npos) << text;
        EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        EXPECT_NE(text.find("  mode        (unreported)\n"), std::string::npos);
    }
}

TEST(RetentionReport, Execution) {
    // The preview inside this summary has 1 row and must leave no trace: an execution reports the
    // 7 rows from expired. Counters the summary lacks are printed as 0. The NOTE differs from the
    // one on a preview, since here the user's own confirmation started nothing.
    EXPECT_EQ(render_execution(
                  sweep(R"({"mode":"execute","coverage":"complete","expired":7,"preview":{"rows":1}})", "e", true)),
              "RETENTION EXECUTED\n"
              "  task job    e\n"
              "  job status  completed\n"
              "  finished    2026-05-01T10:00:00Z\n"
              "  coverage    complete — this run examined the whole candidate set.\n"
              "\n  NOTE  The server deduplicated this execution against an earlier one\n"
              "        from the same UTC day: no new sweep was started by your\n"
              "        confirmation, and the figures below belong to that earlier run.\n"
              "\nRESULT\n"
              "  active policies                                0\n"
              "  (policy, artifact) pairs evaluated             0\n"
              "  artifact rows expired now                      7\n"
              "  already expired by the same policy             0\n"
              "  skipped — GC-protected                         0\n"
              "  skipped — scan data too stale                  0\n"
              "  pairs that errored                             0\n"
              "\n  Expiry marks artifact records; it does not itself delete stored bytes.\n"
              "  The separate purge stage reclaims a blob once its last reference is gone.\n");
}

namespace {

// The preview goes in as raw JSON, the coverage as a quoted string without escaping, so only plain
// words should be passed for it.
std::string with_preview(const std::string& coverage, const std::string& preview) {
    return R"({"coverage":")" + coverage + R"(","preview":)" + preview + "}";
}

// A bare member without outer braces, so the same digest can be placed in the preview itself and
// in one of its groups.
const char* const kDigest = R"("proposal_digest":{"scheme":"sha256","value":"abc"})";

}  // namespace

TEST(RetentionDelta, ChangedAndWindow) {
    // The digest stands at both levels because each is compared separately, once for the whole run
    // and once for each group.
    const std::string same =
        std::string(R"({"rows":10,"distinct_contents":2,"freed_bytes":{"status":"exact","bytes":100},)") + kDigest +
        R"(,"groups":[{"policy_id":"p","repository_id":"r","rows":10,"distinct_contents":2,)" + kDigest + "}]}";
    auto d = diff(summary(with_preview("complete", same)), summary(with_preview("complete", same)));
    EXPECT_FALSE(d.changed());
    EXPECT_FALSE(d.window_limited());
    EXPECT_EQ(d.comparison(), ProposalComparison::Same);
    ASSERT_EQ(d.groups.size(), 1u);
    EXPECT_FALSE(d.groups[0].moved());
    EXPECT_EQ(comparison_label(d.groups[0].comparison), "same");

    // Two partial runs with equal content are not a change, but the window flag is still raised:
    // each run may have looked at a different part of the candidates.
    auto partial = diff(summary(with_preview("partial", same)), summary(with_preview("partial", same)));
    EXPECT_FALSE(partial.changed());
    EXPECT_TRUE(partial.window_limited());
    EXPECT_TRUE(diff(summary(with_preview("partial", same)), summary(with_preview("", same))).changed());

    // Equal figures without a digest do not prove that the same artifacts are meant, so the run as
    // a whole counts as changed. The group is treated more mildly: 10 rows on both sides is not a
    // move, merely one that could not be checked.
    const std::string undigested = R"({"rows":10,"groups":[{"policy_id":"p","repository_id":"r","rows":10}]})";
    auto u = diff(summary(with_preview("complete", undigested)), summary(with_preview("complete", undigested)));
    EXPECT_TRUE(u.changed());
    EXPECT_EQ(u.comparison(), ProposalComparison::Unreported);
    EXPECT_FALSE(u.groups[0].moved());
    EXPECT_EQ(comparison_label(u.groups[0].comparison), "not reported");

    // The summary is edited after parsing so that the scheme is the one thing that differs. The
    // value "abc" stays equal on both sides, yet values from two schemes say nothing about each
    // other, so the result is a mismatch and counts as a change.
    auto other_scheme = summary(with_preview("complete", same));
    other_scheme.preview->proposal_digest->scheme = "blake3";
    EXPECT_EQ(diff(summary(with_preview("complete", same)), other_scheme).comparison(),
              ProposalComparison::SchemeMismatch);
    EXPECT_TRUE(diff(summary(with_preview("complete", same)), other_scheme).changed());

    // The total goes from 10 to 11 while digest and groups stay equal, which shows that the totals
    // are compared in their own right.
    auto more_rows = summary(with_preview("complete", same));
    more_rows.preview->rows = 11;
    EXPECT_TRUE(diff(summary(with_preview("complete", same)), more_rows).changed());

    // Freed bytes compare by variant and value.
    const std::vector<std::tuple<std::string, std::string, bool>> bytes = {
        {R"({"status":"exact","bytes":100})", R"({"status":"exact","bytes":100})", true},
        {R"({"status":"exact","bytes":100})", R"({"status":"omitted"})", false},
        {R"({"status":"omitted","reason":"a"})", R"({"status":"omitted","reason":"b"})", false},
        {R"({"status":"x"})", R"({"status":"y"})", true},
    };
    // Reasons are part of the value, so two omitted sizes with different reasons differ. The
    // unknown statuses x and y compare as equal, because an unrecognised status is kept as one
    // kind without regard to its word.
    for (const auto& [a, b, equal] : bytes) {
        auto fa = summary(R"({"preview":{"freed_bytes":)" + a + "}}").preview->freed_bytes;
        auto fb = summary(R"({"preview":{"freed_bytes":)" + b + "}}").preview->freed_bytes;
        EXPECT_EQ(same_freed_bytes(fa, fb), equal) << a << " " << b;
    }
}

TEST(RetentionDelta, GroupsMergedInKeyOrder) {
    // The input is out of order and has p1/r1 twice, so the result can be right only if groups are
    // sorted and merged by policy and repository id.
    auto baseline = summary(R"({"preview":{"groups":[
        {"policy_id":"p1","repository_id":"r2","policy_name":"old","rows":3},
        {"policy_id":"p1","repository_id":"r1","rows":5,"distinct_contents":2},
        {"policy_id":"p1","repository_id":"r1","rows":6,"distinct_contents":2}]}})");
    auto fresh = summary(R"({"preview":{"groups":[
        {"policy_id":"p0","repository_id":"r9","rows":3,"distinct_contents":1},
        {"policy_id":"p1","repository_id":"r1","rows":7,"distinct_contents":2,"policy_name":"new"}]}})");
    auto d = diff(baseline, fresh);
    // The keys of both sides together are p0/r9, p1/r1 and p1/r2. A group known to one side alone
    // is kept, with the other side left empty.
    ASSERT_EQ(d.groups.size(), 3u);
    EXPECT_EQ(d.groups[0].policy_id, "p0");
    EXPECT_FALSE(d.groups[0].baseline);
    EXPECT_EQ(d.groups[1].repository_id, "r1");
    EXPECT_EQ(d.groups[1].baseline->rows, 6u);  // the later baseline group wins
    // The name comes from the fresh group; the baseline entry for this key has none.
    EXPECT_EQ(d.groups[1].policy_name, "new");
    EXPECT_EQ(d.groups[2].repository_id, "r2");
    EXPECT_FALSE(d.groups[2].fresh);
    // Each of the three moved for a different reason: p0 is new, p1/r1 went from 6 to 7 rows, and
    // p1/r2 is gone.
    for (const auto& g : d.groups) EXPECT_TRUE(g.moved());
    // The arguments are baseline, then fresh, and an empty one means that the group is missing on
    // that side, which is not the same as a count of 0.
    EXPECT_EQ(count_cell(3, std::nullopt), "gone (was 3)");
    EXPECT_EQ(count_cell(std::nullopt, 3), "new: 3");
    EXPECT_EQ(count_cell(5, 7), "5 -> 7 (+2)");
    // Equal counts are printed once, without an arrow.
    EXPECT_EQ(count_cell(2, 2), "2");
    EXPECT_EQ(change(10, 12), "+2");
    // 10 - 1012 = -1002. The difference must be signed although counts are not, and the separators
    // are placed in its digits.
    EXPECT_EQ(change(1012, 10), "-1,002");

    // A missing fresh preview is a change in itself. The three baseline entries give 2 groups,
    // since the double p1/r1 is merged first.
    auto no_preview = diff(baseline, summary("{}"));
    EXPECT_TRUE(no_preview.changed());
    EXPECT_EQ(no_preview.groups.size(), 2u);
}

TEST(RetentionReport, ProposalWithComparison) {
    // Group q has no distinct_contents, so it is read as 0 and later shows as "gone (was 0)".
    const std::string base =
        std::string(R"({"coverage":"complete","preview":{"rows":10,"distinct_contents":2,)") +
        R"("freed_bytes":{"status":"exact","bytes":1024},"proposal_digest":{"scheme":"alpha","value":"v"},)" +
        R"("groups":[{"policy_id":"p","policy_name":"Keep","repository_id":"r","repository_key":"npm","rows":5,"distinct_contents":2},)" +
        R"({"policy_id":"q","policy_name":"Gone","repository_id":"r","repository_key":"","rows":3}]}})";
    // Against the baseline, policy p grows from 5 to 7 rows, q disappears and z is new. The digest
    // value is equal but its scheme is not, the size is no longer measured, and the coverage is
    // partial, so one comparison meets the special wording for each of these.
    const std::string now =
        std::string(R"({"coverage":"partial","preview":{"rows":12,"distinct_contents":2,)") +
        R"("freed_bytes":{"status":"omitted"},"proposal_digest":{"scheme":"beta","value":"v"},)" +
        R"("groups":[{"policy_id":"p","policy_name":"Keep","repository_id":"r","repository_key":"npm","rows":7,"distinct_contents":2},)" +
        R"({"policy_id":"z","policy_name":"New","repository_id":"r","repository_key":"npm","rows":3,"distinct_contents":1}]}})";
    const FinishedSweep b = sweep(base, "job-b");
    const FinishedSweep f = sweep(now, "job-f");
    const PreviewDelta d = diff(b.summary, f.summary);
    // A sample limit of 0 drops the sample section, so the comparison follows straight after the
    // preview's last paragraph.
    const std::string text = render_proposal(&b, f, &d, 0);
    // 15 is the length of "whole-run one." with its newline, so the text checked starts at the
    // blank line after the preview. In the last column "not reported" means that the group is on
    // both sides without a digest, and "-" that one side has no such group to compare.
    EXPECT_EQ(text.substr(text.find("whole-run one.\n") + 15),
              "\n"
              "THIS COMPARISON COULD NOT CHECK WHICH ARTIFACTS WOULD BE EXPIRED\n"
              "  baseline preview  job-b\n"
              "  fresh preview     job-f\n"
              "\n"
              "WHICH ARTIFACTS WOULD BE EXPIRED\n"
              "  NOT COMPARED — the two previews stated their proposed rows in different\n"
              "  forms, which cannot be compared against each other:\n"
              "    baseline \"alpha\"\n"
              "    now      \"beta\"\n"
              "  That is what a server upgrade between the two runs looks like; re-run\n"
              "  the baseline preview against the current server for a comparison. Until\n"
              "  then only the totals below were compared, and equal totals are not the\n"
              "  same artifacts.\n"
              "\n"
              "  At least one of these two runs examined only a window of the candidate\n"
              "  set (see coverage below), and two runs can legitimately walk different\n"
              "  windows — an execution between them moves the sweep's saved position. So\n"
              "  what was compared here is two windows, and a difference between them may\n"
              "  be the window moving rather than the world. The fresh preview is still an\n"
              "  accurate statement of what an execution would expire; the baseline is not\n"
              "  a reliable measure of it.\n"
              "\n"
              "  FIGURE                               BASELINE     NOW           CHANGE            \n"
              "  artifact rows (a count, not a size)  10           12            +2                \n"
              "  distinct contents                    2            2             unchanged         \n"
              "  storage freed                        1,024 bytes  not measured  no longer measured\n"
              "  coverage                             complete     partial       changed           \n"
              "\n"
              "  The fresh preview did not measure a size: the server gave no reason.\n"
              "  No estimate is substituted.\n"
              "\n"
              "  BY POLICY AND REPOSITORY (only the groups that moved)\n"
              "    POLICY  REPOSITORY               ARTIFACT ROWS  DISTINCT CONTENTS  PROPOSED ROWS\n"
              "    Keep    npm                      5 -> 7 (+2)    2                  not reported \n"
              "    Gone    (no key reported; id r)  gone (was 3)   gone (was 0)       -            \n"
              "    New     npm                      new: 3         new: 1             -            \n");
    // The part before the comparison is exactly what render_preview() gives for the fresh sweep
    // under this title; the proposal adds to that report and does not reword it.
    EXPECT_EQ(text.rfind(render_preview("RETENTION APPLY — this is what would be expired, measured just now", f, 0), 0),
              0u);

    // The same job on both sides, everything equal: nothing changed, and the NOTE says why that proves little.
    const FinishedSweep same_b = sweep(base, "job-x");
    // Sharing the id job-x with the baseline triggers the NOTE; equal content under two different
    // ids would be a real comparison.
    const FinishedSweep same_f = sweep(base, "job-x");
    const PreviewDelta same = diff(same_b.summary, same_f.summary);
    const std::string again = render_proposal(&same_b, same_f, &same, 0);
    EXPECT_NE(
        again.find("whole-run one.\n\n  NOTE  The server handed back the very preview you named rather than running\n"
                   "        a new one. The comparison below is therefore a job against itself and\n"
                   "        proves nothing about what has changed since.\n\n"
                   "NOTHING CHANGED SINCE THE PREVIEW YOU NAMED\n"),
        std::string::npos)
        << again;
    // The digests agree, so the report may speak of the same artifacts. The group table and the
    // window warning must both be missing: no group moved, and both runs were complete.
    EXPECT_NE(again.find("  The SAME artifacts."), std::string::npos);
    EXPECT_EQ(again.find("BY POLICY AND REPOSITORY (only"), std::string::npos);
    EXPECT_EQ(again.find("At least one of these two runs"), std::string::npos);
    // The comparison table gives plain bytes without a KiB figure, unlike the size line of the
    // preview.
    EXPECT_NE(again.find("  storage freed                        1,024 bytes  1,024 bytes  unchanged\n"),
              std::string::npos)
        << again;

    // With no baseline named, both the sweep and the delta are passed as null, and the report says
    // so instead of leaving the section out.
    const std::string alone = render_proposal(nullptr, f, nullptr, 0);
    EXPECT_NE(alone.find("whole-run one.\n\nNO BASELINE TO COMPARE AGAINST\n"
                         "  No --from-preview was given, so there is no earlier proposal to measure this\n"
                         "  one against and none is invented. What is above is the whole of what you are\n"
                         "  confirming.\n"),
              std::string::npos);
}

TEST(RetentionReport, UnreportedVerdicts) {
    // Without the digest the preview object is still there, only empty, so it is the missing
    // digest that leads to the verdict and not a missing preview.
    auto digest = [](bool present) {
        return std::string(R"({"coverage":"complete","preview":{)") +
               (present ? R"("proposal_digest":{"scheme":"s","value":"v"})" : "") + "}}";
    };
    // The flags say whether the baseline and the fresh preview carry a digest, in that order. One
    // digest alone is as useless for a comparison as none, but the sentence names the side that
    // lacks it.
    const std::vector<std::tuple<bool, bool, std::string>> cases = {
        {true, false, "the fresh preview did not report"},
        {false, true, "the baseline preview did not report"},
        {false, false, "neither preview reported"},
    };
    for (const auto& [b, f, who] : cases) {
        const PreviewDelta d = diff(summary(digest(b)), summary(digest(f)));
        const std::string text = render_delta(d, "b", "f");
        // The headline is the one used for mismatched schemes: for the user both cases mean that
        // the artifacts themselves could not be compared.
        EXPECT_EQ(text.rfind("THIS COMPARISON COULD NOT CHECK WHICH ARTIFACTS WOULD BE EXPIRED\n", 0), 0u);
        EXPECT_NE(text.find("  NOT COMPARED — " + who + " which rows it proposes.\n"), std::string::npos) << text;
    }
}
