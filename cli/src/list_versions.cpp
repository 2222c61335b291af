/*
 * Fetches the versions of one package from the server and prints them as a two-column table or as
 * JSON. The run connects, requests the path built from the two arguments, renders the whole
 * listing to a string and only then writes it. Each step that fails hands its error to the caller,
 * which ends the command there.
 */
#include "list_versions.hpp"

#include "client.hpp"
#include "output.hpp"
#include "util/io.hpp"
#include "util/percent.hpp"

namespace tarn_cli::list_versions {

ListVersionsArgs ListVersionsArgs::from_matches(const cli::Matches& m) {
    // The names must equal those of the positionals declared in command.
    return {m.value("repo").value_or(""), m.value("package").value_or("")};
}

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "list-versions";
    d.about =
        "List versions of a package in a repository with per-version status (released / quarantined / "
        "rejected / unknown / ...)";
    d.positionals = {
        {"repo", "REPO", "Repository stable key (e.g. `npm-proxy`)", true, cli::ValueKind::Text,
         cli::ValueHint::RepositoryKey, {}},
        {"package", "PACKAGE",
         "Package name in its format-native spelling (e.g. `left-pad`, `Django`, `org.slf4j:slf4j-api`). "
         "Path-encoded transparently",
         true, cli::ValueKind::Text, cli::ValueHint::None, {}},
    };
    return d;
}

std::string encode_path_segment(std::string_view text) { return util::percent_encode(text, false); }

std::string build_path(std::string_view repo, std::string_view package) {
    // The two names are encoded separately, because the slashes of the route itself must stay as
    // they are.
    return fmt::format("/api/v1/repositories/{}/discovery/versions/{}", encode_path_segment(repo),
                       encode_path_segment(package));
}

std::string status_label(const DiscoveryVersionStatusDto& status) {
    using S = DiscoveryVersionStatusDto;
    // There is no catch-all overload, so a new status alternative does not compile until it has a
    // label here.
    struct Label {
        std::string operator()(const S::Released&) const { return "released"; }
        std::string operator()(const S::Quarantined& q) const {
            // A whole second has no fraction, for example "quarantined (until
            // 2025-03-01T10:00:00+00:00)".
            return fmt::format("quarantined (until {})", json::format_rfc3339(q.quarantine_until, json::Offset::PlusZero));
        }
        std::string operator()(const S::QuarantinedAwaitingRelease&) const { return "quarantined-awaiting-release"; }
        std::string operator()(const S::Rejected&) const { return "rejected"; }
        std::string operator()(const S::ScanIndeterminate&) const { return "scan-indeterminate"; }
        std::string operator()(const S::Unknown&) const { return "unknown"; }
    };
    return std::visit(Label{}, status.value);
}

Result<std::string> render(const DiscoveryListingDto& listing, bool json) {
    // JSON carries the whole listing, package and format included; the table shows just version
    // and status, in the order of the listing.
    if (json) {
        auto text = json::to_pretty_json(listing);
        if (!text) return fail("serialise failed: " + text.error());
        return *text;
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(listing.versions.size());
    for (const auto& v : listing.versions) rows.push_back({v.version, status_label(v.status)});
    return output::format_table_rows({"VERSION", "STATUS"}, rows);
}

Outcome run(const ListVersionsArgs& args, const GlobalArgs& globals) {
    auto connection = connect(globals);
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // connect can succeed with an exit code instead of a client; the command then ends with that
    // code and requests nothing.
    if (const int* code = std::get_if<int>(&*connection)) return *code;
    auto* api = &std::get<client::VtClient>(*connection);

    auto listing = api->get<DiscoveryListingDto>(build_path(args.repo, args.package));
    if (!listing) return tl::unexpected(std::move(listing.error()));

    auto text = render(*listing, globals.output == config::OutputFormat::Json);
    if (!text) return tl::unexpected(std::move(text.error()));
    if (auto st = util::write_stdout(*text + "\n"); !st) return tl::unexpected(std::move(st.error()));
    return 0;
}

}  // namespace tarn_cli::list_versions
