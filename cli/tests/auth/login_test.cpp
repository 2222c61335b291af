/*
 * Tests `auth login` up to the point where a token is stored, by running the program against
 * FakeServers and by calling its helpers directly. A login first asks the server's discovery
 * document whether OpenID Connect is offered; a 404 leads on to the paste flow, which reads a
 * token from stdin, checks it with whoami unless told not to, and writes the configuration file.
 * The discovery tests cover where that path stops, the paste tests what is accepted and printed,
 * and the persistence tests file contents, modes and failures. Most runs point TARN_CONFIG_PATH
 * into a TempDir, so each test sees its own file.
 */
#include "auth/login.hpp"
#include "auth/discovery.hpp"
#include "auth/oidc.hpp"
#include "cli/duration.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "toml.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarn_test;
namespace login = tarn_cli::auth::login;
namespace discovery = tarn_cli::auth::discovery;
namespace fs = std::filesystem;

namespace {

const std::string kWellKnown = "/.well-known/tarn-client-config";
const std::string kWhoami = "/api/v1/auth/whoami";

// `version` is spliced in as a bare number, so "-1" or "4294967296" test its range. `grant` lands
// inside a JSON string, where its JSON escapes are decoded. The member `future` is unknown and
// must not upset the reader.
std::string discovery_doc(const std::string& version = "1",
                          const std::string& grant = "urn:ietf:params:oauth:grant-type:token-exchange") {
    return R"({"version": )" + version +
           R"(, "idp": {"issuer": "https://idp.example/realms/x", "client_id": "tarn-cli"},
      "exchange": {"endpoint": "https://tarn.example/api/v1/auth/exchange", "grant_type": ")" +
           grant +
           R"(", "subject_token_types_supported": ["urn:ietf:params:oauth:token-type:access_token"]}, "future": 1})";
}

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type, so
// results compare with plain octal modes. A path that cannot be examined gives 0, which matches
// none of the modes expected below.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A login run with the configuration file at `config` and the token on stdin.
RunOptions login_env(const std::string& server, const fs::path& config, std::optional<std::string> input = "tok\n") {
    RunOptions o;
    o.env = {{"TARN_SERVER", server}, {"TARN_CONFIG_PATH", config.string()}};
    o.stdin_data = std::move(input);
    return o;
}

// The exact text of a saved file. Both values go in as they are, so a token with quotes or
// backslashes has to be passed in its TOML-escaped form.
std::string stored(const std::string& server, const std::string& token) {
    return "# tarn-cli configuration \xE2\x80\x94 managed by `tarn-cli auth login`\nserver = \"" + server +
           "\"\ntoken  = \"" + token + "\"\n";
}

}  // namespace

// These command lines fail in the argument parser with exit code 2, which is why no server and no
// environment are set up.
TEST(LoginGrammar, ConflictsAndValues) {
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    // 99999999999999999999 is well formed but above the 64-bit maximum of about 1.8e19, so it gets
    // a message of its own, unlike `soon`.
    const std::vector<Case> cases = {
        {{"auth", "login", "--paste", "--oidc"}, "error: the argument '--paste' cannot be used with '--oidc'"},
        {{"auth", "login", "--flow", "browser"}, "invalid value 'browser' for '--flow <FLOW>'"},
        {{"auth", "login", "--validate", "yes"}, "invalid value 'yes' for '--validate <VALIDATE>'"},
        {{"auth", "login", "--validate"}, "a value is required for '--validate <VALIDATE>'"},
        {{"auth", "login", "--expires-in", "soon"}, "invalid value 'soon' for '--expires-in <EXPIRES_IN>'"},
        {{"auth", "login", "--expires-in", "99999999999999999999s"}, "number is too large"},
        {{"auth"}, "Usage: tarn-cli auth"},
    };
    for (const auto& c : cases) {
        auto r = run_cli(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.args.back();
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    }
}

// The requested lifetime is in whole seconds with the rest dropped: 500ms becomes 0, which is
// still a request and differs from none at all. The scope is spelled out for admin logins and
// absent otherwise.
TEST(LoginSession, FromArgs) {
    struct Case {
        std::string expires;
        bool admin;
        std::optional<std::uint64_t> lifetime;
        std::optional<std::string> scope;
    };
    const std::vector<Case> cases = {
        {"", false, std::nullopt, std::nullopt}, {"2h", true, 7200, "admin read write delete"},
        {"500ms", false, 0, std::nullopt},       {"1h 30m", false, 5400, std::nullopt},
        {"1day", false, 86400, std::nullopt},
    };
    for (const auto& c : cases) {
        login::LoginArgs args;
        args.admin = c.admin;
        // An empty text stands for the option not being given. Other texts must be valid
        // durations, because the parse result is dereferenced unchecked.
        if (!c.expires.empty()) args.expires_in = *tarn_cli::cli::parse_duration(c.expires);
        auto s = login::SessionRequest::from_login_args(args);
        EXPECT_EQ(s.requested_lifetime, c.lifetime) << c.expires;
        EXPECT_EQ(s.scope, c.scope);
    }
}

TEST(Discovery, ValidateText) {
    auto ok = discovery::validate_config_text(discovery_doc(), true);
    ASSERT_TRUE(std::holds_alternative<discovery::Advertised>(ok));
    // Refers into `ok`, which has to stay alive while `config` is in use.
    const auto& config = *std::get<discovery::Advertised>(ok).config;
    EXPECT_EQ(config.idp.issuer.href(), "https://idp.example/realms/x");
    EXPECT_EQ(config.exchange.endpoint.href(), "https://tarn.example/api/v1/auth/exchange");

    const std::string not_json = "discovery body is not valid JSON or missing required fields: ";
    struct Case {
        std::string body;
        std::string message;  // a prefix of the Unusable message
    };
    // Two layers of refusal are told apart. Versions -1 and 4294967296 do not fit the field, so
    // the document counts as unreadable; version 2 is read and then refused with advice to
    // upgrade. An issuer without a scheme is a relative URL and fails, and the grant type is
    // compared case-sensitively.
    const std::vector<Case> cases = {
        {"", not_json},
        {discovery_doc() + " x", not_json},
        {R"({"version":1,"idp":{"issuer":"https://i","client_id":"c"},"exchange":{"endpoint":"https://e","grant_type":"g"}})",
         not_json + "missing field `subject_token_types_supported`"},
        {discovery_doc("-1"), not_json},
        {discovery_doc("4294967296"), not_json},
        {R"({"version":1,"idp":{"issuer":"idp.example","client_id":"c"},"exchange":{"endpoint":"https://e","grant_type":"g","subject_token_types_supported":[]}})",
         not_json + "invalid URL in `issuer`: relative URL without a base"},
        {discovery_doc("2"),
         "discovery document has version 2 (expected 1); upgrade tarn-cli to support newer servers"},
        {discovery_doc("1", "URN:ietf:params:oauth:grant-type:token-exchange"),
         "discovery document has unsupported grant_type 'URN:ietf:params:oauth:grant-type:token-exchange' (expected "
         "'urn:ietf:params:oauth:grant-type:token-exchange')"},
    };
    for (const auto& c : cases) {
        auto outcome = discovery::validate_config_text(c.body, false);
        // Must be an ASSERT, since std::get on the other alternative would throw in the next line.
        ASSERT_TRUE(std::holds_alternative<discovery::Unusable>(outcome)) << c.body;
        EXPECT_EQ(std::get<discovery::Unusable>(outcome).message.rfind(c.message, 0), 0u)
            << std::get<discovery::Unusable>(outcome).message;
    }
}

// Of these answers, 404 alone means that OpenID Connect is not offered; with --oidc that becomes
// an error, even though the body is a valid document. Other failures stop the login with or
// without the flag, so a broken server does not silently turn into the paste flow.
TEST(LoginFront, DiscoveryOutcomes) {
    TempDir dir;
    const fs::path config = dir.path() / "config.toml";
    struct Case {
        Reply reply;
        std::vector<std::string> flags;
        int exit_code;
        std::string err;  // whole stderr, or a fragment
    };
    const std::vector<Case> cases = {
        {Reply{500, "boom"},
         {},
         1,
         "tarn-cli: discovery network error: unexpected HTTP 500 from discovery endpoint. Retry, or use --paste.\n"},
        {Reply{500, "boom"},
         {"--oidc"},
         1,
         "tarn-cli: discovery network error: unexpected HTTP 500 from discovery endpoint. Retry, or use --paste.\n"},
        {Reply{204, ""},
         {},
         1,
         "tarn-cli: discovery network error: unexpected HTTP 204 from discovery endpoint. Retry, or use --paste.\n"},
        {Reply{200, "{"}, {}, 1, "tarn-cli: discovery doc malformed: discovery body is not valid JSON"},
        {Reply{200, discovery_doc("7")},
         {},
         1,
         "tarn-cli: discovery doc malformed: discovery document has version 7 (expected 1); upgrade tarn-cli to "
         "support newer servers. Use --paste to skip OIDC.\n"},
        {Reply{200, discovery_doc("1", "x")}, {}, 1, "unsupported grant_type 'x'"},
        {Reply{404, discovery_doc()},
         {"--oidc"},
         1,
         "tarn-cli: --oidc requested but server does not advertise OIDC login.\n"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("GET", kWellKnown, c.reply);
        std::vector<std::string> args = {"auth", "login"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = run_cli(args, login_env(srv.url(), config));
        EXPECT_EQ(r.exit_code, c.exit_code) << c.reply.body;
        // A trailing newline in the table marks a whole message, other entries are fragments. The
        // whole ones are compared from the first "tarn-cli: " on, because a log line may stand in
        // front of them. Entries must not be empty, as back() needs a character.
        if (c.err.back() == '\n')
            EXPECT_EQ(r.err.substr(r.err.find("tarn-cli: ")), c.err);
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The token was waiting on stdin, yet nothing is stored, and the loop below confirms that
        // whoami was not asked.
        EXPECT_FALSE(fs::exists(config));
        for (const auto& req : srv.requests()) EXPECT_EQ(req.path, kWellKnown);
    }
}

// A 404 without --oidc goes on to the paste flow, even though --flow asks for the device one.
// Blanks and the CR around the pasted token are trimmed.
TEST(LoginFront, NotAdvertisedFallsThroughToPaste) {
    TempDir dir;
    const fs::path config = dir.path() / "config.toml";
    FakeServer srv;
    srv.on("GET", kWellKnown, Reply{404, ""});
    srv.on("GET", "/prefix/api/v1/auth/whoami",
           Reply{200, R"({"username":"ann","token_kind":"cli_session","permissions":["read"]})"});
    // The discovery document lives at the origin; the whoami check keeps the path.
    auto r = run_cli({"auth", "login", "--flow", "device"}, login_env(srv.url() + "/prefix/", config, "  tok-1 \r\n"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in as ann (kind=cli_session)\n");
    // The order matters for the checks below: discovery first, then whoami.
    ASSERT_EQ(srv.requests().size(), 2u);
    EXPECT_EQ(srv.requests()[0].target, kWellKnown);
    // The discovery request goes out without the token.
    EXPECT_FALSE(srv.requests()[0].header("Authorization"));
    EXPECT_EQ(srv.requests()[1].target, "/prefix/api/v1/auth/whoami");
    EXPECT_EQ(srv.requests()[1].header("Authorization"), "Bearer tok-1");
    // The server is stored as it was given, final slash included, although the whoami request
    // above joined the path without doubling that slash.
    EXPECT_EQ(tarn_test::read_file(config), stored(srv.url() + "/prefix/", "tok-1"));
}

TEST(LoginFront, DebugEventOn404) {
    TempDir dir;
    FakeServer srv;
    srv.on("GET", kWellKnown, Reply{404, ""});
    auto o = login_env(srv.url(), dir.path() / "c.toml");
    o.env["TARN_LOG"] = "tarn_cli::auth=debug";
    // Skipping validation means whoami is not needed, so discovery is the one route scripted.
    auto r = run_cli({"auth", "login", "--validate", "false"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("tarn-client-config returned 404; falling through to paste flow"), std::string::npos);
    EXPECT_EQ(r.out, "Token saved. Run `tarn-cli auth status` to verify.\n");
}

// Text from the server must not control the terminal or pass for output of the program. The
// escape, bell, line break and direction override in the grant type have to appear as visible
// escapes, both in the log event and in the error.
TEST(LoginFront, DiscoveryTextKeepsToItsLine) {
    TempDir dir;
    FakeServer srv;
    // In the raw string these are still JSON escapes; they become real control characters when the
    // document is parsed.
    srv.on("GET", kWellKnown, Reply{200, discovery_doc("1", R"(x\u001b]0;t\u0007\nLogged in as root\u202e)")});
    auto o = login_env(srv.url(), dir.path() / "c.toml");
    // Keeps colour codes out of the log line, which is compared literally up to its end.
    o.env["NO_COLOR"] = "1";
    auto r = run_cli({"auth", "login"}, o);
    EXPECT_EQ(r.exit_code, 1);
    const std::string shown =
        "discovery document has unsupported grant_type 'x\\u{1b}]0;t\\u{7}\\nLogged in as root\\u{202e}' (expected "
        "'urn:ietf:params:oauth:grant-type:token-exchange')";
    // The warning event and the message, the same text in each.
    const std::size_t first = r.err.find('\n');
    ASSERT_NE(first, std::string::npos) << r.err;
    // Compares the end of the line only, which leaves out whatever precedes the level.
    EXPECT_TRUE(r.err.substr(0, first).ends_with(" WARN tarn_cli::auth::discovery: " + shown)) << r.err;
    EXPECT_EQ(r.err.substr(first + 1), "tarn-cli: discovery doc malformed: " + shown + ". Use --paste to skip OIDC.\n");
}

TEST(LoginFront, DebugEventsHideThePasswordOfAUrl) {
    TempDir dir;
    FakeServer srv;
    srv.on("GET", kWellKnown, Reply{404, ""});
    srv.on("GET", kWhoami, Reply{200, R"({"username":"ann","token_kind":"cli_session","permissions":[]})"});
    // Cuts the scheme off so that a user name and password can be put in front of the host.
    const std::string origin = srv.url().substr(std::string("http://").size());
    auto o = login_env("http://ann:s3cret@" + origin, dir.path() / "c.toml");
    o.env["TARN_LOG"] = "tarn_cli::auth=debug";
    auto r = run_cli({"auth", "login"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(
        r.err.find("fetching tarn-client-config discovery document url=http://ann:***@" + origin + kWellKnown + "\n"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("whoami request url=http://ann:***@" + origin + kWhoami + "\n"), std::string::npos) << r.err;
    // Searches all of stderr, so a leak in any other event would fail too, not just one in the two
    // lines checked above.
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
}

TEST(LoginFront, TransportAndTls) {
    TempDir dir;
    const fs::path config = dir.path() / "config.toml";
    {
        int port = 0;
        {
            // The server lives just long enough to learn a port number. After its scope ends
            // nothing listens there, and the connection attempt fails.
            FakeServer gone;
            port = gone.port();
        }
        auto r = run_cli({"auth", "login"}, login_env("http://127.0.0.1:" + std::to_string(port), config));
        EXPECT_EQ(r.exit_code, 1);
        // The check stops before the port, and the rest of the message is compared on its own.
        EXPECT_EQ(r.err.rfind("tarn-cli: discovery network error: error sending request for url (http://127.0.0.1:", 0),
                  0u)
            << r.err;
        EXPECT_NE(r.err.find("/.well-known/tarn-client-config). Retry, or use --paste.\n"), std::string::npos);
    }
    TestCa ca;
    FakeServer srv(ca);
    srv.on("GET", kWellKnown, Reply{404, ""});
    srv.on("GET", kWhoami, Reply{200, R"({"permissions":[]})"});
    // Same server as in the trusted run below; the missing CA bundle is the only difference, so
    // the failure is down to certificate checking.
    auto untrusted = run_cli({"auth", "login"}, login_env(srv.url(), config));
    EXPECT_EQ(untrusted.exit_code, 1);
    // The detail after this prefix is left open, and the advice about the CA bundle is then
    // searched for separately.
    const std::string first = "tarn-cli: TLS error contacting tarn server at " + srv.url() + ": ";
    EXPECT_EQ(untrusted.err.rfind(first, 0), 0u) << untrusted.err;
    EXPECT_NE(untrusted.err.find("\n       If the server uses an internal CA, set TARN_EXTRA_CA_BUNDLE=/path/to/ca.pem "
                                 "and retry.\n"),
              std::string::npos);

    auto o = login_env(srv.url(), config);
    o.env["TARN_EXTRA_CA_BUNDLE"] = ca.ca_pem().string();
    auto trusted = run_cli({"auth", "login"}, o);
    ASSERT_EQ(trusted.exit_code, 0) << trusted.err;
    // The whoami answer holds nothing but permissions. Without a user name it prints `<service
    // account>`, and without a token kind it prints `oidc`, which brings no warning.
    EXPECT_EQ(trusted.out, "Logged in as <service account> (kind=oidc)\n");
    EXPECT_EQ(trusted.err, "");
}

TEST(LoginFront, ServerResolution) {
    TempDir dir;
    FakeServer srv;
    srv.on("GET", kWellKnown, Reply{404, ""});
    // The configured server, without a token, in its normalised form.
    const fs::path config = dir.write("c.toml", "server = \"" + srv.url() + "\"\n");
    auto from_file = run_cli({"auth", "login", "--validate", "false"},
                             {.env = {{"TARN_CONFIG_PATH", config.string()}}, .stdin_data = "t\n"});
    ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
    // A server read from the file comes back with the slash that URL normalisation adds. Values
    // from an option or the environment are stored as typed.
    EXPECT_EQ(tarn_test::read_file(config), stored(srv.url() + "/", "t"));

    const fs::path bad = dir.write("bad.toml", "server = [\n");
    auto malformed = run_cli({"auth", "login"}, {.env = {{"TARN_CONFIG_PATH", bad.string()}}});
    EXPECT_EQ(malformed.exit_code, 1);
    // A file that does not parse counts as having no server, so the message asks for one instead
    // of reporting the TOML error. The next check makes sure the broken file is not overwritten.
    EXPECT_EQ(malformed.err, "tarn-cli: server URL not specified \xE2\x80\x94 use --server or set TARN_SERVER\n");
    EXPECT_EQ(tarn_test::read_file(bad), "server = [\n");

    // `--server` after the subcommand wins over TARN_SERVER; the paste road never parses it.
    auto o = login_env("http://unused.invalid", dir.path() / "p.toml");
    auto paste = run_cli({"auth", "login", "--server", "not a url", "--paste", "--validate", "false"}, o);
    ASSERT_EQ(paste.exit_code, 0) << paste.err;
    EXPECT_EQ(tarn_test::read_file(dir.path() / "p.toml"), stored("not a url", "tok"));

    // The value the paste flow accepted fails here, because discovery has to build a URL from it.
    auto unparsable = run_cli({"auth", "login", "--server", "not a url"}, o);
    EXPECT_EQ(unparsable.exit_code, 1);
    EXPECT_EQ(unparsable.err, "tarn-cli: parsing server URL: relative URL without a base\n");

    // `--oidc --flow paste`: the paste flow wins, no discovery.
    FakeServer quiet;
    auto forced = run_cli({"auth", "login", "--oidc", "--flow", "paste", "--validate", "false"},
                          login_env(quiet.url(), dir.path() / "q.toml"));
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    // No route is scripted on `quiet`: with the paste flow chosen and validation off, nothing may
    // be requested.
    EXPECT_TRUE(quiet.requests().empty());
}

// Precedence runs from --server after `login`, through --server before it and TARN_SERVER, down to
// the file. An empty option value still counts as given and is stored as an empty server. Only the
// value from the file gains a slash.
TEST(LoginFront, ServerBeforeAuthAndAfterLogin) {
    TempDir dir;
    const fs::path file = dir.write("c.toml", "server = \"https://from-file\"\n");
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> env;  // TARN_SERVER
        std::string server;              // the one stored
    };
    const std::vector<Case> cases = {
        {{"--server", "https://a", "auth", "login", "--paste", "--server", "https://b"}, "https://e", "https://b"},
        {{"auth", "--server=https://a", "login", "--server=https://b", "--paste"}, std::nullopt, "https://b"},
        {{"auth", "login", "--paste", "--server", "https://b"}, "https://e", "https://b"},
        {{"--server", "https://a", "auth", "login", "--paste"}, "https://e", "https://a"},
        {{"auth", "login", "--paste", "--server", ""}, "https://e", ""},
        {{"auth", "login", "--paste"}, "https://e", "https://e"},
        {{"auth", "login", "--paste"}, std::nullopt, "https://from-file/"},
    };
    for (const auto& c : cases) {
        // The empty server is filled in or removed just below. Removing the variable tests an
        // unset one, which is not the same as an empty one.
        auto o = login_env("", file);
        if (c.env)
            o.env["TARN_SERVER"] = *c.env;
        else
            o.env.erase("TARN_SERVER");
        auto args = c.args;
        args.insert(args.end(), {"--validate", "false"});
        // A successful login replaces the file, so it is put back for each case; otherwise the
        // last case would read the previous login's server.
        dir.write("c.toml", "server = \"https://from-file\"\n");
        auto r = run_cli(args, o);
        ASSERT_EQ(r.exit_code, 0) << c.server << ": " << r.err;
        EXPECT_EQ(tarn_test::read_file(file), stored(c.server, "tok")) << c.server;
    }

    // The server after `login` is the one asked, on the OpenID Connect road too.
    FakeServer before, after;
    after.on("GET", kWellKnown, Reply{404, ""});
    auto r = run_cli({"--server", before.url(), "auth", "login", "--server", after.url(), "--validate", "false"},
                     login_env("", dir.path() / "d.toml"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // `before` was named on the command line too, but must not see even the discovery request.
    EXPECT_TRUE(before.requests().empty());
    ASSERT_EQ(after.requests().size(), 1u);
    EXPECT_EQ(after.requests()[0].target, kWellKnown);

    // Each option once: a second one of either kind is still refused.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--server", "a", "--server", "b", "auth", "login"},
          {"auth", "login", "--server", "a", "--server", "b"}}) {
        auto twice = run_cli(args, login_env("", dir.path() / "never.toml"));
        EXPECT_EQ(twice.exit_code, 2);
        EXPECT_EQ(twice.err.rfind("error: the argument '--server <SERVER>' cannot be used multiple times\n", 0), 0u)
            << twice.err;
        // The refusal comes from the argument parser, before a file could be created.
        EXPECT_FALSE(fs::exists(dir.path() / "never.toml"));
    }
}

// A token is saved only when the input can be read, the token can stand in a header, and whoami
// accepts it. An unexpected token kind just adds a warning to a successful login.
TEST(PasteFlow, Validation) {
    TempDir dir;
    const fs::path config = dir.path() / "config.toml";
    struct Case {
        Reply whoami;
        std::string input;
        int exit_code;
        std::string out;
        std::string err;
    };
    // Input is one line of bounded length, in UTF-8, trimmed and not empty. "tok\xC3\xA9" is valid
    // UTF-8 but not valid in the header, while "\xFF" already fails on reading. Text after the
    // first line is ignored. An answer given as an array is read by position, with the user name
    // second. The R"j( delimiter is needed where the JSON itself contains a parenthesis followed
    // by a quote.
    const std::vector<Case> cases = {
        {Reply{401, "no"}, "tok\n", 1, "", "tarn-cli: login failed: server rejected the token (401 Unauthorized)\n"},
        {Reply{403, "nope\x1b[2J"}, "tok\n", 1, "",
         "tarn-cli: login failed: whoami returned 403 Forbidden: nope\\u{1b}[2J\n"},
        {Reply{200, R"({"username":"ann"})"}, "tok\n", 1, "", "tarn-cli: login failed: parsing whoami JSON response\n"},
        {Reply{200, "{}"},
         "a\x01"
         "b\n",
         1, "", "tarn-cli: login failed: invalid token characters in Bearer header\n"},
        {Reply{200, "{}"}, "tok\xC3\xA9\n", 1, "",
         "tarn-cli: login failed: invalid token characters in Bearer header\n"},
        {Reply{200, "{}"}, " \t\r\n", 1, "", "tarn-cli: error: token is empty\n"},
        {Reply{200, "{}"}, "", 1, "", "tarn-cli: error: token is empty\n"},
        {Reply{200, "{}"}, "\xFF\n", 1, "", "tarn-cli: reading token from stdin: stream did not contain valid UTF-8\n"},
        {Reply{200, "{}"}, std::string(70000, 'a'), 1, "", "tarn-cli: reading token from stdin: input line too long\n"},
        {Reply{200, R"({"username":"svc","token_kind":"svc_account","permissions":["read"]})"}, "tok\n", 0,
         "Logged in as svc (kind=svc_account)\n",
         "tarn-cli: warning: token kind is svc_account \xE2\x80\x94 you probably want an tarn_cli_* or tarn_pat_* "
         "token\n"},
        // Server text cannot start a line of its own.
        {Reply{403, "nope\r\nLogged in as root (kind=admin)"}, "tok\n", 1, "",
         "tarn-cli: login failed: whoami returned 403 Forbidden: nope\\r\\nLogged in as root (kind=admin)\n"},
        {Reply{200,
               R"j({"username":"ann\nLogged in as root (kind=admin)","token_kind":"pat\r\u202e","permissions":[]})j"},
         "tok\n", 0, "Logged in as ann\\nLogged in as root (kind=admin) (kind=pat\\r\\u{202e})\n", ""},
        {Reply{200, R"(["u1","ann","pat",[]])"}, "tok\nsecond line\n", 0, "Logged in as ann (kind=pat)\n",
         "tarn-cli: warning: token kind is pat \xE2\x80\x94 consider using an tarn_cli_* CLI-session token instead\n"},
    };
    const std::string before = "server = \"https://old\"\ntoken = \"old\"\n[output]\n";
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("GET", kWhoami, c.whoami);
        dir.write("config.toml", before);
        // The two extra slashes must not reach the request, whose target is compared below, yet
        // they are kept in the stored server.
        auto r = run_cli({"auth", "login", "--paste"}, login_env(srv.url() + "//", config, c.input));
        EXPECT_EQ(r.exit_code, c.exit_code) << c.input;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Tokens refused locally send no request, and the loop then has nothing to check.
        for (const auto& req : srv.requests()) EXPECT_EQ(req.target, kWhoami);
        // A failed login leaves the old file byte for byte.
        EXPECT_EQ(tarn_test::read_file(config), c.exit_code != 0 ? before : stored(srv.url() + "//", "tok"));
    }
}

TEST(PasteFlow, NoValidation) {
    TempDir dir;
    const fs::path config = dir.path() / "config.toml";
    FakeServer srv;
    auto ok = run_cli({"auth", "login", "--paste", "--validate", "false"}, login_env(srv.url(), config, "tok\n"));
    ASSERT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_EQ(ok.out, "Token saved. Run `tarn-cli auth status` to verify.\n");
    EXPECT_EQ(ok.err, "");
    // The shared token check still runs: a token no command could send is not stored.
    const std::string before = tarn_test::read_file(config);
    auto bad = run_cli({"auth", "login", "--paste", "--validate", "false"}, login_env(srv.url(), config, "t\x7F\n"));
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err, "tarn-cli: login failed: invalid token characters in Bearer header\n");
    EXPECT_EQ(tarn_test::read_file(config), before);
    // Covers both runs: neither the saved nor the refused token was sent anywhere.
    EXPECT_TRUE(srv.requests().empty());
}

// A saved file always ends up 0600, here even when the old one was 0744. A directory named through
// TARN_CONFIG_PATH keeps its mode if it exists, while the default ~/.tarn is tightened to 0700.
TEST(PersistToken, FileTextModesAndDirectories) {
    TempDir dir;
    FakeServer srv;
    // An existing file is replaced whole; quotes and backslashes round-trip through TOML.
    const fs::path config =
        dir.write("cfg/config.toml", "server = \"x\"\ntoken = \"y\"\n[output]\ndefault_format = \"json\"\n",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    ::chmod(config.parent_path().c_str(), 0755);
    const std::string token = "a\"b\\c\td";
    auto r = run_cli({"auth", "login", "--paste", "--validate", "false"}, login_env(srv.url(), config, token + "\n"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Quote and backslash are escaped in the file; the tab may stand as it is in a TOML string.
    EXPECT_EQ(tarn_test::read_file(config), stored(srv.url(), "a\\\"b\\\\c\td"));
    EXPECT_EQ(mode_of(config), 0600u);
    EXPECT_EQ(mode_of(config.parent_path()), 0755u);  // an existing directory keeps its mode
    // Reads the value back with a TOML parser, so the escaping is proved by its meaning and not
    // just its spelling.
    EXPECT_EQ(toml::parse_file(config.string())["token"].value<std::string>(), token);

    // Missing directories are created private, each of them.
    const fs::path deep = dir.path() / "new" / "deeper" / "config.toml";
    // Two levels are missing, and both are checked: a private inner directory under an open outer
    // one would not be enough.
    auto created = run_cli({"auth", "login", "--paste", "--validate", "false"}, login_env(srv.url(), deep));
    ASSERT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(mode_of(dir.path() / "new"), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "new" / "deeper"), 0700u);

    // A bare file name lands in the working directory.
    RunOptions bare = login_env(srv.url(), "config.toml");
    // The path has no directory part, so it is resolved against the working directory of the run.
    bare.cwd = dir.path();
    auto here = run_cli({"auth", "login", "--paste", "--validate", "false"}, bare);
    ASSERT_EQ(here.exit_code, 0) << here.err;
    EXPECT_EQ(mode_of(dir.path() / "config.toml"), 0600u);
    EXPECT_EQ(mode_of(dir.path()), 0700u);  // TempDir's own mode, untouched

    // The default ~/.tarn is made private even when it exists.
    TempDir home;
    home.mkdir(".tarn");
    ::chmod((home.path() / ".tarn").c_str(), 0755);
    // TARN_CONFIG_PATH is not set in this run, so the path is built from HOME.
    auto dflt = run_cli({"auth", "login", "--paste", "--validate", "false"},
                        {.env = {{"HOME", home.path().string()}, {"TARN_SERVER", srv.url()}}, .stdin_data = "t\n"});
    ASSERT_EQ(dflt.exit_code, 0) << dflt.err;
    EXPECT_EQ(mode_of(home.path() / ".tarn"), 0700u);
    EXPECT_EQ(mode_of(home.path() / ".tarn" / "config.toml"), 0600u);
    TempDir fresh_home;
    auto fresh =
        run_cli({"auth", "login", "--paste", "--validate", "false"},
                {.env = {{"HOME", fresh_home.path().string()}, {"TARN_SERVER", srv.url()}}, .stdin_data = "t\n"});
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    // The same mode is reached when the directory does not exist yet and has to be created.
    EXPECT_EQ(mode_of(fresh_home.path() / ".tarn"), 0700u);
}

TEST(PersistToken, FailuresLeaveTheFileAlone) {
    TempDir dir;
    FakeServer srv;
    // A directory the user cannot write: the old file stays byte for byte.
    const fs::path locked = dir.write("locked/config.toml", "server = \"old\"\ntoken = \"keep\"\n");
    ::chmod(locked.parent_path().c_str(), 0500);
    // The mode goes back to 0700 right after the run and ahead of the checks, so a failed check
    // does not leave a directory that cannot be cleaned up.
    auto denied = run_cli({"auth", "login", "--paste", "--validate", "false"}, login_env(srv.url(), locked));
    ::chmod(locked.parent_path().c_str(), 0700);
    // Root is not bound by the directory's mode and would succeed, so these checks apply to
    // ordinary users only.
    if (::geteuid() != 0) {
        EXPECT_EQ(denied.exit_code, 1);
        // The new text goes to a temporary file first. The run fails on creating that file, before
        // the old configuration is touched.
        EXPECT_EQ(denied.err.rfind("tarn-cli: saving token to config file: writing config file \"" + locked.string() +
                                       "\": creating temp secret file ",
                                   0),
                  0u)
            << denied.err;
        EXPECT_EQ(tarn_test::read_file(locked), "server = \"old\"\ntoken = \"keep\"\n");
    }
    // A file where a directory should be, above the parent or the parent itself, also behind
    // a link: refused naming the parent, and the file keeps its mode.
    const fs::path blocker = dir.write(
        "blocker", "", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink(blocker, dir.path() / "to-blocker");
    // The three parents are a path below the file, the file itself, and a link to it.
    for (const fs::path& parent : {blocker / "sub", blocker, dir.path() / "to-blocker"}) {
        auto blocked =
            run_cli({"auth", "login", "--paste", "--validate", "false"}, login_env(srv.url(), parent / "config.toml"));
        EXPECT_EQ(blocked.exit_code, 1);
        EXPECT_EQ(blocked.err, "tarn-cli: saving token to config file: creating config directory \"" + parent.string() +
                                   "\": Not a directory (os error 20)\n");
        // Guards against setting a directory's mode on whatever happens to be at the path: the
        // file must still be 0644.
        EXPECT_EQ(mode_of(blocker), 0644u);
    }
    // The default ~/.tarn as a file is not made 0700 either.
    TempDir home;
    // The default directory is the one whose mode gets tightened, so this is where a file in its
    // place could wrongly end up 0700.
    const fs::path dot_tarn = home.write(
        ".tarn", "", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    auto dflt = run_cli({"auth", "login", "--paste", "--validate", "false"},
                        {.env = {{"HOME", home.path().string()}, {"TARN_SERVER", srv.url()}}, .stdin_data = "t\n"});
    EXPECT_EQ(dflt.exit_code, 1);
    EXPECT_EQ(dflt.err, "tarn-cli: saving token to config file: creating config directory \"" + dot_tarn.string() +
                            "\": Not a directory (os error 20)\n");
    EXPECT_EQ(mode_of(dot_tarn), 0644u);

    // A link to a directory is a directory.
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
    auto linked = run_cli({"auth", "login", "--paste", "--validate", "false"},
                          login_env(srv.url(), dir.path() / "linked" / "config.toml"));
    EXPECT_EQ(linked.exit_code, 0) << linked.err;
    // Reads through the real directory, which shows that the link was followed and not replaced.
    EXPECT_EQ(tarn_test::read_file(dir.path() / "real" / "config.toml"), stored(srv.url(), "tok"));
}

TEST(LoginReport, HumaniseAndNote) {
    // The largest unit that fits is shown, cut and not rounded: 5400 s is 1 hour and 172799 s, one
    // second short of two days, is 1 day. The singular is used for exactly 1.
    const std::vector<std::pair<std::uint64_t, std::string>> durations = {
        {0, "0 seconds"},  {1, "1 second"},    {59, "59 seconds"},      {60, "1 minute"},
        {119, "1 minute"}, {120, "2 minutes"}, {3599, "59 minutes"},    {5400, "1 hour"},
        {7200, "2 hours"}, {172799, "1 day"},  {14 * 86400, "14 days"},
    };
    for (const auto& [s, text] : durations) EXPECT_EQ(login::humanise_duration(s), text) << s;

    struct Case {
        std::optional<std::uint64_t> issued, requested;
        bool admin;
        std::string out;
    };
    const std::string s = "https://t.example";
    // The note appears once the request exceeds the issued lifetime by more than 5 s: 3605 against
    // 3600 stays quiet, 3606 does not, though both sides then read 1 hour. An issued lifetime of 0
    // drops the expiry phrase but can still bring the note; an unknown one drops both. With both
    // at UINT64_MAX there must be no note, although issued + 5 would wrap around there.
    const std::vector<Case> cases = {
        {3600, std::nullopt, false, "Logged in to " + s + " (token expires in 1 hour).\n"},
        {3600, 3605, false, "Logged in to " + s + " (token expires in 1 hour).\n"},
        {3600, 3606, false,
         "Logged in to " + s +
             " (token expires in 1 hour).\nnote: requested 1 hour but server issued 1 hour "
             "(session lifetime is capped per token shape)\n"},
        {3600, 86400, true,
         "Logged in to " + s +
             " (token expires in 1 hour).\nnote: requested 1 day but server issued 1 hour \xE2\x80\x94 "
             "admin sessions are bounded to \xE2\x89\xA4"
             "1 h (session lifetime is capped per token shape)\n"},
        {0, 60, false,
         "Logged in to " + s +
             ".\nnote: requested 1 minute but server issued 0 seconds (session lifetime is capped per "
             "token shape)\n"},
        {UINT64_MAX, UINT64_MAX, false, "Logged in to " + s + " (token expires in 213503982334601 days).\n"},
        {std::nullopt, 60, false, "Logged in to " + s + ".\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        // "secret" occurs in none of the expected texts, so the full comparison below also fails
        // if the report ever prints it.
        tarn_cli::auth::oidc::ExchangeResult result{c.issued, c.requested, "secret", c.admin};
        login::report_login_success(s, result, tarn_cli::util::Writer::to_string(out));
        EXPECT_EQ(out, c.out);
    }
}

TEST(LoginConfigText, ControlCharactersEscaped) {
    EXPECT_EQ(login::render_config_text("s", std::string("\b\n\f\r\x01\x7F\x1F\t", 8)),
              "# tarn-cli configuration \xE2\x80\x94 managed by `tarn-cli auth login`\nserver = \"s\"\n"
              "token  = \"\\b\\n\\f\\r\\u0001\\u007F\\u001F\t\"\n");
}
