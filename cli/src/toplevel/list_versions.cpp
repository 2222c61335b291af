/*
 * Looks up the versions of a package in a repository and prints them with their status. run builds
 * the path, fetches the listing and passes it to render, which writes JSON or builds the complete
 * table as one string before writing it. status_label supplies the text of the second column. The
 * version texts are views into the listing, so it has to live until render is done.
 */
#include "toplevel/list_versions.hpp"

#include "client.hpp"
#include "toplevel/list_versions_dto.hpp"
#include "output.hpp"
#include "util/quote.hpp"

namespace tarn_cli::list_versions {

ListVersionsArgs ListVersionsArgs::from_matches(const cli::Matches& m) {
    // A missing positional becomes an empty string here instead of an error. The order follows the
    // members of ListVersionsArgs.
    return {m.value("repo").value_or(""), m.value("package").value_or("")};
}

cli::CommandDecl ListVersionsArgs::declaration() {
    return {
        .about = "List versions of a package in a repository with per-version status (released / quarantined / "
                 "rejected / unknown / ...)",
        .positionals =
            {
                {.id = "repo",
                 .help = "Repository stable key (e.g. `npm-proxy`)",
                 .hint = cli::ValueHint::RepositoryKey},
                {.id = "package",
                 .help = "Package name in its format-native spelling (e.g. `left-pad`, `Django`, "
                         "`org.slf4j:slf4j-api`). Path-encoded transparently"},
            },
    };
}

std::string build_path(std::string_view repo, std::string_view package) {
    return fmt::format("/api/v1/repositories/{}/discovery/versions/{}", encode_path_segment(repo),
                       encode_path_segment(package));
}

std::string status_label(const DiscoveryVersionStatusDto& status) {
    using S = DiscoveryVersionStatusDto;
    // Has one overload per alternative of the variant; std::visit does not compile if one is
    // missing.
    struct Label {
        std::string operator()(const S::Released&) const { return "released"; }
        std::string operator()(const S::Quarantined& q) const {
            // The only label with data in it: the end of the quarantine is formatted as an RFC
            // 3339 time inside the brackets.
            return fmt::format("quarantined (until {})", json::format_rfc3339(q.quarantine_until, json::Offset::PlusZero));
        }
        std::string operator()(const S::QuarantinedAwaitingRelease&) const { return "quarantined-awaiting-release"; }
        std::string operator()(const S::Rejected&) const { return "rejected"; }
        std::string operator()(const S::ScanIndeterminate&) const { return "scan-indeterminate"; }
        std::string operator()(const S::Unknown&) const { return "unknown"; }
    };
    return std::visit(Label{}, status.value);
}

Status render(const DiscoveryListingDto& listing, config::OutputFormat format, const util::Writer& out) {
    if (format == config::OutputFormat::Json) return output::write_json(out, listing);
    return output::write_line(
        out, output::table_of({"VERSION", "STATUS"}, listing.versions, [](const DiscoveryVersionEntryDto& v) {
            // The cells have to follow the header order. The version text comes from the answer
            // and goes through untrusted_cell, while the labels are built here.
            return std::vector<std::string>{util::untrusted_cell(v.version), status_label(v.status)};
        }));
}

Status run(client::VtClient& api, const ListVersionsArgs& args, config::OutputFormat format, Streams& io) {
    TRY_ASSIGN(auto listing, api.get<DiscoveryListingDto>(build_path(args.repo, args.package)));
    return render(listing, format, io.out);
}

}  // namespace tarn_cli::list_versions
