/*
 * Checks that logging out removes the token entry from a TOML config file and leaves the other
 * entries in place. One test calls the text filter directly on strings; the rest run the command
 * through the logout helper and compare exit code, output, file contents and, where it matters,
 * permissions and inode. A missing file or a file without a token counts as success, while a token
 * that the filter cannot remove ends in exit code 1.
 */
#include "auth/logout.hpp"

#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

using namespace tarn_test;
namespace fs = std::filesystem;
using tarn_cli::auth::logout::clear_token_from_toml;

namespace {

// Expected whenever the config file exists and no token is left in it, even if there was none to
// remove. A missing file has its own message.
const std::string kCleared =
    "Local token cleared. Server-side, the token remains valid until you revoke it via DELETE "
    "/api/v1/users/me/tokens/:id.\n";

// Runs the command with TARN_CONFIG_PATH set to the given path, so each test works on its own
// temporary file.
RunResult logout(const fs::path& config) {
    return run_cli({"auth", "logout"}, {.env = {{"TARN_CONFIG_PATH", config.string()}}});
}

}  // namespace

TEST(ClearToken, Lines) {
    // Matching is by line and ignores tables, so a token under [output] goes too, while
    // token_kind, tokens, a comment and a [token] header stay. Lines are rejoined with \n, which
    // turns CRLF into LF. A final newline survives only if the input had one: "token = \"t\"\n"
    // becomes "\n", but without the newline it becomes "".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"# c\nserver = \"s\"\ntoken  = \"t\"\n", "# c\nserver = \"s\"\n"},
        {"token=\"a\"\n[output]\n  token\t= \"b\"\nx = 1", "[output]\nx = 1"},
        {"token_kind = \"x\"\n# token = \"c\"\n[token]\ntokens = 1\n",
         "token_kind = \"x\"\n# token = \"c\"\n[token]\ntokens = 1\n"},
        {"server = \"s\"\r\ntoken = \"t\"\r\n", "server = \"s\"\n"},
        {"token = \"t\"\n", "\n"},
        {"token = \"t\"", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clear_token_from_toml(in), out) << in;
}

TEST(AuthLogout, EndToEnd) {
    TempDir dir;
    auto missing = logout(dir.path() / "none.toml");
    EXPECT_EQ(missing.exit_code, 0);
    EXPECT_EQ(missing.out, "No config file found \xE2\x80\x94 nothing to clear.\n");
    // Logging out must not create the config file as a side effect.
    EXPECT_FALSE(fs::exists(dir.path() / "none.toml"));

    const fs::path config =
        dir.write("c.toml", "# c\nserver = \"s\"\ntoken  = \"t\"\n",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    auto cleared = logout(config);
    EXPECT_EQ(cleared.exit_code, 0) << cleared.err;
    EXPECT_EQ(cleared.out, kCleared);
    EXPECT_EQ(read_file(config), "# c\nserver = \"s\"\n");
    struct stat st {};
    // Fatal on failure, because the mode check below would otherwise read a zeroed struct. The
    // file started as 0644 and must end as 0600.
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // No token line: same text, same message.
    const fs::path kind_only = dir.write("k.toml", "token_kind = \"x\"");
    auto untouched = logout(kind_only);
    EXPECT_EQ(untouched.exit_code, 0);
    EXPECT_EQ(untouched.out, kCleared);
    EXPECT_EQ(read_file(kind_only), "token_kind = \"x\"");

    // A key the line filter cannot see is not reported as cleared.
    for (const std::string text : {"server = \"s\"\n\"token\" = \"t\"\n", "'token' = \"t\"\n[x\n"}) {
        // The second text has an unclosed table header, so it is not valid TOML, yet the quoted
        // key must still be noticed.
        const fs::path quoted = dir.write("q.toml", text);
        auto still = logout(quoted);
        EXPECT_EQ(still.exit_code, 1);
        EXPECT_EQ(still.out, "");
        EXPECT_EQ(still.err, "tarn-cli: a token is still present in " + quoted.string() + "; remove it by hand\n");
    }

    auto is_dir = logout(dir.path());
    EXPECT_EQ(is_dir.exit_code, 1);
    // Only the start of the message is compared, since the rest is left to the reported read
    // error.
    EXPECT_EQ(is_dir.err.rfind("tarn-cli: reading config file \"" + dir.path().string() + "\": ", 0), 0u) << is_dir.err;

    const fs::path latin1 = dir.write("l.toml", "server = \"\xE9\"\n");
    auto not_utf8 = logout(latin1);
    EXPECT_EQ(not_utf8.exit_code, 1);
    EXPECT_EQ(not_utf8.err,
              "tarn-cli: reading config file \"" + latin1.string() + "\": stream did not contain valid UTF-8\n");
}

TEST(AuthLogout, WholeTokenEntryGoes) {
    TempDir dir;
    struct Case {
        std::string before;
        std::optional<std::string> after;  // none: refused, the file untouched
    };
    // Multi-line values must go up to their closing delimiter, or secret-b would stay behind as a
    // stray line. In the third case the value ends in five quotes: two belong to the string and
    // the last three close it.
    const std::vector<Case> cases = {
        {"server = \"s\"\ntoken = \"\"\"\nsecret-a\nsecret-b\"\"\"\n[output]\ndefault_format = \"json\"\n",
         "server = \"s\"\n[output]\ndefault_format = \"json\"\n"},
        {"token = '''x\r\ny'''  # c\r\nserver = \"s\"\r\n", "server = \"s\"\n"},
        {"[output]\n  token\t= \"\"\"\\\n  q\"\"\"\"\"\nx = 1", "[output]\nx = 1"},
        // A line inside another value only looks like an entry.
        {"note = \"\"\"\ntoken = \"keep\"\n\"\"\"\ntoken = '''\nt'''\n", "note = \"\"\"\ntoken = \"keep\"\n\"\"\"\n"},
        {"\"token\" = \"\"\"a\nb\"\"\"\n", std::nullopt},
        {"server = \"s\"\n'token' = \"t\"\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path config = dir.write("c.toml", c.before);
        auto r = logout(config);
        if (c.after) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.out, kCleared);
            EXPECT_EQ(read_file(config), *c.after);
        } else {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "tarn-cli: a token is still present in " + config.string() + "; remove it by hand\n");
            // A refusal must leave the file byte for byte as it was.
            EXPECT_EQ(read_file(config), c.before);
        }
    }
}

TEST(AuthLogout, RewritesTheFileEveryNameOfItReaches) {
    TempDir dir;
    const std::string before = "server = \"s\"\ntoken = \"secret\"\n";
    const auto private_mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    const auto stat_of = [](const fs::path& p) {
        struct stat st {};
        // EXPECT is used because a fatal ASSERT cannot appear in a lambda that returns a value.
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st;
    };

    // A link into a dotfiles folder stays a link; its target is the new private file.
    const fs::path target = dir.write("dotfiles/tarn.toml", before, private_mode);
    const fs::path link = dir.path() / "config.toml";
    // The target is relative and resolves from the link's own folder, so the check below also
    // proves that the stored path was not rewritten.
    fs::create_symlink("dotfiles/tarn.toml", link);
    auto through_link = logout(link);
    EXPECT_EQ(through_link.exit_code, 0) << through_link.err;
    EXPECT_EQ(through_link.out, kCleared);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "dotfiles/tarn.toml");
    EXPECT_EQ(read_file(target), "server = \"s\"\n");
    EXPECT_EQ(stat_of(target).st_mode & 0777, 0600u);
    // Nothing but the target may remain in the folder, such as a leftover temporary file.
    for (const auto& entry : fs::directory_iterator(dir.path() / "dotfiles")) EXPECT_EQ(entry.path(), target);

    // A file with a second name is rewritten in place, so neither name keeps the token.
    const fs::path first = dir.write("a.toml", before, private_mode);
    const fs::path second = dir.path() / "b.toml";
    fs::create_hard_link(first, second);
    // Taken before the run. Swapping in a new file would give b.toml a different inode and leave
    // the token readable through a.toml.
    const auto inode = stat_of(first).st_ino;
    auto hard = logout(second);
    EXPECT_EQ(hard.exit_code, 0) << hard.err;
    EXPECT_EQ(hard.out, kCleared);
    EXPECT_EQ(stat_of(first).st_ino, inode);
    EXPECT_EQ(stat_of(second).st_ino, inode);
    EXPECT_EQ(read_file(first), "server = \"s\"\n");
    EXPECT_EQ(stat_of(first).st_mode & 0777, 0600u);
}
