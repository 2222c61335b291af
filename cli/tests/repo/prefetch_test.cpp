/*
 * Tests the `prefetch` command from its label and JSON helpers up to full runs that post to a
 * FakeServer. One sample outcome, kOutcome, is fed both to the renderer directly and through the
 * server, and its expected report and JSON are kept as shared constants so that pipe, terminal and
 * JSON runs are held to the same text. The unit tests can make any single write fail through a
 * sink, while the end-to-end tests use real broken outputs. Colour depends on whether output is a
 * terminal, so several tests run the same command both ways.
 */
#include "repo/prefetch.hpp"
#include "repo/prefetch_dto.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/pty.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarn_test;
using tarn_cli::util::Writer;
namespace pf = tarn_cli::prefetch;
namespace json = tarn_cli::json;

namespace {

// Chosen to exercise normalisation: the first job id is in upper case and must come out in lower
// case, and a version appears as a string, as null and not at all. The keys `note`, `extra` and
// `server_time` are unknown and must be dropped.
const char* const kOutcome = R"({
  "enqueued_job_ids": ["67E55044-10B1-426F-9247-BB680E5FE0C8", "00000000-0000-0000-0000-000000000001"],
  "skipped_already_held": [{"package": "left-pad", "version": "1.3.0"}],
  "rejected_packages": [
    {"coords": {"package": "evil", "version": "6.6.6"}, "reason": "scan_rejected"},
    {"coords": {"package": "evil"}, "reason": "scan_indeterminate", "note": "dropped"}
  ],
  "failed": [{"coords": {"package": "gone", "version": null, "extra": 1}, "error": "upstream_not_found"}],
  "server_time": "ignored"
})";

// The four lists are required even when empty, so this is the smallest reply that decodes.
const char* const kEmpty = R"({"enqueued_job_ids":[],"skipped_already_held":[],"rejected_packages":[],"failed":[]})";

const std::string kPath = "/api/v1/repositories/npm-proxy/prefetch";

// The report of kOutcome; `red` and `off` are the colour strings, empty off a terminal.
std::string sections(const std::string& red, const std::string& off) {
    // The red code and its reset surround the REJECTED and FAILED headings only, not the rows
    // beneath them. A version that is null or missing is shown as <latest>. The leading newline
    // separates this part from the summary table printed before it.
    return "\n"
           "ENQUEUED (2):\n"
           "JOB_ID                              \n"
           "67e55044-10b1-426f-9247-bb680e5fe0c8\n"
           "00000000-0000-0000-0000-000000000001\n"
           "\n"
           "SKIPPED_ALREADY_HELD (1) \xE2\x80\x94 tarn already holds these versions:\n"
           "PACKAGE   VERSION\n"
           "left-pad  1.3.0  \n"
           "\n" +
           red +
           "REJECTED (2) \xE2\x80\x94 terminal tarn status; use `tarn-cli curation waive` or admin override:" + off +
           "\n"
           "PACKAGE  VERSION   REASON            \n"
           "evil     6.6.6     scan-rejected     \n"
           "evil     <latest>  scan-indeterminate\n"
           "\n" +
           red + "FAILED (1) \xE2\x80\x94 upstream-side fetch / parse errors; retry recommended:" + off +
           "\n"
           "PACKAGE  VERSION   ERROR             \n"
           "gone     <latest>  upstream-not-found\n";
}

// Missing versions are written as an explicit null, so both ways of leaving a version out look the
// same to a reader. Reasons and errors keep their underscore form here, while the table uses
// hyphens.
const char* const kJson = R"({
  "enqueued_job_ids": [
    "67e55044-10b1-426f-9247-bb680e5fe0c8",
    "00000000-0000-0000-0000-000000000001"
  ],
  "skipped_already_held": [
    {
      "package": "left-pad",
      "version": "1.3.0"
    }
  ],
  "rejected_packages": [
    {
      "coords": {
        "package": "evil",
        "version": "6.6.6"
      },
      "reason": "scan_rejected"
    },
    {
      "coords": {
        "package": "evil",
        "version": null
      },
      "reason": "scan_indeterminate"
    }
  ],
  "failed": [
    {
      "coords": {
        "package": "gone",
        "version": null
      },
      "error": "upstream_not_found"
    }
  ]
}
)";

RunOptions env_for(const FakeServer& srv) { return networked_env(srv); }

}  // namespace

TEST(PrefetchUnit, PathHighlightAndLabels) {
    EXPECT_EQ(pf::build_path("npm-proxy"), kPath);
    EXPECT_EQ(pf::build_path("a/b.c"), "/api/v1/repositories/a%2Fb%2Ec/prefetch");
    EXPECT_EQ(pf::build_path(""), "/api/v1/repositories//prefetch");

    // Colour needs both a non-zero count and the flag: 0 stays plain with the flag on, and 2 stays
    // plain with it off. The last value is the largest 64-bit count and must not be narrowed.
    EXPECT_EQ(pf::highlight_if_nonzero(0, true), "0");
    EXPECT_EQ(pf::highlight_if_nonzero(2, false), "2");
    EXPECT_EQ(pf::highlight_if_nonzero(18446744073709551615u, true), "\x1b[31m18446744073709551615\x1b[0m");

    EXPECT_EQ(pf::format_rejection_reason(pf::RejectionReasonDto::ScanRejected), "scan-rejected");
    EXPECT_EQ(pf::format_rejection_reason(pf::RejectionReasonDto::ScanIndeterminate), "scan-indeterminate");
    const std::vector<std::pair<pf::PrefetchItemErrorDto, std::string>> errors = {
        {pf::PrefetchItemErrorDto::UpstreamNotFound, "upstream-not-found"},
        {pf::PrefetchItemErrorDto::Unauthorized, "unauthorized"},
        {pf::PrefetchItemErrorDto::RateLimited, "rate-limited"},
        {pf::PrefetchItemErrorDto::Upstream4xx, "upstream-4xx"},
        {pf::PrefetchItemErrorDto::Upstream5xx, "upstream-5xx"},
        {pf::PrefetchItemErrorDto::NetworkError, "network-error"},
        {pf::PrefetchItemErrorDto::Timeout, "timeout"},
        {pf::PrefetchItemErrorDto::ParseError, "parse-error"},
        {pf::PrefetchItemErrorDto::Internal, "internal"},
    };
    // Each error is checked in both directions, value to name and back, so an entry added to only
    // one side of the mapping shows up here.
    for (const auto& [e, label] : errors) {
        EXPECT_EQ(pf::format_prefetch_item_error(e), label);
        // The wire name is the label with underscores.
        std::string wire = label;
        std::replace(wire.begin(), wire.end(), '-', '_');
        EXPECT_EQ(json::enum_wire_name(e), wire);
        EXPECT_EQ(json::enum_from_wire_name<pf::PrefetchItemErrorDto>(wire), e);
    }
    // The reader takes wire names only. The hyphenated label and the capitalised enumerator name
    // both give nullopt, not a nearest match.
    EXPECT_EQ(json::enum_from_wire_name<pf::RejectionReasonDto>("scan-rejected"), std::nullopt);
    EXPECT_EQ(json::enum_from_wire_name<pf::PrefetchItemErrorDto>("Timeout"), std::nullopt);
}

TEST(PrefetchUnit, RendererStopsAtTheFirstFailedWrite) {
    auto outcome = tarn_cli::json::decode<pf::PrefetchOutcomeDto>(kOutcome);
    ASSERT_TRUE(outcome) << outcome.error();
    std::string full;
    int pieces = 0;
    // The first pass never fails. It records the complete text and how many writes it took, which
    // the loop below uses as its reference.
    ASSERT_TRUE(pf::render_prefetch_result(*outcome, false,
                                           Writer::to_sink([&](std::string_view piece) -> tarn_cli::Status {
                                               full += piece;
                                               ++pieces;
                                               return {};
                                           }),
                                           false));
    // At least three writes are needed for the loop to cover a failure at the start, in the middle
    // and at the end.
    ASSERT_GT(pieces, 2);
    // Fails each write in turn. With fail_at = 2, the first piece is stored, the second returns
    // the error, and the renderer must pass that error on unchanged.
    for (int fail_at = 1; fail_at <= pieces; ++fail_at) {
        int calls = 0;
        std::string written;
        const Writer sink = Writer::to_sink([&](std::string_view piece) -> tarn_cli::Status {
            // The counter goes up before the check, so a renderer that carried on after the error
            // would make calls exceed fail_at.
            if (++calls == fail_at) return tarn_cli::fail("Broken pipe (os error 32)");
            written += piece;
            return {};
        });
        auto st = pf::render_prefetch_result(*outcome, false, sink, false);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().joined(), "Broken pipe (os error 32)");
        EXPECT_EQ(calls, fail_at);
        EXPECT_LT(written.size(), full.size());
        // What was written before the failure must be an exact beginning of the full text, with
        // nothing skipped or reordered.
        EXPECT_EQ(full.compare(0, written.size(), written), 0) << fail_at;
    }
    // The JSON form must pass a failed write on as well; a single failing sink is enough to show
    // it.
    auto json = pf::render_prefetch_result(
        *outcome, true, Writer::to_sink([](std::string_view) -> tarn_cli::Status { return tarn_cli::fail("EPIPE"); }),
        false);
    EXPECT_FALSE(json);

    // A record that cannot be written is an error, not a stand-in document.
    outcome->failed[0].error = static_cast<pf::PrefetchItemErrorDto>(42);
    std::string written;
    // 42 is no enumerator, so it has no wire name. The error must come before the first write,
    // which is why `written` is still empty afterwards: the document is complete before any of it
    // is sent.
    auto unwritable = pf::render_prefetch_result(*outcome, true, Writer::to_string(written), false);
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().joined(), "serialise failed: cannot write value 42 of PrefetchItemErrorDto as JSON");
    EXPECT_EQ(written, "");
}

TEST(PrefetchE2E, RequestBodyAndHeaders) {
    struct Case {
        std::vector<std::string> args;
        std::string target;
        std::string body;
    };
    // Without --version the key is left out of the body, while an empty --version is sent as "".
    // The repository is percent-encoded in the path, but the package travels in the JSON body, so
    // "@scope/pkg" stays as typed and a quote gets a JSON escape. Options may come before the
    // positional arguments.
    const std::vector<Case> cases = {
        {{"npm-proxy", "left-pad"}, kPath, R"({"items":[{"package":"left-pad"}]})"},
        {{"npm-proxy", "@scope/pkg", "--version", "1.0.0-rc.1"},
         kPath,
         R"({"items":[{"package":"@scope/pkg","version":"1.0.0-rc.1"}]})"},
        {{"--version", "", "a/b.c", "Dj\"ango"},
         "/api/v1/repositories/a%2Fb%2Ec/prefetch",
         R"({"items":[{"package":"Dj\"ango","version":""}]})"},
        {{"", "x"}, "/api/v1/repositories//prefetch", R"({"items":[{"package":"x"}]})"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", c.target, Reply{200, kEmpty});
        // The subcommand is added here, so each case lists only what follows it.
        std::vector<std::string> args = {"prefetch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run_cli(args, env_for(srv));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto reqs = srv.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].method, "POST");
        EXPECT_EQ(reqs[0].target, c.target);
        // Compared as exact text, which fixes the key order and the compact form without spaces.
        EXPECT_EQ(reqs[0].body, c.body);
        EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
        EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    }
}

TEST(PrefetchE2E, ReportThroughAPipeHasNoColour) {
    FakeServer srv;
    srv.on("POST", kPath, Reply{200, kOutcome});
    auto r = run_cli({"prefetch", "npm-proxy", "left-pad"}, env_for(srv));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The summary counts match the lengths of the four lists in the sample: 2, 1, 2 and 1. Empty
    // strings are passed for the colours because output that is not a terminal must contain no
    // escape codes.
    EXPECT_EQ(r.out,
              "ENQUEUED  SKIPPED  REJECTED  FAILED\n"
              "2         1        2         1     \n" +
                  sections("", ""));

    auto json = run_cli({"prefetch", "npm-proxy", "left-pad", "--output", "json"}, env_for(srv));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, kJson);
}

TEST(PrefetchE2E, RedOnATerminal) {
    FakeServer srv;
    srv.on("POST", kPath, Reply{200, kOutcome});
    // Runs under a pseudo-terminal so that colour is switched on. A red count takes 5 bytes for
    // the colour, 1 for the digit and 4 for the reset, 10 in all. REJECTED is therefore padded
    // from 8 to 10 before the two-space gap, and FAILED from 6 to 10.
    auto r = run_cli_on_pty({"prefetch", "npm-proxy", "left-pad"}, env_for(srv));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The escape bytes count toward the column widths.
    EXPECT_EQ(r.out,
              "ENQUEUED  SKIPPED  REJECTED    FAILED    \n"
              "2         1        \x1b[31m2\x1b[0m  \x1b[31m1\x1b[0m\n" +
                  sections("\x1b[31m", "\x1b[0m"));

    // JSON has to stay free of colour even on a terminal, or it would no longer parse.
    auto json = run_cli_on_pty({"prefetch", "npm-proxy", "left-pad", "--output", "json"}, env_for(srv));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, kJson);

    // NO_COLOR governs only the logs.
    RunOptions no_color = env_for(srv);
    no_color.env["NO_COLOR"] = "1";
    // Compared with the whole earlier output, so the variable may change neither the colours nor
    // the widths.
    auto still_red = run_cli_on_pty({"prefetch", "npm-proxy", "left-pad"}, no_color);
    EXPECT_EQ(still_red.out, r.out);
}

TEST(PrefetchE2E, EmptyOutcomeIsTheSummaryAlone) {
    FakeServer srv;
    srv.on("POST", kPath, Reply{200, kEmpty});
    // Sections with no entries are left out, headings included. Zero counts are not coloured, so
    // the terminal output equals the piped one.
    const std::string summary = "ENQUEUED  SKIPPED  REJECTED  FAILED\n0         0        0         0     \n";
    EXPECT_EQ(run_cli({"prefetch", "npm-proxy", "p"}, env_for(srv)).out, summary);
    auto tty = run_cli_on_pty({"prefetch", "npm-proxy", "p"}, env_for(srv));
    EXPECT_EQ(tty.exit_code, 0) << tty.err;
    EXPECT_EQ(tty.out, summary);
}

TEST(PrefetchE2E, Failures) {
    // These two lists are 48 characters long, which the column numbers below depend on. With the
    // opening brace, the text after them starts at column 50.
    const std::string lists = R"("enqueued_job_ids":[],"skipped_already_held":[],)";
    // `decoding` defaults to true, so only a failure that does not come from reading the body has
    // to set it.
    struct Case {
        Reply reply;
        std::string err;  // after the decoding context, or the whole line when `decoding` is false
        bool decoding = true;
    };
    // Columns count from 1 and point at the character where the decoder gave up. For the missing
    // `failed`, that is the closing brace: 1 for the opening brace, 48 for the lists, 22 for the
    // empty rejected_packages and 1 for the brace give 72. Changing any earlier text in a body
    // shifts its number. A type list of two reads "expected A or B", and a longer one "expected
    // one of".
    const std::vector<Case> cases = {
        {{200,
          "{" + lists + R"("rejected_packages":[],"failed":[{"coords":{"package":"p"},"error":"upstream_teapot"}]})"},
         "unknown variant `upstream_teapot`, expected one of `upstream_not_found`, `unauthorized`, `rate_limited`, "
         "`upstream_4xx`, `upstream_5xx`, `network_error`, `timeout`, `parse_error`, `internal` at line 1 column 133"},
        {{200,
          "{" + lists + R"("rejected_packages":[{"coords":{"package":"p"},"reason":"scan-rejected"}],"failed":[]})"},
         "unknown variant `scan-rejected`, expected `scan_rejected` or `scan_indeterminate` at line 1 column 120"},
        {{200, "{" + lists + R"("rejected_packages":[],"failed":[{"coords":{"package":"p"},"error":7}]})"},
         "invalid type: integer `7`, expected variant identifier at line 1 column 117"},
        {{200, "{" + lists + R"("rejected_packages":[]})"}, "missing field `failed` at line 1 column 72"},
        {{200, R"({"enqueued_job_ids":["not-a-uuid"],"skipped_already_held":[],"rejected_packages":[],"failed":[]})"},
         "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
         "[0-9a-fA-F-], found `n` at 1 at line 1 column 33"},
        {{200, "{" + lists + R"("rejected_packages":[],"failed":[],"failed":[]})"},
         "duplicate field `failed` at line 1 column 92"},
        {{200, "{" + lists + R"("rejected_packages":[{"reason":"scan_rejected"}],"failed":[]})"},
         "missing field `coords` at line 1 column 96"},
        {{422, R"({"error":"bad package"})"},
         "tarn-cli: HTTP 422 Unprocessable Entity: {\"error\":\"bad package\"}\n",
         false},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", kPath, c.reply);
        auto r = run_cli({"prefetch", "npm-proxy", "p"}, env_for(srv));
        EXPECT_EQ(r.exit_code, 1) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        // Built inside the loop because the address, with its port, belongs to this case's server.
        // HTTP errors have no such context and are compared as they stand.
        const std::string expected =
            c.decoding ? "tarn-cli: parsing JSON response body: error decoding response body for url (" + srv.url() +
                             kPath + "): " + c.err + "\n"
                       : c.err;
        EXPECT_EQ(r.err, expected);
    }
}

TEST(PrefetchE2E, EveryFailedWriteIsAnError) {
    FakeServer srv;
    srv.on("POST", kPath, Reply{200, kOutcome});
    // Both formats must add the same "writing to standard output" context to the system's message.
    for (const char* format : {"table", "json"}) {
        auto closed = run_cli_with_closed_pipe({"prefetch", "npm-proxy", "p", "--output", format}, env_for(srv));
        EXPECT_EQ(closed.exit_code, 1) << format;
        EXPECT_EQ(closed.err, "tarn-cli: writing to standard output: Broken pipe (os error 32)\n") << format;

        RunOptions o = env_for(srv);
        // `exec` replaces the shell with the program, so the exit code and stderr are the
        // program's own. The binary arrives as $0 and the format as $1, both quoted so that spaces
        // in the path do no harm.
        auto full = run_program(
            "/bin/sh",
            {"-c", "exec \"$0\" prefetch npm-proxy p --output \"$1\" >/dev/full", cli_binary().string(), format}, o);
        EXPECT_EQ(full.exit_code, 1) << format;
        EXPECT_EQ(full.err, "tarn-cli: writing to standard output: No space left on device (os error 28)\n") << format;
    }
}

TEST(PrefetchE2E, ConfigErrorSendsNothing) {
    // With a token but no server address there is nowhere to send to. Code 2 sets this apart from
    // the 1 of a failed request or write.
    auto r = run_cli({"prefetch", "r", "p"}, {.env = {{"TARN_TOKEN", "t"}}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tarn-cli: config error: ", 0), 0u) << r.err;
}
