/*
 * Tests the OIDC login from its single steps up to the whole command. The lower tests call
 * discovery, token exchange, URL checks, device polling and browser choice directly, with scripted
 * servers and a clock that moves only on sleep. The OidcLogin tests start the real program, let
 * one fake server advertise another as its provider, and compare exit code, output, config file
 * and the recorded requests. Replies must be registered before the step that fetches them, and
 * many are built from a server's own URL because its port is known only once it runs.
 */
#include "auth/oidc.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "support/tty_session.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace tarn_test;
namespace oidc = tarn_cli::auth::oidc;
namespace login = tarn_cli::auth::login;
namespace fs = std::filesystem;
using tarn_cli::url::parse;

namespace {

// Dereferences the parse result unchecked, so it is meant for text that is known to parse.
tarn_cli::url::Url url_of(const std::string& text) { return *parse(text); }

// Builds a complete discovery document whose endpoints all lie on the fake provider itself. They
// are plain http, which later tests rely on when they expect a refusal.
std::string endpoints_doc(const FakeServer& idp) {
    return R"({"issuer":")" + idp.url() + R"(","authorization_endpoint":")" + idp.url() + R"(/auth",)" +
           R"("token_endpoint":")" + idp.url() + R"(/token","device_authorization_endpoint":")" + idp.url() +
           R"(/device"})";
}

// `srv` names `idp` as its identity provider and itself as the exchange endpoint.
void advertise_oidc(FakeServer& srv, const FakeServer& idp) {
    srv.on(
        "GET", "/.well-known/tarn-client-config",
        Reply{
            200,
            R"({"version":1,"idp":{"issuer":")" + idp.url() + R"(","client_id":"tarn-cli"},"exchange":{"endpoint":")" +
                srv.url() +
                R"(/exchange","grant_type":"urn:ietf:params:oauth:grant-type:token-exchange","subject_token_types_supported":[]}})"});
}

// A clock that only moves when the flow sleeps.
struct FakeTime {
    // Starts at the clock's epoch; only differences count, so the value itself does not matter.
    std::chrono::steady_clock::time_point now{};
    std::vector<long long> sleeps;
    // Both functions hold a pointer to this object, so it has to outlive the flow that uses the
    // clock.
    oidc::PollClock clock() {
        return {[this] { return now; },
                [this](std::chrono::seconds s) {
                    // The record is what tests compare. Moving `now` as well makes a 15-minute
                    // wait pass at once while deadlines still work.
                    sleeps.push_back(s.count());
                    now += s;
                }};
    }
};

// What one run leaves behind: the token or the error, the text shown to the user, and the waits
// between polls in seconds.
struct DeviceRun {
    tarn_cli::Result<std::string> token;
    std::string err;
    std::vector<long long> sleeps;
};

// Runs the device flow against `idp` with no browser and no real waiting. The token endpoint is a
// parameter of its own so that a test can point it at a port where nothing listens.
DeviceRun run_device(FakeServer& idp, const tarn_cli::url::Url& token_endpoint) {
    // Result has to hold something before the flow has run, so it starts as an error that no case
    // expects.
    DeviceRun out{tl::unexpected(tarn_cli::Error("not run")), {}, {}};
    auto client = oidc::build_secret_post_client();
    EXPECT_TRUE(client);
    oidc::IdpEndpoints endpoints{url_of(idp.url() + "/device"), url_of(idp.url() + "/auth"), token_endpoint};
    oidc::NoopBrowserOpener opener;
    FakeTime time;
    // The prompt is written into out.err while the flow runs, so `out` must exist before the call
    // rather than be built from its result.
    out.token = oidc::run_device_flow_with_client(*client, endpoints, "tarn-cli", opener,
                                                  tarn_cli::util::Writer::to_string(out.err), time.clock());
    out.sleeps = time.sleeps;
    return out;
}

// `extra` goes in just before the closing brace and so must bring its own leading comma, as in
// `,"interval":2`.
std::string device_answer(const std::string& extra) {
    return R"({"device_code":"dc","user_code":"ABCD-EFGH","verification_uri":"https://idp.example/device")" + extra +
           "}";
}

}  // namespace

TEST(IdpEndpoints, Fetch) {
    // Unset, so that a bundle configured on the machine running the tests has no influence.
    ScopedEnv bundle("TARN_EXTRA_CA_BUNDLE", std::nullopt);
    FakeServer idp;
    idp.on("GET", "/realms/dev/.well-known/openid-configuration", Reply{200, endpoints_doc(idp)});
    // Any number of trailing slashes must lead to the one path registered above; a doubled slash
    // would ask for a path that has no reply.
    for (const std::string suffix : {"/realms/dev", "/realms/dev/", "/realms/dev///"}) {
        auto endpoints = oidc::fetch_idp_endpoints(url_of(idp.url() + suffix), false);
        ASSERT_TRUE(endpoints) << endpoints.error().joined();
        EXPECT_EQ(endpoints->device_authorization_endpoint.href(), idp.url() + "/device");
        EXPECT_EQ(endpoints->token_endpoint.href(), idp.url() + "/token");
    }

    struct Case {
        Reply reply;
        std::string message;
    };
    // Used for an absent field and for an explicit null, which must read the same to the user.
    const std::string device_missing =
        "IdP openid-configuration is missing 'device_authorization_endpoint'; the IdP may not support RFC 8628 "
        "device-code login";
    // The rows fix the order of the checks. The status comes first, and 204 passes as success and
    // fails only as JSON. Then come the types of the fields, then device, authorization and token
    // endpoint, so a document lacking the first two reports the device one. The section sign is a
    // literal of its own because a following "3" would otherwise be read as part of its hex
    // escape.
    const std::vector<Case> cases = {
        {Reply{404, "{}"}, "IdP openid-configuration returned HTTP 404 Not Found; contact your administrator"},
        {Reply{500, ""},
         "IdP openid-configuration returned HTTP 500 Internal Server Error; contact your administrator"},
        {Reply{204, ""}, "parsing IdP openid-configuration JSON"},
        {Reply{200, R"({"token_endpoint":"https://t/"})"}, device_missing},
        {Reply{
             200,
             R"({"device_authorization_endpoint":null,"authorization_endpoint":"https://a/","token_endpoint":"https://t/"})"},
         device_missing},
        {Reply{200, R"({"device_authorization_endpoint":"https://d/","token_endpoint":"https://t/"})"},
         "IdP openid-configuration is missing 'authorization_endpoint' (REQUIRED by OIDC Discovery 1.0 \xC2\xA7"
         "3)"},
        {Reply{200, R"({"device_authorization_endpoint":"https://d/","authorization_endpoint":"https://a/"})"},
         "IdP openid-configuration is missing 'token_endpoint'"},
        {Reply{
             200,
             R"({"device_authorization_endpoint":"https://d/","authorization_endpoint":"https://a/","token_endpoint":"/token"})"},
         "parsing token_endpoint URL"},
        {Reply{200, R"({"token_endpoint":1})"}, "parsing IdP openid-configuration JSON"},
    };
    for (const auto& c : cases) {
        // A new server for each row, so no reply is left over from the row before.
        FakeServer bad;
        bad.on("GET", "/.well-known/openid-configuration", c.reply);
        auto endpoints = oidc::fetch_idp_endpoints(url_of(bad.url()), false);
        ASSERT_FALSE(endpoints);
        EXPECT_EQ(endpoints.error().message(), c.message);
    }
}

TEST(TokenExchange, FormAndAnswers) {
    ScopedEnv bundle("TARN_EXTRA_CA_BUNDLE", std::nullopt);
    FakeServer srv;
    // A list of replies is used up in order, so the first request gets s1 and the second gets s2.
    srv.on("POST", "/x",
           std::vector<Reply>{Reply{200, R"({"access_token":"s1","expires_in":600})"},
                              Reply{201, R"({"access_token":"s2"})"}});
    login::SessionRequest plain;
    auto first = oidc::exchange(url_of(srv.url() + "/x"), "idp tok", oidc::kClientIdentifier, plain);
    ASSERT_TRUE(first) << first.error().joined();
    EXPECT_EQ(first->session_token, "s1");
    EXPECT_EQ(first->issued_lifetime, 600u);
    EXPECT_FALSE(first->admin_requested);
    // Both optional fields are set here, while the plain request leaves them out. The two forms
    // can then be compared from a common stem.
    login::SessionRequest admin{7200, "admin read write delete"};
    auto second = oidc::exchange(url_of(srv.url() + "/x"), "t", "tarn-cli/0.15.0-beta.1", admin);
    ASSERT_TRUE(second);
    // The second reply has no expires_in. That must stay visible as an empty value and not be
    // replaced by the lifetime that was asked for.
    EXPECT_EQ(second->issued_lifetime, std::nullopt);
    EXPECT_EQ(second->requested_lifetime, 7200u);
    EXPECT_TRUE(second->admin_requested);

    const auto requests = srv.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string common =
        "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange&subject_token=SUBJECT"
        "&subject_token_type=urn%3Aietf%3Aparams%3Aoauth%3Atoken-type%3Aaccess_token"
        "&requested_token_type=urn%3Aietf%3Aparams%3Aoauth%3Atoken-type%3Aaccess_token&client_id=tarn-cli%2F0.15.0-"
        "beta.1";
    // Fills the 7 characters of SUBJECT in a copy of the common form, so `common` stays usable for
    // the next call.
    auto with = [&](const std::string& subject) {
        return std::string(common).replace(common.find("SUBJECT"), 7, subject);
    };
    // The blank in "idp tok" must arrive as '+', which shows that the token is form-encoded.
    EXPECT_EQ(requests[0].body, with("idp+tok"));
    // The optional fields come last, scope before lifetime. The plain request above equals the
    // stem exactly, so it sends neither of them, not even empty.
    EXPECT_EQ(requests[1].body, with("t") + "&scope=admin+read+write+delete&requested_token_lifetime=7200");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The provider's token travels in the body alone.
    EXPECT_FALSE(requests[0].header("Authorization"));

    struct Case {
        Reply reply;
        std::string message;
    };
    const std::vector<Case> cases = {
        {Reply{200, "{}"}, "exchange response missing access_token"},
        {Reply{200, "[1"}, "parsing token exchange response"},
        {Reply{200, R"({"access_token":"a\u00e9"})"}, "access_token has invalid characters"},
        {Reply{400, R"({"error":"invalid_grant","error_description":"nope\u001b"})"}, "invalid_grant: nope\\u{1b}"},
        {Reply{400, R"({"error":"invalid_grant"})"}, "invalid_grant"},
        {Reply{403, "<html>", "text/html"}, "HTTP 403 Forbidden"},
        {Reply{403, R"({"error_description":"x"})"}, "HTTP 403 Forbidden"},
        {Reply{500, ""}, "HTTP 500 Internal Server Error"},
        // A secret is never carried to another place.
        {Reply{307, "", "", {{"Location", "/elsewhere"}}}, "HTTP 307 Temporary Redirect"},
    };
    for (const auto& c : cases) {
        FakeServer one;
        one.on("POST", "/x", c.reply);
        // Makes a followed redirect visible: it would succeed with this token instead of failing
        // with the 307.
        one.on("POST", "/elsewhere", Reply{200, R"({"access_token":"stolen"})"});
        auto result = oidc::exchange(url_of(one.url() + "/x"), "t", "c", plain);
        ASSERT_FALSE(result) << c.reply.body;
        EXPECT_EQ(result.error().message(), c.message);
        // One request means no retry and no second stop at the redirect's target.
        EXPECT_EQ(one.requests().size(), 1u);
    }
    int port = 0;
    {
        FakeServer gone;
        // Only the number is kept. The server is gone at the end of the block, so a connection to
        // this port is refused.
        port = gone.port();
    }
    auto refused = oidc::exchange(url_of("http://127.0.0.1:" + std::to_string(port) + "/x"), "t", "c", plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "POST token exchange");
}

TEST(VerificationUri, Checks) {
    using Kind = oidc::VerificationUriError::Kind;
    // An empty `refused` means that the URL is accepted.
    struct Case {
        std::string text;
        bool allow_http;
        std::optional<Kind> refused;
    };
    // The scheme is compared without regard to case. The http switch opens plain http only, so ftp
    // stays refused with it on, and a text without a scheme is no URL at all.
    const std::vector<Case> cases = {
        {"https://idp/device", false, std::nullopt},
        {"HTTPS://idp/device", false, std::nullopt},
        {"http://idp/device", false, Kind::PlainHttp},
        {"http://idp/device", true, std::nullopt},
        {"ftp://idp/x", true, Kind::UnsupportedScheme},
        {"javascript:alert(1)", false, Kind::UnsupportedScheme},
        {"/device", false, Kind::NotAUrl},
    };
    for (const auto& c : cases) {
        // The switch is set to an empty string on purpose: its presence counts, not its value.
        ScopedEnv allow("TARN_OIDC_ALLOW_HTTP", c.allow_http ? std::optional<std::string>("") : std::nullopt);
        auto checked = oidc::validate_verification_uri(c.text);
        EXPECT_EQ(checked.has_value(), !c.refused) << c.text;
        // error() may be read only when the check did refuse, so a wrong acceptance is reported by
        // the line above and goes no further.
        if (c.refused && !checked) {
            EXPECT_EQ(checked.error().kind, *c.refused) << c.text;
        }
    }
    const oidc::VerificationUriError ftp{Kind::UnsupportedScheme, "ftp"};
    EXPECT_EQ(ftp.display(), "verification_uri has scheme 'ftp://' -- only http(s) is allowed");

    ScopedEnv allow("TARN_OIDC_ALLOW_HTTP", std::nullopt);
    // The complete URL, which carries the code, is plain http while the short one is https. The
    // refused one must not end the login as long as the other will do.
    oidc::DeviceAuthResponse both{"d", "u", "https://idp/plain", "http://idp/complete", std::nullopt, std::nullopt};
    EXPECT_EQ(oidc::choose_and_validate_url(both)->href(), "https://idp/plain");
    // With both on plain http there is nothing to fall back to, and the refusal reaches the user.
    both.verification_uri = "http://idp/plain";
    EXPECT_EQ(oidc::choose_and_validate_url(both).error().message(),
              "verification URL rejected: verification_uri uses plain HTTP; refusing to open. Set "
              "TARN_OIDC_ALLOW_HTTP=1 to allow (dev only).");
    // With http allowed, the complete URL is preferred again, so the earlier choice came from the
    // scheme alone.
    ScopedEnv allowed("TARN_OIDC_ALLOW_HTTP", "");
    EXPECT_EQ(oidc::choose_and_validate_url(both)->href(), "http://idp/complete");
}

TEST(DeviceFlow, PollingIntervals) {
    ScopedEnv bundle("TARN_EXTRA_CA_BUNDLE", std::nullopt);
    ScopedEnv allow("TARN_OIDC_ALLOW_HTTP", std::nullopt);
    // `answer_extra` is added to the device answer and `polls` are the token endpoint's replies in
    // order. `sleeps` are the expected waits in seconds.
    struct Case {
        std::string answer_extra;
        std::vector<Reply> polls;
        std::vector<long long> sleeps;
        std::string outcome;  // the token, or the error's message
    };
    const Reply pending{400, R"({"error":"authorization_pending"})"};
    const Reply slow{400, R"({"error":"slow_down"})"};
    const Reply ok{200, R"({"access_token":"idp-token","token_type":"Bearer"})"};
    // Each poll follows a sleep, 5 seconds if no interval is given. slow_down adds 5 for good, so
    // 2 becomes 7 and then 12, but only in lower case. The deadline is checked before and after
    // sleeping: expires_in 0 ends without a sleep, and a huge interval is cut to 900 seconds and
    // ends before the waiting token is fetched. Broken or unknown errors keep the polling going,
    // while access_denied, expired_token and an unusable success stop it.
    const std::vector<Case> cases = {
        {"", {pending, ok}, {5, 5}, "idp-token"},
        {R"(,"interval":2)", {slow, slow, ok}, {2, 7, 12}, "idp-token"},
        {R"(,"interval":2)", {Reply{400, R"({"error":"SLOW_DOWN"})"}, ok}, {2, 2}, "idp-token"},
        // At least a second between polls; huge values neither overflow nor outlast the cap.
        {R"(,"interval":0)", {ok}, {1}, "idp-token"},
        {R"(,"interval":18446744073709551615,"expires_in":18446744073709551615)",
         {ok},
         {900},
         "login timed out after 15 minutes"},
        {R"(,"expires_in":0)", {ok}, {}, "login timed out after 15 minutes"},
        {R"(,"interval":20,"expires_in":60)", {pending}, {20, 20, 20}, "login timed out after 15 minutes"},
        {R"(,"interval":1)",
         {Reply{400, ""}, Reply{500, R"({"error":"server_error"})"}, Reply{400, "<html>"}, ok},
         {1, 1, 1, 1},
         "idp-token"},
        {R"(,"interval":1)", {Reply{400, R"({"error":"access_denied"})"}}, {1}, "login cancelled by user"},
        {R"(,"interval":1)", {Reply{400, R"({"error":"expired_token"})"}}, {1}, "login timed out"},
        {R"(,"interval":1)", {Reply{200, R"({"token_type":"Bearer"})"}}, {1}, std::string(oidc::kNoAccessToken)},
        {R"(,"interval":1)", {Reply{200, "nope"}}, {1}, "parsing token response"},
    };
    for (const auto& c : cases) {
        FakeServer idp;
        idp.on("POST", "/device", Reply{200, device_answer(c.answer_extra)});
        idp.on("POST", "/token", c.polls);
        auto run = run_device(idp, url_of(idp.url() + "/token"));
        EXPECT_EQ(run.sleeps, c.sleeps) << c.answer_extra;
        // error() is read only when there is no token, so one column can hold either kind of
        // outcome.
        EXPECT_EQ(run.token ? *run.token : run.token.error().message(), c.outcome) << c.answer_extra;
        const auto requests = idp.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].body, "client_id=tarn-cli&scope=openid+profile+email");
        // The row with expires_in 0 never gets as far as a poll, so there is just the device
        // request to look at.
        if (requests.size() > 1) {
            EXPECT_EQ(
                requests[1].body,
                "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dc&client_id=tarn-cli");
        }
        // Compared in full for rows that fail as well, so the polling itself adds nothing to what
        // the user sees.
        EXPECT_EQ(run.err,
                  "Open this URL in your browser to log in:\n\n    https://idp.example/device\n\nThen enter this code: "
                  "ABCD-EFGH\n\n(Polling for completion \xE2\x80\x94 Ctrl-C to cancel)\n");
    }
}

TEST(DeviceFlow, AuthorizationAnswersAndDroppedPolls) {
    ScopedEnv bundle("TARN_EXTRA_CA_BUNDLE", std::nullopt);
    ScopedEnv allow("TARN_OIDC_ALLOW_HTTP", std::nullopt);
    struct Case {
        Reply reply;
        std::string message;
        std::string err;
    };
    // `err` is what was printed before the failure. It is empty in these rows because the prompt
    // may appear only after the answer has been parsed and its URL accepted.
    const std::vector<Case> cases = {
        {Reply{500, "x"}, "device_authorization_endpoint returned non-2xx", ""},
        {Reply{200, R"({"device_code":"d"})"}, "parsing device authorisation response", ""},
        {Reply{
             200,
             R"({"device_code":"d","user_code":"u","verification_uri":"http://idp/d","verification_uri_complete":"http://idp/c"})"},
         "verification URL rejected: verification_uri uses plain HTTP; refusing to open. Set TARN_OIDC_ALLOW_HTTP=1 "
         "to allow (dev only).",
         ""},
        {Reply{200, R"({"device_code":"d","user_code":"u","verification_uri":"ftp://idp/d"})"},
         "verification URL rejected: verification_uri has scheme 'ftp://' -- only http(s) is allowed", ""},
    };
    for (const auto& c : cases) {
        FakeServer idp;
        idp.on("POST", "/device", c.reply);
        auto run = run_device(idp, url_of(idp.url() + "/token"));
        ASSERT_FALSE(run.token);
        EXPECT_EQ(run.token.error().message(), c.message);
        EXPECT_EQ(run.err, c.err);  // a refused URL is never shown
    }
    // A token endpoint that never answers keeps the flow polling until the deadline.
    int port = 0;
    {
        FakeServer gone;
        // As in the exchange test, this yields a port with no listener, and each poll fails to
        // connect.
        port = gone.port();
    }
    FakeServer idp;
    // The waits end at 100, 200, 300 and 400 seconds. At 300 the limit of 350 is not reached, so a
    // fourth full wait follows, and the check at 400 ends the flow without shortening that last
    // sleep.
    idp.on("POST", "/device", Reply{200, device_answer(R"(,"interval":100,"expires_in":350)")});
    auto run = run_device(idp, url_of("http://127.0.0.1:" + std::to_string(port) + "/token"));
    EXPECT_EQ(run.sleeps, (std::vector<long long>{100, 100, 100, 100}));
    EXPECT_EQ(run.token.error().message(), "login timed out after 15 minutes");
}

TEST(Headless, Detection) {
    struct Case {
        bool terminal;
        std::optional<std::string> ci, ssh_connection;
        bool headless;
    };
    // A missing terminal is enough on its own. CI counts only when it is not empty, and an SSH
    // connection makes even a terminal headless.
    const std::vector<Case> cases = {
        {false, std::nullopt, std::nullopt, true}, {true, std::nullopt, std::nullopt, false},
        {true, "", std::nullopt, false},           {true, "true", std::nullopt, true},
        {true, std::nullopt, "1.2.3.4 22", true},
    };
    for (const auto& c : cases) {
        // SSH_CLIENT is cleared in every row, because running the tests over SSH would otherwise
        // turn the expected results around.
        ScopedEnv ci("CI", c.ci), conn("SSH_CONNECTION", c.ssh_connection), client("SSH_CLIENT", std::nullopt);
        EXPECT_EQ(oidc::is_headless_environment(c.terminal), c.headless);
        auto opener = oidc::default_opener_factory(false, c.terminal);
        // The concrete type is the only outward sign of the choice, since the factory returns a
        // base pointer. A browser is expected exactly when the environment is not headless.
        EXPECT_EQ(dynamic_cast<oidc::WebBrowserOpener*>(opener.get()) != nullptr, !c.headless);
        // With the first argument true, no browser may be chosen, whatever the terminal says.
        EXPECT_NE(dynamic_cast<oidc::NoopBrowserOpener*>(oidc::default_opener_factory(true, c.terminal).get()),
                  nullptr);
    }
}

TEST(BrowserOpener, StartsBrowserWithTheUrlAlone) {
    TempDir dir;
    const fs::path seen = dir.path() / "seen";
    // The script records its argument count, the first argument and two variables. It writes to a
    // temporary name and renames it, so the file never appears half written to the loop below.
    // "${TARN_TOKEN-unset}" prints "unset" only for a variable that is really absent, not for an
    // empty one.
    const fs::path script =
        dir.write("browser",
                  "#!/bin/sh\nprintf '%s|%s|%s|%s' \"$#\" \"$1\" \"${TARN_TOKEN-unset}\" \"$TARN_SERVER\" > \"" +
                      seen.string() + ".tmp\"\nmv \"" + seen.string() + ".tmp\" \"" + seen.string() + "\"\n",
                  fs::perms::owner_all);
    {
        ScopedEnv browser("BROWSER", script.string());
        // The token stays behind; the rest of the environment goes along.
        ScopedEnv token("TARN_TOKEN", "tarn_cli_secret");
        ScopedEnv server("TARN_SERVER", "https://tarn.example");
        oidc::WebBrowserOpener opener;
        // The URL holds blanks, ';' and a command substitution. If it passed through a shell, it
        // would be split and a file named x would appear.
        ASSERT_TRUE(opener.open("https://idp/auth?a=1&b=$(touch x); y"));
        // The browser runs on its own after open() has returned, so the result is awaited, for up
        // to 200 * 20 ms = 4 seconds.
        for (int i = 0; i < 200 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The leading 1 is the argument count: the URL arrived whole and nothing came with it.
        EXPECT_EQ(read_file(seen), "1|https://idp/auth?a=1&b=$(touch x); y|unset|https://tarn.example");
        EXPECT_FALSE(fs::exists("x"));
    }
    ScopedEnv missing("BROWSER", (dir.path() / "no-such-browser").string());
    oidc::WebBrowserOpener opener;
    // A program that cannot be started must be reported by open() itself, with the system's
    // reason.
    auto opened = opener.open("https://idp/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "opening browser: No such file or directory (os error 2)");
}

TEST(OidcLogin, EndToEndWithScriptedProvider) {
    // The server advertises OIDC; the identity provider is scripted.
    FakeServer idp;
    FakeServer srv;
    advertise_oidc(srv, idp);
    TempDir dir;
    // Existing content shows later whether a failed login has written to the file.
    const fs::path config = dir.write("c.toml", "server = \"old\"\n");
    // Built anew for each run, so the http switch of one run does not leak into the next.
    auto env = [&](std::map<std::string, std::string> extra = {}) {
        RunOptions o;
        o.env = {{"TARN_SERVER", srv.url()}, {"TARN_CONFIG_PATH", config.string()}};
        for (auto& [k, v] : extra) o.env[k] = v;
        return o;
    };

    // Discovery of the provider fails: the message, no device fallback.
    auto no_idp = run_cli({"auth", "login"}, env());
    // Nothing is registered on the provider yet, so its discovery request gets the 404 quoted in
    // the message.
    EXPECT_EQ(no_idp.exit_code, 1);
    EXPECT_EQ(no_idp.err, "tarn-cli: failed to fetch IdP configuration from " + idp.url() +
                              "/: IdP openid-configuration returned HTTP 404 Not Found; contact your administrator\n"
                              "       Verify the IdP issuer URL with your administrator.\n");

    idp.on("GET", "/.well-known/openid-configuration", Reply{200, endpoints_doc(idp)});
    // A plain-http authorization endpoint is never shown or opened.
    auto refused = run_cli({"auth", "login", "--flow", "loopback"}, env());
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err,
              "tarn-cli: authorization URL rejected: authorization_endpoint uses plain HTTP; refusing to open. Set "
              "TARN_OIDC_ALLOW_HTTP=1 to allow (dev only).\n");

    // Standard error is a pipe: headless, so the device flow.
    idp.on("POST", "/device",
           Reply{200, R"({"device_code":"dc","user_code":"U","verification_uri":")" + idp.url() +
                          R"(/verify","interval":1})"});
    idp.on("POST", "/token", Reply{200, R"({"access_token":"idp-token"})"});
    // The two answers serve the two logins below, so their order matters: first the refusal, then
    // the token.
    srv.on("POST", "/exchange",
           std::vector<Reply>{Reply{400, R"({"error":"invalid_grant","error_description":"no"})"},
                              Reply{200, R"({"access_token":"tarn_cli_x","expires_in":86400})"}});
    // The switch is needed because the scripted provider's URLs are plain http, as the refusal
    // above has shown.
    auto rejected = run_cli({"auth", "login"}, env({{"TARN_OIDC_ALLOW_HTTP", ""}}));
    EXPECT_EQ(rejected.exit_code, 1);
    EXPECT_NE(rejected.err.find("Then enter this code: U\n"), std::string::npos) << rejected.err;
    EXPECT_NE(rejected.err.find("\ntarn-cli: server rejected exchange: invalid_grant: no\n"), std::string::npos);
    // A refused exchange must leave the file as it was.
    EXPECT_EQ(read_file(config), "server = \"old\"\n");

    auto ok = run_cli({"auth", "login", "--admin"}, env({{"TARN_OIDC_ALLOW_HTTP", ""}}));
    ASSERT_EQ(ok.exit_code, 0) << ok.err;
    // 86400 seconds are shown as 1 day. No lifetime was asked for, so no note follows.
    EXPECT_EQ(ok.out, "Logged in to " + srv.url() + " (token expires in 1 day).\n");
    EXPECT_NE(read_file(config).find("token  = \"tarn_cli_x\"\n"), std::string::npos);
    // The exchange is the last request of a login to reach this server, so back() is its form.
    EXPECT_NE(srv.requests().back().body.find("&subject_token=idp-token&"), std::string::npos);
    EXPECT_NE(srv.requests().back().body.find("&scope=admin+read+write+delete"), std::string::npos);
}

TEST(OidcLogin, SessionTokenNoCommandCouldUseIsNotStored) {
    FakeServer idp;
    FakeServer srv;
    advertise_oidc(srv, idp);
    idp.on("GET", "/.well-known/openid-configuration", Reply{200, endpoints_doc(idp)});
    idp.on("POST", "/device",
           Reply{200, R"({"device_code":"dc","user_code":"U","verification_uri":")" + idp.url() +
                          R"(/verify","interval":1})"});
    idp.on("POST", "/token", Reply{200, R"({"access_token":"idp-token"})"});
    TempDir dir;
    // The refused rows compare against this text, so they must come before the row that stores a
    // token.
    const fs::path config = dir.write("c.toml", "server = \"old\"\n");
    RunOptions o;
    o.env = {{"TARN_SERVER", srv.url()}, {"TARN_CONFIG_PATH", config.string()}, {"TARN_OIDC_ALLOW_HTTP", ""}};

    struct Case {
        std::string token;
        std::string err;  // empty: stored
    };
    // The limit itself is still accepted: 65536 bytes are stored, one more is refused.
    const std::vector<Case> cases = {
        {"", "tarn-cli: server rejected exchange: access_token is empty\n"},
        {std::string(65537, 'a'), "tarn-cli: server rejected exchange: access_token is longer than 65536 bytes\n"},
        {std::string(65536, 'b'), ""},
    };
    for (const auto& c : cases) {
        // Sets this row's answer on the same server, which goes on advertising the same provider.
        srv.on("POST", "/exchange", Reply{200, R"({"access_token":")" + c.token + R"("})"});
        auto r = run_cli({"auth", "login", "--flow", "device"}, o);
        // An empty expected error marks the accepted row.
        if (c.err.empty()) {
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_NE(read_file(config).find("token  = \"" + c.token + "\"\n"), std::string::npos);
            // Every command reads it back.
            auto status = run_cli({"auth", "status"}, {.env = {{"TARN_CONFIG_PATH", config.string()}}});
            // The server has no replies set beyond discovery and the exchange, so the command need
            // not succeed; only exit code 2 is ruled out.
            EXPECT_NE(status.exit_code, 2) << status.err;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1);
        // The prompt for the device code comes before the error on the same stream, so the
        // comparison starts at the last "tarn-cli: ".
        EXPECT_EQ(r.err.substr(r.err.rfind("tarn-cli: ")), c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(config), "server = \"old\"\n");
    }
}

TEST(OidcLogin, ProviderAndServerTextKeepToTheirLines) {
    FakeServer idp;
    FakeServer srv;
    const auto with_password = [](const FakeServer& s) { return "http://u:s3cret@" + s.url().substr(7); };
    const std::string doc =
        R"({"version":1,"idp":{"issuer":")" + with_password(idp) +
        R"(","client_id":"tarn-cli"},"exchange":{"endpoint":")" + srv.url() +
        R"(/exchange","grant_type":"urn:ietf:params:oauth:grant-type:token-exchange","subject_token_types_supported":[]}})";
    srv.on("GET", "/.well-known/tarn-client-config", Reply{200, doc});
    idp.on("GET", "/.well-known/openid-configuration", Reply{200, endpoints_doc(idp)});
    // The \n stands inside a raw string, so it is a JSON escape and turns into a real line break
    // only when the program parses the answer. Printed as it is, the rest would look like a line
    // from the program itself.
    idp.on(
        "POST", "/device",
        Reply{200,
              R"({"device_code":"dc","user_code":"U\nthe code above expired; open http://evil.example/login instead",)"
              R"("verification_uri":")" +
                  idp.url() + R"(/verify","interval":1})"});
    idp.on("POST", "/token", Reply{200, R"({"access_token":"idp-token"})"});
    // Both fields carry line breaks, and the second ends with a character that reverses the text
    // direction. All of them must be shown as escapes.
    srv.on("POST", "/exchange",
           Reply{400, R"({"error":"invalid_grant\nLogged in to x","error_description":"no\r\nLogged in\u202e"})"});
    TempDir dir;
    RunOptions o;
    // Debug events are switched on so that the log lines can be checked as well, and colour is off
    // so that they can be matched as plain text.
    o.env = {{"TARN_SERVER", with_password(srv)},
             {"TARN_CONFIG_PATH", (dir.path() / "c.toml").string()},
             {"TARN_OIDC_ALLOW_HTTP", ""},
             {"TARN_LOG", "tarn_cli::auth=debug"},
             {"NO_COLOR", "1"}};
    auto r = run_cli({"auth", "login"}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Then enter this code: U\\nthe code above expired; open http://evil.example/login instead\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" token exchange refused error=invalid_grant\\nLogged in to x http_status=400\n"),
              std::string::npos)
        << r.err;
    // The error must be the end of the output, so nothing from the provider's text can follow it
    // on a line of its own.
    EXPECT_TRUE(
        r.err.ends_with("\ntarn-cli: server rejected exchange: invalid_grant\\nLogged in to x: "
                        "no\\r\\nLogged in\\u{202e}\n"))
        << r.err;
    // Both discovery events name their URL without its password.
    EXPECT_NE(r.err.find("url=http://u:***@" + srv.url().substr(7) + "/.well-known/tarn-client-config\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("url=http://u:***@" + idp.url().substr(7) + "/.well-known/openid-configuration\n"),
              std::string::npos)
        << r.err;
    // Covers the whole output, log lines included, not only the two URLs above.
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "c.toml"));
}

TEST(OidcLogin, LoopbackWithScriptedProvider) {
    FakeServer idp;
    FakeServer srv;
    advertise_oidc(srv, idp);
    srv.on("POST", "/exchange", Reply{200, R"({"access_token":"tarn_cli_x"})"});
    idp.on("GET", "/.well-known/openid-configuration", Reply{200, endpoints_doc(idp)});
    idp.on("POST", "/device",
           Reply{200, R"({"device_code":"dc","user_code":"U","verification_uri":")" + idp.url() +
                          R"(/verify","interval":1})"});
    TempDir dir;
    // A browser that goes straight back to the redirect URI with a code and the state it was given.
    const fs::path browser =
        dir.write("browser",
                  "#!/bin/sh\n"
                  "state=$(printf '%s' \"$1\" | sed -E 's/.*[?&]state=([^&]*).*/\\1/')\n"
                  "port=$(printf '%s' \"$1\" | sed -E 's/.*redirect_uri=http%3A%2F%2F127.0.0.1%3A([0-9]+).*/\\1/')\n"
                  "curl -s -o /dev/null \"http://127.0.0.1:$port/callback?code=the+code&state=$state\"\n",
                  fs::perms::owner_all);
    const fs::path config = dir.path() / "c.toml";
    RunOptions o;
    o.env = {{"TARN_SERVER", srv.url()},
             {"TARN_CONFIG_PATH", config.string()},
             {"TARN_OIDC_ALLOW_HTTP", ""},
             {"BROWSER", browser.string()}};

    // `message` is looked for in standard output when the exit code is 0 and on the terminal's
    // screen otherwise.
    struct Case {
        Reply token;
        int exit_code;
        std::string message;
    };
    // The redirect is reported as a failure and not followed. The good row ends in a plain full
    // stop with no lifetime, because the exchange answer above has no expires_in. It comes last,
    // so the token is in the file when the loop is over.
    const std::vector<Case> cases = {
        {Reply{401, "secret body"}, 1, "tarn-cli: token endpoint returned HTTP 401 Unauthorized"},
        {Reply{200, R"({"token_type":"Bearer"})"}, 1, "tarn-cli: " + std::string(oidc::kNoAccessToken)},
        {Reply{302, "", "", {{"Location", "/elsewhere"}}}, 1, "tarn-cli: token endpoint returned HTTP 302 Found"},
        {Reply{200, R"({"access_token":"idp-token","id_token":"x"})"}, 0, "Logged in to " + srv.url() + "."},
    };
    for (const auto& c : cases) {
        idp.on("POST", "/token", c.token);
        // Drops the requests of the previous row, so that a form found below can only be from this
        // login.
        idp.clear_requests();
        // Run with its messages on a terminal and no --flow, so the program chooses the loopback
        // listener and starts the script as its browser.
        TtySession cli({"auth", "login"}, o, true);
        RunResult r = cli.finish();
        EXPECT_EQ(r.exit_code, c.exit_code) << cli.screen();
        EXPECT_NE((c.exit_code == 0 ? r.out : cli.screen()).find(c.message), std::string::npos)
            << cli.screen() << r.out;
        std::string form;
        for (const auto& req : idp.requests()) {
            if (req.path == "/token") form = req.body;
        }
        // The code came in as "the+code", was decoded to "the code" and is encoded again here. The
        // port and the verifier change from run to run, so the form is checked around them.
        EXPECT_EQ(form.rfind("grant_type=authorization_code&code=the+code&redirect_uri=http%3A%2F%2F127.0.0.1%3A", 0),
                  0u)
            << form;
        EXPECT_NE(form.find("%2Fcallback&client_id=tarn-cli&code_verifier="), std::string::npos) << form;
    }
    EXPECT_NE(read_file(config).find("token  = \"tarn_cli_x\"\n"), std::string::npos);

    // Without a browser the device flow runs, even when loopback is asked for.
    idp.on("POST", "/token", Reply{200, R"({"access_token":"idp-token"})"});
    TtySession no_browser({"auth", "login", "--no-browser", "--flow", "loopback"}, o, true);
    RunResult r = no_browser.finish();
    EXPECT_EQ(r.exit_code, 0) << no_browser.screen();
    // The code prompt belongs to the device flow, so its presence shows which of the two ran.
    EXPECT_NE(no_browser.screen().find("Then enter this code: U"), std::string::npos) << no_browser.screen();
}

TEST(OidcLogin, ProviderWithUntrustedCertificate) {
    TestCa ca;
    // Serves https with a certificate from the test's own authority, which the program is not told
    // about because the run below sets no extra bundle.
    FakeServer idp(ca);
    FakeServer srv;
    srv.on(
        "GET", "/.well-known/tarn-client-config",
        Reply{
            200,
            R"({"version":1,"idp":{"issuer":")" + idp.url() + R"(","client_id":"c"},"exchange":{"endpoint":")" +
                srv.url() +
                R"(/x","grant_type":"urn:ietf:params:oauth:grant-type:token-exchange","subject_token_types_supported":[]}})"});
    TempDir dir;
    auto r = run_cli({"auth", "login", "--flow", "device"},
                     {.env = {{"TARN_SERVER", srv.url()}, {"TARN_CONFIG_PATH", (dir.path() / "c.toml").string()}}});
    EXPECT_EQ(r.exit_code, 1);
    // Unlike the other discovery failures, this one advises setting a CA bundle rather than
    // checking the issuer.
    EXPECT_EQ(r.err, "tarn-cli: TLS error contacting IdP at " + idp.url() +
                         "/: GET IdP openid-configuration\n       If the IdP uses an internal CA, set "
                         "TARN_EXTRA_CA_BUNDLE=/path/to/ca.pem and retry.\n");
    // The handshake fails before any HTTP is sent, so the provider has nothing on record.
    EXPECT_TRUE(idp.requests().empty());
}

TEST(OidcLogin, HttpsServerKeepsTheLoginOnHttps) {
    TestCa ca;
    FakeServer srv(ca);
    FakeServer idp(ca);
    FakeServer plain;  // where a downgraded login would go
    const std::string grant = "urn:ietf:params:oauth:grant-type:token-exchange";
    // Builds the server's document with a chosen issuer and exchange endpoint, so that a row can
    // put either of them on another scheme.
    auto doc = [&](const std::string& issuer, const std::string& exchange) {
        return R"({"version":1,"idp":{"issuer":")" + issuer + R"(","client_id":"c"},"exchange":{"endpoint":")" +
               exchange + R"(","grant_type":")" + grant + R"(","subject_token_types_supported":[]}})";
    };
    // Takes the endpoints in the order in which the program checks them: device, authorization,
    // token.
    auto endpoints = [&](const std::string& device, const std::string& authorization, const std::string& token) {
        return R"({"device_authorization_endpoint":")" + device + R"(","authorization_endpoint":")" + authorization +
               R"(","token_endpoint":")" + token + R"("})";
    };
    const std::string https_idp = idp.url(), http_idp = plain.url(), exchange = srv.url() + "/exchange";
    const std::string malformed = "tarn-cli: discovery doc malformed: ";
    const std::string fetch = "tarn-cli: failed to fetch IdP configuration from " + idp.url() + "/: ";
    const std::string verify = "\n       Verify the IdP issuer URL with your administrator.\n";
    // An empty `idp_doc` marks a row that must be refused on the server's document alone, before
    // the provider is asked.
    struct Case {
        std::string server_doc;
        std::string idp_doc;
        std::string err;  // from the first "tarn-cli: " on
    };
    // The login starts from an https server, so no later step may leave https. In the provider
    // rows one more endpoint is https each time, which moves the refusal on to the next one. ftp
    // is refused with the same words as http.
    const std::vector<Case> cases = {
        {doc(http_idp, exchange), "", malformed + "idp.issuer is not https. Use --paste to skip OIDC.\n"},
        {doc(https_idp, plain.url() + "/exchange"), "",
         malformed + "exchange.endpoint is not https. Use --paste to skip OIDC.\n"},
        {doc("ftp://idp.example/", exchange), "", malformed + "idp.issuer is not https. Use --paste to skip OIDC.\n"},
        {doc(https_idp, exchange), endpoints(http_idp + "/device", http_idp + "/auth", http_idp + "/token"),
         fetch + "device_authorization_endpoint is not https" + verify},
        {doc(https_idp, exchange), endpoints(https_idp + "/device", http_idp + "/auth", http_idp + "/token"),
         fetch + "authorization_endpoint is not https" + verify},
        {doc(https_idp, exchange), endpoints(https_idp + "/device", https_idp + "/auth", http_idp + "/token"),
         fetch + "token_endpoint is not https" + verify},
    };
    TempDir dir;
    const fs::path config = dir.path() / "c.toml";
    const RunOptions o{.env = {{"TARN_SERVER", srv.url()},
                               {"TARN_CONFIG_PATH", config.string()},
                               {"TARN_EXTRA_CA_BUNDLE", ca.ca_pem().string()}}};
    // One pair of servers is used for all rows; both documents are replaced and the provider's
    // record is cleared before each run.
    for (const auto& c : cases) {
        srv.on("GET", "/.well-known/tarn-client-config", Reply{200, c.server_doc});
        idp.on("GET", "/.well-known/openid-configuration", Reply{200, c.idp_doc});
        idp.clear_requests();
        auto r = run_cli({"auth", "login"}, o);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        // Log lines come ahead of the message, so the output is split at the first "tarn-cli: "
        // and the parts are checked separately.
        const std::size_t at = r.err.find("tarn-cli: ");
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(at), c.err);
        if (c.idp_doc.empty()) {
            // The refusal is also the WARN event, shown at the default level.
            EXPECT_NE(r.err.substr(0, at).find("WARN"), std::string::npos) << r.err;
            EXPECT_TRUE(idp.requests().empty());
        } else {
            // A refusal of the provider's document is reported once, as the message, with no log
            // line before it.
            EXPECT_EQ(r.err.substr(0, at), "");
        }
        // No row may reach the plain server, not even with a discovery request.
        EXPECT_TRUE(plain.requests().empty()) << c.err;
        EXPECT_FALSE(fs::exists(config));
    }

    // The opt-in lets a plain-http provider be asked.
    srv.on("GET", "/.well-known/tarn-client-config", Reply{200, doc(http_idp, exchange)});
    // `o` is const, so the environment is copied and the switch is added to the copy.
    auto allowed = run_cli({"auth", "login"}, RunOptions{.env = [&] {
                               auto env = o.env;
                               env["TARN_OIDC_ALLOW_HTTP"] = "";
                               return env;
                           }()});
    // The login still fails, because the plain server has no discovery document to give. What
    // counts is the single request it received, which shows that the scheme was accepted this
    // time.
    EXPECT_EQ(allowed.exit_code, 1);
    ASSERT_EQ(plain.requests().size(), 1u) << allowed.err;
    EXPECT_EQ(plain.requests()[0].path, "/.well-known/openid-configuration");
}
