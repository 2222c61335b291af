/*
 * Posts a one-item prefetch request and reports what became of it. run turns the arguments into
 * the body, sends it and passes the outcome to render_prefetch_result, which writes either the
 * JSON record or a summary table followed by one section per non-empty list. The row functions
 * turn each kind of item into table cells: package and version texts go through
 * util::untrusted_cell, enum values through label_of. Colour is used only when standard output is
 * a terminal, and not in JSON.
 */
#include "repo/prefetch.hpp"

#include "repo/prefetch_dto.hpp"

#include "client.hpp"
#include "output.hpp"
#include "util/percent.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::prefetch {

namespace {

// The display label is the wire name with hyphens for underscores.
template <json::StringEnum E>
std::string label_of(E value) {
    // A value without a wire name becomes "?" instead of failing. Upstream4xx, for example, has
    // the wire name "upstream_4xx" and is shown as "upstream-4xx".
    std::string out(json::enum_wire_name(value).value_or("?"));
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

std::string version_cell(const PackageCoordsDto& c) {
    return c.version ? util::untrusted_cell(*c.version) : "<latest>";
}

std::string package_cell(const PackageCoordsDto& c) { return util::untrusted_cell(c.package); }

constexpr std::string_view kRed = "\x1b[31m";
// Ends the red started by kRed. Each coloured text carries both, or the terminal would stay red
// after it.
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

PrefetchArgs PrefetchArgs::from_matches(const cli::Matches& m) {
    // Filled by position, so the order has to follow the members of PrefetchArgs. version stays
    // optional, because an absent one asks for the latest.
    return {m.value("repo").value_or(""), m.value("package").value_or(""), m.value("version")};
}

cli::CommandDecl PrefetchArgs::declaration() {
    return {
        .about = "Enqueue a self-service prefetch for `(repo, package, version?)`",
        .options = {{.id = "version",
                     .value_name = "VERSION",
                     .help = "Pin to a specific version. Omit for \"latest upstream-advertised\""}},
        .positionals =
            {
                {.id = "repo",
                 .help = "Repository stable key (e.g. `npm-proxy`)",
                 .hint = cli::ValueHint::RepositoryKey},
                {.id = "package",
                 .help = "Package name in the format-native spelling (e.g. `left-pad`, `Django`, "
                         "`org.slf4j:slf4j-api`)"},
            },
    };
}

std::string build_path(std::string_view repo) {
    return fmt::format("/api/v1/repositories/{}/prefetch", util::encode_path_segment(repo));
}

std::string highlight_if_nonzero(std::uint64_t count, bool colour) {
    // Zero stays plain even with colour on, so red marks only counts of real rejections or
    // failures: 0 gives "0", 3 gives "3" between kRed and kReset.
    if (!colour || count == 0) return fmt::to_string(count);
    return fmt::format("{}{}{}", kRed, count, kReset);
}

std::string format_rejection_reason(RejectionReasonDto reason) { return label_of(reason); }
std::string format_prefetch_item_error(PrefetchItemErrorDto error) { return label_of(error); }

std::vector<std::string> enqueued_row(const json::Uuid& job_id) { return {job_id.to_string()}; }

std::vector<std::string> skipped_row(const PackageCoordsDto& item) { return {package_cell(item), version_cell(item)}; }

std::vector<std::string> rejected_row(const RejectedItemDto& item) {
    return {package_cell(item.coords), version_cell(item.coords), label_of(item.reason)};
}

std::vector<std::string> failed_row(const FailedItemDto& item) {
    return {package_cell(item.coords), version_cell(item.coords), label_of(item.error)};
}

Status render_prefetch_result(const PrefetchOutcomeDto& outcome, bool json, const util::Writer& out, bool colour) {
    if (json) return output::write_json(out, outcome);

    // The summary is written even if all four lists are empty; the sections below appear only for
    // lists that have entries.
    const std::string summary = output::format_table_rows(
        {"ENQUEUED", "SKIPPED", "REJECTED", "FAILED"},
        {{fmt::to_string(outcome.enqueued_job_ids.size()), fmt::to_string(outcome.skipped_already_held.size()),
          highlight_if_nonzero(outcome.rejected_packages.size(), colour),
          highlight_if_nonzero(outcome.failed.size(), colour)}});
    TRY(out.write(summary));

    // Only the REJECTED and FAILED headings are wrapped in these; the tables under them stay
    // plain.
    const std::string_view start = colour ? kRed : "";
    const std::string_view end = colour ? kReset : "";

    // One section: the heading line, then its table.
    auto section = [&](const std::string& heading, const std::string& table) -> Status {
        TRY(out.write("\n" + heading + "\n"));
        return out.write(table);
    };

    if (!outcome.enqueued_job_ids.empty()) {
        TRY(section(fmt::format("ENQUEUED ({}):", outcome.enqueued_job_ids.size()),
                    output::table_of({"JOB_ID"}, outcome.enqueued_job_ids, enqueued_row)));
    }
    if (!outcome.skipped_already_held.empty()) {
        TRY(section(fmt::format("SKIPPED_ALREADY_HELD ({}) — tarn already holds these versions:",
                                outcome.skipped_already_held.size()),
                    output::table_of({"PACKAGE", "VERSION"}, outcome.skipped_already_held, skipped_row)));
    }
    if (!outcome.rejected_packages.empty()) {
        TRY(section(
            fmt::format("{}REJECTED ({}) — terminal tarn status; use `tarn-cli curation waive` or admin override:{}",
                        start, outcome.rejected_packages.size(), end),
            output::table_of({"PACKAGE", "VERSION", "REASON"}, outcome.rejected_packages, rejected_row)));
    }
    if (!outcome.failed.empty()) {
        TRY(section(fmt::format("{}FAILED ({}) — upstream-side fetch / parse errors; retry recommended:{}", start,
                                outcome.failed.size(), end),
                    output::table_of({"PACKAGE", "VERSION", "ERROR"}, outcome.failed, failed_row)));
    }
    return {};
}

Status run(client::VtClient& api, const PrefetchArgs& args, config::OutputFormat format, Streams& io) {
    // The request type takes a list, but this command sends exactly one item.
    PrefetchRequestDto body{{PrefetchItemDto{args.package, args.version}}};
    TRY_ASSIGN(auto outcome, api.post_with_headers<PrefetchOutcomeDto>(build_path(args.repo), body, {}));
    // Wraps the writer so that a failed write names standard output in its error. The lambda holds
    // io by reference, so `out` must not outlive this call.
    const util::Writer out = util::Writer::to_sink(
        [&io](std::string_view piece) { return with_context(io.out.write(piece), "writing to standard output"); });
    return render_prefetch_result(outcome, format == config::OutputFormat::Json, out, io.stdout_is_terminal);
}

}  // namespace tarn_cli::prefetch
