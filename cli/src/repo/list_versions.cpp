/*
 * Fetches the versions of one package in one repository with a single GET and shows them as JSON
 * or as a two-column table. run builds the path from the parsed arguments, gets the listing and
 * hands it to render, which fills the table row by row with the help of add_status. The version
 * texts are views into the listing's own body, so the listing has to stay alive until render has
 * returned.
 */
#include "repo/list_versions.hpp"

#include "client.hpp"
#include "output.hpp"
#include "repo/list_versions_dto.hpp"
#include "util/quote.hpp"

namespace tarn_cli::list_versions {

ListVersionsArgs ListVersionsArgs::from_matches(const cli::Matches& m) {
    return {m.value("repo").value_or(""), m.value("package").value_or("")};
}

cli::CommandDecl ListVersionsArgs::declaration() {
    return {
        .about =
            "List versions of a package in a repository with per-version status (released / quarantined / "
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
    // Each value is encoded on its own before it is put between the literal slashes, so the
    // encoding never touches the separators of the route.
    return fmt::format("/api/v1/repositories/{}/discovery/versions/{}", encode_path_segment(repo),
                       encode_path_segment(package));
}

namespace {

void add_status(const DiscoveryVersionStatusDto& status, output::Cells& cells) {
    using S = DiscoveryVersionStatusDto;
    // std::visit needs an overload for each alternative, so a status added to the variant stops
    // this from compiling until Label handles it.
    struct Label {
        output::Cells& cells;
        void operator()(const S::Released&) const { cells.text("released"); }
        void operator()(const S::Quarantined& q) const {
            cells.timestamp(q.quarantine_until, json::Offset::PlusZero, "quarantined (until ", ")");
        }
        void operator()(const S::QuarantinedAwaitingRelease&) const { cells.text("quarantined-awaiting-release"); }
        void operator()(const S::Rejected&) const { cells.text("rejected"); }
        void operator()(const S::ScanIndeterminate&) const { cells.text("scan-indeterminate"); }
        void operator()(const S::Unknown&) const { cells.text("unknown"); }
    };
    std::visit(Label{cells}, status.value);
}

// The row callback in render has to add its cells in this order: version first, then status.
constexpr std::string_view kHeaders[] = {"VERSION", "STATUS"};

}  // namespace

Status render(const DiscoveryListingDto& listing, config::OutputFormat format, const util::Writer& out) {
    // JSON output carries the whole listing, package and format included; the table shows only the
    // versions.
    if (format == config::OutputFormat::Json) return output::write_json(out, listing);
    return output::write_table(out, kHeaders, listing.versions,
                               [](const DiscoveryVersionEntryDto& v, output::Cells& cells) {
                                   cells.untrusted(v.version);
                                   add_status(v.status, cells);
                               });
}

Status run(client::VtClient& api, const ListVersionsArgs& args, config::OutputFormat format, Streams& io) {
    TRY_ASSIGN(auto listing, api.get<DiscoveryListingDto>(build_path(args.repo, args.package)));
    return render(listing, format, io.out);
}

}  // namespace tarn_cli::list_versions
