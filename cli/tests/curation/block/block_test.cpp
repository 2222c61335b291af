/*
 * Drives the artifact and versions forms of the block command against a fake HTTP server, then
 * checks the exit code, both output streams and the requests the server recorded. Each end-to-end
 * test registers a canned reply before it runs the command, because the report is built from that
 * reply. The expected text is put together from the strings and the helper below, which pipe and
 * terminal runs share. One test calls the renderer directly, to reach single counts and a failing
 * write without a server.
 */
#include "curation/block/block.hpp"
#include "curation/block/block_dto.hpp"

#include "curation/curation_env.hpp"
#include "support/pty.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
namespace block = tarn_cli::curation::block;

namespace {

// The argument a/b.c has to stay one path segment, so its slash and its dot are both
// percent-escaped.
const std::string kArtifactPath = "/api/v1/admin/curation/quarantine/a%2Fb%2Ec/block";
const std::string kVersionsPath = "/api/v1/admin/curation/block-versions";

const std::string kOutcome = R"({"correlation_id":"67E55044-10B1-426F-9247-BB680E5FE0C8","blocked_artifact_ids":[")" +
                             kUuidB +
                             R"("],"already_rejected_ids":[],"not_found_versions":["9.9.9","bad\nline\u2067"],)" +
                             R"("failed":[{"artifact_id":")" + kUuidC +
                             R"(","error_kind":"state_conflict","message":"gone\u001b[2J","extra":{}}],"note":1})";

const std::string kEmpty =
    R"({"correlation_id":")" + kUuidA +
    R"(","blocked_artifact_ids":[],"already_rejected_ids":[],"not_found_versions":[],"failed":[]})";

// Expected text after the summary for kOutcome. Each section starts with a blank line, and red and
// off enclose only its heading, so two empty strings give the pipe form. MESSAGE is padded to 13
// columns because the escaped message is that wide: 4 for gone, 6 for the escape, 3 for the rest.
std::string sections(const std::string& red, const std::string& off) {
    return "\n" + red + "NOT_FOUND_VERSIONS (2) \xE2\x80\x94 future ingests of these are NOT auto-blocked:" + off +
           "\n"
           "  - 9.9.9\n"
           "  - bad\\nline\\u{2067}\n"
           "\n" +
           red + "FAILED (1) \xE2\x80\x94 retry the failed subset with correlation_id " + kUuidA + ":" + off +
           "\n"
           "ARTIFACT_ID                           ERROR_KIND      MESSAGE      \n" +
           kUuidC + "  state_conflict  gone\\u{1b}[2J\n";
}

// The last column is padded as well: the 1 is followed by five spaces to fill the width of FAILED.
const std::string kPlainSummary =
    "CORRELATION_ID                        BLOCKED  ALREADY_REJECTED  NOT_FOUND  FAILED\n" + kUuidA +
    "  1        0                 2          1     \n";

}  // namespace

TEST(CurationBlockE2E, ArtifactRequestAndReportOnAPipe) {
    FakeServer srv;
    srv.on("POST", kArtifactPath, Reply{200, kOutcome});
    // run_curation takes the words after "curation", while the terminal helper further down takes
    // the whole command line.
    auto r = run_curation(srv, {"block", "artifact", "a/b.c", "--justification", " j "});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kPlainSummary + sections("", ""));
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    // The blanks around j must reach the server: the check for an empty justification does not
    // trim what is sent.
    EXPECT_EQ(reqs[0].body, R"({"justification":" j "})");
    EXPECT_EQ(reqs[0].header("Idempotency-Key"), std::nullopt);
}

TEST(CurationBlockE2E, RedOnlyOnATerminal) {
    FakeServer srv;
    srv.on("POST", kArtifactPath, Reply{200, kOutcome});
    auto r = run_cli_on_pty({"curation", "block", "artifact", "a/b.c", "--justification", "j"}, networked_env(srv));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Column widths include the colour codes. A red 2 is 5 + 1 + 4 = 10 characters, so NOT_FOUND
    // grows from 9 to 10 and FAILED from 6 to 10, while the uncoloured columns keep their widths.
    EXPECT_EQ(r.out, "CORRELATION_ID                        BLOCKED  ALREADY_REJECTED  NOT_FOUND   FAILED    \n" +
                         kUuidA + "  1        0                 \x1b[31m2\x1b[0m  \x1b[31m1\x1b[0m\n" +
                         sections("\x1b[31m", "\x1b[0m"));

    // JSON carries no colour, and is the record written again: unknown members are gone.
    auto json = run_cli_on_pty({"curation", "block", "artifact", "a/b.c", "--justification", "j", "--output", "json"},
                               networked_env(srv));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, "{\n  \"correlation_id\": \"" + kUuidA + "\",\n  \"blocked_artifact_ids\": [\n    \"" + kUuidB +
                            "\"\n  ],\n  \"already_rejected_ids\": [],\n  \"not_found_versions\": [\n    \"9.9.9\",\n"
                            "    \"bad\\nline\u2067\"\n  ],\n  \"failed\": [\n    {\n      \"artifact_id\": \"" +
                            kUuidC +
                            "\",\n      \"error_kind\": \"state_conflict\",\n      \"message\": \"gone\\u001b[2J\"\n"
                            "    }\n  ]\n}\n");
}

TEST(CurationBlockE2E, VersionsRequestKeepsOrderDuplicatesAndEmptyPieces) {
    FakeServer srv;
    srv.on("POST", kVersionsPath, Reply{200, kEmpty});
    // Pieces from both --versions options are joined in order. The trailing "--versions=" adds one
    // empty string, so the list is 1.0.0, 1.0.0 and "".
    auto r = run_curation(srv, {"block", "versions", "--repo", "npm proxy", "--package", "@s/p", "--versions",
                                "1.0.0,1.0.0", "--justification", "j", "--versions="});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Both lists empty: the summary alone.
    EXPECT_EQ(r.out, "CORRELATION_ID                        BLOCKED  ALREADY_REJECTED  NOT_FOUND  FAILED\n" + kUuidA +
                         "  0        0                 0          0     \n");
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, kVersionsPath);
    EXPECT_EQ(reqs[0].body,
              R"({"repository":"npm proxy","package":"@s/p","versions":["1.0.0","1.0.0",""],"justification":"j"})");

    auto tty = run_cli_on_pty(
        {"curation", "block", "versions", "--repo", "r", "--package", "p", "--versions", ",", "--justification", "j"},
        networked_env(srv));
    // With every count at zero nothing is coloured, so terminal and pipe output are identical.
    EXPECT_EQ(tty.out, r.out);
    // A lone comma separates two empty pieces. The list then has two elements and passes the check
    // for an empty list.
    EXPECT_EQ(srv.requests().back().body, R"({"repository":"r","package":"p","versions":["",""],"justification":"j"})");
}

TEST(CurationBlockUnit, ColourOnlyWhereACountIsNotZero) {
    auto outcome = tarn_cli::json::decode<block::BlockOutcomeDto>(kOutcome);
    ASSERT_TRUE(outcome) << outcome.error();
    // Emptying one list and doubling the other separates the two effects: NOT_FOUND loses its
    // colour and its section, while FAILED shows 2 in both places.
    outcome->not_found_versions.clear();
    outcome->failed.push_back(outcome->failed.front());
    std::string out;
    // The writer fills a string, not a terminal, so the colour is decided by the caller's
    // arguments.
    ASSERT_TRUE(block::render_outcome(*outcome, false, tarn_cli::util::Writer::to_string(out), true));
    EXPECT_EQ(out, "CORRELATION_ID                        BLOCKED  ALREADY_REJECTED  NOT_FOUND  FAILED    \n" + kUuidA +
                       "  1        0                 0          \x1b[31m2\x1b[0m\n"
                       "\n\x1b[31mFAILED (2) \xE2\x80\x94 retry the failed subset with correlation_id " +
                       kUuidA +
                       ":\x1b[0m\n"
                       "ARTIFACT_ID                           ERROR_KIND      MESSAGE      \n" +
                       kUuidC + "  state_conflict  gone\\u{1b}[2J\n" + kUuidC + "  state_conflict  gone\\u{1b}[2J\n");
    EXPECT_EQ(block::highlight_if_nonzero(0, true), "0");
    EXPECT_EQ(block::highlight_if_nonzero(3, false), "3");

    // A failed write stops the report there.
    int calls = 0;
    // The sink accepts the first write and refuses the second. Since the outcome still has
    // failures to list, a count of exactly 2 proves that nothing more is written after the error,
    // which comes back unchanged.
    auto st = block::render_outcome(*outcome, false,
                                    tarn_cli::util::Writer::to_sink([&](std::string_view) -> tarn_cli::Status {
                                        if (++calls == 2) return tarn_cli::fail("Broken pipe (os error 32)");
                                        return {};
                                    }),
                                    false);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().joined(), "Broken pipe (os error 32)");
    EXPECT_EQ(calls, 2);
}

TEST(CurationBlockE2E, StrictRecordsAndFailures) {
    // Holds the three lists that are valid in each case, without braces, so that a case adds only
    // its own id and its own form of failed.
    const std::string lists = R"("blocked_artifact_ids":[],"already_rejected_ids":[],"not_found_versions":[])";
    struct Case {
        std::string body;
        std::string err;
    };
    // The replies have status 200 but do not fit the record. A null is not taken for an empty
    // list, and an entry given as an array is measured by its length: two elements where three are
    // needed.
    const std::vector<Case> cases = {
        {R"({"correlation_id":"nope",)" + lists + R"(,"failed":[]})", "UUID parsing failed: "},
        {R"({"correlation_id":")" + kUuidA + "\"," + lists + "}", "missing field `failed`"},
        {R"({"correlation_id":")" + kUuidA + "\"," + lists + R"(,"failed":[{"artifact_id":")" + kUuidB +
             R"(","error_kind":"x"}]})",
         "missing field `message`"},
        {R"({"correlation_id":")" + kUuidA + "\"," + lists + R"(,"failed":null})",
         "invalid type: null, expected a sequence"},
        {R"({"correlation_id":")" + kUuidA + "\"," + lists + R"(,"failed":[[")" + kUuidB + R"(","x"]]})",
         "invalid length 2, expected struct FailedBlockEntryDto with 3 elements"},
        {R"({"correlation_id":")" + kUuidA + "\"," + lists + R"(,"failed":[7]})",
         "expected struct FailedBlockEntryDto"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", kArtifactPath, Reply{200, c.body});
        auto r = run_curation(srv, {"block", "artifact", "a/b.c", "--justification", "j"});
        EXPECT_EQ(r.exit_code, 1) << c.body;
        // Empty output means that the whole reply is decoded before the first line of the report
        // is written.
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(error_is(r.err, c.err)) << c.body;
    }
    FakeServer srv;
    srv.on("POST", kVersionsPath, Reply{404, "no such repository"});
    auto r = run_curation(
        srv, {"block", "versions", "--repo", "r", "--package", "p", "--versions", "1", "--justification", "j"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tarn-cli: HTTP 404 Not Found: no such repository\n");

    // Registering the path again has to replace the 404, as the next run must get as far as
    // printing before it meets the closed pipe.
    srv.on("POST", kVersionsPath, Reply{200, kEmpty});
    auto closed = run_cli_with_closed_pipe(
        {"curation", "block", "versions", "--repo", "r", "--package", "p", "--versions", "1", "--justification", "j"},
        networked_env(srv));
    EXPECT_EQ(closed.exit_code, 1);
    EXPECT_EQ(closed.err, "tarn-cli: Broken pipe (os error 32)\n");
}
