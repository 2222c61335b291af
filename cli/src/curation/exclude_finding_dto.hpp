// The wire records of `curation exclude-finding`.
// Absent optional members are left out when a record is written.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::curation::exclude_finding {

// The client only ever adds global exclusions: {"kind":"global"}.
struct ExclusionScope {
    // An empty record: the tag written by ExclusionScope is all there is to say about a global
    // scope.
    struct Global {
        static constexpr std::string_view json_name = "Global";
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    // Value-initialising the scope selects Global, the first alternative, which is what run()
    // relies on when it passes ExclusionScope{}. Keep Global first if more are added.
    std::variant<Global> value;

    static constexpr std::string_view json_name = "ExclusionScope";
    static constexpr std::string_view json_tag = "kind";
    static constexpr auto json_variants() { return std::make_tuple(json::variant<Global>("global")); }
};

// run() fills this by position, so the member order is part of its contract: CVE, scope, reason.
// The --justification text is sent as "reason".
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

// The id is what run() prints in its text line, next to the CVE and policy it already has.
struct AddExclusionResponseDto {
    json::Uuid exclusion_id;

    static constexpr std::string_view json_name = "AddExclusionResponseDto";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("exclusion_id", &AddExclusionResponseDto::exclusion_id));
    }
};

}  // namespace tarn_cli::curation::exclude_finding
