/*
 * Reads past curator decisions with one GET and prints them. `run` checks the type and the start
 * time, `build_path` turns the filters into a query, and the decoded answer goes out as JSON or as
 * a table. The answer holds either single events or groups of correlated events, and each kind has
 * its own row function and headers, which share the `render` template.
 */
#include "curation/decisions.hpp"

#include "client.hpp"
#include "curation/decisions_dto.hpp"
#include "output.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

namespace tarn_cli::curation::decisions {

namespace {

// Used both for the check and for the list in its error text. The help text of `type_` in
// `declaration` spells the same names out separately, so a new kind has to be added in both
// places.
constexpr std::array<std::string_view, 4> kTypes = {"waive", "block", "exclude_finding", "unexclude_finding"};

}  // namespace

// Each key must equal an `id` in `declaration`. `limit` is read with `u32_value` to match its
// declared kind `U32`. Filters that were not given stay empty optionals, so `run` can tell them
// from an empty text.
DecisionsArgs DecisionsArgs::from_matches(const cli::Matches& m) {
    DecisionsArgs a;
    a.type_ = m.value("type_");
    a.actor = m.value("actor");
    a.repository = m.value("repository");
    a.package = m.value("package");
    a.since = m.value("since");
    a.limit = m.u32_value("limit");
    a.by_correlation = m.flag("by_correlation");
    return a;
}

cli::CommandDecl DecisionsArgs::declaration() {
    return {
        .about = "List historical curator decisions (event-log read)",
        .long_about =
            "List historical curator decisions (event-log read).\n\n"
            "GET `/api/v1/admin/curation/decisions` — uncollapsed by default (one row per event); "
            "`--by-correlation` collapses bulk operations into the curator's intent. The rollup is "
            "server-side.",
        .options =
            {
                {.id = "type_",
                 .value_name = "TYPE",
                 .help = "Filter by decision kind. Valid: `waive`, `block`, `exclude_finding`, `unexclude_finding`. "
                         "Validated client-side"},
                {.id = "actor",
                 .value_name = "ACTOR",
                 .help = "Filter by actor user_id (UUID). No client-side UUID validation — the server re-validates"},
                {.id = "repository",
                 .long_name = "repo",
                 .value_name = "REPOSITORY",
                 .help = "Filter by repository stable key (e.g. `npm-proxy`). Unknown key → 404 from the server",
                 .hint = cli::ValueHint::RepositoryKey},
                {.id = "package",
                 .value_name = "PACKAGE",
                 .help = "Filter by package name substring (server-side semantics)"},
                {.id = "since",
                 .value_name = "SINCE",
                 .help = "Filter by `occurred_at >= <iso-8601>`. RFC 3339 / ISO-8601 validated client-side for "
                         "fail-fast (server re-validates)"},
                {.id = "limit",
                 .value_name = "LIMIT",
                 .help = "Maximum rows to return (server caps at 500)",
                 .plus_sign = true,
                 .kind = cli::ValueKind::U32},
                {.id = "by_correlation",
                 .help = "Collapse correlated events into one row per `correlation_id` (server-side rollup). When "
                         "set, the response carries `groups` instead of `events`"},
            },
    };
}

// The match is exact, including case: `block` passes, `Block` is refused with the valid names
// joined by ` | `.
Status validate_type(std::string_view type) {
    if (std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end()) return {};
    return failf("invalid --type {} (valid: {})", util::quoted(type), fmt::join(kTypes, " | "));
}

// Returns the parsed time formatted anew rather than the typed text, so the query carries the
// formatter's spelling. On failure the message holds both the quoted input and the parser's
// reason.
Result<std::string> parse_since(std::string_view since) {
    auto parts = json::parse_rfc3339_parts(since);
    if (!parts)
        return failf("invalid --since {}: {} (expected RFC 3339 / ISO-8601)", util::quoted(since), parts.error());
    return json::format_rfc3339_parts(*parts);
}

// The start time comes from the `since` parameter, not from `args.since`, which still holds the
// text as typed. Callers pass the result of `parse_since`, or nothing when the option was not
// given.
std::string build_path(const DecisionsArgs& args, const std::optional<std::string>& since) {
    return util::QueryBuilder("/api/v1/admin/curation/decisions")
        .add("type", args.type_)
        .add("actor", args.actor)
        .add("repository", args.repository)
        .add("package", args.package)
        .add("since", since)
        .add("limit", args.limit)
        .add_flag("by_correlation", args.by_correlation)
        .build();
}

// The cells stand in the order of the headers in `render_events`, nine of each, so a new column
// means a change in both places. Server text goes through the cell helpers, while ids are printed
// from their parsed form.
std::vector<std::string> event_rows(const CurationDecisionRowDto& e) {
    return {e.event_id.to_string(),       text_cell(e.kind),        e.actor_id.to_string(),
            uuid_cell(e.artifact_id),     uuid_cell(e.policy_id),   optional_cell(e.cve_id),
            e.correlation_id.to_string(), time_cell(e.occurred_at), truncated_cell(e.justification)};
}

std::vector<std::string> group_rows(const CurationDecisionGroupDto& g) {
    return {g.correlation_id.to_string(),   text_cell(g.kind),
            g.actor_id.to_string(),         fmt::to_string(g.event_count),
            time_cell(g.first_occurred_at), time_cell(g.last_occurred_at),
            truncated_cell(g.justification)};
}

namespace {

// `row` must return as many cells as there are `headers`. For an empty list the table call still
// comes first, and the extra line then says that there was nothing to show.
template <class T, class RowFn>
Status render(const std::vector<std::string>& headers, const std::vector<T>& items, RowFn row,
              const util::Writer& out) {
    TRY(out.write(output::table_of(headers, items, row)));
    if (items.empty()) return out.write("No curation decisions\n");
    return {};
}

}  // namespace

Status render_events(const std::vector<CurationDecisionRowDto>& events, const util::Writer& out) {
    return render(
        {"EVENT_ID", "KIND", "ACTOR", "ARTIFACT", "POLICY", "CVE", "CORRELATION", "OCCURRED_AT", "JUSTIFICATION"},
        events, event_rows, out);
}

Status render_groups(const std::vector<CurationDecisionGroupDto>& groups, const util::Writer& out) {
    return render({"CORRELATION", "KIND", "ACTOR", "EVENT_COUNT", "FIRST_OCCURRED", "LAST_OCCURRED", "JUSTIFICATION"},
                  groups, group_rows, out);
}

// The filters are checked before the request, the type ahead of the time, so when both are wrong
// only the type is reported.
Status run(client::VtClient& api, const DecisionsArgs& args, config::OutputFormat format, Streams& io) {
    if (args.type_) TRY(validate_type(*args.type_));
    std::optional<std::string> since;
    if (args.since) {
        TRY_ASSIGN(since, parse_since(*args.since));
    }
    TRY_ASSIGN(auto answer, api.get<CurationDecisionsResponseDto>(build_path(args, since)));
    // JSON output writes the whole answer, so it comes before the choice between events and
    // groups.
    if (format == config::OutputFormat::Json) return output::write_json(io.out, answer);
    // The server's answer, not the flag, says which list holds it.
    if (answer.by_correlation) return render_groups(answer.groups, io.out);
    return render_events(answer.events, io.out);
}

}  // namespace tarn_cli::curation::decisions
