/*
 * Checks the unexclude-finding command: a DELETE whose path names policy and CVE, and whose 409
 * answer may list several matching exclusions. Such a list is turned into a message that tells the
 * user which --exclusion-id values to choose from, while answers not recognised as a list end in
 * the general HTTP error text. The unit test calls render_ambiguity directly and the others go
 * through run_curation and the fake server; both kinds use the shared pair kTwo and kTwoMessage.
 */
#include "curation/unexclude_finding.hpp"

#include "client.hpp"
#include "curation/curation_env.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace tarn_test;
namespace unex = tarn_cli::curation::unexclude_finding;

namespace {

// The leading space of the CVE typed in args is kept and encoded as %20.
const std::string kPath = "/api/v1/admin/policies/p/exclusions/%20CVE-2026-0001";

std::vector<std::string> args(std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"unexclude-finding", "--policy",        "p", "--cve",
                                  " CVE-2026-0001",    "--justification", "j"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// The first id is in capitals and must be listed as kUuidA; the second pattern is null. cve_id
// differs in case and spacing from the typed CVE, which shows that the message quotes the server.
// x and hint are unknown members to be ignored.
const std::string kTwo =
    R"({"cve_id":"cve-2026-0001","candidates":[{"exclusion_id":"67E55044-10B1-426F-9247-BB680E5FE0C8","package_pattern":"lib-*","x":1},{"exclusion_id":")" +
    kUuidB + R"(","package_pattern":null}],"hint":"x"})";

const std::string kTwoMessage =
    "2 exclusions on policy p match cve-2026-0001; nothing was removed. Repeat the command with --exclusion-id "
    "naming the one to remove:\n"
    "  --exclusion-id " +
    kUuidA +
    "  (package_pattern lib-*)\n"
    "  --exclusion-id " +
    kUuidB + "  (no package_pattern)";

}  // namespace

TEST(CurationUnexcludeFindingE2E, RequestBodiesAndOutput) {
    FakeServer srv;
    // A 204 has no body, so the output below can rest only on the typed arguments.
    srv.on("DELETE", kPath, Reply{204, "", ""});
    auto r = run_curation(srv, args());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "removed exclusion  CVE-2026-0001 from policy p\n");
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "DELETE");
    EXPECT_EQ(reqs[0].target, kPath);
    EXPECT_EQ(reqs[0].body, R"({"reason":"j"})");  // no exclusion_id key at all
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");

    // The id is typed without dashes and has to reach the body as kUuidA. The server keeps
    // recording across runs, so back() picks this second request.
    auto json = run_curation(srv, args({"--exclusion-id", "67E5504410B1426F9247BB680E5FE0C8", "--output", "json"}));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, "{\n  \"policy_id\": \"p\",\n  \"removed_exclusion_cve\": \" CVE-2026-0001\"\n}\n");
    EXPECT_EQ(srv.requests().back().body, R"({"reason":"j","exclusion_id":")" + kUuidA + "\"}");
}

TEST(CurationUnexcludeFindingE2E, AmbiguityNamesTheCandidates) {
    FakeServer srv;
    srv.on("DELETE", kPath, Reply{409, kTwo});
    auto r = run_curation(srv, args());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarn-cli: " + kTwoMessage + "\n");
}

TEST(CurationUnexcludeFindingE2E, OtherFailuresStayGeneric) {
    // The 409 bodies fail as lists for different reasons: no candidates, no JSON, text after the
    // JSON, no cve_id, or an id that is not a UUID. The last two cases carry a complete list, but
    // under a status other than 409 it is not read as one.
    const std::vector<std::pair<int, std::string>> cases = {
        {409, R"({"cve_id":"c","candidates":[]})"},
        {409, "conflict"},
        {409, kTwo + " trailing"},
        {409, R"({"candidates":[{"exclusion_id":")" + kUuidA + "\"}]}"},
        {409, R"({"cve_id":"c","candidates":[{"exclusion_id":"nope"}]})"},
        {404, R"({"error":"no exclusion"})"},
        {410, kTwo},
        {500, kTwo},
    };
    for (const auto& [status, body] : cases) {
        FakeServer srv;
        srv.on("DELETE", kPath, Reply{status, body});
        auto r = run_curation(srv, args());
        EXPECT_EQ(r.exit_code, 1) << body;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tarn-cli: HTTP " + tarn_cli::client::status_with_reason(static_cast<std::uint16_t>(status)) +
                             ": " + body + "\n");
    }
}

TEST(CurationUnexcludeFindingE2E, LongAnswersAndTheirDisplay) {
    // Far more candidates than an error body keeps for display: the list still renders whole.
    std::string candidates;
    std::string listed;
    for (int i = 0; i < 1500; ++i) {
        // The counter fills the last twelve hex digits, so the ids stay valid and distinct: i =
        // 1499 ends in 0000000005db.
        const std::string id = fmt::format("00000000-0000-4000-8000-{:012x}", i);
        const std::string pattern = fmt::format("pkg-{:04}-{}", i, std::string(40, 'p'));
        candidates +=
            fmt::format(R"({}{{"exclusion_id":"{}","package_pattern":"{}"}})", i == 0 ? "" : ",", id, pattern);
        listed += fmt::format("\n  --exclusion-id {}  (package_pattern {})", id, pattern);
    }
    const std::string many = R"({"cve_id":"C","candidates":[)" + candidates + "]}";
    // A candidate takes 125 bytes plus a comma, about 189,000 bytes in all, well past the 65,536
    // kept for display.
    ASSERT_GT(many.size(), std::size_t{64} << 10);

    const std::size_t shown = std::size_t{64} << 10;
    // Spaces bring the body to 4 MiB plus one byte. Blank space after the JSON is otherwise
    // accepted, as RenderAmbiguity shows, so size alone makes this case fall back to the general
    // text.
    const std::string padded_past_cap = many + std::string((std::size_t{4} << 20) - many.size() + 1, ' ');
    const std::string long_text(100 << 10, 'x');
    struct Case {
        std::string body;
        std::string err;
    };
    const std::vector<Case> cases = {
        {many,
         "tarn-cli: 1500 exclusions on policy p match C; nothing was removed. Repeat the command with "
         "--exclusion-id naming the one to remove:" +
             listed + "\n"},
        // Only the generic display is cut, at the usual length.
        {long_text, "tarn-cli: HTTP 409 Conflict: " + long_text.substr(0, shown) + " \u2026 [truncated]\n"},
        // Past the listing cap the answer is no list at all.
        {padded_past_cap, "tarn-cli: HTTP 409 Conflict: " + padded_past_cap.substr(0, shown) + " \u2026 [truncated]\n"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("DELETE", kPath, Reply{409, c.body});
        auto r = run_curation(srv, args());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err) << c.err.substr(0, 200);
    }
}

TEST(CurationUnexcludeFindingUnit, RenderAmbiguity) {
    using tarn_cli::client::HttpFailure;
    EXPECT_EQ(unex::render_ambiguity("p", HttpFailure{kTwo, 409}), kTwoMessage);
    // Trailing whitespace is allowed, unlike the trailing word in OtherFailuresStayGeneric.
    EXPECT_EQ(unex::render_ambiguity("p", HttpFailure{kTwo + "\r\n\t ", 409}), kTwoMessage);
    EXPECT_EQ(unex::render_ambiguity("p", HttpFailure{kTwo, 400}), std::nullopt);
    EXPECT_EQ(unex::render_ambiguity("p", HttpFailure{"<no body>", 409}), std::nullopt);

    // One candidate still says "exclusions"; the policy is the one typed.
    const std::string one = R"({"cve_id":"C","candidates":[{"exclusion_id":")" + kUuidC + "\"}]}";
    EXPECT_EQ(unex::render_ambiguity("pol icy", HttpFailure{one, 409}),
              "1 exclusions on policy pol icy match C; nothing was removed. Repeat the command with --exclusion-id "
              "naming the one to remove:\n  --exclusion-id " +
                  kUuidC + "  (no package_pattern)");

    // The server's words cannot add a line that looks like another candidate.
    const std::string forged = R"({"cve_id":"C\u001b[1A\u2066","candidates":[{"exclusion_id":")" + kUuidC +
                               R"(","package_pattern":"x\u202e)\n  --exclusion-id )" + kUuidA + "\"}]}";
    auto msg = unex::render_ambiguity("p", HttpFailure{forged, 409});
    ASSERT_TRUE(msg);
    EXPECT_EQ(*msg,
              "1 exclusions on policy p match C\\u{1b}[1A\\u{2066}; nothing was removed. Repeat the command with "
              "--exclusion-id naming the one to remove:\n  --exclusion-id " +
                  kUuidC + "  (package_pattern x\\u{202e})\\n  --exclusion-id " + kUuidA + ")");
}
