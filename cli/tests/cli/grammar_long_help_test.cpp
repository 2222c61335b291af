// Long help, conflicting options and value checks of the grammar.
#include "cli/grammar.hpp"
#include "command.hpp"

#include <gtest/gtest.h>

using namespace tarn_cli;

namespace {

// Both conflicting options name each other. The option `even` has to stay third, because the last
// test changes its default through index 2.
cli::CommandDecl root() {
    cli::CommandDecl leaf{
        .name = "leaf",
        .about = "Short about",
        .long_about = "Short about.\n\nSecond paragraph.",
        .options =
            {
                {.id = "a",
                 .value_name = "A",
                 .help = "Option a",
                 .long_help = "Option a.\n\nMore on a.",
                 .conflicts_with = {"b"}},
                {.id = "b", .value_name = "B", .help = "Option b", .conflicts_with = {"a"}},
                {.id = "even",
                 .value_name = "N",
                 .help = "An even length",
                 .default_value = "xx",
                 .validate = [](std::string_view v) -> std::optional<std::string> {
                     // Returning nullopt accepts the value, and a string is the reason for
                     // refusing it. The default `xx` has length 2 and passes.
                     if (v.size() % 2 == 0) return std::nullopt;
                     return "odd length";
                 }},
            },
    };
    // The defaults are filled in before leaf is copied into top; a later change to leaf would not
    // reach that copy.
    cli::fill_defaults(leaf);
    cli::CommandDecl top{.name = "prog", .subcommands = {leaf}};
    return top;
}

}  // namespace

TEST(GrammarLongHelp, LongAboutAndOptionParagraphs) {
    auto decl = root();
    std::vector<std::string> path = {"leaf"};
    const std::string help = cli::render_help(decl, path, "prog", true);
    EXPECT_EQ(help.rfind("Short about.\n\nSecond paragraph.\n\nUsage: prog leaf [OPTIONS]\n", 0), 0u) << help;
    // In the long form the text moves to its own line, indented by ten spaces. Option b has no
    // long help, so its short one is shown there.
    EXPECT_NE(help.find("\nOptions:\n      --a <A>\n          Option a.\n\n          More on a.\n\n      --b <B>\n"
                        "          Option b\n"),
              std::string::npos)
        << help;
    // The parent's list keeps the one-line about.
    EXPECT_NE(cli::render_help(decl, {}, "prog").find("  leaf  Short about\n"), std::string::npos);
}

TEST(GrammarLongHelp, ConflictsAndValueChecks) {
    auto decl = root();
    std::string out, err;
    Streams io = Streams::captured(out, err);
    // decl is captured by reference, so the default changed at the end of this test is seen by the
    // next call.
    auto parse = [&](std::vector<std::string> args) { return cli::parse(decl, args, "prog", io); };
    // Usage errors come back as an int holding the exit code, successful parses as Matches. In the
    // second call `abc` has the odd length 3.
    EXPECT_EQ(std::get<int>(parse({"leaf", "--a", "1", "--b", "2"})), 2);
    EXPECT_EQ(std::get<int>(parse({"leaf", "--even", "abc"})), 2);

    auto ok = parse({"leaf", "--b", "2"});
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(ok));
    // The pointer refers to data inside ok, so ok must stay alive while leaf is used.
    const cli::Matches* leaf = std::get<cli::Matches>(ok).subcommand();
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->value("even"), "xx");

    // A default goes through the same check.
    decl.subcommands[0].options[2].default_value = "x";
    // No --even is given here, so the refusal can only come from the one-character default.
    EXPECT_EQ(std::get<int>(parse({"leaf"})), 2);
}
