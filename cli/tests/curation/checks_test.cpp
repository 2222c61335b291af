// The client-side checks of every curation subcommand: their order, their messages, and that a
// failed one sends nothing.
#include "curation/curation_env.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

// Each row breaks at least one check, and rows that break two fix which is reported first. The
// words omit "curation", which run_curation supplies.
TEST(CurationChecksE2E, AFailedCheckSendsNothing) {
    // One byte above the limit of 512, the smallest length that must be refused.
    const std::string j513(513, 'j');
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The exclude-finding row with both values blank and the unexclude-finding row with a blank
    // --cve and 513 bytes show that the justification comes before --cve there too. Valid values
    // are matched exactly: a capital letter or a hyphen in place of an underscore is an error.
    const std::vector<Case> cases = {
        {{"waive", "A", "--justification", " \t "}, "justification must not be empty"},
        {{"waive", "A", "--justification", j513}, "justification exceeds 512 bytes (got 513)"},
        {{"block", "artifact", "A", "--justification", ""}, "justification must not be empty"},
        {{"block", "versions", "--repo", "r", "--package", "p", "--justification", "ok"},
         "--versions must not be empty"},
        // The justification is tested first.
        {{"block", "versions", "--repo", "r", "--package", "p", "--justification", " "},
         "justification must not be empty"},
        {{"exclude-finding", "--policy", "p", "--cve", "", "--justification", ""}, "justification must not be empty"},
        {{"exclude-finding", "--policy", "p", "--cve", "  ", "--justification", "ok"}, "--cve must not be empty"},
        {{"unexclude-finding", "--policy", "p", "--cve", "\t", "--justification", "ok"}, "--cve must not be empty"},
        {{"unexclude-finding", "--policy", "p", "--cve", "", "--justification", j513},
         "justification exceeds 512 bytes (got 513)"},
        {{"queue", "--status", "Quarantined"},
         "invalid --status \"Quarantined\" (valid: quarantined | rejected | scan_indeterminate)"},
        // Invisible and reordering characters are shown by their code.
        {{"queue", "--status", "rejected\u2028\u200b\u202e\u00a0"},
         "invalid --status \"rejected\\u{2028}\\u{200b}\\u{202e}\\u{a0}\" (valid: quarantined | rejected | "
         "scan_indeterminate)"},
        {{"decisions", "--type", "exclude-finding"},
         "invalid --type \"exclude-finding\" (valid: waive | block | exclude_finding | unexclude_finding)"},
        // --type is tested before --since.
        {{"decisions", "--since", "yesterday", "--type", "Waive"},
         "invalid --type \"Waive\" (valid: waive | block | exclude_finding | unexclude_finding)"},
        {{"decisions", "--since", "2026-03-01"},
         "invalid --since \"2026-03-01\": premature end of input (expected RFC 3339 / ISO-8601)"},
        {{"decisions", "--since", "2026-03-01T12:00:00"},
         "invalid --since \"2026-03-01T12:00:00\": premature end of input (expected RFC 3339 / ISO-8601)"},
    };
    for (const auto& c : cases) {
        // No reply is registered, and each case has its own server, so a request recorded below
        // can only come from that case.
        FakeServer srv;
        auto r = run_curation(srv, c.args);
        EXPECT_EQ(r.exit_code, 1) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, "tarn-cli: " + c.err + "\n");
        EXPECT_TRUE(srv.requests().empty()) << c.err;
    }
}

// Configuration is loaded before the arguments are checked. The first three commands would also
// fail their own check with exit code 1, so the expected 2 shows which error wins. The plain
// exclusions command has nothing wrong with it and fails all the same.
TEST(CurationChecksE2E, AConfigurationErrorComesFirst) {
    const std::vector<std::vector<std::string>> cases = {
        {"curation", "waive", "A", "--justification", ""},
        {"curation", "block", "versions", "--repo", "r", "--package", "p", "--justification", "j"},
        {"curation", "decisions", "--type", "nope"},
        {"curation", "exclusions"},
    };
    for (const auto& args : cases) {
        // The token is set but the configuration file does not exist, so a token alone is not
        // enough to get past this step.
        auto r = run_cli(args, {.env = {{"TARN_TOKEN", "t"}, {"TARN_CONFIG_PATH", "/nonexistent/config.toml"}}});
        EXPECT_EQ(r.exit_code, 2) << args[1];
        EXPECT_EQ(r.out, "");
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for a prefix.
        EXPECT_EQ(r.err.rfind("tarn-cli: config error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nHint: run `tarn-cli auth login` to set up credentials.\n"), std::string::npos) << r.err;
        // The waive case has an empty justification, and its message must not appear next to the
        // configuration error.
        EXPECT_EQ(r.err.find("justification"), std::string::npos) << r.err;
    }

    // So does a client that cannot be built.
    FakeServer srv;
    // The control character makes the token unusable as a header value. The configuration itself
    // loads, so the exit code is 1, not 2, and the empty justification is again not reached.
    auto r = run_cli({"curation", "waive", "A", "--justification", ""}, networked_env(srv, {}, "t\x01"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tarn-cli: invalid characters in TARN_TOKEN \u2014 bearer token must be ASCII\n");
    EXPECT_TRUE(srv.requests().empty());
}
