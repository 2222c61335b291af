/*
 * Fetches what the server reports about one user's permissions and prints it as JSON or as a text
 * report. run encodes the user id into the path and decodes the answer; the report then shows the
 * admin bit, the marker and hint for claim-based authority, and a table of grants. The claim-based
 * part is only pointed to, not worked out, so an empty grant list does not mean that the user has
 * no access.
 */
#include "admin/users/effective_permissions.hpp"

#include "admin/users/effective_permissions_dto.hpp"
#include "client.hpp"
#include "output.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::admin::users::effective_permissions {

cli::CommandDecl EffectivePermissionsArgs::declaration() {
    return {
        .about =
            "Show what TARN knows about a user *without their token*: the `is_admin` bit and every "
            "currently-matching grant",
        .long_about =
            "Show what TARN knows about a user *without their token*: the `is_admin` bit and every "
            "currently-matching grant.\n\n"
            "The user's claim-based authority is **not** resolvable here (no per-user claim cache — OIDC resolves "
            "claims live at login). The output carries a `claim_based_authority` marker and a hint pointing at "
            "`admin rbac resolve` for the claim-based half.",
        .positionals = {{.id = "user_id", .help = "UUID of the user to inspect"}},
    };
}

EffectivePermissionsArgs EffectivePermissionsArgs::from_matches(const cli::Matches& m) {
    // A missing id becomes an empty string here, not an error.
    return {m.value("user_id").value_or("")};
}

std::string build_path(std::string_view user_id) {
    // The query encoder leaves dots as they are, which is harmless inside a longer id. An id that
    // is exactly "." or ".." would be read as a relative path step, so those two go through the
    // segment encoder.
    const std::string segment =
        user_id == "." || user_id == ".." ? util::encode_path_segment(user_id) : util::encode_query_value(user_id);
    return fmt::format("/api/v1/admin/users/{}/effective-permissions", segment);
}

std::vector<std::string> row_cells(const EffectiveGrantDto& grant) {
    // Turns the source of a grant into text. std::visit needs a matching overload for each
    // alternative, so a new kind of source will not compile until it is handled here.
    struct Source {
        std::string operator()(const GrantSourceDto::User&) const { return "user"; }
        std::string operator()(const GrantSourceDto::Claims& c) const {
            std::string joined;
            for (std::size_t i = 0; i < c.required.size(); ++i) {
                if (i != 0) joined += ", ";
                joined += c.required[i];
            }
            // Required claims "dev" and "ops" give claims:[dev, ops]; an empty list gives
            // claims:[].
            return fmt::format("claims:[{}]", joined);
        }
    };
    // A grant without a repository id is shown as "*". The source text is passed through
    // untrusted_cell after joining, so the claim names are covered too.
    return {util::untrusted_cell(grant.permission), util::untrusted_cell(grant.repository_id.value_or("*")),
            util::untrusted_cell(std::visit(Source{}, grant.source.value))};
}

std::string render_table(const std::vector<EffectiveGrantDto>& grants) {
    return output::table_of({"PERMISSION", "REPOSITORY", "SOURCE"}, grants, row_cells);
}

Status render_effective_permissions(const EffectivePermissionsResponseDto& answer, const util::Writer& out) {
    // The spaces after the labels line the three values up at the same column; a longer label
    // means padding all of them again.
    TRY(out.write(fmt::format("user_id:                {}\nis_admin:               {}\nclaim_based_authority:  {}\n",
                              util::untrusted_cell(answer.user_id), answer.is_admin,
                              util::untrusted_cell(answer.claim_based_authority))));
    TRY(out.write(fmt::format("  ({})\n", util::untrusted_cell(answer.claim_based_authority_hint))));
    // With no grants, a plain sentence takes the place of a table that would have only headings.
    if (answer.grants.empty()) return out.write("\nNo direct grants\n");
    TRY(out.write("\n"));
    return out.write(render_table(answer.grants));
}

Status run(client::VtClient& api, const EffectivePermissionsArgs& args, config::OutputFormat format, Streams& io) {
    TRY_ASSIGN(auto answer, api.get<EffectivePermissionsResponseDto>(build_path(args.user_id)));
    if (format == config::OutputFormat::Json) return output::write_json(io.out, answer);
    return render_effective_permissions(answer, io.out);
}

}  // namespace tarn_cli::admin::users::effective_permissions
