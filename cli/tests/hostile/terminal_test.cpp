// Server text on the terminal: control sequences shown escaped in tables, hints and messages,
// JSON output unchanged.
#include "repo/get/repo_score.hpp"
#include "repo/get/repo_score_dto.hpp"
#include "repo/list_versions.hpp"
#include "repo/list_versions_dto.hpp"
#include "repo/prefetch.hpp"
#include "repo/prefetch_dto.hpp"
#include "util/quote.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;
using tarn_cli::Streams;

namespace {

// A title change, a screen clear, a C1 CSI, a NUL and a byte that is not UTF-8.
const std::string kHostile = std::string(
                                 "a\x1b]0;t\x07\x1b[2J\xc2\x9b"
                                 "31m\n\t") +
                             std::string(1, '\0') + "\xff" + "z";
const std::string kAsCell = "a\\u{1b}]0;t\\u{7}\\u{1b}[2J\\u{9b}31m\\n\\t\\0\xEF\xBF\xBDz";
// The multi-line form differs from the cell form in two places: newline and tab both stay raw.
const std::string kAsText = "a\\u{1b}]0;t\\u{7}\\u{1b}[2J\\u{9b}31m\n\t\\0\xEF\xBF\xBDz";
// The one-line form escapes the newline, so the text cannot start a line of its own, but leaves
// the tab raw.
const std::string kAsLine = "a\\u{1b}]0;t\\u{7}\\u{1b}[2J\\u{9b}31m\\n\t\\0\xEF\xBF\xBDz";

// Newline passes because rendered output is made of lines. Tab counts as raw, so this check fits
// cells; it would return true for kHostile in its line or text form, where the tab is kept.
bool has_raw_control(std::string_view text) {
    // Read as unsigned: where plain char is signed, UTF-8 bytes from 0x80 up would be negative and
    // pass as below 0x20.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    // Searches for the C1 character and the invalid byte that kHostile carries, not for the whole
    // C1 range.
    return text.find("\xc2\x9b") != std::string_view::npos || text.find('\xff') != std::string_view::npos;
}

}  // namespace

// Runs the three escaping helpers over the same inputs, so that a change to one shows where it
// departs from the others.
TEST(UntrustedText, CellsLinesAndMessages) {
    EXPECT_EQ(tarn_cli::util::untrusted_cell(kHostile), kAsCell);
    EXPECT_EQ(tarn_cli::util::untrusted_line(kHostile), kAsLine);
    EXPECT_EQ(tarn_cli::util::untrusted_text(kHostile), kAsText);
    struct Case {
        std::string in, cell, line, text;
    };
    // Most rows expect the same result from all three helpers; the last one tells them apart. CR
    // is escaped everywhere, LF stays in the text form, and tab stays in the line and text forms.
    // In the third row U+00A0, the first character after the C1 range, is left alone. Invalid
    // bytes are replaced one by one, so the cut sequence e2 80 gives two U+FFFD.
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {"npm-proxy caf\xc3\xa9 \xe2\x80\x94", "npm-proxy caf\xc3\xa9 \xe2\x80\x94",
         "npm-proxy caf\xc3\xa9 \xe2\x80\x94", "npm-proxy caf\xc3\xa9 \xe2\x80\x94"},
        {"\r\x7f\xc2\x80\xc2\x9f\xc2\xa0", "\\r\\u{7f}\\u{80}\\u{9f}\xc2\xa0", "\\r\\u{7f}\\u{80}\\u{9f}\xc2\xa0",
         "\\r\\u{7f}\\u{80}\\u{9f}\xc2\xa0"},
        // An overlong NUL and a cut sequence are not characters.
        {"\xc0\x80|\xe2\x80", "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD",
         "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Every bidi control, and the neighbours of each range left alone.
        {"\u061B\u061C\u200D\u200E\u200F\u2010\u2029\u202A\u202B\u202C\u202D\u202E\u202F\u2065\u2066\u2067\u2068\u2069"
         "\u206A",
         "\u061B\\u{61c}\u200D\\u{200e}\\u{200f}\u2010\u2029\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}"
         "\u202F\u2065\\u{2066}"
         "\\u{2067}\\u{2068}\\u{2069}\u206A",
         "\u061B\\u{61c}\u200D\\u{200e}\\u{200f}\u2010\u2029\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}"
         "\u202F\u2065\\u{2066}"
         "\\u{2067}\\u{2068}\\u{2069}\u206A",
         "\u061B\\u{61c}\u200D\\u{200e}\\u{200f}\u2010\u2029\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}"
         "\u202F\u2065\\u{2066}"
         "\\u{2067}\\u{2068}\\u{2069}\u206A"},
        // Other invisible characters are not the helper's to escape.
        {"\u200B\u2028\uFEFF\u00AD", "\u200B\u2028\uFEFF\u00AD", "\u200B\u2028\uFEFF\u00AD",
         "\u200B\u2028\uFEFF\u00AD"},
        {"a\r\nb\tc", "a\\r\\nb\\tc", "a\\r\\nb\tc", "a\\r\nb\tc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarn_cli::util::untrusted_cell(c.in), c.cell) << c.in;
        EXPECT_EQ(tarn_cli::util::untrusted_line(c.in), c.line) << c.in;
        EXPECT_EQ(tarn_cli::util::untrusted_text(c.in), c.text) << c.in;
    }
}

TEST(UntrustedText, TableCellsAndPagingHint) {
    namespace lv = tarn_cli::list_versions;
    namespace rs = tarn_cli::get::repo_score;
    namespace pf = tarn_cli::prefetch;

    // The hostile text stands in as the version of a single released entry.
    lv::DiscoveryListingDto listing{"p", "npm", {{kHostile, {lv::DiscoveryVersionStatusDto::Released{}}}}, {}};
    std::string out, err;
    Streams io = Streams::captured(out, err);
    ASSERT_TRUE(lv::render(listing, tarn_cli::config::OutputFormat::Table, io.out));
    EXPECT_NE(out.find(kAsCell), std::string::npos) << out;
    EXPECT_FALSE(has_raw_control(out)) << out;

    // Emptied so that the next search cannot match text left by the previous table. The err string
    // is not emptied: the exact comparison below also shows that nothing else was written to it.
    out.clear();
    // The hostile text is used twice: in the score row, which must come out in cell form, and as
    // the page cursor, which the hint shows in line form.
    rs::SecurityScoreListDto page{{rs::SecurityScoreDto{kHostile, 1, 2, 3, {0, 0, 0, 0}, std::nullopt}}, kHostile, {}};
    ASSERT_TRUE(rs::render_list(page, tarn_cli::config::OutputFormat::Table, io));
    EXPECT_NE(out.find(kAsCell), std::string::npos) << out;
    EXPECT_FALSE(has_raw_control(out)) << out;
    // The hint goes to the error stream and holds a raw tab from the line form, which is why it is
    // compared whole and not passed to has_raw_control.
    EXPECT_EQ(err, "(more results \u2014 pass --cursor '" + kAsLine + "' for the next page)\n\n");

    out.clear();
    ASSERT_TRUE(rs::render_single(page.scores[0], tarn_cli::config::OutputFormat::Table, io.out));
    EXPECT_NE(out.find(kAsCell), std::string::npos) << out;

    // One row for each kind of outcome. Held and failed rows carry a version, the rejected one has
    // none.
    pf::PrefetchOutcomeDto outcome;
    outcome.skipped_already_held = {{kHostile, kHostile}};
    outcome.rejected_packages = {{{kHostile, std::nullopt}, pf::RejectionReasonDto::ScanRejected}};
    outcome.failed = {{{kHostile, kHostile}, pf::PrefetchItemErrorDto::Timeout}};
    std::string shown;
    ASSERT_TRUE(pf::render_prefetch_result(outcome, false, tarn_cli::util::Writer::to_string(shown), false));
    EXPECT_FALSE(has_raw_control(shown)) << shown;
    std::size_t cells = 0;
    // The cell form has a single letter a, at its start, so matches cannot overlap and going on
    // from at + 1 counts each once: 2 + 1 + 2 = 5.
    for (std::size_t at = shown.find(kAsCell); at != std::string::npos; at = shown.find(kAsCell, at + 1)) ++cells;
    EXPECT_EQ(cells, 5u) << shown;  // package and version of each row, no version in one

    // JSON output has its own escaping and stays as it was.
    std::string json;
    ASSERT_TRUE(pf::render_prefetch_result(outcome, true, tarn_cli::util::Writer::to_string(json), false));
    EXPECT_NE(json.find("\"a\\u001b]0;t\\u0007"), std::string::npos) << json;
}

TEST(UntrustedText, ServerTextInErrorMessages) {
    FakeServer srv;
    const std::string path = "/api/v1/repositories/r/discovery/versions/p";
    // A plain-text error body is quoted after the status line in text form, so its newline
    // survives and the message spans two lines.
    srv.on("GET", path, Reply{500, kHostile, "text/plain"});
    auto r = run_cli({"list-versions", "r", "p"}, networked_env(srv));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tarn-cli: HTTP 500 Internal Server Error: " + kAsText + "\n");

    srv.on("GET", path,
           Reply{200, R"({"package":"p","format":"f","versions":[{"version":"1","status":{"kind":"\u001b[2Jx"}}]})"});
    r = run_cli({"list-versions", "r", "p"}, networked_env(srv));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(error_is(r.err, "unknown variant `\\u{1b}[2Jx`, expected one of `released`")) << r.err;
    EXPECT_FALSE(has_raw_control(r.err.substr(0, r.err.size() - 1))) << r.err;

    // A found value is quoted with every non-printable character escaped; a variant name keeps
    // to its line and its reading order.
    struct Case {
        std::string body, fragment;
    };
    // In the first row a string stands where the list belongs, so the value itself is quoted. That
    // quoting is stricter than the untrusted helpers: U+2028, U+00A0 and the private-use U+E000
    // are escaped, while a printable é stays.
    const std::vector<Case> cases = {
        {R"({"package":"p","format":"f","versions":"\u2028x\u202e\u00ad\ufeff\u200b\u00a0 \u00e9\ue000"})",
         "invalid type: string \"\\u{2028}x\\u{202e}\\u{ad}\\u{feff}\\u{200b}\\u{a0} \u00e9\\u{e000}\", expected a "
         "sequence"},
        {R"({"package":"p","format":"f","versions":[{"version":"1","status":{"kind":"a\nb\u202ec"}}]})",
         "unknown variant `a\\nb\\u{202e}c`, expected one of `released`"},
    };
    for (const auto& c : cases) {
        srv.on("GET", path, Reply{200, c.body});
        r = run_cli({"list-versions", "r", "p"}, networked_env(srv));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(error_is(r.err, c.fragment)) << r.err;
    }
}
