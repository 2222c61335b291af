/*
 * Lists the active CVE exclusions with one GET and prints them as JSON or as a table. The options
 * become an ExclusionsArgs, build_path turns those into query filters, and the decoded entries
 * pass through table_rows, one row for each entry. Nothing is filtered or sorted here; the order
 * and the selection are those of the answer. The scope arrives as raw JSON, so render_scope checks
 * its shape before reading it.
 */
#include "curation/exclusions.hpp"

#include "client.hpp"
#include "curation/exclusions_dto.hpp"
#include "output.hpp"
#include "util/percent.hpp"

#include <nlohmann/json.hpp>

namespace tarn_cli::curation::exclusions {

ExclusionsArgs ExclusionsArgs::from_matches(const cli::Matches& m) {
    // The limit starts out empty and is filled from u32_value, because it is a number and the
    // other three are text.
    ExclusionsArgs a{m.value("policy"), m.value("cve"), m.value("actor"), std::nullopt};
    a.limit = m.u32_value("limit");
    return a;
}

cli::CommandDecl ExclusionsArgs::declaration() {
    // No option is marked required, so the bare command is valid and asks for the list without
    // filters. The ids here must match the names read in from_matches.
    return {
        .about = "List active CVE exclusions (current-state read)",
        .long_about =
            "List active CVE exclusions (current-state read).\n\n"
            "GET `/api/v1/admin/curation/exclusions` — paginated read of `exclusion_projections`; distinct "
            "from `decisions` because exclusions have ongoing state.",
        .options =
            {
                {.id = "policy",
                 .value_name = "POLICY",
                 .help = "Filter by scan policy UUID. Server validates the UUID shape"},
                {.id = "cve",
                 .value_name = "CVE",
                 .help = "Filter by CVE identifier (e.g. `CVE-2026-0001`, `GHSA-xxxx-yyyy-zzzz`)"},
                {.id = "actor", .value_name = "ACTOR", .help = "Filter by actor user_id (UUID)"},
                {.id = "limit",
                 .value_name = "LIMIT",
                 .help = "Maximum rows to return (server caps at 500)",
                 .plus_sign = true,
                 .kind = cli::ValueKind::U32},
            },
    };
}

std::string build_path(const ExclusionsArgs& args) {
    // With only a CVE of CVE-2026-0001 and a limit of 20 the query is cve=CVE-2026-0001&limit=20.
    // The limit is sent as given, without a cap on this side.
    return util::QueryBuilder("/api/v1/admin/curation/exclusions")
        .add("policy", args.policy)
        .add("cve", args.cve)
        .add("actor", args.actor)
        .add("limit", args.limit)
        .build();
}

std::string render_scope(const nlohmann::json& scope) {
    if (!scope.is_object()) return "?";
    auto kind = scope.find("kind");
    // get_ref throws when the value is not a string, so this test has to come before it.
    if (kind == scope.end() || !kind->is_string()) return "?";
    const auto& name = kind->get_ref<const std::string&>();
    if (name == "repository") {
        // {"kind":"repository","repository_id":"r1"} gives "repo:r1"; with a number or no id it
        // gives "repo:?", so a malformed scope still yields a cell and not an exception.
        auto id = scope.find("repository_id");
        return "repo:" + (id != scope.end() && id->is_string() ? id->get<std::string>() : std::string("?"));
    }
    if (name == "global") return "global";
    return name;
}

std::vector<std::string> table_rows(const CurationExclusionEntryDto& e) {
    // The cells must follow the order of the headings in render_table, which is not that of the
    // record: the reason comes last, after the times.
    return {e.exclusion_id.to_string(),
            e.policy_id.to_string(),
            text_cell(e.cve_id),
            optional_cell(e.package_pattern),
            uuid_cell(e.added_by_actor_id),
            text_cell(render_scope(e.scope)),
            time_cell(e.added_at),
            time_cell(e.expires_at),
            truncated_cell(e.reason)};
}

Status render_table(const std::vector<CurationExclusionEntryDto>& entries, const util::Writer& out) {
    TRY(out.write(output::table_of(
        {"EXCLUSION_ID", "POLICY", "CVE", "PACKAGE_PATTERN", "ACTOR", "SCOPE", "ADDED_AT", "EXPIRES_AT", "REASON"},
        entries, table_rows)));
    // The table is written first even for an empty list, and the notice follows it.
    if (entries.empty()) return out.write("No exclusions\n");
    return {};
}

Status run(client::VtClient& api, const ExclusionsArgs& args, config::OutputFormat format, Streams& io) {
    TRY_ASSIGN(auto answer, api.get<CurationExclusionsResponseDto>(build_path(args)));
    // JSON output keeps the full reason and the raw scope, which the table shortens or condenses.
    if (format == config::OutputFormat::Json) return output::write_json(io.out, answer);
    return render_table(answer.entries, io.out);
}

}  // namespace tarn_cli::curation::exclusions
