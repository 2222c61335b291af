// The wire records of `curation decisions`.
// Absent optional members are left out when a record is written.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::decisions {

// One decision event. The artifact, policy and CVE ids can be missing independently of one
// another, so code that reads a row has to test each optional on its own.
struct CurationDecisionRowDto {
    json::Uuid event_id;
    std::string kind;
    json::Uuid actor_id;
    std::optional<json::Uuid> artifact_id;
    std::optional<json::Uuid> policy_id;
    std::optional<std::string> cve_id;
    std::string justification;
    // A group carries this id too, so a row can be matched to its CurationDecisionGroupDto by
    // comparing the two values.
    json::Uuid correlation_id;
    json::Timestamp occurred_at;

    static constexpr std::string_view json_name = "CurationDecisionRowDto";
    static constexpr auto json_fields() {
        using S = CurationDecisionRowDto;
        // The strings are the JSON keys and the pointers say which member holds each value. A
        // member can be renamed without touching the wire form, but a changed string changes the
        // format shared with the server.
        return std::make_tuple(
            json::field("event_id", &S::event_id), json::field("kind", &S::kind), json::field("actor_id", &S::actor_id),
            json::field("artifact_id", &S::artifact_id), json::field("policy_id", &S::policy_id),
            json::field("cve_id", &S::cve_id), json::field("justification", &S::justification),
            json::field("correlation_id", &S::correlation_id), json::field("occurred_at", &S::occurred_at));
    }
};

// A summary that stands for several events. It has no event, artifact, policy or CVE id; those are
// found on the rows.
struct CurationDecisionGroupDto {
    json::Uuid correlation_id;
    std::string kind;
    json::Uuid actor_id;
    // The initializer keeps a default-built group from holding an indeterminate number.
    std::uint32_t event_count = 0;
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
    // False means events is the list to read, true means groups. Choose by this flag and not by
    // which list is empty, since both are empty when nothing matched.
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

}  // namespace tarn_cli::curation::decisions
