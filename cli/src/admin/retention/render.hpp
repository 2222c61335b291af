// The retention comparison and the text reports.
#pragma once

#include "admin/retention/dto.hpp"
#include "admin/retention/sweep.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn_cli::admin::retention::render {

// These values reach the JSON documents through comparison_wire_name(), so a new enumerator needs
// a wire string there too. A scheme mismatch is kept apart from a difference because digest values
// are comparable only within one scheme.
enum class ProposalComparison { Same, Different, Unreported, SchemeMismatch };

// Baseline first.
ProposalComparison compare_digests(const std::optional<ProposalDigest>& baseline,
                                   const std::optional<ProposalDigest>& fresh);

struct Counts {
    std::uint64_t rows = 0;
    std::uint64_t distinct_contents = 0;
};

// One policy and repository pair as seen by the two previews. A side without figures stays nullopt
// and becomes an explicit null in the JSON, which keeps it distinct from a side that reported zero
// rows.
struct GroupDelta {
    std::string policy_id;
    std::string policy_name;
    std::string repository_id;
    std::string repository_key;
    std::optional<Counts> baseline;
    std::optional<Counts> fresh;
    std::optional<ProposalComparison> comparison;  // on both sides only

    bool moved() const;
};

template <class T>
struct Sides {
    T baseline;
    T fresh;
};

struct PreviewDelta {
    Sides<std::string> coverage;
    Sides<std::optional<ProposalDigest>> digest;
    Sides<FreedBytes> freed_bytes;
    Sides<std::uint64_t> rows;
    Sides<std::uint64_t> distinct_contents;
    std::vector<GroupDelta> groups;

    // Worked out from the two digests on every call, so there is no stored verdict that could go
    // stale when digest is modified.
    ProposalComparison comparison() const { return compare_digests(digest.baseline, digest.fresh); }
    bool changed() const;
    bool window_limited() const;
};

// Both parameters have the same type, so swapped arguments would still compile and would reverse
// every baseline and fresh figure.
PreviewDelta diff(const RetentionRunSummary& baseline, const RetentionRunSummary& fresh);

bool same_freed_bytes(const FreedBytes& a, const FreedBytes& b);

// Takes the optional itself, whereas comparison_wire_name() needs a value, so callers of that one
// must test for nullopt first.
std::string comparison_label(const std::optional<ProposalComparison>& comparison);
// "same", "different", "unreported", "scheme_mismatch".
std::string_view comparison_wire_name(ProposalComparison comparison);

// "1,234,567".
std::string count(std::uint64_t n);
// "1 byte (measured)", "1.50 KiB (1,536 bytes, measured)".
std::string measured_bytes(std::uint64_t n);
// "(future)", "1d 1h", "59m", "0m".
std::string age(std::int64_t seconds);
std::string coverage_line(std::string_view coverage);
// Two spaces before every line.
std::string indent(std::string_view text);

std::vector<std::vector<std::string>> group_rows(const std::vector<PreviewGroup>& groups);
std::vector<std::vector<std::string>> sample_rows(const std::vector<PreviewSampleRow>& rows, std::size_t shown,
                                                  const std::vector<PreviewGroup>& groups);

std::string render_preview(std::string_view title, const FinishedSweep& sweep, std::uint64_t sample);
std::string render_execution(const FinishedSweep& sweep);

std::string change(std::uint64_t baseline, std::uint64_t fresh);
std::string freed_cell(const FreedBytes& freed);
std::string count_cell(const std::optional<std::uint64_t>& baseline, const std::optional<std::uint64_t>& fresh);

std::string render_delta(const PreviewDelta& delta, std::string_view baseline_job, std::string_view fresh_job);
// baseline and delta are null together when apply runs without --from-preview; fresh is required
// in either case.
std::string render_proposal(const FinishedSweep* baseline, const FinishedSweep& fresh, const PreviewDelta* delta,
                            std::uint64_t sample);

}  // namespace tarn_cli::admin::retention::render
