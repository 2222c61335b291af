// The wire records of the curation subcommands: request bodies and answers. Absent optional
// members are left out when a record is written.
#pragma once

#include "json/json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation {

namespace waive {

// The body holds the justification and nothing else, so what is being waived has to be named
// outside this record.
struct WaiveRequest {
    std::string justification;

    static constexpr std::string_view json_name = "WaiveRequest";
    // The quoted key is the wire name; the member pointer ties it to the member. Renaming the
    // member is a local change, while changing the string changes the request.
    static constexpr auto json_fields() { return std::make_tuple(json::field("justification", &WaiveRequest::justification)); }
};

}  // namespace waive

namespace block {

// Same shape as WaiveRequest but a separate type, so the two bodies can change independently and
// cannot be passed for one another.
struct BlockArtifactRequest {
    std::string justification;

    static constexpr std::string_view json_name = "BlockArtifactRequest";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("justification", &BlockArtifactRequest::justification));
    }
};

// Names its targets by repository, package and version text, where BlockArtifactRequest names no
// target in the body. Three of the members are plain strings, so a positional initializer with two
// of them swapped still compiles; keep to the declared order.
struct BlockVersionsRequest {
    std::string repository;
    std::string package;
    // A vector is not an optional member, so an empty list is still written, as "versions":[], and
    // is not dropped from the body.
    std::vector<std::string> versions;
    std::string justification;

    static constexpr std::string_view json_name = "BlockVersionsRequest";
    static constexpr auto json_fields() {
        using S = BlockVersionsRequest;
        return std::make_tuple(json::field("repository", &S::repository), json::field("package", &S::package),
                               json::field("versions", &S::versions),
                               json::field("justification", &S::justification));
    }
};

// One artifact that could not be blocked. The error travels inside the answer as data, so an
// answer that decodes without trouble can still report failures.
struct FailedBlockEntryDto {
    json::Uuid artifact_id;
    std::string error_kind;
    std::string message;

    static constexpr std::string_view json_name = "FailedBlockEntryDto";
    static constexpr auto json_fields() {
        using S = FailedBlockEntryDto;
        return std::make_tuple(json::field("artifact_id", &S::artifact_id), json::field("error_kind", &S::error_kind),
                               json::field("message", &S::message));
    }
};

// The result is split over four lists, so one answer can report blocked, already rejected, not
// found and failed items side by side. A filled blocked_artifact_ids does not mean that failed is
// empty; a caller that wants to know whether everything went through has to look at the other
// lists too.
struct BlockOutcomeDto {
    json::Uuid correlation_id;
    std::vector<json::Uuid> blocked_artifact_ids;
    std::vector<json::Uuid> already_rejected_ids;
    // Version text, as in BlockVersionsRequest::versions, where the two lists above hold artifact
    // UUIDs. Entries here cannot be compared with those ids.
    std::vector<std::string> not_found_versions;
    std::vector<FailedBlockEntryDto> failed;

    static constexpr std::string_view json_name = "BlockOutcomeDto";
    static constexpr auto json_fields() {
        using S = BlockOutcomeDto;
        return std::make_tuple(json::field("correlation_id", &S::correlation_id),
                               json::field("blocked_artifact_ids", &S::blocked_artifact_ids),
                               json::field("already_rejected_ids", &S::already_rejected_ids),
                               json::field("not_found_versions", &S::not_found_versions),
                               json::field("failed", &S::failed));
    }
};

}  // namespace block

namespace reevaluate {

// The body of a re-evaluation: the empty object.
struct ReevaluateRequest {
    static constexpr std::string_view json_name = "ReevaluateRequest";
    // The empty tuple is what makes the body {}. A member added to this struct is not sent until
    // it is listed here.
    static constexpr auto json_fields() { return std::make_tuple(); }
};

// The three values are kept as text and not as enums, so a status name this client does not know
// still fits. Code that compares them needs a branch for unknown names.
struct ReevaluateOutcomeDto {
    std::string outcome;
    std::string previous_status;
    std::string new_status;

    static constexpr std::string_view json_name = "ReevaluateOutcomeDto";
    static constexpr auto json_fields() {
        using S = ReevaluateOutcomeDto;
        return std::make_tuple(json::field("outcome", &S::outcome), json::field("previous_status", &S::previous_status),
                               json::field("new_status", &S::new_status));
    }
};

}  // namespace reevaluate

namespace exclude_finding {

// The client only ever adds global exclusions: {"kind":"global"}.
struct ExclusionScope {
    // Has no fields of its own, so the tag is the whole content of the written object.
    struct Global {
        static constexpr std::string_view json_name = "Global";
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    // A default-built variant holds its first alternative, so ExclusionScope{} is already the
    // global scope. Putting another alternative ahead of Global would change what that expression
    // means.
    std::variant<Global> value;

    static constexpr std::string_view json_name = "ExclusionScope";
    // The key that carries the variant's name. With "global" registered for Global below, the
    // scope is written as {"kind":"global"}.
    static constexpr std::string_view json_tag = "kind";
    static constexpr auto json_variants() { return std::make_tuple(json::variant<Global>("global")); }
};

// The wire key for the operator's text is "reason" here, while the waive and block requests use
// "justification". cve_id and reason are both strings, so swapping them in a positional
// initializer goes unnoticed by the compiler.
struct AddExclusionRequest {
    std::string cve_id;
    ExclusionScope scope;
    std::string reason;

    static constexpr std::string_view json_name = "AddExclusionRequest";
    static constexpr auto json_fields() {
        using S = AddExclusionRequest;
        return std::make_tuple(json::field("cve_id", &S::cve_id), json::field("scope", &S::scope),
                               json::field("reason", &S::reason));
    }
};

// Only the new id comes back; the CVE and the policy are not repeated, so a caller that wants to
// print them has to keep its own copies.
struct AddExclusionResponseDto {
    json::Uuid exclusion_id;

    static constexpr std::string_view json_name = "AddExclusionResponseDto";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("exclusion_id", &AddExclusionResponseDto::exclusion_id));
    }
};

}  // namespace exclude_finding

namespace unexclude_finding {

// Without an id the body is just {"reason":"..."}; with one, the key "exclusion_id" is added and
// names a single exclusion.
struct RemoveExclusionRequest {
    std::string reason;
    std::optional<json::Uuid> exclusion_id;  // left out when not given

    static constexpr std::string_view json_name = "RemoveExclusionRequest";
    static constexpr auto json_fields() {
        using S = RemoveExclusionRequest;
        return std::make_tuple(json::field("reason", &S::reason), json::field("exclusion_id", &S::exclusion_id));
    }
};

// package_pattern can be missing, so exclusion_id is the member to rely on when telling candidates
// apart.
struct ExclusionCandidateDto {
    json::Uuid exclusion_id;
    std::optional<std::string> package_pattern;

    static constexpr std::string_view json_name = "ExclusionCandidateDto";
    static constexpr auto json_fields() {
        using S = ExclusionCandidateDto;
        return std::make_tuple(json::field("exclusion_id", &S::exclusion_id),
                               json::field("package_pattern", &S::package_pattern));
    }
};

// The body of the 409 answer when several exclusions match the CVE.
struct AmbiguousExclusionBody {
    // The CVE shared by the candidates. It stands once at the top and is not repeated in the
    // entries.
    std::string cve_id;
    std::vector<ExclusionCandidateDto> candidates;

    static constexpr std::string_view json_name = "AmbiguousExclusionBody";
    static constexpr auto json_fields() {
        using S = AmbiguousExclusionBody;
        return std::make_tuple(json::field("cve_id", &S::cve_id), json::field("candidates", &S::candidates));
    }
};

}  // namespace unexclude_finding

namespace queue {

// The ids here are plain text, not UUIDs.
struct CurationQueueEntryDto {
    // Held exactly as received, without a UUID check. Code that hands it to something that takes a
    // json::Uuid has to parse it first and deal with a failure there.
    std::string artifact_id;
    std::string repository_id;
    std::string repository_key;
    std::string format;
    std::string package_name;
    std::optional<std::string> version;
    std::string quarantine_status;
    // The start and the deadline are separate optionals, so one can be present without the other.
    // Test both before working out a time span.
    std::optional<json::Timestamp> quarantine_window_start;
    std::optional<json::Timestamp> quarantine_deadline;
    // A plain number with a default, so "no findings" is 0 and not a missing value. max_severity,
    // by contrast, can be absent and must be tested.
    std::uint32_t finding_count = 0;
    std::optional<std::string> max_severity;
    std::optional<std::string> rejection_reason_kind;

    static constexpr std::string_view json_name = "CurationQueueEntryDto";
    static constexpr auto json_fields() {
        using S = CurationQueueEntryDto;
        return std::make_tuple(
            json::field("artifact_id", &S::artifact_id), json::field("repository_id", &S::repository_id),
            json::field("repository_key", &S::repository_key), json::field("format", &S::format),
            json::field("package_name", &S::package_name), json::field("version", &S::version),
            json::field("quarantine_status", &S::quarantine_status),
            json::field("quarantine_window_start", &S::quarantine_window_start),
            json::field("quarantine_deadline", &S::quarantine_deadline),
            json::field("finding_count", &S::finding_count), json::field("max_severity", &S::max_severity),
            json::field("rejection_reason_kind", &S::rejection_reason_kind));
    }
};

// The list is wrapped in an object. An empty queue is written as {"entries":[]}, with the key kept
// because a vector is not an optional member.
struct CurationQueueResponseDto {
    std::vector<CurationQueueEntryDto> entries;

    static constexpr std::string_view json_name = "CurationQueueResponseDto";
    static constexpr auto json_fields() { return std::make_tuple(json::field("entries", &CurationQueueResponseDto::entries)); }
};

}  // namespace queue

namespace decisions {

// Describes a single event. Which of the artifact, policy and CVE ids are present can differ from
// row to row, and kind is free text here, so a reader should not take one as proof of another.
struct CurationDecisionRowDto {
    json::Uuid event_id;
    std::string kind;
    json::Uuid actor_id;
    std::optional<json::Uuid> artifact_id;
    std::optional<json::Uuid> policy_id;
    std::optional<std::string> cve_id;
    std::string justification;
    json::Uuid correlation_id;
    json::Timestamp occurred_at;

    static constexpr std::string_view json_name = "CurationDecisionRowDto";
    static constexpr auto json_fields() {
        using S = CurationDecisionRowDto;
        // Keys are matched to members by these pairs and not by position in the struct, so members
        // can be reordered without changing the keys. A new member also needs its pair here before
        // it is carried.
        return std::make_tuple(json::field("event_id", &S::event_id), json::field("kind", &S::kind),
                               json::field("actor_id", &S::actor_id), json::field("artifact_id", &S::artifact_id),
                               json::field("policy_id", &S::policy_id), json::field("cve_id", &S::cve_id),
                               json::field("justification", &S::justification),
                               json::field("correlation_id", &S::correlation_id),
                               json::field("occurred_at", &S::occurred_at));
    }
};

// Condenses the events that share a correlation_id into one record with a count and a time span.
// Details such as the artifact or the CVE are left to the rows.
struct CurationDecisionGroupDto {
    json::Uuid correlation_id;
    std::string kind;
    json::Uuid actor_id;
    std::uint32_t event_count = 0;
    // For a group of one event the first and last times are the same instant, so the span between
    // them is zero and must not be used as a divisor.
    json::Timestamp first_occurred_at;
    json::Timestamp last_occurred_at;
    std::string justification;

    static constexpr std::string_view json_name = "CurationDecisionGroupDto";
    static constexpr auto json_fields() {
        using S = CurationDecisionGroupDto;
        return std::make_tuple(json::field("correlation_id", &S::correlation_id), json::field("kind", &S::kind),
                               json::field("actor_id", &S::actor_id), json::field("event_count", &S::event_count),
                               json::field("first_occurred_at", &S::first_occurred_at),
                               json::field("last_occurred_at", &S::last_occurred_at),
                               json::field("justification", &S::justification));
    }
};

// Both lists are always there; `by_correlation` says which one answers.
struct CurationDecisionsResponseDto {
    // Selects the list: false for events, true for groups. Two empty lists are a valid answer, so
    // testing for emptiness cannot replace this flag.
    bool by_correlation = false;
    std::vector<CurationDecisionRowDto> events;
    std::vector<CurationDecisionGroupDto> groups;

    static constexpr std::string_view json_name = "CurationDecisionsResponseDto";
    static constexpr auto json_fields() {
        using S = CurationDecisionsResponseDto;
        return std::make_tuple(json::field("by_correlation", &S::by_correlation), json::field("events", &S::events),
                               json::field("groups", &S::groups));
    }
};

}  // namespace decisions

namespace exclusions {

// One active exclusion. The pattern, the actor and the expiry can be absent; the exclusion and
// policy ids are always members of the record.
struct CurationExclusionEntryDto {
    json::Uuid exclusion_id;
    json::Uuid policy_id;
    std::string cve_id;
    std::optional<std::string> package_pattern;
    std::optional<json::Uuid> added_by_actor_id;
    std::string reason;
    // Raw JSON can hold kinds that ExclusionScope cannot, such as a repository scope with its own
    // id. Its shape is therefore unchecked, and readers must test the type before they look up a
    // key.
    nlohmann::json scope;  // any value, null included; only an absent key is refused
    json::Timestamp added_at;
    // An absent expiry has to stay distinct from a time, so do not replace it with a default
    // timestamp.
    std::optional<json::Timestamp> expires_at;

    static constexpr std::string_view json_name = "CurationExclusionEntryDto";
    static constexpr auto json_fields() {
        using S = CurationExclusionEntryDto;
        return std::make_tuple(json::field("exclusion_id", &S::exclusion_id), json::field("policy_id", &S::policy_id),
                               json::field("cve_id", &S::cve_id), json::field("package_pattern", &S::package_pattern),
                               json::field("added_by_actor_id", &S::added_by_actor_id),
                               json::field("reason", &S::reason), json::field("scope", &S::scope),
                               json::field("added_at", &S::added_at), json::field("expires_at", &S::expires_at));
    }
};

// Wraps the rows under "entries", the same outer shape as CurationQueueResponseDto but with a
// different entry type.
struct CurationExclusionsResponseDto {
    std::vector<CurationExclusionEntryDto> entries;

    static constexpr std::string_view json_name = "CurationExclusionsResponseDto";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("entries", &CurationExclusionsResponseDto::entries));
    }
};

}  // namespace exclusions

}  // namespace tarn_cli::curation
