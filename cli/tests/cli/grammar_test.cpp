/*
 * Checks the command-line grammar from its number parsers up to the full command tree.
 * Declarations are handed to cli::parse, which yields either Matches or an int exit code, and
 * Cli::from_matches turns the former into typed arguments. Small hand-made declarations isolate
 * help texts, signs and output streams, while the GrammarRoot tests use the real tree from
 * Cli::command_decl.
 */
#include "cli/grammar.hpp"
#include "command.hpp"
#include "lib.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tarn_cli;

TEST(GrammarDecimal, StrictDigitsOnly) {
    constexpr auto u32max = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(cli::parse_decimal_u64("0", u32max), 0u);
    EXPECT_EQ(cli::parse_decimal_u64("4294967295", u32max), 4294967295u);
    // The limit is inclusive, so 4294967295 passes and the next number fails. Signs, blanks,
    // prefixes, exponents and the full-width digit are refused instead of being skipped or cut
    // off.
    for (const char* bad : {"", "4294967296", "+1", "-1", " 1", "1 ", "0x10", "1e3", "1.0", "１"})
        EXPECT_FALSE(cli::parse_decimal_u64(bad, u32max).has_value()) << bad;
    // The lowest value has a magnitude one above the highest positive one, so it cannot be parsed
    // as a positive int64 and then negated. The next line refuses that same magnitude without its
    // sign.
    EXPECT_EQ(cli::parse_decimal_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(cli::parse_decimal_i64("9223372036854775808").has_value());
    EXPECT_FALSE(cli::parse_decimal_i64("-").has_value());
}

TEST(GrammarRoot, DeclaresNineSubcommandsInOrder) {
    auto root = Cli::command_decl();
    std::vector<std::string> names;
    for (const auto& s : root.subcommands) names.push_back(s.name);
    // Comparing whole vectors fixes the order as well as the set, so a new subcommand has to be
    // entered here at its place.
    EXPECT_EQ(names, (std::vector<std::string>{"auth", "admin", "get", "curation", "list-versions", "prefetch",
                                               "completions", "license", "attribution"}));
}

TEST(GrammarRoot, GlobalOptionsAnywhereAndEnvFallback) {
    auto root = Cli::command_decl();
    // The global options stand behind the subcommand and its two positionals and must still reach
    // the top-level fields.
    std::vector<std::string> args = {"list-versions", "r", "p", "--output", "json", "--server=", "--token", "t"};
    std::string out, err;
    Streams io = Streams::captured(out, err);
    auto parsed = cli::parse(root, args, "tarn-cli", io);
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed));
    auto c = Cli::from_matches(std::get<cli::Matches>(parsed));
    EXPECT_EQ(c.output, config::OutputFormat::Json);
    // `--server=` counts as given with an empty value, which differs from an absent option, where
    // the optional would be empty.
    EXPECT_EQ(c.server, std::optional<std::string>(""));
    EXPECT_EQ(c.token, std::optional<std::string>("t"));
    ASSERT_TRUE(c.command.has_value());
    const auto& lv = std::get<list_versions::ListVersionsArgs>(*c.command);
    EXPECT_EQ(lv.repo, "r");
    EXPECT_EQ(lv.package, "p");
}

TEST(RenderCliError, JoinsTheWholeChainOutermostFirst) {
    // Each context call wraps the error so far, so the last one added is printed first.
    Error e = Error("C").context("B").context("A");
    EXPECT_EQ(render_cli_error(e), "tarn-cli: A: B: C");
}

TEST(GrammarHelp, LongAboutOnlyInTheLongForm) {
    cli::CommandDecl root{.name = "t",
                          .about = "root",
                          .subcommands = {{.name = "sub", .about = "Short.", .long_about = "Short.\n\nMore."}}};
    const std::vector<std::string> path = {"sub"};
    // Usage follows directly after `Short.`, which proves that the second paragraph is left out of
    // the short form.
    EXPECT_EQ(cli::render_help(root, path, "t").rfind("Short.\n\nUsage: t sub", 0), 0u);
    EXPECT_EQ(cli::render_help(root, path, "t", true).rfind("Short.\n\nMore.\n\nUsage: t sub", 0), 0u);
    // Without a long text the long form is the short one.
    EXPECT_EQ(cli::render_help(root, {}, "t", true), cli::render_help(root, {}, "t"));
}

TEST(GrammarValues, PlusSignOnlyWhereDeclared) {
    cli::CommandDecl root{
        .name = "t",
        .options = {{.id = "signed", .value_name = "N", .plus_sign = true, .kind = cli::ValueKind::U32},
                    {.id = "plain", .value_name = "N", .kind = cli::ValueKind::U32}}};
    cli::fill_defaults(root);
    const std::vector<std::string> ok = {"--signed", "+4294967295"};
    std::string out, err;
    Streams io = Streams::captured(out, err);
    auto parsed = cli::parse(root, ok, "t", io);
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed));
    EXPECT_EQ(std::get<cli::Matches>(parsed).unsigned_value("signed"), 4294967295u);
    // A plus sign needs digits after it and may occur once, and it does not widen the range:
    // +4294967296 is still one too many. The last pair shows that an option without plus_sign
    // refuses even `+1`.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--signed", "+"},
                                                {"--signed", "++1"},
                                                {"--signed", "+4294967296"},
                                                {"--signed", "-1"},
                                                {"--plain", "+1"}}) {
        auto r = cli::parse(root, bad, "t", io);
        ASSERT_TRUE(std::holds_alternative<int>(r)) << bad[1];
        EXPECT_EQ(std::get<int>(r), 2) << bad[1];
    }
}

// Help and version that were asked for go to out with code 0, while usage errors go to err with
// code 2. Each case checks both streams, so text on the wrong one fails.
TEST(GrammarStreams, HelpAndVersionOnOutUsageErrorsOnErr) {
    cli::CommandDecl root{.name = "t",
                          .about = "root",
                          .version = "1.2",
                          .subcommands = {{.name = "sub", .about = "The sub."}},
                          .subcommand_required = true};
    cli::fill_defaults(root);
    const std::string root_help = cli::render_help(root, {}, "t");
    const std::vector<std::string> sub_path = {"sub"};
    // `help sub` is expected to print the long form, hence the true; the root help above is
    // rendered in the short form.
    const std::string sub_help = cli::render_help(root, sub_path, "t", true);
    const std::string usage_tail = "\n\nUsage: t <COMMAND>\n\nFor more information, try '--help'.\n";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    };
    // The case without arguments fails because a subcommand is required, and it prints the whole
    // root help to err instead of an error line.
    const std::vector<Case> cases = {
        {{"-V"}, 0, "t 1.2\n", ""},
        {{"help", "sub"}, 0, sub_help, ""},
        {{}, 2, "", root_help},
        {{"--bogus"}, 2, "", "error: unexpected argument '--bogus' found" + usage_tail},
        {{"help", "nope"}, 2, "", "error: unrecognized subcommand 'nope'" + usage_tail},
    };
    for (const auto& c : cases) {
        // Fresh strings for each case keep the output of one parse out of the next comparison.
        std::string out, err;
        Streams io = Streams::captured(out, err);
        const auto parsed = cli::parse(root, c.args, "t", io);
        // Even successful help and version calls return an int, since they leave no command to
        // run.
        ASSERT_TRUE(std::holds_alternative<int>(parsed)) << ::testing::PrintToString(c.args);
        EXPECT_EQ(std::get<int>(parsed), c.code) << ::testing::PrintToString(c.args);
        EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(err, c.err) << ::testing::PrintToString(c.args);
    }
}
