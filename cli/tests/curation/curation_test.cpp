// The curation checks, encoders and cell forms, and the grammar's reading of the arguments.
#include "completions/completions.hpp"
#include "curation/common.hpp"
#include "curation/decisions.hpp"
#include "curation/exclusions.hpp"
#include "curation/queue.hpp"
#include "lib.hpp"
#include "util/quote.hpp"
#include "util/utf8.hpp"

#include "support/run_cli.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarn_cli;
using namespace tarn_test;
namespace cur = tarn_cli::curation;

namespace {

// Turns success into a fixed word, so one comparison covers both results and a failure prints the
// actual message.
std::string error_of(const Status& s) { return s ? std::string("<ok>") : s.error().joined(); }

// Parses the words as a curation command line and returns the decoded subcommand, without running
// it. The words are taken by value because "curation" is put in front of them.
curation::CurationCommand parse_curation(std::vector<std::string> args) {
    args.insert(args.begin(), "curation");
    auto root = Cli::command_decl();
    std::string out, err;
    // Help and usage text goes into the two local strings, which keeps the test's own output
    // clear.
    Streams io = Streams::captured(out, err);
    auto parsed = cli::parse(root, args, "tarn-cli", io);
    EXPECT_TRUE(std::holds_alternative<cli::Matches>(parsed));
    // An ASSERT macro cannot be used in a function that returns a value, so a failed parse is
    // recorded by the EXPECT above and a default command is returned. This return also keeps
    // std::get from throwing on the wrong alternative.
    if (!std::holds_alternative<cli::Matches>(parsed)) return {};
    auto c = Cli::from_matches(std::get<cli::Matches>(parsed));
    return std::get<curation::CurationArgs>(*c.command).command;
}

}  // namespace

TEST(CurationChecks, Justification) {
    EXPECT_EQ(error_of(cur::validate_justification("x")), "<ok>");
    // The limit is inclusive: 512 passes and 513 does not.
    EXPECT_EQ(error_of(cur::validate_justification(std::string(512, 'x'))), "<ok>");
    EXPECT_EQ(error_of(cur::validate_justification("  ok  ")), "<ok>");
    EXPECT_EQ(error_of(cur::validate_justification(std::string(513, 'x'))),
              "justification exceeds 512 bytes (got 513)");
    std::string euros;
    // The euro sign takes three bytes, so 171 of them make 513 bytes. The limit counts bytes, not
    // characters, and the message gives the byte count.
    for (int i = 0; i < 171; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(error_of(cur::validate_justification(euros)), "justification exceeds 512 bytes (got 513)");
    // Blank wins over too long; white space is Unicode's, not only ASCII's.
    for (const std::string& blank : {std::string(), std::string(" \t\n\r\v\f"), std::string(600, ' '),
                                     std::string("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85")})
        EXPECT_EQ(error_of(cur::validate_justification(blank)), "justification must not be empty") << blank;
    // Neither a zero-width space nor an invalid byte is white space.
    EXPECT_EQ(error_of(cur::validate_justification("\xE2\x80\x8B")), "<ok>");
    // The byte FF cannot occur in UTF-8. It counts as content, so the value is not blank although
    // spaces surround it.
    EXPECT_EQ(error_of(cur::validate_justification(" \xFF ")), "<ok>");
    // The ideographic space and the blank after it go at the front, the no-break space at the end,
    // and the blank between a and b stays.
    EXPECT_EQ(tarn_cli::util::trim_white_space("\xE3\x80\x80 a b\xC2\xA0"), "a b");

    EXPECT_EQ(error_of(cur::validate_cve("  ")), "--cve must not be empty");
    // Only a blank value is refused. Neither the form of the identifier nor the blanks around it
    // are checked.
    EXPECT_EQ(error_of(cur::validate_cve(" CVE-1 ")), "<ok>");
}

TEST(CurationChecks, VocabulariesAreExact) {
    for (const char* ok : {"waive", "block", "exclude_finding", "unexclude_finding"})
        EXPECT_EQ(error_of(cur::decisions::validate_type(ok)), "<ok>") << ok;
    // Matching neither folds case nor trims, and the underscore is not interchangeable with a
    // hyphen.
    for (const char* bad : {"Waive", " waive", "exclude-finding", ""})
        EXPECT_EQ(
            error_of(cur::decisions::validate_type(bad)),
            "invalid --type " + util::quoted(bad) + " (valid: waive | block | exclude_finding | unexclude_finding)");
    // The rejected value is quoted with its special characters escaped, so a line break in it
    // cannot split the message over two lines.
    EXPECT_EQ(error_of(cur::decisions::validate_type("a\"\n")),
              "invalid --type \"a\\\"\\n\" (valid: waive | block | exclude_finding | unexclude_finding)");

    for (const char* ok : {"quarantined", "rejected", "scan_indeterminate"})
        EXPECT_EQ(error_of(cur::queue::validate_status(ok)), "<ok>") << ok;
    EXPECT_EQ(error_of(cur::queue::validate_status("REJECTED")),
              "invalid --status \"REJECTED\" (valid: quarantined | rejected | scan_indeterminate)");
}

// The time stays in the offset it was given in: noon at +02:00 remains 12:00:00+02:00 and is not
// converted to UTC.
TEST(CurationChecks, SinceIsNormalisedInItsOwnOffset) {
    // Fractions come out with 0, 3, 6 or 9 digits, the fewest that hold the value: .5 becomes
    // .500, .1200 becomes .120, .000 disappears, and digits after the ninth are dropped. Z and
    // -00:00 both turn into +00:00, and a blank or a lower-case t may stand between date and time.
    // Second 60 is accepted as a leap second.
    const std::vector<std::pair<std::string, std::string>> good = {
        {"2026-03-01T12:00:00Z", "2026-03-01T12:00:00+00:00"},
        {"2026-03-01 12:00:00.5+02:00", "2026-03-01T12:00:00.500+02:00"},
        {"2026-03-01t12:00:00.123456789123-05:30", "2026-03-01T12:00:00.123456789-05:30"},
        {"2026-03-01T12:00:00.000001z", "2026-03-01T12:00:00.000001+00:00"},
        {"2026-03-01T12:00:00.000-00:00", "2026-03-01T12:00:00+00:00"},
        {"2026-03-01T12:00:00.1200+23:59", "2026-03-01T12:00:00.120+23:59"},
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00"},
    };
    for (const auto& [in, out] : good) {
        auto r = cur::decisions::parse_since(in);
        // A failed parse has no value to read, so the test has to stop here before the result is
        // dereferenced.
        ASSERT_TRUE(r) << in << ": " << r.error().joined();
        EXPECT_EQ(*r, out) << in;
    }
    // The reason depends on where reading stops. "abc" is too short for a four-digit year, so it
    // counts as premature end and not as invalid characters. An offset needs its colon: +02 ends
    // too early, while +0200 has a digit where the colon belongs. Second 61 and hour 24 are well
    // formed but out of range, and even one blank after the offset is trailing input.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"2026-03-01", "premature end of input"},
        {"abc", "premature end of input"},
        {"", "premature end of input"},
        {"2026-03-01T12:00:00", "premature end of input"},
        {"2026-03-01T12:00:00.5", "premature end of input"},
        {"2026-03-01T12:00:00+02", "premature end of input"},
        {"2026/03/01T12:00:00Z", "input contains invalid characters"},
        {"2026-03-01T12:00:00X", "input contains invalid characters"},
        {"2026-03-01T12:00:00.Z", "input contains invalid characters"},
        {"2026-03-01T12:00:00+0200", "input contains invalid characters"},
        {"2026-02-30T00:00:00Z", "input is out of range"},
        {"2026-03-01T24:00:00Z", "input is out of range"},
        {"2026-03-01T12:00:61Z", "input is out of range"},
        {"2026-03-01T12:00:00+24:00", "input is out of range"},
        {"2026-03-01T12:00:00Zx", "trailing input"},
        {"2026-03-01T12:00:00+02:00 ", "trailing input"},
    };
    for (const auto& [in, reason] : bad) {
        auto r = cur::decisions::parse_since(in);
        ASSERT_FALSE(r) << in;
        EXPECT_EQ(r.error().joined(),
                  "invalid --since " + util::quoted(in) + ": " + reason + " (expected RFC 3339 / ISO-8601)");
    }
}

TEST(CurationEncoding, PathAndQueryValues) {
    // The two encoders differ in the dot: a path segment escapes it as %2E, a query value leaves
    // it alone.
    EXPECT_EQ(cur::encode_path_segment("a b/c.d"), "a%20b%2Fc%2Ed");
    EXPECT_EQ(cur::decisions::urlencoded("a b/c.d"), "a%20b%2Fc.d");
    EXPECT_EQ(cur::exclusions::urlencoded("x&y=z+"), "x%26y%3Dz%2B");
    // The curation helpers must agree with the shared ones, also for an empty value, bare dots and
    // a percent sign that could be taken for an escape.
    for (const auto& s : {"\xC3\xA9", "~-_", "", "..", "%"}) {
        EXPECT_EQ(cur::encode_path_segment(s), util::encode_path_segment(s));
        EXPECT_EQ(cur::queue::urlencoded(s), util::encode_query_value(s));
    }
    EXPECT_EQ(cur::encode_path_segment(".."), "%2E%2E");
    // Escaping works on bytes, so the two bytes of é give two escapes, while the tilde, hyphen and
    // underscore stay as they are.
    EXPECT_EQ(cur::encode_path_segment("\xC3\xA9~-_"), "%C3%A9~-_");

    // Without filters there is not even a question mark.
    EXPECT_EQ(cur::queue::build_path({}), "/api/v1/admin/curation/queue");
    // An absent filter is left out, but a limit of 0 is a value and is sent.
    EXPECT_EQ(cur::queue::build_path({"npm-proxy", std::nullopt, std::nullopt, 0u}),
              "/api/v1/admin/curation/queue?repository=npm-proxy&limit=0");
    // In the same way an empty reason is present and gives "reason=", with nothing after the
    // equals sign.
    EXPECT_EQ(cur::queue::build_path({std::nullopt, std::nullopt, "", std::nullopt}),
              "/api/v1/admin/curation/queue?reason=");
    // Parameters follow a fixed order of repository, status, reason and limit. The limit is the
    // largest 32-bit unsigned value and must not print as a negative number.
    EXPECT_EQ(cur::queue::build_path({"a b", "rejected", "x&y", 4294967295u}),
              "/api/v1/admin/curation/queue?repository=a%20b&status=rejected&reason=x%26y&limit=4294967295");
}

TEST(CurationCells, TruncationKeepsCharactersWhole) {
    EXPECT_EQ(cur::truncate_for_table(std::string(60, 'a')), std::string(60, 'a'));
    // The limit is 60 bytes including the dots, so 61 bytes are cut to 57 + 3.
    EXPECT_EQ(cur::truncate_for_table(std::string(61, 'a')), std::string(57, 'a') + "...");
    // The 58th byte is the second of "é": the cut moves before the character.
    const std::string split = std::string(56, 'a') + "\xC3\xA9" + "bbbb";
    // The input has 56 + 2 + 4 = 62 bytes. A cut at 57 would leave half of é, so only 56 are kept
    // and the cell is 59 bytes long.
    EXPECT_EQ(cur::truncate_for_table(split), std::string(56, 'a') + "...");
    // The subcommands' own names for the function must give the same result for the hard case.
    EXPECT_EQ(cur::decisions::truncate_for_table(split), cur::exclusions::truncate_for_table(split));
    // Measured before escaping: 60 bytes with a control character stay whole, then escaped.
    const std::string with_control = std::string(59, 'a') + "\x1b";
    // The escape turns one byte into six characters, so the finished cell is 65 wide. Cutting
    // after escaping could leave a broken escape at the end.
    EXPECT_EQ(cur::truncated_cell(with_control), std::string(59, 'a') + "\\u{1b}");
}

// Scope is free-form JSON, and no shape of it may make rendering fail. A kind that is missing or
// not a string gives "?", a repository without a string id gives "repo:?", and an unknown kind is
// shown as it stands, even when empty. Looking up a key with at() or value() throws on a JSON
// value that is not an object, which is why null, an array and a plain string are included.
TEST(CurationCells, Scope) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"kind":"global"})", "global"},
        {R"({"kind":"repository","repository_id":"r-1"})", "repo:r-1"},
        {R"({"kind":"repository"})", "repo:?"},
        {R"({"kind":"repository","repository_id":7})", "repo:?"},
        {R"({"kind":"tenant","x":1})", "tenant"},
        {R"({"kind":""})", ""},
        {R"({})", "?"},
        {R"({"kind":3})", "?"},
        {R"(null)", "?"},
        {R"(["global"])", "?"},
        {R"("global")", "?"},
    };
    for (const auto& [scope, cell] : cases)
        EXPECT_EQ(cur::exclusions::render_scope(nlohmann::json::parse(scope)), cell) << scope;
}

TEST(CurationGrammar, ReadsTheRecords) {
    {
        // Commas and repeated options both add to one list, in the order given. The last option
        // yields "a", an empty string and " b": empty pieces are kept and blanks are not trimmed.
        auto cmd = parse_curation({"block", "versions", "--repo", "r", "--package", "p", "--versions", "1.0.0,1.0.1",
                                   "--justification", "j", "--versions", "2.0.0", "--versions", "a,, b"});
        // The reference points into the variant held by cmd, so the parsed command has to be a
        // named variable that outlives it.
        const auto& v = std::get<cur::block::BlockVersionsArgs>(std::get<cur::block::BlockArgs>(cmd).command);
        EXPECT_EQ(v.repository, "r");
        EXPECT_EQ(v.package, "p");
        EXPECT_EQ(v.versions, (std::vector<std::string>{"1.0.0", "1.0.1", "2.0.0", "a", "", " b"}));
        EXPECT_EQ(v.justification, "j");
    }
    {
        // The grammar accepts a command without --versions and returns an empty list. Refusing it
        // is left to the later check, which has its own message and exit code 1.
        auto cmd = parse_curation({"block", "versions", "--repo", "r", "--package", "p", "--justification", "j"});
        EXPECT_TRUE(
            std::get<cur::block::BlockVersionsArgs>(std::get<cur::block::BlockArgs>(cmd).command).versions.empty());
    }
    {
        // An empty justification likewise passes the grammar and is left to the later check.
        auto cmd = parse_curation({"block", "artifact", "A", "--justification", ""});
        const auto& a = std::get<cur::block::BlockArtifactArgs>(std::get<cur::block::BlockArgs>(cmd).command);
        EXPECT_EQ(a.artifact_id, "A");
        EXPECT_EQ(a.justification, "");
    }
    {
        auto cmd = parse_curation({"waive", "", "--justification", "j"});
        EXPECT_EQ(std::get<cur::waive::WaiveArgs>(cmd).artifact_id, "");
    }
    const std::string id = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    // The list type is deduced from its elements, so each of them has to be a std::string. The
    // forms are hyphenated, bare upper-case digits, braced and URN, and each must come back in
    // lower case with hyphens.
    for (const std::string& form :
         {id, std::string("67E5504410B1426F9247BB680E5FE0C8"), "{" + id + "}", "urn:uuid:" + id}) {
        auto cmd = parse_curation(
            {"unexclude-finding", "--policy", "p", "--cve", "c", "--justification", "j", "--exclusion-id", form});
        const auto& u = std::get<cur::unexclude_finding::UnexcludeFindingArgs>(cmd);
        // The id is optional, so its presence is asserted before it is dereferenced.
        ASSERT_TRUE(u.exclusion_id) << form;
        EXPECT_EQ(u.exclusion_id->to_string(), id) << form;
    }
    {
        // The grammar does not judge the text it reads: "s" is accepted for --since and an empty
        // --actor counts as given. Numbers are converted here, and a leading plus sign is allowed.
        auto cmd = parse_curation({"decisions", "--type", "waive", "--actor", "", "--repo", "r", "--package", "p",
                                   "--since", "s", "--limit", "+5", "--by-correlation"});
        const auto& d = std::get<cur::decisions::DecisionsArgs>(cmd);
        EXPECT_EQ(d.type_, "waive");
        EXPECT_EQ(d.actor, "");
        EXPECT_EQ(d.repository, "r");
        EXPECT_EQ(d.package, "p");
        EXPECT_EQ(d.since, "s");
        EXPECT_EQ(d.limit, 5u);
        EXPECT_TRUE(d.by_correlation);
    }
    {
        const auto cmd = parse_curation({"decisions"});
        const auto& d = std::get<cur::decisions::DecisionsArgs>(cmd);
        // An option that was not given must differ from one given as empty or 0, so each field is
        // tested for presence and not for its content.
        EXPECT_FALSE(d.type_ || d.actor || d.repository || d.package || d.since || d.limit || d.by_correlation);
    }
    // The temporary command lives until the end of the full expression, so reading limit from it
    // directly is valid. This value is the largest the option takes.
    EXPECT_EQ(std::get<cur::queue::QueueArgs>(parse_curation({"queue", "--limit", "4294967295"})).limit, 4294967295u);
    EXPECT_EQ(std::get<cur::exclusions::ExclusionsArgs>(parse_curation({"exclusions", "--limit", "0"})).limit, 0u);
}

// The order of the declarations is part of what is tested, since help lists the subcommands in it.
TEST(CurationGrammar, DeclarationOrderAndHints) {
    auto root = Cli::command_decl();
    const cli::CommandDecl* curation = root.find_subcommand("curation");
    ASSERT_NE(curation, nullptr);
    std::vector<std::string> names;
    for (const auto& s : curation->subcommands) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"waive", "block", "reevaluate", "exclude-finding", "unexclude-finding",
                                               "queue", "decisions", "exclusions"}));
    const cli::CommandDecl* block = curation->find_subcommand("block");
    ASSERT_NE(block, nullptr);
    // The size is asserted before indexing, because an index past the end would be undefined
    // behaviour and not a failed test.
    ASSERT_EQ(block->subcommands.size(), 2u);
    EXPECT_EQ(block->subcommands[0].name, "artifact");
    EXPECT_EQ(block->subcommands[1].name, "versions");

    // The --repo options offer the server's repository keys; nothing else does.
    std::vector<std::string> hinted;
    // A lambda cannot name itself, so it receives itself as an argument. The return type is
    // written out because it could not be deduced while the body already calls itself.
    auto walk = [&](auto& self, const cli::CommandDecl& d, const std::string& path) -> void {
        // A command's own options are visited before its subcommands, depth first, so hinted ends
        // up in declaration order and can be compared as a list.
        for (const auto& o : d.options)
            if (o.hint == cli::ValueHint::RepositoryKey) hinted.push_back(path + " --" + o.long_name);
        for (const auto& p : d.positionals) EXPECT_EQ(p.hint, cli::ValueHint::None) << path;
        for (const auto& s : d.subcommands) self(self, s, path + " " + s.name);
    };
    walk(walk, *curation, "curation");
    EXPECT_EQ(hinted, (std::vector<std::string>{"curation block versions --repo", "curation queue --repo",
                                                "curation decisions --repo"}));
}

// These cases end in the parser, with exit code 2 for a usage error and 0 for requested help, so
// no server or token is set up.
TEST(CurationGrammar, UsageErrorsAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out_has;  // on stdout, or stderr when code is 2
    };
    // A bare "curation" or "curation block" prints the list of subcommands, but once an option is
    // present the error says that a subcommand is missing. The limit 4294967296 is one more than
    // 32 bits can hold. A flag takes no value and may not be repeated, and neither may an option
    // that holds a single value.
    const std::vector<Case> cases = {
        {{"curation"}, 2, "exclusions         List active CVE exclusions (current-state read)"},
        {{"curation", "block"}, 2, "versions  Bulk block by `(repository, package, version-list)`"},
        {{"curation", "--output", "json"}, 2, "a subcommand is required but one was not provided"},
        {{"curation", "block", "--output", "json"}, 2, "a subcommand is required but one was not provided"},
        {{"curation", "nope"}, 2, "unrecognized subcommand 'nope'"},
        {{"curation", "waive", "A"}, 2, "--justification <JUSTIFICATION>"},
        {{"curation", "queue", "--limit", "4294967296"}, 2, "invalid value '4294967296'"},
        {{"curation", "queue", "--limit", "-1"}, 2, "--limit"},
        {{"curation", "decisions", "--limit", "ten"}, 2, "invalid value 'ten'"},
        {{"curation", "exclusions", "--limit", "1.5"}, 2, "invalid value '1.5'"},
        {{"curation", "unexclude-finding", "--policy", "p", "--cve", "c", "--justification", "j", "--exclusion-id",
          "42"},
         2,
         "invalid value '42'"},
        {{"curation", "decisions", "--by-correlation=true"}, 2, "unexpected value"},
        {{"curation", "decisions", "--by-correlation", "--by-correlation"}, 2, "cannot be used multiple times"},
        {{"curation", "queue", "--status", "a", "--status", "b"}, 2, "cannot be used multiple times"},
        {{"curation", "waive", "-h"}, 0, "Waive a held artifact — release with curator attribution\n\nUsage:"},
        {{"curation", "waive", "--help"},
         0,
         "Waive a held artifact — release with curator attribution.\n\nEmits `ArtifactReleased { authority: "
         "CuratorWaiver, reason: Curator }`."},
        {{"curation", "help", "unexclude-finding"},
         0,
         "DELETE `/api/v1/admin/policies/:policy_id/exclusions/:cve_id`."},
        {{"curation", "block", "--help"}, 0, "Two modes: `block artifact <id>` (single)"},
        {{"curation", "block", "versions", "--help"}, 0, "--versions <VERSIONS>"},
    };
    for (const auto& c : cases) {
        auto r = run_cli(c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args.back() << "\n" << r.err;
        // Help goes to stdout and usage errors to stderr, so the exit code decides which stream is
        // searched.
        const std::string& text = c.code == 0 ? r.out : r.err;
        EXPECT_NE(text.find(c.out_has), std::string::npos) << c.args.back() << ":\n" << text;
    }
    // -h keeps to the short text.
    EXPECT_EQ(run_cli({"curation", "waive", "-h"}).out.find("Emits"), std::string::npos);
}

// Completion gets its keys from a callback, so a fixed list can stand in for the server.
TEST(CurationGrammar, RepoOptionsCompleteRepositoryKeys) {
    // The return type is spelled out because a lambda cannot deduce one from a braced list.
    auto keys = []() -> std::vector<completions::Candidate> { return {{"npm-proxy", ""}, {"pypi-main", ""}}; };
    auto root = Cli::command_decl();
    auto values = [&](std::vector<std::string> words) {
        // Keeps only the values of the candidates, in the order they are offered.
        std::vector<std::string> out;
        for (const auto& c : completions::complete_words(root, words, keys)) out.push_back(c.value);
        return out;
    };
    const std::vector<std::string> both = {"npm-proxy", "pypi-main"};
    // The last word is the one being completed. An empty word matches every key, while "py" below
    // leaves only pypi-main.
    EXPECT_EQ(values({"curation", "queue", "--repo", ""}), both);
    EXPECT_EQ(values({"curation", "decisions", "--type", "waive", "--repo", "py"}),
              std::vector<std::string>{"pypi-main"});
    EXPECT_EQ(values({"curation", "block", "versions", "--repo", ""}), both);
    // An option without the repository hint offers nothing, although the callback would have keys
    // to give. The same holds for --policy and for the artifact argument.
    EXPECT_EQ(values({"curation", "block", "versions", "--package", ""}), std::vector<std::string>{});
    EXPECT_EQ(values({"curation", "exclusions", "--policy", ""}), std::vector<std::string>{});
    EXPECT_EQ(values({"curation", "waive", ""}), std::vector<std::string>{});
}

// --output is accepted before the subcommand as well as after it, and both spellings must give the
// same setting.
TEST(CurationGrammar, OutputFormatBeforeOrAfter) {
    // The first element names its type so that the list type can be deduced. Bare braces alone, as
    // in the second element, would not be enough.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"curation", "queue", "--output", "json"},
                                                 {"--output", "json", "curation", "queue"}}) {
        auto root = Cli::command_decl();
        std::string out, err;
        Streams io = Streams::captured(out, err);
        auto parsed = cli::parse(root, args, "tarn-cli", io);
        ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed));
        EXPECT_EQ(Cli::from_matches(std::get<cli::Matches>(parsed)).output, config::OutputFormat::Json);
    }
}
