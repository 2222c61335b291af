// The wire records of `list-versions`.
#pragma once

#include "json/json.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarn_cli::list_versions {

// The status of one version as a tagged union: the "kind" value selects the alternative through
// json_variants, and only Quarantined carries data. The renderer visits `value` with one overload
// per alternative, so the set here and the visitor there have to change together.
struct DiscoveryVersionStatusDto {
    struct Released {
        static constexpr std::string_view json_name = "Released";
        // An empty tuple: the alternative has no payload, and the tag alone tells it apart.
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    struct Quarantined {
        json::Timestamp quarantine_until;
        static constexpr std::string_view json_name = "Quarantined";
        static constexpr auto json_fields() {
            return std::make_tuple(json::field("quarantine_until", &Quarantined::quarantine_until));
        }
    };
    struct QuarantinedAwaitingRelease {
        static constexpr std::string_view json_name = "QuarantinedAwaitingRelease";
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    struct Rejected {
        static constexpr std::string_view json_name = "Rejected";
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    struct ScanIndeterminate {
        static constexpr std::string_view json_name = "ScanIndeterminate";
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    struct Unknown {
        static constexpr std::string_view json_name = "Unknown";
        static constexpr auto json_fields() { return std::make_tuple(); }
    };

    // Released comes first, so a default-built status holds Released; putting another alternative
    // first would change that default.
    std::variant<Released, Quarantined, QuarantinedAwaitingRelease, Rejected, ScanIndeterminate, Unknown> value;

    static constexpr std::string_view json_name = "DiscoveryVersionStatusDto";
    static constexpr std::string_view json_tag = "kind";
    // Pairs each alternative with its wire spelling. The wire uses underscores, as in
    // "quarantined_awaiting_release", while the table label "quarantined-awaiting-release" is
    // written out separately in the renderer.
    static constexpr auto json_variants() {
        return std::make_tuple(json::variant<Released>("released"), json::variant<Quarantined>("quarantined"),
                               json::variant<QuarantinedAwaitingRelease>("quarantined_awaiting_release"),
                               json::variant<Rejected>("rejected"),
                               json::variant<ScanIndeterminate>("scan_indeterminate"),
                               json::variant<Unknown>("unknown"));
    }
};

struct DiscoveryVersionEntryDto {
    // A view, not a copy: an entry kept after its DiscoveryListingDto is gone would point at freed
    // text.
    std::string_view version;  // in the listing's json_store
    DiscoveryVersionStatusDto status;

    static constexpr std::string_view json_name = "DiscoveryVersionEntryDto";
    static constexpr auto json_fields() {
        using S = DiscoveryVersionEntryDto;
        return std::make_tuple(json::field("version", &S::version), json::field("status", &S::status));
    }
};

struct DiscoveryListingDto {
    std::string package;
    std::string format;
    std::vector<DiscoveryVersionEntryDto> versions;
    // The answer's body: the versions are views of it, a long list costs no copy per version.
    json::TextStore json_store;

    static constexpr std::string_view json_name = "DiscoveryListingDto";
    // json_store is not listed because it is storage for the version views, not a wire field.
    // package and format are owning strings and do not depend on it.
    static constexpr auto json_fields() {
        using S = DiscoveryListingDto;
        return std::make_tuple(json::field("package", &S::package), json::field("format", &S::format),
                               json::field("versions", &S::versions));
    }
};

}  // namespace tarn_cli::list_versions
