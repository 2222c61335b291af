// `tarn-cli list-versions <REPO> <PACKAGE>`: the versions of a package and their status.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"
#include "json/json.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarn_cli::list_versions {

// Both texts are held as typed; encoding happens only when build_path puts them into the URL.
struct ListVersionsArgs {
    std::string repo;
    std::string package;

    static ListVersionsArgs from_matches(const cli::Matches& m);
};

// The status of one version, as a tagged union: the wire member "kind" tells which alternative
// `value` holds. Each alternative is a record of its own, so it can carry data that the others
// lack.
struct DiscoveryVersionStatusDto {
    struct Released {
        static constexpr std::string_view json_name = "Released";
        // An empty table still has to be there, since the Record concept asks for json_fields even
        // when there is nothing to list.
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    // The one alternative with data: the instant that status_label shows in the table as the end
    // of the quarantine.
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
    // An alternative with its own tag, "unknown"; the table below assigns no other tag to it.
    struct Unknown {
        static constexpr std::string_view json_name = "Unknown";
        static constexpr auto json_fields() { return std::make_tuple(); }
    };

    // A default-constructed status holds Released, because std::variant starts with its first
    // alternative. Reordering the list would change that default.
    std::variant<Released, Quarantined, QuarantinedAwaitingRelease, Rejected, ScanIndeterminate, Unknown> value;

    static constexpr std::string_view json_name = "DiscoveryVersionStatusDto";
    static constexpr std::string_view json_tag = "kind";
    // Ties each alternative to its tag on the wire. Tags use underscores while status_label uses
    // hyphens, as in "scan_indeterminate" and "scan-indeterminate", so changing a tag alters the
    // JSON but not the table.
    static constexpr auto json_variants() {
        return std::make_tuple(json::variant<Released>("released"), json::variant<Quarantined>("quarantined"),
                               json::variant<QuarantinedAwaitingRelease>("quarantined_awaiting_release"),
                               json::variant<Rejected>("rejected"),
                               json::variant<ScanIndeterminate>("scan_indeterminate"),
                               json::variant<Unknown>("unknown"));
    }
};

struct DiscoveryVersionEntryDto {
    std::string version;
    DiscoveryVersionStatusDto status;

    static constexpr std::string_view json_name = "DiscoveryVersionEntryDto";
    // The wire names are given as strings, apart from the C++ names, so a member can be renamed
    // without changing the format.
    static constexpr auto json_fields() {
        using S = DiscoveryVersionEntryDto;
        return std::make_tuple(json::field("version", &S::version), json::field("status", &S::status));
    }
};

// The answer to the request and also the source of the JSON output, so a member added here appears
// in both. The table uses only `versions`.
struct DiscoveryListingDto {
    std::string package;
    std::string format;
    std::vector<DiscoveryVersionEntryDto> versions;

    static constexpr std::string_view json_name = "DiscoveryListingDto";
    static constexpr auto json_fields() {
        using S = DiscoveryListingDto;
        return std::make_tuple(json::field("package", &S::package), json::field("format", &S::format),
                               json::field("versions", &S::versions));
    }
};

// The positional names declared here are the keys that from_matches reads.
cli::CommandDecl command();

// One URL path segment; also used by `get repo-score` and `prefetch`.
std::string encode_path_segment(std::string_view text);

// Repository "tools" and package "demo" give "/api/v1/repositories/tools/discovery/versions/demo".
std::string build_path(std::string_view repo, std::string_view package);

// Serves the table only; JSON output writes the tag instead.
std::string status_label(const DiscoveryVersionStatusDto& status);

// The whole output text, without the final newline the command adds.
Result<std::string> render(const DiscoveryListingDto& listing, bool json);

// Returns 0 once the listing is written, the exit code that connect gave in place of a client, or
// the error of the step that failed.
Outcome run(const ListVersionsArgs& args, const GlobalArgs& globals);

}  // namespace tarn_cli::list_versions
