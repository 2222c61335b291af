/*
 * Turns the parsed arguments of the two block commands into one POST each and prints the server's
 * answer. `from_matches` fills an argument struct, `run` checks it, and both overloads of `run`
 * end in `send_and_render`, which decodes the reply and hands it to `render_outcome`. Since the
 * checks come first, a bad justification or an empty version list costs no request. One artifact
 * and many give the same reply shape, so a single renderer serves both, as JSON or as a counts
 * table followed by detail sections.
 */
#include "curation/block/block.hpp"

#include "client.hpp"
#include "curation/block/block_dto.hpp"
#include "curation/common.hpp"
#include "output.hpp"
#include "repo/prefetch.hpp"

#include <fmt/format.h>

namespace tarn_cli::curation::block {

namespace {

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kReset = "\x1b[0m";

// Starts with a space because it is appended straight after a full sentence. The texts before it
// are wrapped in `std::string` since two character pointers cannot be added. The 512 repeats
// `kJustificationMaxBytes` by hand, so the two must change together.
const char* const kJustificationHelpTail = " Must be non-empty and ≤ 512 bytes (validated client-side)";

// `body` may be any record the client can write as JSON; here it is one of the two request
// structs. `path` is only a view: the artifact overload of `run` passes a temporary string, which
// lives until its return statement has finished, long enough for this call.
Status send_and_render(client::VtClient& api, std::string_view path, const auto& body, config::OutputFormat format,
                       Streams& io) {
    // A failed request or an unreadable reply returns here, before anything has reached stdout.
    TRY_ASSIGN(auto outcome, api.post_with_headers<BlockOutcomeDto>(path, body, {}));
    return render_outcome(outcome, format == config::OutputFormat::Json, io.out, io.stdout_is_terminal);
}

}  // namespace

BlockArtifactArgs BlockArtifactArgs::from_matches(const cli::Matches& m) {
    return {m.value("artifact_id").value_or(""), m.value("justification").value_or("")};
}

cli::CommandDecl BlockArtifactArgs::declaration() {
    return {
        .about = "Block a single artifact by UUID",
        .long_about =
            "Block a single artifact by UUID.\n\n"
            "Emits a single `ArtifactRejected { rejected_by: Curator }` event; state guard "
            "`Quarantined`/`Released` → `Rejected`.",
        .options = {{.id = "justification",
                     .value_name = "JUSTIFICATION",
                     .help = std::string("Operator justification recorded on the emitted `ArtifactRejected` event.") +
                             kJustificationHelpTail,
                     .required = true}},
        .positionals = {{.id = "artifact_id",
                         .help = "Artifact UUID to block (transitions `Quarantined`/`Released` → `Rejected`)"}},
    };
}

// The lookups go by the `id` values in `declaration`, not by the option names: `--repo` is read as
// "repository". With the comma delimiter, `1.0.0,1.0.1` arrives as two entries in `versions`.
BlockVersionsArgs BlockVersionsArgs::from_matches(const cli::Matches& m) {
    return {m.value("repository").value_or(""), m.value("package").value_or(""), m.values("versions"),
            m.value("justification").value_or("")};
}

cli::CommandDecl BlockVersionsArgs::declaration() {
    return {
        .about = "Bulk block by `(repository, package, version-list)`",
        .long_about =
            "Bulk block by `(repository, package, version-list)`.\n\n"
            "Continue-on-error — partial success is 200 OK with a non-empty `failed` list; the operator "
            "retries the failed subset using the same `correlation_id`. Future ingests of any version the "
            "resolver could not find are NOT auto-blocked.",
        .options =
            {
                {.id = "repository",
                 .long_name = "repo",
                 .value_name = "REPOSITORY",
                 .help = "Repository stable key (e.g. `npm-proxy`). Resolved server-side via "
                         "`RepositoryUseCase::get_by_key`; unknown keys surface as 404",
                 .required = true,
                 .hint = cli::ValueHint::RepositoryKey},
                {.id = "package",
                 .value_name = "PACKAGE",
                 .help = "Package name to match (`artifacts.name` column)",
                 .required = true},
                {.id = "versions",
                 .value_name = "VERSIONS",
                 .help = "Comma-separated list of versions to block (e.g. `1.0.0,1.0.1,1.1.0`). Cap: 100 versions "
                         "per call (server-side `MAX_VERSIONS_PER_CALL`). Unknown versions land in "
                         "`outcome.not_found_versions`; the call still emits `ArtifactRejected` for every version "
                         "that resolved",
                 .multiple = true,
                 .delimiter = ','},
                {.id = "justification",
                 .value_name = "JUSTIFICATION",
                 .help = std::string("Operator justification recorded on every emitted `ArtifactRejected` event "
                                     "(same text rides each per-artifact event tied by `correlation_id`).") +
                         kJustificationHelpTail,
                 .required = true},
            },
    };
}

// The id is not checked as a UUID here. It is encoded so that a character such as `/` in the typed
// text stays within its one path segment.
std::string build_artifact_path(std::string_view artifact_id) {
    return fmt::format("/api/v1/admin/curation/quarantine/{}/block", encode_path_segment(artifact_id));
}

std::string highlight_if_nonzero(std::uint64_t count, bool colour) {
    return prefetch::highlight_if_nonzero(count, colour);
}

std::vector<std::string> failed_rows(const FailedBlockEntryDto& entry) {
    return {entry.artifact_id.to_string(), text_cell(entry.error_kind), text_cell(entry.message)};
}

// The returned status tells whether the output was written, not whether every artifact was
// blocked: an outcome with entries in `failed` still ends in success once they are printed.
Status render_outcome(const BlockOutcomeDto& outcome, bool json, const util::Writer& out, bool colour) {
    if (json) return output::write_json(out, outcome);

    // Only the last two counts can turn red, as they are the ones that leave the operator
    // something to do. A count of 0 stays plain even with `colour`.
    TRY(out.write(output::format_table_rows(
        {"CORRELATION_ID", "BLOCKED", "ALREADY_REJECTED", "NOT_FOUND", "FAILED"},
        {{outcome.correlation_id.to_string(), fmt::to_string(outcome.blocked_artifact_ids.size()),
          fmt::to_string(outcome.already_rejected_ids.size()),
          highlight_if_nonzero(outcome.not_found_versions.size(), colour),
          highlight_if_nonzero(outcome.failed.size(), colour)}})));

    // Empty views let the same format strings serve both cases. Without colour, two missing
    // versions give a heading that starts `NOT_FOUND_VERSIONS (2)` with no escape codes around it.
    const std::string_view red = colour ? kRed : "";
    const std::string_view reset = colour ? kReset : "";
    if (!outcome.not_found_versions.empty()) {
        std::string section =
            fmt::format("\n{}NOT_FOUND_VERSIONS ({}) — future ingests of these are NOT auto-blocked:{}\n", red,
                        outcome.not_found_versions.size(), reset);
        // One version per line: a line feed in one must not make another.
        for (const auto& v : outcome.not_found_versions) section += fmt::format("  - {}\n", text_cell(v));
        TRY(out.write(section));
    }
    if (!outcome.failed.empty()) {
        TRY(out.write(fmt::format("\n{}FAILED ({}) — retry the failed subset with correlation_id {}:{}\n", red,
                                  outcome.failed.size(), outcome.correlation_id.to_string(), reset)));
        TRY(out.write(output::table_of({"ARTIFACT_ID", "ERROR_KIND", "MESSAGE"}, outcome.failed, failed_rows)));
    }
    return {};
}

Status run(client::VtClient& api, const BlockArtifactArgs& args, config::OutputFormat format, Streams& io) {
    TRY(validate_justification(args.justification));
    return send_and_render(api, build_artifact_path(args.artifact_id), BlockArtifactRequest{args.justification}, format,
                           io);
}

Status run(client::VtClient& api, const BlockVersionsArgs& args, config::OutputFormat format, Streams& io) {
    TRY(validate_justification(args.justification));
    // `--versions` is not marked as required in `declaration`, so leaving it out arrives here as
    // an empty vector and is refused with this message.
    if (args.versions.empty()) return fail("--versions must not be empty");
    return send_and_render(api, kBlockVersionsPath,
                           BlockVersionsRequest{args.repository, args.package, args.versions, args.justification},
                           format, io);
}

}  // namespace tarn_cli::curation::block
