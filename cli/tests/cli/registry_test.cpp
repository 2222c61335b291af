/*
 * Exercises command groups described by a std::variant, from declaration through parsing to a
 * typed value, and checks that rendered output and configuration errors land on the streams the
 * caller passes in. The registry tests build one small declaration tree, parse words against it,
 * and follow the resulting matches one level per subcommand. The frame tests skip parsing: they
 * capture two strings as streams, call a renderer or with_client, and compare the text.
 */
#include "cli/registry.hpp"
#include "command.hpp"
#include "json/json.hpp"
#include "repo/get/repo_score.hpp"
#include "repo/get/repo_score_dto.hpp"
#include "repo/list_versions.hpp"
#include "repo/list_versions_dto.hpp"

#include <gtest/gtest.h>

using namespace tarn_cli;

namespace {

// A group of two made-up subcommands, the second with the `type_` and `--repo` spellings.
struct AlphaArgs {
    std::string name;
    static constexpr std::string_view command_name = "alpha";
    // No value name is given, so fill_defaults has to derive `NAME` from the id; the first test
    // checks that.
    static cli::CommandDecl declaration() { return {.about = "first", .positionals = {{.id = "name"}}}; }
    // A missing positional turns into an empty string here instead of an error.
    static AlphaArgs from_matches(const cli::Matches& m) { return {m.value("name").value_or("")}; }
};

struct BetaArgs {
    std::optional<std::string> type_;
    std::optional<std::string> repository;
    static constexpr std::string_view command_name = "beta";
    // `type_` has no long name, so the default must drop the trailing underscore and give
    // `--type`. `repository` sets its own, and is typed as `--repo` but still read by its id.
    static cli::CommandDecl declaration() {
        return {.about = "second",
                .options = {{.id = "type_", .value_name = "TYPE"},
                            {.id = "repository", .long_name = "repo", .value_name = "REPO"}}};
    }
    // Lookups use the id, not the spelling typed by the user. An option that was not given stays
    // nullopt.
    static BetaArgs from_matches(const cli::Matches& m) { return {m.value("type_"), m.value("repository")}; }
};

using TestCommand = std::variant<AlphaArgs, BetaArgs>;

cli::CommandDecl test_root() {
    cli::CommandDecl root{.name = "prog",
                          .options = {{.id = "output", .value_name = "OUTPUT", .global = true}},
                          .subcommands = {cli::declaration_of<AlphaArgs>()}};
    // The name is set by hand before the group is attached: push_back copies, so a later change to
    // `group` would not reach the tree.
    cli::CommandDecl group = cli::group<TestCommand>("the group");
    group.name = "group";
    root.subcommands.push_back(group);
    // Runs last, on the finished tree, because the defaults must also reach options and
    // positionals two levels below the root.
    cli::fill_defaults(root);
    return root;
}

// EXPECT does not stop the helper, so if parsing yields something other than matches, std::get
// throws and that ends the test. Text captured during parsing is dropped with the local strings.
cli::Matches parse_ok(const cli::CommandDecl& root, std::vector<std::string> args) {
    std::string out, err;
    Streams io = Streams::captured(out, err);
    auto parsed = cli::parse(root, args, "prog", io);
    EXPECT_TRUE(std::holds_alternative<cli::Matches>(parsed));
    return std::move(std::get<cli::Matches>(parsed));
}

}  // namespace

TEST(Registry, TheVariantIsTheGroupsListAndChoice) {
    const auto root = test_root();
    const auto& group = root.subcommands.back();
    ASSERT_EQ(group.subcommands.size(), 2u);
    EXPECT_EQ(group.subcommands[0].name, "alpha");
    EXPECT_EQ(group.subcommands[1].name, "beta");
    // The bare word `group` is not a full command, so the generated declaration must ask for a
    // subcommand.
    EXPECT_TRUE(group.subcommand_required);
    EXPECT_EQ(group.subcommands[1].options[0].long_name, "type");
    EXPECT_EQ(group.subcommands[1].options[1].long_name, "repo");
    EXPECT_EQ(group.subcommands[0].positionals[0].value_name, "NAME");

    // The second alternative is chosen by its name, not by position.
    auto m = parse_ok(root, {"group", "beta", "--type", "waive", "--repo", "npm"});
    ASSERT_NE(m.subcommand(), nullptr);
    // select takes the matches of the group, not of the leaf, and looks at the subcommand chosen
    // below it.
    auto cmd = cli::select<TestCommand>(*m.subcommand());
    ASSERT_TRUE(std::holds_alternative<BetaArgs>(cmd));
    EXPECT_EQ(std::get<BetaArgs>(cmd).type_, "waive");
    EXPECT_EQ(std::get<BetaArgs>(cmd).repository, "npm");

    // The temporary matches live until the end of this statement, which is long enough for select
    // to read through the pointer; the result owns its string.
    auto a = cli::select<TestCommand>(*parse_ok(root, {"group", "alpha", "x"}).subcommand());
    EXPECT_EQ(std::get<AlphaArgs>(a).name, "x");
}

TEST(Registry, GlobalOptionsAreReadableBelowTheRoot) {
    const auto root = test_root();
    auto m = parse_ok(root, {"group", "alpha", "x", "--output", "json"});
    // Two steps down, from the root to `group` and from there to `alpha`. The option is declared
    // on the root but typed after the last subcommand, and the leaf must still answer for it.
    const cli::Matches* leaf = m.subcommand()->subcommand();
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->value("output"), "json");
}

TEST(RegistryDeathTest, AnUndeclaredIdAborts) {
    const auto root = test_root();
    auto m = parse_ok(root, {"group", "beta"});
    const cli::Matches* beta = m.subcommand()->subcommand();
    // `type` is the typed spelling while the id is `type_`, so even a near miss aborts instead of
    // reading as absent. `name` exists, but on the sibling `alpha`.
    EXPECT_DEATH((void)beta->value("type"), "`beta` declares no argument `type`");
    EXPECT_DEATH((void)beta->present("name"), "declares no argument `name`");
}

TEST(Frame, RenderersWriteToTheStreamsTheyAreGiven) {
    std::string out, err;
    Streams io = Streams::captured(out, err);
    auto page = json::decode<get::repo_score::SecurityScoreListDto>(
        R"({"scores":[{"repository":"r","quarantined":1,"rejected":2,"released":3,)"
        R"("severity_histogram":{"critical":4,"high":5,"medium":6,"low":7}}],"next_cursor":"c2"})");
    ASSERT_TRUE(page) << page.error();
    ASSERT_TRUE(get::repo_score::render_list(*page, config::OutputFormat::Table, io));
    // The counts 1 to 7 all differ, so two swapped columns would show. Columns are padded to their
    // widest cell, the last one included, which is why spaces follow the 7.
    EXPECT_EQ(out,
              "REPOSITORY  QUARANTINED  REJECTED  RELEASED  CRITICAL  HIGH  MEDIUM  LOW\n"
              "r           1            2         3         4         5     6       7  \n\n");
    // The paging hint goes to the error stream, so the output stream holds nothing but the table.
    EXPECT_EQ(err, "(more results — pass --cursor c2 for the next page)\n\n");

    // The stream still writes to this string, so it is emptied before the next renderer runs.
    out.clear();
    auto listing = json::decode<list_versions::DiscoveryListingDto>(R"({"package":"p","format":"f","versions":[]})");
    ASSERT_TRUE(listing);
    ASSERT_TRUE(list_versions::render(*listing, config::OutputFormat::Json, io.out));
    EXPECT_EQ(out, "{\n  \"package\": \"p\",\n  \"format\": \"f\",\n  \"versions\": []\n}\n");
}

TEST(Frame, ConfigurationErrorIsReportedOnTheGivenStreamWithExitTwo) {
    std::string out, err;
    Streams io = Streams::captured(out, err);
    bool ran = false;
    // An empty server flag is "not given" to the resolver only when the variables are empty too.
    ::setenv("TARN_CONFIG_PATH", "/nonexistent/config.toml", 1);
    ::unsetenv("TARN_SERVER");
    ::unsetenv("TARN_TOKEN");
    // The callback sets `ran`, which shows whether the body was reached. The configuration error
    // is reported inside with_client, so the outcome is a value, exit code 2, and not an error for
    // the caller to print again.
    auto outcome = with_client(GlobalArgs{}, io, [&](client::VtClient&) -> Outcome {
        ran = true;
        return 0;
    });
    ::unsetenv("TARN_CONFIG_PATH");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, 2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(out, "");
    // Only the fixed parts are matched, since the detail between prefix and hint is not pinned
    // here.
    EXPECT_NE(err.find("tarn-cli: config error: "), std::string::npos);
    EXPECT_NE(err.find("\nHint: run `tarn-cli auth login` to set up credentials.\n"), std::string::npos);
}
