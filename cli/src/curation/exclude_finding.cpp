/*
 * Adds a CVE exclusion to a scan policy through one POST and reports the id the server gave it.
 * The parsed options become an ExcludeFindingArgs, whose policy goes into the path and whose CVE
 * and justification go into the body. Both body texts are checked before the request is built, so
 * a rejected value never reaches the server. The answer is printed as JSON or as one line of text.
 */
#include "curation/exclude_finding.hpp"

#include "client.hpp"
#include "curation/common.hpp"
#include "curation/exclude_finding_dto.hpp"
#include "output.hpp"

#include <fmt/format.h>

namespace tarn_cli::curation::exclude_finding {

ExcludeFindingArgs ExcludeFindingArgs::from_matches(const cli::Matches& m) {
    // The values fill the struct by position: policy, CVE, justification. The ids must match those
    // in declaration().
    return {m.value("policy").value_or(""), m.value("cve").value_or(""), m.value("justification").value_or("")};
}

cli::CommandDecl ExcludeFindingArgs::declaration() {
    return {
        .about = "Exclude a CVE finding for a scan policy",
        .long_about =
            "Exclude a CVE finding for a scan policy.\n\n"
            "POST `/api/v1/admin/policies/:policy_id/exclusions`. Triggers the existing post-exclusion "
            "re-evaluation cascade — operators should be aware that one exclusion can release multiple "
            "artifacts whose only blocking findings were the now-excluded CVE (blast-radius "
            "consideration).",
        .options =
            {
                {.id = "policy",
                 .value_name = "POLICY",
                 .help = "Scan policy UUID to attach the exclusion to",
                 .required = true},
                {.id = "cve",
                 .value_name = "CVE",
                 .help = "CVE identifier (e.g. `CVE-2026-0001`, or a vendor advisory id like "
                         "`GHSA-1234-5678-9abc`). Server caps the length at 64 bytes",
                 .required = true},
                {.id = "justification",
                 .value_name = "JUSTIFICATION",
                 .help = "Operator justification recorded on the emitted `ExclusionAdded` event. Must be non-empty "
                         "and ≤ 512 bytes (validated client-side)",
                 .required = true},
            },
    };
}

std::string build_path(std::string_view policy) {
    // The policy is typed by the user and not checked here, so it is encoded to stay within one
    // path segment; a raw "/" would otherwise add a segment and address another route.
    return fmt::format("/api/v1/admin/policies/{}/exclusions", encode_path_segment(policy));
}

Status run(client::VtClient& api, const ExcludeFindingArgs& args, config::OutputFormat format, Streams& io) {
    // The justification is checked first, so when both values are bad its error is the one
    // reported.
    TRY(validate_justification(args.justification));
    TRY(validate_cve(args.cve));
    // ExclusionScope{} holds its first alternative, which makes the scope global.
    const AddExclusionRequest body{args.cve, ExclusionScope{}, args.justification};
    TRY_ASSIGN(auto added, api.post_with_headers<AddExclusionResponseDto>(build_path(args.policy), body, {}));
    if (format == config::OutputFormat::Json) return output::write_json(io.out, added);
    // The CVE and policy are echoed from the arguments, since the answer holds just the id.
    return io.out.write(fmt::format("excluded {} on policy {} (exclusion_id {})\n", args.cve, args.policy,
                                    added.exclusion_id.to_string()));
}

}  // namespace tarn_cli::curation::exclude_finding
