/*
 * Builds the text shown for retention previews, for executions and for the comparison of two
 * previews. diff pairs the totals and groups of two summaries into a PreviewDelta, whose methods
 * judge what moved, and render_delta words that judgement. render_proposal puts a full preview
 * first and the comparison, or a note that there is none, after it. The functions return strings
 * and print nothing. Names, ids and reasons from the server go through untrusted_cell or
 * util::quoted before they enter the text, and new fields should do the same.
 */
#include "admin/retention/render.hpp"

#include "output.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

#include <map>

namespace tarn_cli::admin::retention::render {

namespace {

using util::untrusted_cell;

// Has static lifetime so that preview_or_empty can return a reference to it. A summary without a
// preview is then compared as zero rows, no groups, no digest and an unrecognised byte status.
const PreviewBody kEmptyPreview{};

const PreviewBody& preview_or_empty(const RetentionRunSummary& s) { return s.preview ? *s.preview : kEmptyPreview; }

// Falls back to the id when the key is empty, so an id of 42 shows as "(no key reported; id 42)"
// and the row can still be traced.
std::string repository_cell(std::string_view key, std::string_view id) {
    if (!key.empty()) return untrusted_cell(key);
    return fmt::format("(no key reported; id {})", untrusted_cell(id));
}

const char* const kUnrecognisedBytes = "the server reported a byte-accounting status this CLI does not recognise";

std::string omitted_reason(const std::string& reason) {
    return reason.empty() ? std::string("the server gave no reason") : untrusted_cell(reason);
}

// The reason a size was not measured, or nothing for a measured one.
std::optional<std::string> not_measured_reason(const FreedBytes& f) {
    // Empty exactly for the Exact alternative. render_preview relies on this when it dereferences
    // the result after ruling Exact out.
    if (std::holds_alternative<FreedBytes::Exact>(f.value)) return std::nullopt;
    if (const auto* o = std::get_if<FreedBytes::Omitted>(&f.value)) return omitted_reason(o->reason);
    return std::string(kUnrecognisedBytes);
}

// The label of the third line is passed in because the same counter means matched pairs in a
// preview and expired rows in an execution.
void append_counter_lines(std::string& out, const RetentionRunSummary& s, std::string_view expired_label) {
    const std::pair<std::string_view, std::uint64_t> lines[] = {
        {"active policies", s.policies},
        {"(policy, artifact) pairs evaluated", s.evaluated},
        {expired_label, s.expired},
        {"already expired by the same policy", s.already_expired},
        {"skipped — GC-protected", s.skipped_protected},
        {"skipped — scan data too stale", s.skipped_stale_scan},
        {"pairs that errored", s.errors},
    };
    // The widths are minimums: "999,999,999" fits in the 12 columns, while a longer number is
    // printed whole and only pushes its line out.
    for (const auto& [label, value] : lines) out += fmt::format("  {:<36}{:>12}\n", label, count(value));
}

void append_job_lines(std::string& out, const FinishedSweep& sweep) {
    out += fmt::format("  task job    {}\n", untrusted_cell(sweep.task_job_id));
    out += fmt::format("  job status  {}\n", untrusted_cell(sweep.job_status));
}

}  // namespace

// The order of the tests matters. Usability comes first because the later lines dereference both
// digests, and the scheme comes before the value because values of different schemes say nothing
// about each other, even when their text is equal.
ProposalComparison compare_digests(const std::optional<ProposalDigest>& baseline,
                                   const std::optional<ProposalDigest>& fresh) {
    if (!usable(baseline) || !usable(fresh)) return ProposalComparison::Unreported;
    if (baseline->scheme != fresh->scheme) return ProposalComparison::SchemeMismatch;
    if (baseline->value != fresh->value) return ProposalComparison::Different;
    return ProposalComparison::Same;
}

// A group present on one side only has moved. With equal counts, only a digest known to differ
// counts as movement: 10 rows against 10 rows is moved for Different, but not for Unreported or
// SchemeMismatch.
bool GroupDelta::moved() const {
    if (!baseline || !fresh) return true;
    return baseline->rows != fresh->rows || baseline->distinct_contents != fresh->distinct_contents ||
           comparison == ProposalComparison::Different;
}

bool same_freed_bytes(const FreedBytes& a, const FreedBytes& b) {
    // Equal indexes guarantee that std::get on b finds the same alternative as a; without this
    // test it could throw. It also keeps a measured 0 distinct from an unmeasured size.
    if (a.value.index() != b.value.index()) return false;
    if (const auto* e = std::get_if<FreedBytes::Exact>(&a.value))
        return e->bytes == std::get<FreedBytes::Exact>(b.value).bytes;
    if (const auto* o = std::get_if<FreedBytes::Omitted>(&a.value))
        return o->reason == std::get<FreedBytes::Omitted>(b.value).reason;
    // Only two Unrecognised values arrive here, and they carry nothing to compare.
    return true;
}

// Leans towards reporting a change: unless the digests are known to be the same, the answer is
// true even if all totals agree, because equal totals can hide different artifacts. The figure
// checks below therefore decide only when the digests match.
bool PreviewDelta::changed() const {
    if (comparison() != ProposalComparison::Same) return true;
    if (rows.baseline != rows.fresh) return true;
    if (distinct_contents.baseline != distinct_contents.fresh) return true;
    if (!same_freed_bytes(freed_bytes.baseline, freed_bytes.fresh)) return true;
    if (coverage.baseline != coverage.fresh) return true;
    for (const auto& g : groups)
        if (g.moved()) return true;
    return false;
}

// Only the exact word "complete" on both sides counts as full coverage. An empty or unknown word
// is treated as a window, in line with coverage_line.
bool PreviewDelta::window_limited() const { return coverage.baseline != "complete" || coverage.fresh != "complete"; }

// Matches groups by policy id and repository id, not by name, so a renamed policy or repository
// stays one group.
PreviewDelta diff(const RetentionRunSummary& baseline, const RetentionRunSummary& fresh) {
    const PreviewBody& b = preview_or_empty(baseline);
    const PreviewBody& f = preview_or_empty(fresh);
    using Key = std::pair<std::string, std::string>;
    // std::map orders by policy id, then repository id, byte by byte; a later group replaces
    // an earlier one of the same key.
    std::map<Key, const PreviewGroup*> by_baseline;
    // These maps hold pointers into the two summaries, which must stay alive during the call. The
    // returned delta holds copies of what it needs.
    std::map<Key, const PreviewGroup*> by_fresh;
    for (const auto& g : b.groups) by_baseline[{g.policy_id, g.repository_id}] = &g;
    for (const auto& g : f.groups) by_fresh[{g.policy_id, g.repository_id}] = &g;
    // Used as an ordered set: the union of both key sets, so groups found on one side only are
    // kept and the output order does not depend on the order the server sent.
    std::map<Key, bool> keys;
    for (const auto& [k, g] : by_baseline) keys[k] = true;
    for (const auto& [k, g] : by_fresh) keys[k] = true;

    PreviewDelta d;
    d.coverage = {baseline.coverage, fresh.coverage};
    d.digest = {b.proposal_digest, f.proposal_digest};
    d.freed_bytes = {b.freed_bytes, f.freed_bytes};
    d.rows = {b.rows, f.rows};
    d.distinct_contents = {b.distinct_contents, f.distinct_contents};
    for (const auto& [key, unused] : keys) {
        // Looked up with find because operator[] would insert a null entry for a missing key.
        auto bi = by_baseline.find(key);
        auto fi = by_fresh.find(key);
        const PreviewGroup* bg = bi == by_baseline.end() ? nullptr : bi->second;
        const PreviewGroup* fg = fi == by_fresh.end() ? nullptr : fi->second;
        // Prefers the fresh names, so a renamed policy shows under its present name. At least one
        // pointer is set, since the key came from one of the two maps.
        const PreviewGroup& names = fg ? *fg : *bg;
        GroupDelta g{names.policy_id, names.policy_name, names.repository_id, names.repository_key, {}, {}, {}};
        if (bg) g.baseline = Counts{bg->rows, bg->distinct_contents};
        if (fg) g.fresh = Counts{fg->rows, fg->distinct_contents};
        // Left empty for a group on one side only, which comparison_label shows as "-" instead of
        // as an unreported digest.
        if (bg && fg) g.comparison = compare_digests(bg->proposal_digest, fg->proposal_digest);
        d.groups.push_back(std::move(g));
    }
    return d;
}

// Display wording, where an empty comparison is allowed. The return after the switch covers a
// value outside the enumerators.
std::string comparison_label(const std::optional<ProposalComparison>& comparison) {
    if (!comparison) return "-";
    switch (*comparison) {
        case ProposalComparison::Same: return "same";
        case ProposalComparison::Different: return "DIFFERENT";
        case ProposalComparison::Unreported: return "not reported";
        case ProposalComparison::SchemeMismatch: return "not comparable";
    }
    return "-";
}

// Spells the results as lower-case identifiers, separate from the display labels, so rewording a
// label does not alter them. Unlike comparison_label, it needs an actual result.
std::string_view comparison_wire_name(ProposalComparison comparison) {
    switch (comparison) {
        case ProposalComparison::Same: return "same";
        case ProposalComparison::Different: return "different";
        case ProposalComparison::Unreported: return "unreported";
        case ProposalComparison::SchemeMismatch: return "scheme_mismatch";
    }
    return "unreported";
}

// Groups digits in threes with commas.
std::string count(std::uint64_t n) {
    const std::string digits = fmt::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three. For 1234567 that holds at index 1 (6 left) and index 4 (3 left), giving
        // "1,234,567". The index test prevents a leading comma for 123456.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Prints a rounded size together with the exact count: 1536 gives "1.50 KiB (1,536 bytes,
// measured)". Below 1024 the count alone is enough.
std::string measured_bytes(std::uint64_t n) {
    if (n < 1024) return fmt::format("{} {} (measured)", count(n), n == 1 ? "byte" : "bytes");
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double v = static_cast<double>(n) * (1.0 / 1024.0);
    std::size_t unit = 0;
    // The bound on unit stops at the last name, so larger sizes stay in PiB with a value of 1024
    // or more. The test uses the unrounded value, so 1048575 bytes prints as "1024.00 KiB".
    while (v >= 1024.0 && unit + 1 < std::size(kUnits)) {
        v *= 1.0 / 1024.0;
        ++unit;
    }
    return fmt::format("{:.2f} {} ({} bytes, measured)", v, kUnits[unit], count(n));
}

// Division truncates, so parts below the last printed unit are dropped: 90000 gives "1d 1h", 7199
// gives "1h" and 59 gives "0m". Negative ages are handled first, since the arithmetic below
// assumes otherwise.
std::string age(std::int64_t seconds) {
    if (seconds < 0) return "(future)";
    if (seconds >= 86400) return fmt::format("{}d {}h", seconds / 86400, (seconds % 86400) / 3600);
    if (seconds >= 3600) return fmt::format("{}h", seconds / 3600);
    return fmt::format("{}m", seconds / 60);
}

std::string coverage_line(std::string_view coverage) {
    if (coverage == "complete") return "  coverage    complete — this run examined the whole candidate set.\n";
    // Whatever is not "complete" is presented as partial. A plain "partial" needs no detail; an
    // empty or unfamiliar word is named so the reader sees why the run is treated that way.
    std::string detail;
    if (coverage.empty())
        detail = " (the server reported no coverage at all)";
    else if (coverage != "partial")
        detail = fmt::format(" (the server said {})", util::quoted(coverage));
    return fmt::format(
        "  coverage    PARTIAL{} — the sweep stopped at its per-run batch cap\n"
        "              with artifacts still unexamined. Every figure below counts\n"
        "              only what it reached; the real totals are larger. Those\n"
        "              artifacts are not skipped for good: the sweep records where\n"
        "              it stopped and later executions resume from there.\n",
        detail);
}

// Puts two spaces before every line and ends each with a line feed, adding one if the last line
// had none. Empty text stays empty, and a final line feed does not produce an extra line.
std::string indent(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return is removed only when it belongs to a line ending; one at the very end
        // of the text without a line feed is kept.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        out += "  ";
        out += line;
        out += '\n';
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// The cells must stay in the order of the headers that render_preview passes with them.
std::vector<std::vector<std::string>> group_rows(const std::vector<PreviewGroup>& groups) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& g : groups)
        rows.push_back({untrusted_cell(g.policy_name), repository_cell(g.repository_key, g.repository_id),
                        count(g.rows), count(g.distinct_contents)});
    return rows;
}

std::vector<std::vector<std::string>> sample_rows(const std::vector<PreviewSampleRow>& rows, std::size_t shown,
                                                  const std::vector<PreviewGroup>& groups) {
    // Sample rows carry only a policy id, so the name is borrowed from the groups of the same
    // preview. An id that no group has is shown as "(unknown policy)".
    std::map<std::string, std::string> names;
    for (const auto& g : groups) names[g.policy_id] = g.policy_name;
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < shown && i < rows.size(); ++i) {
        const auto& r = rows[i];
        auto it = names.find(r.policy_id);
        out.push_back({it == names.end() ? std::string("(unknown policy)") : untrusted_cell(it->second),
                       repository_cell(r.repository_key, r.repository_id), untrusted_cell(r.name),
                       r.version ? untrusted_cell(*r.version) : std::string("-"), age(r.age_seconds)});
    }
    return out;
}

// Builds the report from top to bottom, with the job, coverage and replay notes ahead of the
// figures they qualify. A sample of 0 leaves out the sample section.
std::string render_preview(std::string_view title, const FinishedSweep& sweep, std::uint64_t sample) {
    const RetentionRunSummary& s = sweep.summary;
    std::string out = std::string(title) + "\n";
    append_job_lines(out, sweep);
    out += fmt::format("  mode        {}\n", s.mode.empty() ? std::string("(unreported)") : untrusted_cell(s.mode));
    if (sweep.finished_at) out += fmt::format("  finished    {}\n", untrusted_cell(*sweep.finished_at));
    out += coverage_line(s.coverage);
    if (sweep.deduplicated)
        out +=
            "\n  NOTE  The server did not run a new sweep for this request — it answered\n"
            "        with an EARLIER sweep from today, replayed. What is shown below is\n"
            "        not a fresh observation of the current state.\n";
    // Stops before the figures, because zeros printed for a missing preview would read as a
    // finding that nothing would expire.
    if (!s.preview) {
        out +=
            "\nThis job carries no preview object. It was not a dry run, so there is\nnothing here to confirm "
            "against.\n";
        return out;
    }
    const PreviewBody& p = *s.preview;
    out += "\nWHAT WOULD BE EXPIRED\n";
    out += fmt::format("  artifact rows       {:>12}   artifact records — a count, not a size\n", count(p.rows));
    out += fmt::format("  distinct contents   {:>12}   distinct stored blobs those rows point at\n",
                       count(p.distinct_contents));
    // Either a measured size or the reason there is none; a missing measurement is not shown as 0
    // bytes.
    std::string storage;
    if (const auto* e = std::get_if<FreedBytes::Exact>(&p.freed_bytes.value))
        storage = measured_bytes(e->bytes);
    else
        storage = "NOT MEASURED — " + *not_measured_reason(p.freed_bytes);
    out += fmt::format("  storage freed       {}\n", storage);
    out +=
        "\n  Rows and bytes are different quantities and will not agree. One stored\n"
        "  blob can be referenced by many artifact rows, so expiring the rows above\n"
        "  frees only those blobs that lose their last reference. tarn prints a size\n"
        "  only when it has measured one — there is no estimate anywhere in this\n"
        "  output, and a row count is never a storage figure.\n";
    out += "\nSWEEP\n";
    append_counter_lines(out, s, "pairs that matched");
    out += "\nBY POLICY AND REPOSITORY\n";
    if (p.groups.empty())
        out += "  (no policy matched anything)\n";
    else
        out += indent(output::format_table_rows({"POLICY", "REPOSITORY", "ARTIFACT ROWS", "DISTINCT CONTENTS"},
                                                group_rows(p.groups)));
    out +=
        "\n  There is deliberately no byte column here. A blob is freed only when the\n"
        "  last reference to it anywhere goes away, which no single policy or\n"
        "  repository group can decide on its own; the measured figure above is a\n"
        "  whole-run one.\n";
    if (sample != 0 && !p.sample.empty()) {
        const std::size_t n = p.sample.size();
        // Compared in 64 bits before the conversion, so a very large request is cut to n and
        // cannot be truncated by a narrower size type.
        const std::size_t shown = sample < n ? static_cast<std::size_t>(sample) : n;
        out += fmt::format("\nSAMPLE — {} of the {} rows recorded", shown, n);
        // The server's limit is mentioned only when the recorded rows reach it: 200 rows with a
        // limit of 200 show it, 50 rows do not. Below the limit, the cap is not what kept the list
        // short.
        if (p.sample_limit && n >= *p.sample_limit)
            out += fmt::format(" (the server records at most {})", count(*p.sample_limit));
        out += fmt::format("; {} rows match in total\n", count(p.rows));
        out += indent(output::format_table_rows({"POLICY", "REPOSITORY", "NAME", "VERSION", "AGE"},
                                                sample_rows(p.sample, shown, p.groups)));
    }
    return out;
}

// Takes its figures from the run's own counters and does not look at the preview.
std::string render_execution(const FinishedSweep& sweep) {
    const RetentionRunSummary& s = sweep.summary;
    std::string out = "RETENTION EXECUTED\n";
    append_job_lines(out, sweep);
    if (sweep.finished_at) out += fmt::format("  finished    {}\n", untrusted_cell(*sweep.finished_at));
    out += coverage_line(s.coverage);
    if (sweep.deduplicated)
        out +=
            "\n  NOTE  The server deduplicated this execution against an earlier one\n"
            "        from the same UTC day: no new sweep was started by your\n"
            "        confirmation, and the figures below belong to that earlier run.\n";
    out += "\nRESULT\n";
    append_counter_lines(out, s, "artifact rows expired now");
    out +=
        "\n  Expiry marks artifact records; it does not itself delete stored bytes.\n"
        "  The separate purge stage reclaims a blob once its last reference is gone.\n";
    return out;
}

// Subtracts the smaller from the larger because the values are unsigned and would wrap otherwise.
// 1000 to 2500 gives "+1,500" and 120 to 100 gives "-20".
std::string change(std::uint64_t baseline, std::uint64_t fresh) {
    if (baseline == fresh) return "unchanged";
    if (fresh > baseline) return "+" + count(fresh - baseline);
    return "-" + count(baseline - fresh);
}

// Gives the plain byte count without a larger unit, so that two sizes that differ by a few bytes
// do not look equal in the table.
std::string freed_cell(const FreedBytes& freed) {
    if (const auto* e = std::get_if<FreedBytes::Exact>(&freed.value))
        return fmt::format("{} {}", count(e->bytes), e->bytes == 1 ? "byte" : "bytes");
    return "not measured";
}

// An absent side is not the same as zero: 10 against nothing gives "gone (was 10)", while 10
// against 0 gives "10 -> 0 (-10)". Two present but different counts show both and the change.
std::string count_cell(const std::optional<std::uint64_t>& baseline, const std::optional<std::uint64_t>& fresh) {
    if (baseline && fresh) {
        if (*baseline == *fresh) return count(*fresh);
        return fmt::format("{} -> {} ({})", count(*baseline), count(*fresh), change(*baseline, *fresh));
    }
    if (baseline) return fmt::format("gone (was {})", count(*baseline));
    if (fresh) return fmt::format("new: {}", count(*fresh));
    return "-";
}

namespace {

std::string freed_change(const FreedBytes& b, const FreedBytes& f) {
    const auto* be = std::get_if<FreedBytes::Exact>(&b.value);
    const auto* fe = std::get_if<FreedBytes::Exact>(&f.value);
    if (be && fe) {
        if (be->bytes == fe->bytes) return "unchanged";
        // The size of the difference, needed only to choose between "byte" and "bytes": 2048 to
        // 2049 reads "+1 byte".
        const std::uint64_t gap = be->bytes > fe->bytes ? be->bytes - fe->bytes : fe->bytes - be->bytes;
        return fmt::format("{} {}", change(be->bytes, fe->bytes), gap == 1 ? "byte" : "bytes");
    }
    if (be) return "no longer measured";
    if (fe) return "now measured";
    // Two unmeasured sizes are unchanged only if the status and the reason agree; otherwise the
    // cell says that there is still no size without claiming that nothing moved.
    return same_freed_bytes(b, f) ? "unchanged" : "still not measured";
}

std::string coverage_cell(const std::string& c) { return c.empty() ? std::string("(unreported)") : untrusted_cell(c); }

}  // namespace

// Words the comparison in order of weight: first whether the artifacts themselves are the same,
// then how far coverage limits that answer, then the totals and the groups that moved.
std::string render_delta(const PreviewDelta& delta, std::string_view baseline_job, std::string_view fresh_job) {
    const ProposalComparison cmp = delta.comparison();
    std::string out;
    // A headline about change is given only when the digests could be compared. Otherwise
    // changed() would be true merely because the check was impossible, and "what changed" would
    // claim too much.
    if (cmp == ProposalComparison::Same || cmp == ProposalComparison::Different)
        out += delta.changed() ? "WHAT CHANGED SINCE THE PREVIEW YOU NAMED\n"
                               : "NOTHING CHANGED SINCE THE PREVIEW YOU NAMED\n";
    else
        out += "THIS COMPARISON COULD NOT CHECK WHICH ARTIFACTS WOULD BE EXPIRED\n";
    out += fmt::format("  baseline preview  {}\n", untrusted_cell(baseline_job));
    out += fmt::format("  fresh preview     {}\n", untrusted_cell(fresh_job));
    out += "\nWHICH ARTIFACTS WOULD BE EXPIRED\n";
    switch (cmp) {
        case ProposalComparison::Same:
            out +=
                "  The SAME artifacts. Both previews reported which rows they propose to\n"
                "  expire, and the two proposals are identical — this compares the proposed\n"
                "  set itself, not the totals over it.\n";
            break;
        case ProposalComparison::Different:
            out +=
                "  DIFFERENT artifacts. The two previews propose different rows, so what an\n"
                "  execution would expire now is not what the baseline showed. Totals alone\n"
                "  would not have told you: a row that stopped matching and an equally sized\n"
                "  one that started are indistinguishable in a count.\n";
            break;
        case ProposalComparison::SchemeMismatch:
            // Dereferences both digests, which relies on compare_digests giving SchemeMismatch
            // only after it has found both usable. The schemes are quoted so the reader can see
            // how they differ.
            out += fmt::format(
                "  NOT COMPARED — the two previews stated their proposed rows in different\n"
                "  forms, which cannot be compared against each other:\n"
                "    baseline {}\n    now      {}\n"
                "  That is what a server upgrade between the two runs looks like; re-run\n"
                "  the baseline preview against the current server for a comparison. Until\n"
                "  then only the totals below were compared, and equal totals are not the\n"
                "  same artifacts.\n",
                util::quoted(delta.digest.baseline->scheme), util::quoted(delta.digest.fresh->scheme));
            break;
        case ProposalComparison::Unreported: {
            // Finds out which side lacks a digest, so the message can name it; the last wording is
            // for neither side having one.
            const bool b = usable(delta.digest.baseline);
            const bool f = usable(delta.digest.fresh);
            const char* who = b && !f   ? "the fresh preview did not report"
                              : !b && f ? "the baseline preview did not report"
                                        : "neither preview reported";
            out += fmt::format(
                "  NOT COMPARED — {} which rows it proposes.\n"
                "  Only the totals below were compared, and equal totals are not the same\n"
                "  artifacts: a row that stopped matching and an equally sized one that\n"
                "  started look identical in a count, and the sample is capped\n"
                "  server-side and may be empty.\n",
                who);
            break;
        }
    }
    // The caution depends on the result. For equal proposals it limits what the sameness covers;
    // for the others it warns that a difference may come from the sweep's position and not from
    // the data.
    if (delta.window_limited()) {
        if (cmp == ProposalComparison::Same)
            out +=
                "\n  At least one of these two runs examined only a window of the candidate\n"
                "  set (see coverage below). So this says the two proposals are the same —\n"
                "  not that the artifacts neither run reached would be left alone.\n";
        else
            out +=
                "\n  At least one of these two runs examined only a window of the candidate\n"
                "  set (see coverage below), and two runs can legitimately walk different\n"
                "  windows — an execution between them moves the sweep's saved position. So\n"
                "  what was compared here is two windows, and a difference between them may\n"
                "  be the window moving rather than the world. The fresh preview is still an\n"
                "  accurate statement of what an execution would expire; the baseline is not\n"
                "  a reliable measure of it.\n";
    }
    out += "\n";
    // These four rows appear even when unchanged, so the reader can see what was compared. Each
    // row needs four cells to match the headers below.
    const std::vector<std::vector<std::string>> figures = {
        {"artifact rows (a count, not a size)", count(delta.rows.baseline), count(delta.rows.fresh),
         change(delta.rows.baseline, delta.rows.fresh)},
        {"distinct contents", count(delta.distinct_contents.baseline), count(delta.distinct_contents.fresh),
         change(delta.distinct_contents.baseline, delta.distinct_contents.fresh)},
        {"storage freed", freed_cell(delta.freed_bytes.baseline), freed_cell(delta.freed_bytes.fresh),
         freed_change(delta.freed_bytes.baseline, delta.freed_bytes.fresh)},
        {"coverage", coverage_cell(delta.coverage.baseline), coverage_cell(delta.coverage.fresh),
         delta.coverage.baseline == delta.coverage.fresh ? "unchanged" : "changed"},
    };
    out += indent(output::format_table_rows({"FIGURE", "BASELINE", "NOW", "CHANGE"}, figures));
    // Explains only the fresh side, the one that describes what an execution would do now. The
    // baseline's missing size is visible in the table.
    if (auto reason = not_measured_reason(delta.freed_bytes.fresh))
        out +=
            fmt::format("\n  The fresh preview did not measure a size: {}.\n  No estimate is substituted.\n", *reason);
    std::vector<std::vector<std::string>> moved;
    for (const auto& g : delta.groups) {
        // Uses the same test as changed(), so a group that differs only in having an unreported
        // digest is left out of the table.
        if (!g.moved()) continue;
        // Keeps an absent side empty instead of turning it into 0, so count_cell can tell a new or
        // gone group from an empty one. The optional type is spelled out because a number and
        // nullopt have no common type for the conditional.
        auto rows = [](const std::optional<Counts>& c) {
            return c ? std::optional<std::uint64_t>(c->rows) : std::nullopt;
        };
        auto contents = [](const std::optional<Counts>& c) {
            return c ? std::optional<std::uint64_t>(c->distinct_contents) : std::nullopt;
        };
        moved.push_back({untrusted_cell(g.policy_name), repository_cell(g.repository_key, g.repository_id),
                         count_cell(rows(g.baseline), rows(g.fresh)),
                         count_cell(contents(g.baseline), contents(g.fresh)), comparison_label(g.comparison)});
    }
    if (!moved.empty()) {
        out += "\n  BY POLICY AND REPOSITORY (only the groups that moved)\n";
        // Indented twice to sit four columns in, beneath a heading that is itself two columns in.
        out += indent(indent(output::format_table_rows(
            {"POLICY", "REPOSITORY", "ARTIFACT ROWS", "DISTINCT CONTENTS", "PROPOSED ROWS"}, moved)));
    }
    return out;
}

// Both pointers may be null, and the comparison is shown only when both are set. The delta must
// have been made from these same two sweeps, since the job ids printed beside it are taken from
// them.
std::string render_proposal(const FinishedSweep* baseline, const FinishedSweep& fresh, const PreviewDelta* delta,
                            std::uint64_t sample) {
    std::string out =
        render_preview("RETENTION APPLY — this is what would be expired, measured just now", fresh, sample);
    if (baseline && delta) {
        out += "\n";
        // With equal job ids the two sides are one job, so the note comes before the comparison to
        // keep a "nothing changed" result from being read as evidence.
        if (baseline->task_job_id == fresh.task_job_id)
            out +=
                "  NOTE  The server handed back the very preview you named rather than running\n"
                "        a new one. The comparison below is therefore a job against itself and\n"
                "        proves nothing about what has changed since.\n\n";
        out += render_delta(*delta, baseline->task_job_id, fresh.task_job_id);
    } else {
        out +=
            "\nNO BASELINE TO COMPARE AGAINST\n"
            "  No --from-preview was given, so there is no earlier proposal to measure this\n"
            "  one against and none is invented. What is above is the whole of what you are\n"
            "  confirming.\n";
    }
    return out;
}

}  // namespace tarn_cli::admin::retention::render
