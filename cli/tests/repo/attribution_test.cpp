// `license` and `attribution`, seen from outside the process, and the build's inventory check.
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tarn/attribution.hpp>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tarn_test;

namespace {

// The full notice, also used as the opening of the --full output, so both forms must start with
// the same three lines.
const std::string kNotice =
    "tarn-cli is dual-licensed under MIT OR Apache-2.0.\n"
    "\n"
    "See LICENSE-MIT and LICENSE-APACHE for the full license texts, or run `tarn-cli license --full`.\n";

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline and yields no extra empty entry after a final one, so the
    // three-line notice gives exactly three entries.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    // Nothing is special inside single quotes except the quote itself, so each one closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The build writes this helper next to the binary it describes.
RunResult inventory_helper(std::vector<std::string> args, const RunOptions& options = {}) {
    // The helper is a shell script, so its path goes in front and the remaining arguments become
    // the script's own. args is a copy, so the caller's list is unchanged.
    args.insert(args.begin(), (cli_binary().parent_path() / "tarn-cli-inventory").string());
    return run_program("/bin/sh", args, options);
}

// Runs a command line through the shell, which gives the tests pipes and redirections around the
// binary.
RunResult sh(const std::string& script, const RunOptions& options = {}) {
    return run_program("/bin/sh", {"-c", script}, options);
}

struct MarkdownEntry {
    std::string row;
    std::string heading;
    std::string repository;
    std::string text;
};

// Splits the Markdown document into its table rows and its licence-text sections.
struct Markdown {
    std::vector<std::string> rows;
    std::vector<MarkdownEntry> sections;
};

// Reads the table first and the sections after it, in document order. If the divider line is not
// found, the index ends up past the last line, both later loops are skipped and the result is
// empty.
Markdown parse_markdown(const std::string& doc) {
    Markdown md;
    const std::vector<std::string> lines = split_lines(doc);
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != "| --- | --- | --- | --- |") ++i;
    // Starts one line below the divider and stops at the empty line that ends the table.
    for (++i; i < lines.size() && !lines[i].empty(); ++i) md.rows.push_back(lines[i]);
    for (; i < lines.size(); ++i) {
        if (lines[i].rfind("### ", 0) != 0) continue;
        MarkdownEntry e;
        e.heading = lines[i];
        // From the heading on, a section is: heading, empty line, repository, empty line, opening
        // fence. Any other shape ends the parsing, so the section count falls short and the
        // caller's size check fails.
        if (i + 4 >= lines.size() || !lines[i + 1].empty() || !lines[i + 3].empty() || lines[i + 4] != "```text") break;
        e.repository = lines[i + 2];
        std::size_t j = i + 5;
        // Newlines go between lines and not after the last one: lines "a" and "b" give "a\nb". The
        // result can therefore be compared directly with the JSON field.
        for (; j < lines.size() && lines[j] != "```"; ++j) e.text += (j == i + 5 ? "" : "\n") + lines[j];
        md.sections.push_back(e);
        // Continuing from the closing fence keeps a line inside a licence text that starts with
        // "### " from being taken for a heading.
        i = j;
    }
    return md;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, and a plain char can be negative
    // for UTF-8 bytes, hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

TEST(AttributionLicense, NoticeIsThreeLines) {
    auto r = run_cli({"license"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kNotice);
    // The test also calls the attribution library directly, so the binary must print exactly what
    // the library renders.
    EXPECT_EQ(r.out, tarn_attribution::render_license(false));
    const auto lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("MIT OR Apache-2.0"), std::string::npos);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].rfind("See LICENSE-MIT and LICENSE-APACHE", 0), 0u);
}

TEST(AttributionLicense, FullAppendsBothTextsUnderMarkers) {
    auto r = run_cli({"license", "--full"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const std::string mit(tarn_attribution::mit_text());
    const std::string apache(tarn_attribution::apache_text());
    // The whole output is compared, so nothing may stand before, between or after the two texts
    // except the markers and their empty lines.
    EXPECT_EQ(r.out, kNotice + "\n=== LICENSE-MIT ===\n\n" + mit + "\n=== LICENSE-APACHE ===\n\n" + apache);

    EXPECT_EQ(mit.rfind("MIT License\n\nCopyright (c) 2026 The tarn-cli authors\n\nPermission is hereby granted", 0),
              0u);
    EXPECT_EQ(mit.back(), '\n');
    // The stored Apache text opens with an empty line, so two stand between marker and title.
    EXPECT_NE(r.out.find("=== LICENSE-APACHE ===\n\n\n                                 Apache License\n"),
              std::string::npos);
    EXPECT_NE(apache.find("   Copyright 2026 The tarn-cli authors\n"), std::string::npos);
    for (const char* field : {"[yyyy]", "[name of copyright owner]"}) {
        EXPECT_EQ(apache.find(field), std::string::npos) << field;
    }
    EXPECT_EQ(apache.back(), '\n');
}

TEST(AttributionLicense, NeedsNoHomeConfigOrServer) {
    const std::vector<std::vector<std::string>> commands = {
        {"license"}, {"license", "--full"}, {"attribution"}, {"attribution", "--format", "json"}};
    // Each command runs in every environment, twelve runs in total. The second environment names a
    // server at which no answer is expected, so a command that tried to contact it would be likely
    // to fail or print an error.
    const std::vector<std::map<std::string, std::string>> envs = {
        {{"HOME", kUnset}},
        {{"HOME", "/nonexistent/home"}, {"TARN_SERVER", "http://127.0.0.1:1"}, {"TARN_TOKEN", "x"}},
        {{"XDG_CONFIG_HOME", "/nonexistent/config"}}};
    for (const auto& args : commands) {
        for (const auto& env : envs) {
            auto r = run_cli(args, {.env = env});
            EXPECT_EQ(r.exit_code, 0) << args[0] << " " << r.err;
            EXPECT_EQ(r.err, "") << args[0];
            EXPECT_FALSE(r.out.empty()) << args[0];
        }
    }
}

TEST(AttributionLicense, UsageErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"attribution", "--format", "yaml"}, {"attribution", "extra"}, {"license", "extra"}}) {
        auto r = run_cli(args);
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_EQ(r.out, "");
    }
}

TEST(AttributionDocuments, TextAndJsonDescribeTheSameEntries) {
    auto dflt = run_cli({"attribution"});
    auto text = run_cli({"attribution", "--format", "text"});
    auto json = run_cli({"attribution", "--format", "json"});
    for (const auto* r : {&dflt, &text, &json}) {
        EXPECT_EQ(r->exit_code, 0);
        EXPECT_EQ(r->err, "");
    }
    // Text is the default format, so leaving the option out must give the same bytes.
    EXPECT_EQ(dflt.out, text.out);
    EXPECT_EQ(text.out, tarn_attribution::markdown_document());
    EXPECT_EQ(json.out, tarn_attribution::json_document());

    const std::string& md = text.out;
    EXPECT_EQ(md.rfind("# Third-Party Licenses\n\n", 0), 0u);
    EXPECT_NE(
        md.find("\n## Components\n\n| Debian package | Version | License | Repository |\n| --- | --- | --- | --- |\n"),
        std::string::npos);
    EXPECT_NE(md.find("\n## License texts\n\n"), std::string::npos);
    EXPECT_NE(md.find("tarn-cli"), std::string::npos);
    EXPECT_NE(md.find("`LICENSE-MIT` / `LICENSE-APACHE`"), std::string::npos);
    // The document ends with the closing fence of the last section and one empty line.
    EXPECT_TRUE(md.ends_with("\n```\n\n"));

    nlohmann::json doc;
    // The assignment stands inside the macro so that a parse exception is reported as a failure of
    // this test; doc is declared outside to stay in scope.
    ASSERT_NO_THROW(doc = nlohmann::json::parse(json.out));
    ASSERT_TRUE(doc.is_array());
    ASSERT_FALSE(doc.empty());
    // Parsing accepts any white space, so the layout of the JSON is pinned on the raw text, at its
    // start here and at its end below.
    EXPECT_EQ(json.out.rfind("[\n{\n    \"name\": ", 0), 0u);
    EXPECT_TRUE(json.out.ends_with("\"\n  }\n]\n"));

    const Markdown parsed = parse_markdown(md);
    // Both counts have to match before the loop, which uses one index for rows, sections and JSON
    // entries. This also demands the same order in all three.
    ASSERT_EQ(parsed.rows.size(), doc.size());
    ASSERT_EQ(parsed.sections.size(), doc.size());
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const auto& e = doc[i];
        ASSERT_TRUE(e.is_object());
        // An exact count means that an added field fails the test as well as a missing one.
        ASSERT_EQ(e.size(), 5u) << i;
        for (const char* key : {"name", "version", "url", "spdx", "license_text"}) {
            ASSERT_TRUE(e.contains(key) && e[key].is_string()) << i << " " << key;
        }
        const std::string name = e["name"], version = e["version"], url = e["url"], spdx = e["spdx"];
        EXPECT_EQ(parsed.rows[i], "| " + name + " | " + version + " | " + spdx + " | " + url + " |");
        EXPECT_EQ(parsed.sections[i].heading, "### " + name + " " + version + " \u2014 " + spdx);
        EXPECT_EQ(parsed.sections[i].repository, "Repository: " + url);
        EXPECT_EQ(parsed.sections[i].text, e["license_text"].get<std::string>()) << name;
    }
}

TEST(AttributionDocuments, GroupedByIdentifierWithEqualTextsTogether) {
    auto r = run_cli({"attribution", "--format", "json"});
    ASSERT_EQ(r.exit_code, 0);
    const auto doc = nlohmann::json::parse(r.out);
    std::string group;
    std::set<std::string> closed_groups, closed_texts;
    std::string previous_text;
    // Walks the entries once and remembers which identifiers and texts have ended. Texts A, A, B,
    // A within one identifier fail at the last A, because A was closed when B began.
    for (const auto& e : doc) {
        const std::string spdx = e["spdx"], text = e["license_text"];
        if (spdx != group) {
            EXPECT_FALSE(closed_groups.count(spdx)) << spdx << " appears in two groups";
            // The first entry has no group before it to compare with.
            if (!group.empty()) {
                // The order ignores case and is strict, so two identifiers that differ only in
                // case would fail here.
                EXPECT_LT(lower(group), lower(spdx));
            }
            closed_groups.insert(group);
            group = spdx;
            // Equal texts need to be neighbours within one identifier; the same text may appear
            // again under another one.
            closed_texts.clear();
            previous_text.clear();
        }
        if (text != previous_text) {
            EXPECT_FALSE(closed_texts.count(text)) << e["name"] << ": its licence text is not next to its equals";
            closed_texts.insert(previous_text);
            previous_text = text;
        }
    }
}

TEST(AttributionDocuments, JsonEscapesEveryControlCharacter) {
    // The NUL is added as a single char because a string literal converted to std::string stops at
    // the first NUL.
    const std::string raw = std::string("q\"b\\s/n\nr\rt\tnul") + '\0' + "\x01\x1f\x7f" + "\xc3\xa9\xe2\x80\x94";
    auto r = inventory_helper({"json-string"}, {.stdin_data = raw});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 0x7f is escaped although JSON does not require it, while the slash and the UTF-8 letters
    // pass through unchanged.
    EXPECT_EQ(r.out, "\"q\\\"b\\\\s/n\\nr\\rt\\tnul\\u0000\\u0001\\u001f\\u007f\xc3\xa9\xe2\x80\x94\"");
    // Parsing the result must give back the original bytes, including the NUL in the middle.
    EXPECT_EQ(nlohmann::json::parse(r.out).get<std::string>(), raw);
}

TEST(AttributionWriter, ClosedPipeIsSilentAndSucceeds) {
    const std::string bin = shell_quote(cli_binary().string());
    // The documents exceed a pipe's buffer, so the reader leaves while the write is pending.
    for (const std::string args : {"attribution", "attribution --format json"}) {
        // The status of a pipeline is that of its last command, so the subshell reports the
        // binary's own exit code on stderr, which is not part of the pipe. Comparing stderr as a
        // whole also shows that the binary printed no complaint.
        auto head = sh("(" + bin + " " + args + "; echo \"exit $?\" >&2) | head -1");
        EXPECT_EQ(head.exit_code, 0);
        EXPECT_EQ(head.err, "exit 0\n") << args;
        EXPECT_EQ(head.out, args == "attribution" ? "# Third-Party Licenses\n" : "[\n");

        // `true` reads nothing, so the pipe may be closed even before the first write.
        auto gone = sh("(" + bin + " " + args + "; echo \"exit $?\" >&2) | true");
        EXPECT_EQ(gone.err, "exit 0\n") << args;
    }
}

TEST(AttributionWriter, OtherWriteFailureIsFatal101) {
    const std::string bin = shell_quote(cli_binary().string());
    // /dev/full refuses each write with ENOSPC, and strerror supplies the wording the C library
    // uses for it.
    const std::string expected = std::string("tarn-cli: failed printing to stdout: ") + std::strerror(ENOSPC) + "\n";
    // `license` prints just a few lines, so it also covers a failure that may not show until
    // buffered output is flushed at the end.
    for (const std::string args : {"license", "license --full", "attribution", "attribution --format json"}) {
        auto r = sh(bin + " " + args + " > /dev/full");
        EXPECT_EQ(r.exit_code, 101) << args;
        EXPECT_EQ(r.err, expected) << args;
    }
}

TEST(AttributionInventory, EmbeddedInventoryMatchesWhatTheBuildLinks) {
    // Recomputed from the linked tarn-cli itself: its NEEDED libraries, the static archives and
    // the headers it was compiled from, through the package database.
    auto r = inventory_helper({"check"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    auto doc = nlohmann::json::parse(run_cli({"attribution", "--format", "json"}).out);
    // The count the helper prints must agree with the number of entries in the binary's JSON,
    // which ties the check to the document that users see.
    EXPECT_NE(r.out.find(std::to_string(doc.size()) + " entries"), std::string::npos) << r.out;
    // What this client is built on must be there whatever else changes.
    std::set<std::string> names;
    for (const auto& e : doc) names.insert(e["name"].get<std::string>());
    for (const char* pkg : {"libcurl4", "libssl3", "nlohmann-json3-dev", "libcli11-dev"}) {
        EXPECT_TRUE(names.count(pkg)) << pkg;
    }
    // The C and C++ runtime packages and the kernel headers are expected to stay out of the list.
    for (const char* runtime : {"libc6", "libc6-dev", "libstdc++6", "libgcc-s1", "linux-libc-dev"}) {
        EXPECT_FALSE(names.count(runtime)) << runtime;
    }
}

TEST(AttributionInventory, CheckFailsOnDrift) {
    // An attribution that differs from the one built in must be reported, naming the package.
    auto doc = nlohmann::json::parse(run_cli({"attribution", "--format", "json"}).out);
    ASSERT_FALSE(doc.empty());
    // Taking the first listed package keeps the test independent of which packages the build
    // happens to use.
    const std::string victim = doc[0]["name"];
    TempDir dir;
    const auto text = dir.write("text", "Do what you want.\n");
    // An override line holds the package, the licence identifier and the source of the text,
    // separated by tabs. "file:" names a file to read, while "license:" below names a licence
    // whose text is looked up.
    const auto overrides = dir.write("overrides.tsv", victim + "\tWTFPL\tfile:" + text.string() + "\n");

    auto r = inventory_helper({"check", overrides.string()});
    // The override changes the recomputed side only, so it no longer agrees with the embedded data
    // and the check must fail.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no longer matches"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("WTFPL"), std::string::npos) << r.err;

    // A package the build cannot attribute stops it instead of being left out.
    dir.write("overrides.tsv", victim + "\tMIT\tlicense:No Such Licence\n");
    // The same path is passed again, now with an override whose licence name has no text. The
    // error has to name both the package and that licence.
    auto bad = inventory_helper({"check", overrides.string()});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find(victim + ": no text for licence 'No Such Licence'"), std::string::npos) << bad.err;
}
