// The result summary of a retention-evaluate task job, read leniently: every field has a
// default, unknown keys are skipped, a record may be an object or a positional array.
#pragma once

#include "util/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarn_cli::admin::retention {

struct ProposalDigest {
    std::string scheme;
    std::string value;
};

// Present with a non-empty scheme and value.
bool usable(const std::optional<ProposalDigest>& digest);

struct FreedBytes {
    struct Exact {
        std::uint64_t bytes = 0;
    };
    struct Omitted {
        std::string reason;
    };
    struct Unrecognised {};
    std::variant<Unrecognised, Exact, Omitted> value;
};

struct PreviewGroup {
    std::string policy_id;
    std::string policy_name;
    std::string repository_id;
    std::string repository_key;
    std::uint64_t rows = 0;
    std::uint64_t distinct_contents = 0;
    std::optional<ProposalDigest> proposal_digest;
};

struct PreviewSampleRow {
    std::string artifact_id;
    std::string policy_id;
    std::string repository_id;
    std::string repository_key;
    std::string name;
    std::optional<std::string> version;
    std::int64_t age_seconds = 0;  // negative: in the future
};

struct PreviewBody {
    std::uint64_t rows = 0;
    std::uint64_t distinct_contents = 0;
    FreedBytes freed_bytes;
    std::optional<ProposalDigest> proposal_digest;
    std::vector<PreviewGroup> groups;
    std::vector<PreviewSampleRow> sample;
    std::optional<std::uint64_t> sample_limit;
};

struct RetentionRunSummary {
    std::string mode;
    std::string coverage;
    std::uint64_t policies = 0;
    std::uint64_t evaluated = 0;
    std::uint64_t expired = 0;
    std::uint64_t already_expired = 0;
    std::uint64_t skipped_protected = 0;
    std::uint64_t skipped_stale_scan = 0;
    std::uint64_t errors = 0;
    std::optional<PreviewBody> preview;
};

// The summary, or the first reading failure ("invalid type: null, expected a string", ...).
Result<RetentionRunSummary> read_run_summary(const nlohmann::json& value);

// The same from JSON text (one value, white space around it).
Result<RetentionRunSummary> read_run_summary_text(std::string_view text);

}  // namespace tarn_cli::admin::retention
