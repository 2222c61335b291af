#include "cli/grammar.hpp"
#include "lib.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tarn_cli;

TEST(GrammarDecimal, StrictDigitsOnly) {
    constexpr auto u32max = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(cli::parse_decimal_u64("0", u32max), 0u);
    EXPECT_EQ(cli::parse_decimal_u64("4294967295", u32max), 4294967295u);
    for (const char* bad : {"", "4294967296", "+1", "-1", " 1", "1 ", "0x10", "1e3", "1.0", "１"})
        EXPECT_FALSE(cli::parse_decimal_u64(bad, u32max).has_value()) << bad;
    EXPECT_EQ(cli::parse_decimal_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(cli::parse_decimal_i64("9223372036854775808").has_value());
    EXPECT_FALSE(cli::parse_decimal_i64("-").has_value());
}

TEST(GrammarRoot, DeclaresNineSubcommandsInOrder) {
    auto root = Cli::command_decl();
    std::vector<std::string> names;
    for (const auto& s : root.subcommands) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"auth", "admin", "get", "curation", "list-versions", "prefetch",
                                               "completions", "license", "attribution"}));
}

TEST(GrammarRoot, GlobalOptionsAnywhereAndEnvFallback) {
    auto root = Cli::command_decl();
    std::vector<std::string> args = {"list-versions", "r", "p", "--output", "json", "--server=", "--token", "t"};
    auto parsed = cli::parse(root, args, "tarn-cli");
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed));
    auto c = Cli::from_matches(std::get<cli::Matches>(parsed));
    EXPECT_EQ(c.output, config::OutputFormat::Json);
    EXPECT_EQ(c.server, std::optional<std::string>(""));
    EXPECT_EQ(c.token, std::optional<std::string>("t"));
    ASSERT_TRUE(c.command.has_value());
    const auto& lv = std::get<list_versions::ListVersionsArgs>(*c.command);
    EXPECT_EQ(lv.repo, "r");
    EXPECT_EQ(lv.package, "p");
}

TEST(RenderCliError, JoinsTheWholeChainOutermostFirst) {
    Error e = Error("C").context("B").context("A");
    EXPECT_EQ(render_cli_error(e), "tarn-cli: A: B: C");
}
