// The wire records of `curation unexclude-finding`.
// Absent optional members are left out when a record is written.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::unexclude_finding {

struct RemoveExclusionRequest {
    std::string reason;
    std::optional<json::Uuid> exclusion_id;  // left out when not given

    static constexpr std::string_view json_name = "RemoveExclusionRequest";
    static constexpr auto json_fields() {
        using S = RemoveExclusionRequest;
        return std::make_tuple(json::field("reason", &S::reason), json::field("exclusion_id", &S::exclusion_id));
    }
};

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
    std::string cve_id;
    std::vector<ExclusionCandidateDto> candidates;

    static constexpr std::string_view json_name = "AmbiguousExclusionBody";
    static constexpr auto json_fields() {
        using S = AmbiguousExclusionBody;
        return std::make_tuple(json::field("cve_id", &S::cve_id), json::field("candidates", &S::candidates));
    }
};

}  // namespace tarn_cli::curation::unexclude_finding
