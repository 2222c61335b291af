/*
 * Runs the paste login on a pseudo-terminal and checks that the token stays off the screen and
 * that echo is back on afterwards, both after a normal login and after a signal. A fake server
 * records what the program sent.
 */
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tty_session.hpp"

#include <gtest/gtest.h>

#include <signal.h>

using namespace tarn_test;
namespace fs = std::filesystem;

namespace {

const std::string kPrompt = "Paste your tarn_cli_* or tarn_pat_* token: ";

// The config path lies in the test's temporary directory, so a login never touches the user's own
// file.
RunOptions paste_env(const FakeServer& srv, const fs::path& config) {
    return {.env = {{"TARN_SERVER", srv.url()}, {"TARN_CONFIG_PATH", config.string()}}};
}

}  // namespace

TEST(MaskedPrompt, TokenIsNotEchoed) {
    TempDir dir;
    FakeServer srv;
    srv.on("GET", "/api/v1/auth/whoami", Reply{200, R"({"username":"ann","permissions":[]})"});
    TtySession tty({"auth", "login", "--paste"}, paste_env(srv, dir.path() / "c.toml"));
    ASSERT_TRUE(tty.started()) << tty.start_error();
    ASSERT_TRUE(tty.wait_for_screen(kPrompt)) << tty.screen();
    // Typing must wait until echo is off; earlier input would be echoed by the terminal itself and
    // fail the screen check.
    ASSERT_TRUE(tty.wait_for_echo(false));
    // The blanks around the token must be trimmed, as the Authorization header below shows.
    tty.type("  tarn_cli_s3cret \n");
    RunResult r = tty.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in as ann (kind=oidc)\n");
    EXPECT_EQ(r.err, "");
    // The prompt went to the terminal, the token did not come back on it.
    EXPECT_EQ(tty.screen().find("s3cret"), std::string::npos) << tty.screen();
    EXPECT_TRUE(tty.echo_on());
    ASSERT_EQ(srv.requests().size(), 1u);
    EXPECT_EQ(srv.requests()[0].header("Authorization"), "Bearer tarn_cli_s3cret");
}

TEST(MaskedPrompt, SignalsRestoreTheTerminal) {
    for (int sig : {SIGINT, SIGTERM}) {
        TempDir dir;
        FakeServer srv;
        TtySession tty({"auth", "login", "--paste"}, paste_env(srv, dir.path() / "c.toml"));
        ASSERT_TRUE(tty.started()) << tty.start_error();
        ASSERT_TRUE(tty.wait_for_screen(kPrompt));
        ASSERT_TRUE(tty.wait_for_echo(false));
        if (sig == SIGINT)
            tty.type("half\x03");  // Ctrl-C at the keyboard
        else
            ::kill(tty.pid(), SIGTERM);
        RunResult r = tty.finish();
        // Death by a signal is reported as its negated number, for example -15 for SIGTERM.
        EXPECT_EQ(r.exit_code, -sig);  // the signal still ends the process
        EXPECT_TRUE(tty.echo_on()) << sig;
        EXPECT_FALSE(fs::exists(dir.path() / "c.toml"));
        EXPECT_TRUE(srv.requests().empty());
    }
}
