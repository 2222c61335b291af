/*
 * Sends one package request to the server and reports the answer. run connects, posts a body with
 * a single item and hands the decoded outcome to render_prefetch_result, which writes it through a
 * Sink, either as JSON or as a summary table followed by a section for each list that is not
 * empty. The row functions make the cells and output::format_table_rows lays them out. A failed
 * step returns its error at once, so the report begins only after the request has succeeded.
 */
#include "prefetch.hpp"

#include "client.hpp"
#include "list_versions.hpp"
#include "output.hpp"
#include "util/io.hpp"

#include <fmt/format.h>
#include <unistd.h>

namespace tarn_cli::prefetch {

namespace {

// The display label is the wire name with hyphens for underscores.
template <json::StringEnum E>
std::string label_of(E value) {
    // A value without a wire name shows as "?"; otherwise "upstream_4xx" becomes "upstream-4xx".
    // JSON output does not pass through here and keeps the underscores.
    std::string out(json::enum_wire_name(value).value_or("?"));
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

std::string version_cell(const PackageCoordsDto& c) { return c.version.value_or("<latest>"); }

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kReset = "\x1b[0m";

// The row function must return its cells in the order of `headers`: the layout matches them by
// position alone, dropping extra cells and leaving missing ones empty.
template <class T, class RowFn>
std::string table_of(const std::vector<std::string>& headers, const std::vector<T>& items, RowFn row) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(items.size());
    for (const auto& item : items) rows.push_back(row(item));
    return output::format_table_rows(headers, rows);
}

}  // namespace

PrefetchArgs PrefetchArgs::from_matches(const cli::Matches& m) {
    // The values follow the member order of PrefetchArgs. The version stays optional, so an
    // omitted option remains distinct from an empty one.
    return {m.value("repo").value_or(""), m.value("package").value_or(""), m.value("version")};
}

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "prefetch";
    d.about = "Enqueue a self-service prefetch for `(repo, package, version?)`";
    // The ids here and below are the keys that from_matches looks up. They are plain strings, so
    // renaming one side alone still compiles.
    d.positionals = {
        {"repo", "REPO", "Repository stable key (e.g. `npm-proxy`)", true, cli::ValueKind::Text,
         cli::ValueHint::RepositoryKey, {}},
        {"package", "PACKAGE",
         "Package name in the format-native spelling (e.g. `left-pad`, `Django`, `org.slf4j:slf4j-api`)", true,
         cli::ValueKind::Text, cli::ValueHint::None, {}},
    };
    cli::OptionDecl version;
    version.id = "version";
    version.long_name = "version";
    version.value_name = "VERSION";
    version.help = "Pin to a specific version. Omit for \"latest upstream-advertised\"";
    d.options = {version};
    return d;
}

std::string build_path(std::string_view repo) {
    // The key is encoded before it goes between the slashes, because a raw "/" or "?" in it would
    // change which route is named.
    return fmt::format("/api/v1/repositories/{}/prefetch", list_versions::encode_path_segment(repo));
}

std::string highlight_if_nonzero(std::uint64_t count, bool colour) {
    if (!colour || count == 0) return fmt::to_string(count);
    // The reset code directly after the digits keeps the red from running into the text that
    // follows.
    return fmt::format("{}{}{}", kRed, count, kReset);
}

std::string format_rejection_reason(RejectionReasonDto reason) { return label_of(reason); }
std::string format_prefetch_item_error(PrefetchItemErrorDto error) { return label_of(error); }

std::vector<std::string> enqueued_row(const json::Uuid& job_id) { return {job_id.to_string()}; }

std::vector<std::string> skipped_row(const PackageCoordsDto& item) { return {item.package, version_cell(item)}; }

std::vector<std::string> rejected_row(const RejectedItemDto& item) {
    return {item.coords.package, version_cell(item.coords), label_of(item.reason)};
}

std::vector<std::string> failed_row(const FailedItemDto& item) {
    return {item.coords.package, version_cell(item.coords), label_of(item.error)};
}

Status render_prefetch_result(const PrefetchOutcomeDto& outcome, bool json, const Sink& out, bool colour) {
    // The whole text is made before the single call to the sink, and `colour` plays no part in
    // this mode.
    if (json) {
        auto text = json::to_pretty_json(outcome);
        if (!text) return fail("serialise failed: " + text.error());
        return out(*text + "\n");
    }

    // One row of four counts in header order. It is written even when every list is empty, so the
    // report then consists of four zeros.
    const std::string summary = output::format_table_rows(
        {"ENQUEUED", "SKIPPED", "REJECTED", "FAILED"},
        {{fmt::to_string(outcome.enqueued_job_ids.size()), fmt::to_string(outcome.skipped_already_held.size()),
          highlight_if_nonzero(outcome.rejected_packages.size(), colour),
          highlight_if_nonzero(outcome.failed.size(), colour)}});
    if (auto st = out(summary); !st) return st;

    // Empty strings when colour is off let the headings below use one format string for both
    // cases.
    const std::string_view start = colour ? kRed : "";
    const std::string_view end = colour ? kReset : "";

    // One section: the heading line, then its table.
    auto section = [&](const std::string& heading, const std::string& table) -> Status {
        // A table ends with one line break and no empty line, so the leading "\n" is what
        // separates this section from the text before it.
        if (auto st = out("\n" + heading + "\n"); !st) return st;
        return out(table);
    };

    if (!outcome.enqueued_job_ids.empty()) {
        auto st = section(fmt::format("ENQUEUED ({}):", outcome.enqueued_job_ids.size()),
                          table_of({"JOB_ID"}, outcome.enqueued_job_ids, enqueued_row));
        if (!st) return st;
    }
    if (!outcome.skipped_already_held.empty()) {
        auto st = section(fmt::format("SKIPPED_ALREADY_HELD ({}) — tarn already holds these versions:",
                                      outcome.skipped_already_held.size()),
                          table_of({"PACKAGE", "VERSION"}, outcome.skipped_already_held, skipped_row));
        if (!st) return st;
    }
    if (!outcome.rejected_packages.empty()) {
        auto st = section(
            fmt::format("{}REJECTED ({}) — terminal tarn status; use `tarn-cli curation waive` or admin override:{}",
                        start, outcome.rejected_packages.size(), end),
            table_of({"PACKAGE", "VERSION", "REASON"}, outcome.rejected_packages, rejected_row));
        if (!st) return st;
    }
    if (!outcome.failed.empty()) {
        auto st = section(fmt::format("{}FAILED ({}) — upstream-side fetch / parse errors; retry recommended:{}",
                                      start, outcome.failed.size(), end),
                          table_of({"PACKAGE", "VERSION", "ERROR"}, outcome.failed, failed_row));
        if (!st) return st;
    }
    return {};
}

Outcome run(const PrefetchArgs& args, const GlobalArgs& globals) {
    auto connection = connect(globals);
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // A successful connect may hold an int in place of a client; that is then the command's exit
    // code and no request is sent.
    if (const int* code = std::get_if<int>(&*connection)) return *code;
    // Points into `connection`, which must stay alive and unchanged while the client is in use.
    auto* api = &std::get<client::VtClient>(*connection);

    PrefetchRequestDto body{{PrefetchItemDto{args.package, args.version}}};
    auto outcome = api->post_with_headers<PrefetchOutcomeDto>(build_path(args.repo), body, {});
    if (!outcome) return tl::unexpected(std::move(outcome.error()));

    // Tests descriptor 1 because the report goes to standard output; a pipe or a file therefore
    // gets no colour codes.
    const bool colour = ::isatty(1) == 1;
    const Sink stdout_sink = [](std::string_view piece) {
        return with_context(util::write_stdout(piece), "writing to standard output");
    };
    auto st = render_prefetch_result(*outcome, globals.output == config::OutputFormat::Json, stdout_sink, colour);
    if (!st) return tl::unexpected(std::move(st.error()));
    // Reaching this point means the report was written. Rejected or failed packages appear in it
    // but do not change the exit code.
    return 0;
}

}  // namespace tarn_cli::prefetch
