// The wire records of `curation waive`.
// Absent optional members are left out when a record is written.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::waive {

struct WaiveRequest {
    std::string justification;

    static constexpr std::string_view json_name = "WaiveRequest";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("justification", &WaiveRequest::justification));
    }
};

}  // namespace tarn_cli::curation::waive
