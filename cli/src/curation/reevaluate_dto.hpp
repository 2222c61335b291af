// The wire records of `curation reevaluate`.
// Absent optional members are left out when a record is written.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::reevaluate {

// The body of a re-evaluation: the empty object.
struct ReevaluateRequest {
    static constexpr std::string_view json_name = "ReevaluateRequest";
    static constexpr auto json_fields() { return std::make_tuple(); }
};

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

}  // namespace tarn_cli::curation::reevaluate
