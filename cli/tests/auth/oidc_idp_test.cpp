// Logins against a real OpenID Connect provider, its pages driven by a curl script.
#include "auth/crypto.hpp"
#include "auth/form.hpp"
#include "auth/loopback.hpp"

#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "support/test_idp.hpp"
#include "support/tty_session.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

using namespace tarn_test;
namespace fs = std::filesystem;
namespace loopback = tarn_cli::auth::loopback;

namespace {

// One provider, one tarn server backed by it and one temporary directory for a test. The order of
// the members matters: the certificate authority is built first because both servers take it, and
// it is destroyed after them.
struct Fixture {
    TestCa ca;
    TestIdp idp;
    // Stays null when the provider did not start. env() dereferences it, so a test must assert
    // that the issuer is not empty before it calls env() or browse().
    std::unique_ptr<IdpBackedServer> tarn;
    TempDir dir;

    explicit Fixture(std::map<std::string, std::string> idp_env = {}) : idp(ca, std::move(idp_env)) {
        if (!idp.issuer().empty()) tarn = std::make_unique<IdpBackedServer>(ca, idp);
    }
    fs::path config() const { return dir.path() / "config.toml"; }
    RunOptions env(std::map<std::string, std::string> extra = {}) const {
        RunOptions o;
        o.env = {{"TARN_SERVER", tarn->url()},
                 {"TARN_CONFIG_PATH", config().string()},
                 {"TARN_EXTRA_CA_BUNDLE", ca.ca_pem().string()},
                 {"IDP_CA", ca.ca_pem().string()},
                 {"TARN_TEST_BROWSER_LOG", (dir.path() / "browser.log").string()}};
        // Assigning by key lets an extra entry replace one of the defaults above.
        for (auto& [k, v] : extra) o.env[k] = v;
        return o;
    }
    // Plays the user's browser on `url`.
    RunResult browse(const std::string& url, bool abort = false) const {
        auto o = env();
        if (abort) o.env["TARN_TEST_BROWSER_ABORT"] = "1";
        return run_program("/bin/bash", {TestIdp::browser_script().string(), url}, o);
    }
};

// The URL of the device prompt on standard error.
std::string prompted_url(const std::string& err) {
    // Must match the program's prompt exactly, including the blank line and the four spaces of
    // indent before the URL.
    const std::string marker = "log in:\n\n    ";
    const std::size_t at = err.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t start = at + marker.size();
    // The URL runs to the end of its line. If no newline has arrived yet, the length becomes huge
    // and substr cuts it at the end of the text.
    return err.substr(start, err.find('\n', start) - start);
}

}  // namespace

TEST(RealIdp, DeviceLoginEndToEnd) {
    Fixture f;
    ASSERT_FALSE(f.idp.issuer().empty()) << f.idp.error();
    // Two hours is more than the server grants, which brings out the note about the shorter
    // lifetime below.
    TtySession cli({"auth", "login", "--flow", "device", "--expires-in", "2h"}, f.env());
    ASSERT_TRUE(cli.started()) << cli.start_error();
    // The polling line comes after the URL and the code, so once it has appeared both can be read
    // in full.
    ASSERT_TRUE(cli.wait_for_err("(Polling for completion")) << cli.err();
    const std::string url = prompted_url(cli.err());
    EXPECT_EQ(url.rfind(f.idp.issuer() + "/device?user_code=", 0), 0u) << cli.err();
    EXPECT_NE(cli.err().find("Then enter this code: "), std::string::npos);
    auto browser = f.browse(url);
    EXPECT_EQ(browser.exit_code, 0) << browser.err << read_file(f.dir.path() / "browser.log");
    // The program learns of the approval only at its next poll, so it needs time beyond the end of
    // the browser script.
    RunResult r = cli.finish(std::chrono::seconds(40));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in to " + f.tarn->url() +
                         " (token expires in 1 hour).\nnote: requested 2 hours but server issued 1 hour (session "
                         "lifetime is capped per token shape)\n");
    EXPECT_NE(read_file(f.config()).find("token  = \"tarn_cli_ann\"\n"), std::string::npos);

    // The exchange saw the provider's own token and the fields in their order.
    std::string form;
    // Keeps the last match, so the form compared is that of the latest exchange.
    for (const auto& req : f.tarn->server().requests()) {
        if (req.path == "/api/v1/auth/exchange") form = req.body;
    }
    // The provider's token differs from run to run, so the form is checked in two pieces, before
    // and after its value.
    EXPECT_EQ(form.rfind("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange&subject_token=", 0), 0u)
        << form;
    // The lifetime is the 2h from the command line in seconds, 2 * 3600 = 7200. The client_id
    // includes the program's version and has to change along with it.
    EXPECT_NE(form.find("&subject_token_type=urn%3Aietf%3Aparams%3Aoauth%3Atoken-type%3Aaccess_token"
                        "&requested_token_type=urn%3Aietf%3Aparams%3Aoauth%3Atoken-type%3Aaccess_token"
                        "&client_id=tarn-cli%2F0.15.0-beta.1&requested_token_lifetime=7200"),
              std::string::npos)
        << form;
}

TEST(RealIdp, DeviceLoginCancelledAndExpired) {
    {
        Fixture f;
        ASSERT_FALSE(f.idp.issuer().empty()) << f.idp.error();
        TtySession cli({"auth", "login", "--flow", "device"}, f.env());
        ASSERT_TRUE(cli.wait_for_err("(Polling for completion")) << cli.err();
        auto browser = f.browse(prompted_url(cli.err()), true);
        EXPECT_EQ(browser.exit_code, 0) << browser.err;
        RunResult r = cli.finish(std::chrono::seconds(40));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("\ntarn-cli: login cancelled by user\n"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(f.config()));
    }
    {
        // The provider's device code lives 2 seconds; nobody approves it.
        Fixture f(std::map<std::string, std::string>{{"IDP_DEVICE_TTL", "2"}});
        ASSERT_FALSE(f.idp.issuer().empty()) << f.idp.error();
        // run_cli returns only when the process has ended, so no browser can step in and the code
        // runs out.
        RunResult r = run_cli({"auth", "login", "--flow", "device"}, f.env());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("\ntarn-cli: login timed out after 15 minutes\n"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(f.config()));
    }
}

TEST(RealIdp, LoopbackLoginEndToEnd) {
    Fixture f;
    ASSERT_FALSE(f.idp.issuer().empty()) << f.idp.error();
    // Here the program starts the script itself as its browser, and the test never sees or passes
    // on the URL.
    auto o = f.env({{"BROWSER", TestIdp::browser_script().string()}});
    // With the last argument true, the messages appear on the terminal and are read through
    // screen() instead of err(). A login without --flow then picks the loopback listener.
    TtySession cli({"auth", "login"}, o, true);
    ASSERT_TRUE(cli.started()) << cli.start_error();
    RunResult r = cli.finish(std::chrono::seconds(40));
    ASSERT_EQ(r.exit_code, 0) << cli.screen() << read_file(f.dir.path() / "browser.log");
    EXPECT_NE(cli.screen().find("(Waiting for the redirect on the loopback listener"), std::string::npos);
    EXPECT_EQ(r.out, "Logged in to " + f.tarn->url() + " (token expires in 1 hour).\n");

    // The stored configuration works for the next command.
    RunResult status = run_cli({"auth", "status"}, f.env());
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_NE(status.out.find("username     ann"), std::string::npos) << status.out;
}

TEST(RealIdp, LoopbackLoginCancelled) {
    Fixture f;
    ASSERT_FALSE(f.idp.issuer().empty()) << f.idp.error();
    // The variable reaches the script through the program, which hands its environment on to the
    // browser it starts.
    auto o = f.env({{"BROWSER", TestIdp::browser_script().string()}, {"TARN_TEST_BROWSER_ABORT", "1"}});
    TtySession cli({"auth", "login", "--flow", "loopback"}, o, true);
    RunResult r = cli.finish(std::chrono::seconds(40));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(cli.screen().find("tarn-cli: login cancelled by user"), std::string::npos) << cli.screen();
    EXPECT_FALSE(fs::exists(f.config()));
}

TEST(RealIdp, ProviderEnforcesPkce) {
    Fixture f;
    ASSERT_FALSE(f.idp.issuer().empty()) << f.idp.error();
    // The two rounds differ only in the verifier sent, so the refusal in the first one must come
    // from the PKCE check.
    for (bool right_verifier : {false, true}) {
        auto listener = loopback::bind_loopback_listener();
        ASSERT_TRUE(listener);
        auto pkce = loopback::PkcePair::generate();
        // A well-formed verifier whose hash is not the challenge, so it cannot be refused for its
        // format.
        auto other = loopback::PkcePair::generate();
        auto state = loopback::StateValue::generate();
        ASSERT_TRUE(pkce && other && state);
        const std::string redirect = loopback::redirect_uri_for(*listener);
        auto endpoint = tarn_cli::url::parse(f.idp.issuer() + "/auth");
        const auto url =
            loopback::build_authorization_url(*endpoint, "tarn-cli", redirect, state->value, pkce->challenge);
        // The script runs until its redirect has been answered, and that answer comes from the
        // call below, so the two must run side by side. The lambda refers to locals of this round,
        // hence the join before they go.
        std::thread browser([&] { f.browse(url.href()); });
        auto callback = loopback::serve_one_callback(std::move(*listener), std::chrono::seconds(30), state->value);
        // Must come before the assertion: a failed ASSERT returns at once, and destroying a thread
        // that is still joinable ends the whole process.
        browser.join();
        ASSERT_TRUE(callback) << callback.error().display();

        const std::string hostport = f.idp.issuer().substr(8);
        httplib::SSLClient idp(hostport.substr(0, hostport.rfind(':')),
                               std::stoi(hostport.substr(hostport.rfind(':') + 1)));
        idp.set_ca_cert_path(f.ca.ca_pem().string());
        const std::string verifier = right_verifier ? pkce->verifier : other->verifier;
        auto res = idp.Post("/token",
                            tarn_cli::auth::form::encode({{"grant_type", "authorization_code"},
                                                          {"code", callback->code},
                                                          {"redirect_uri", redirect},
                                                          {"client_id", "tarn-cli"},
                                                          {"code_verifier", verifier}}),
                            "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        if (right_verifier) {
            EXPECT_EQ(res->status, 200) << res->body;
        } else {
            EXPECT_EQ(res->status, 400) << res->body;
            EXPECT_NE(res->body.find("invalid_grant"), std::string::npos) << res->body;
        }
    }
}
