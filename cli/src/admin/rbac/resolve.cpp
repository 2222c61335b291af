/*
 * Posts the given group names to the resolver endpoint and reports the claims and grants that come
 * back. `run` builds the request from the parsed arguments, then writes the answer as JSON or
 * hands it to `render_resolve`. The text report is written in stages, so a write that fails midway
 * leaves the earlier part already printed.
 */
#include "admin/rbac/resolve.hpp"

#include "admin/rbac/resolve_dto.hpp"
#include "client.hpp"
#include "output.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::admin::rbac::resolve {

cli::CommandDecl ResolveArgs::declaration() {
    return {
        .about =
            "Resolve a set of IdP groups to the claims + effective `(repo, permission)` grants TARN would grant "
            "them (what-if resolver)",
        .long_about =
            "Resolve a set of IdP groups to the claims + effective `(repo, permission)` grants TARN would grant them "
            "(what-if resolver).\n\n"
            "The admin brings the identity→groups half (from their IdP); TARN resolves the groups→claims→permissions "
            "half it owns. No IdP query, no cache. Use this for the claim-based authority that `admin users "
            "effective-permissions` cannot resolve without the user's session.",
        .options = {{.id = "group",
                     .value_name = "GROUP",
                     .help = "An IdP group to resolve. Repeat for multiple groups (`--group developers --group "
                             "team-alpha`)",
                     .required = true,
                     .multiple = true}},
    };
}

ResolveArgs ResolveArgs::from_matches(const cli::Matches& m) { return {m.values("group")}; }

// A grant without a repository shows "*" in that column. The cell order must match the headings in
// `render_table`.
std::vector<std::string> row_cells(const ResolvedGrantDto& grant) {
    return {util::untrusted_cell(grant.permission), util::untrusted_cell(grant.repository.value_or("*"))};
}

std::string render_table(const std::vector<ResolvedGrantDto>& grants) {
    return output::table_of({"PERMISSION", "REPOSITORY"}, grants, row_cells);
}

// Claims are joined first and then passed through `untrusted_cell` as one text, so the claims
// "dev" and "ops" form the single value "dev, ops". An empty list reads "(none)".
Status render_resolve(const RbacResolveResponseDto& answer, const util::Writer& out) {
    std::string claims;
    for (std::size_t i = 0; i < answer.resolved_claims.size(); ++i) {
        if (i != 0) claims += ", ";
        claims += answer.resolved_claims[i];
    }
    if (answer.resolved_claims.empty()) claims = "(none)";
    TRY(out.write(fmt::format("global_admin:     {}\nresolved_claims:  {}\n", answer.global_admin,
                              util::untrusted_cell(claims))));
    // A global admin's report ends here, even if the answer also lists grants, since the sentence
    // already covers every permission. The JSON output still carries those grants.
    if (answer.global_admin) return out.write("\nGlobal admin — holds every permission on every repository\n");
    if (answer.effective_grants.empty()) return out.write("\nNo effective grants\n");
    // Separates the summary from the table; the two early returns above put the same blank line
    // into their own text.
    TRY(out.write("\n"));
    return out.write(render_table(answer.effective_grants));
}

Status run(client::VtClient& api, const ResolveArgs& args, config::OutputFormat format, Streams& io) {
    // Groups are sent just as typed, in order and with duplicates kept.
    const RbacResolveRequestDto request{args.group};
    TRY_ASSIGN(auto answer, api.post_with_headers<RbacResolveResponseDto>("/api/v1/admin/rbac/resolve", request, {}));
    if (format == config::OutputFormat::Json) return output::write_json(io.out, answer);
    return render_resolve(answer, io.out);
}

}  // namespace tarn_cli::admin::rbac::resolve
