/*
 * Deletes a CVE exclusion from a scan policy, with special handling for a CVE that matches several
 * exclusions. The justification and CVE are checked locally, then the DELETE is sent in a way that
 * hands a failed HTTP answer back for inspection. A 409 that lists candidates becomes a message
 * telling the user which ids to choose from; any other captured failure becomes the ordinary
 * error. Success prints a confirmation built from the arguments.
 */
#include "curation/unexclude_finding.hpp"

#include "client.hpp"
#include "curation/common.hpp"
#include "curation/unexclude_finding_dto.hpp"
#include "output.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarn_cli::curation::unexclude_finding {

UnexcludeFindingArgs UnexcludeFindingArgs::from_matches(const cli::Matches& m) {
    // Positional initialisation: policy, cve, exclusion_id, justification. Three of the four are
    // strings, so a change in member order must be mirrored here.
    UnexcludeFindingArgs a{m.value("policy").value_or(""), m.value("cve").value_or(""), std::nullopt,
                           m.value("justification").value_or("")};
    // The parser has already checked the form.
    if (auto id = m.value("exclusion_id")) {
        // Without the option the id stays empty and is left out of the request body, so the CVE
        // alone selects the exclusion.
        if (auto parsed = json::parse_uuid(*id)) a.exclusion_id = *parsed;
    }
    return a;
}

cli::CommandDecl UnexcludeFindingArgs::declaration() {
    return {
        .about = "Remove a CVE exclusion from a scan policy",
        .long_about =
            "Remove a CVE exclusion from a scan policy.\n\n"
            "DELETE `/api/v1/admin/policies/:policy_id/exclusions/:cve_id`. Emits `ExclusionRemoved`; "
            "affected artifacts re-evaluate via the same cascade (some may transition back to "
            "`Quarantined` / `Rejected` if the now-restored CVE is blocking).",
        .options =
            {
                {.id = "policy",
                 .value_name = "POLICY",
                 .help = "Scan policy UUID carrying the exclusion to remove",
                 .required = true},
                {.id = "cve",
                 .value_name = "CVE",
                 .help = "CVE identifier of the exclusion to remove (e.g. `CVE-2026-0001`). A miss surfaces as 404 "
                         "(no exclusion with that CVE on this policy); a CVE naming several exclusions on the policy "
                         "surfaces as 409 listing them, which `--exclusion-id` answers",
                 .required = true},
                {.id = "exclusion_id",
                 .value_name = "EXCLUSION_ID",
                 .help = "Which exclusion to remove, when `--cve` names more than one of them on this policy. "
                         "Optional — a CVE naming exactly one exclusion needs no disambiguator. Take the value from "
                         "the candidates the 409 lists, or from what `curation exclude-finding` printed. It selects "
                         "within `--cve`: an id belonging to another CVE is refused, not obeyed",
                 .kind = cli::ValueKind::Uuid},
                {.id = "justification",
                 .value_name = "JUSTIFICATION",
                 .help = "Operator justification recorded on the emitted `ExclusionRemoved` event. Must be "
                         "non-empty and ≤ 512 bytes (validated client-side)",
                 .required = true},
            },
    };
}

std::string build_path(std::string_view policy, std::string_view cve) {
    // Policy and CVE are encoded separately, so the only slashes that divide the path are those in
    // the format string.
    return fmt::format("/api/v1/admin/policies/{}/exclusions/{}", encode_path_segment(policy),
                       encode_path_segment(cve));
}

// Returns nothing whenever the answer cannot be shown as a complete candidate list, which sends
// the caller to the generic error instead.
std::optional<std::string> render_ambiguity(std::string_view policy, const client::HttpFailure& failure) {
    // A cut answer is not read as a list: its missing end could change what it says.
    if (failure.status != 409 || failure.truncated) return std::nullopt;
    // A 409 can have a body of another shape, so one that does not decode, or that lists no
    // candidates, is not treated as an ambiguity.
    auto body = json::decode<AmbiguousExclusionBody>(failure.body);
    if (!body || body->candidates.empty()) return std::nullopt;
    // The server's words stay on their line: a line feed in them could forge a candidate.
    std::string out = fmt::format(
        "{} exclusions on policy {} match {}; nothing was removed. Repeat the command with --exclusion-id naming the "
        "one to remove:",
        body->candidates.size(), policy, util::untrusted_cell(body->cve_id));
    for (const auto& c : body->candidates) {
        // The pattern is server text too and gets the same treatment as the CVE id. A candidate
        // without one says so, which keeps it distinguishable from those limited to a package.
        const std::string pattern =
            c.package_pattern ? "package_pattern " + util::untrusted_cell(*c.package_pattern) : "no package_pattern";
        // The line feed comes first, so the message has no trailing one: two candidates give three
        // lines, the heading and one line each.
        out += fmt::format("\n  --exclusion-id {}  ({})", c.exclusion_id.to_string(), pattern);
    }
    return out;
}

Status run(client::VtClient& api, const UnexcludeFindingArgs& args, config::OutputFormat format, Streams& io) {
    // Both checks run before anything is sent. When both values are bad, the justification error
    // is the one reported.
    TRY(validate_justification(args.justification));
    TRY(validate_cve(args.cve));
    // The justification travels under the wire name "reason", the first member of the request
    // record.
    const RemoveExclusionRequest body{args.justification, args.exclusion_id};
    // The candidates of a 409 can be many; only the generic display of a failure is cut short.
    TRY_ASSIGN(auto failure,
               api.delete_capturing_failure(build_path(args.policy, args.cve), body, client::kMaxListingAnswerBytes));
    // An empty value here means the deletion succeeded; a filled one holds the HTTP answer that
    // refused it.
    if (failure) {
        if (auto message = render_ambiguity(args.policy, *failure)) return fail(std::move(*message));
        // Moving the failure is allowed only at this point, because render_ambiguity above still
        // had to read its status and body.
        return tl::unexpected(std::move(*failure).into_error());
    }
    // The JSON is assembled from the arguments and does not include the exclusion id, even when
    // one was given.
    if (format == config::OutputFormat::Json)
        return output::write_json(io.out,
                                  nlohmann::json{{"policy_id", args.policy}, {"removed_exclusion_cve", args.cve}});
    return io.out.write(fmt::format("removed exclusion {} from policy {}\n", args.cve, args.policy));
}

}  // namespace tarn_cli::curation::unexclude_finding
