/*
 * Checks the loopback half of a browser login in-process: the generated PKCE pair and state, the
 * authorization URL, the timeout taken from the environment, and the listener that waits for the
 * redirect. The listener tests go through one helper, which binds a port, sends a raw HTTP request
 * from a second thread and runs the blocking server call on the test's own thread. The port is
 * known only after the bind, so request texts carry a "{port}" placeholder that is filled in just
 * before sending. A test then compares both ends: the result handed to the program and the bytes
 * the client got back.
 */
#include "auth/loopback.hpp"
#include "auth/crypto.hpp"

#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

using namespace tarn_test;
namespace loopback = tarn_cli::auth::loopback;
namespace crypto = tarn_cli::auth::crypto;
using Kind = loopback::LoopbackError::Kind;

namespace {

// The state that serve() tells the server to expect. It is 22 characters long, like a generated
// one, and its letters are lower case so that an upper-case copy can serve as a near miss.
const std::string kState = "s7ate-value_22-chars_x";

// Returns a connected descriptor that the caller must close, or -1 when the connection fails.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes the connection or a read fails, so it blocks for as long as the
// server keeps the connection open. The descriptor stays with the caller.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

struct Served {
    tl::expected<loopback::Callback, loopback::LoopbackError> result;
    std::string answer;  // what the client of `request` received
};

// Serves one callback; `before` may open connections of its own first.
Served serve(const std::string& request_template, std::function<void(std::uint16_t)> before = {},
             std::chrono::seconds wait = std::chrono::seconds(10)) {
    auto listener = loopback::bind_loopback_listener();
    EXPECT_TRUE(listener);
    const std::uint16_t port = listener->port;
    std::string request = request_template;
    for (std::size_t at; (at = request.find("{port}")) != std::string::npos;)
        request.replace(at, 6, std::to_string(port));
    // The client needs a thread of its own because serve_one_callback blocks this one. It captures
    // copies, and the port was copied out before the listener is moved away below.
    auto answer = std::async(std::launch::async, [port, request, before] {
        if (before) before(port);
        // An empty request means no connection from here at all, which leaves the server with
        // nothing but its deadline.
        if (request.empty()) return std::string();
        int fd = connect_to(port);
        (void)!::write(fd, request.data(), request.size());
        std::string got = read_all(fd);
        ::close(fd);
        return got;
    });
    auto result = loopback::serve_one_callback(std::move(*listener), wait, kState);
    // get() waits for the client thread, so anything that `before` captured by reference is no
    // longer in use once serve() returns.
    return {std::move(result), answer.get()};
}

std::string get(const std::string& target, const std::string& host = "127.0.0.1:{port}") {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: test\r\n\r\n";
}

}  // namespace

// The lengths follow from base64url without padding, which needs 4 characters for 3 bytes: 86
// characters carry 64 bytes, 43 carry a 32-byte SHA-256 digest and 22 carry 16 bytes.
TEST(Pkce, SizesAndChallenge) {
    auto pkce = loopback::PkcePair::generate();
    auto state = loopback::StateValue::generate();
    ASSERT_TRUE(pkce && state);
    EXPECT_EQ(pkce->verifier.size(), 86u);
    EXPECT_EQ(pkce->challenge.size(), 43u);
    EXPECT_EQ(state->value.size(), 22u);
    for (const std::string& s : {pkce->verifier, pkce->challenge, state->value}) {
        // With no '+', '/' or '=' in them, the values can stand in a URL query without escaping.
        EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
    }
    // The digest is taken over the verifier's text as sent, not over the bytes that the text
    // encodes.
    EXPECT_EQ(pkce->challenge, crypto::base64url(*crypto::sha256(pkce->verifier)));
    // RFC 7636's own example.
    EXPECT_EQ(crypto::base64url(*crypto::sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_NE(loopback::PkcePair::generate()->verifier, pkce->verifier);
}

TEST(AuthorizationUrl, PairsInOrder) {
    // The endpoint already has a query. It must survive untouched, with its "%20" intact, while
    // the added pairs are form-encoded, so the space in "tarn cli" becomes '+'.
    auto endpoint = tarn_cli::url::parse("https://idp.example/auth?tenant=a%20b");
    const auto url =
        loopback::build_authorization_url(*endpoint, "tarn cli", "http://127.0.0.1:5000/callback", "st", "ch");
    EXPECT_EQ(
        url.href(),
        "https://idp.example/auth?tenant=a%20b&response_type=code&client_id=tarn+cli&redirect_uri=http%3A%2F%2F"
        "127.0.0.1%3A5000%2Fcallback&scope=openid+profile+email&state=st&code_challenge=ch&code_challenge_method=S256");
    // Without a query of its own, the endpoint must get '?' before the first pair rather than '&'.
    auto bare = tarn_cli::url::parse("https://idp.example/auth");
    EXPECT_EQ(loopback::build_authorization_url(*bare, "c", "r", "s", "x")
                  .href()
                  .rfind("https://idp.example/auth?response_type=code&", 0),
              0u);
}

TEST(LoopbackTimeout, FromEnvironment) {
    // A number that parses is clamped to 30 to 600 seconds, so "5" gives 30 and "100000" gives
    // 600. Text that does not parse gives the default of 90 instead, and that includes a minus
    // sign, a leading blank and an empty value.
    const std::vector<std::pair<std::optional<std::string>, long long>> cases = {
        {std::nullopt, 90},
        {"5", 30},
        {"45", 45},
        {"+45", 45},
        {"100000", 600},
        {"-5", 90},
        {"abc", 90},
        {"", 90},
        {" 45", 90},
        {"99999999999999999999999", 90},
        // Leading zeros count for nothing, however many; 2^64 is one too many.
        {"000000000000000000000031", 31},
        {"+0000000000000000000000000000045", 45},
        {"18446744073709551615", 600},
        {"18446744073709551616", 90},
        {"00000000000000000000018446744073709551616", 90},
    };
    for (const auto& [value, seconds] : cases) {
        ScopedEnv env("TARN_OIDC_LOOPBACK_TIMEOUT_SECS", value);
        EXPECT_EQ(loopback::loopback_timeout_from_env().count(), seconds) << value.value_or("<unset>");
    }
}

TEST(CallbackServer, Pages) {
    // The query decoding turns '+' into a space, so the second code arrives as "b c".
    auto ok = serve(get("/callback?code=a&code=b+c&state=" + kState));
    ASSERT_TRUE(ok.result) << ok.result.error().display();
    EXPECT_EQ(ok.result->code, "b c");  // the last one wins
    EXPECT_EQ(ok.result->state, kState);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix.
    EXPECT_EQ(ok.answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(ok.answer.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    // The body starts after the blank line; the 4 skips "\r\n\r\n" itself.
    const std::string success = ok.answer.substr(ok.answer.find("\r\n\r\n") + 4);
    // The exact size pins the whole page, so a change to its wording needs a new number here, as
    // does the 222 for the failure page below.
    EXPECT_EQ(success.size(), 371u);
    EXPECT_NE(success.find("<h1>You can close this tab and return to the CLI.</h1>\n"), std::string::npos);

    // access_denied counts as the user's own cancellation only because the right state comes with
    // it. The Outcomes test sends the same error without it.
    auto denied = serve(get("/callback?error=access_denied&state=" + kState));
    ASSERT_FALSE(denied.result);
    EXPECT_EQ(denied.result.error().kind, Kind::UserCancelled);
    EXPECT_EQ(denied.answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
    EXPECT_EQ(denied.answer.substr(denied.answer.find("\r\n\r\n") + 4).size(), 222u);
}

TEST(CallbackServer, Outcomes) {
    struct Case {
        std::string request;
        Kind kind;
        // When empty, the text is not compared and only the kind and the status line count.
        std::string display;
        std::string status_line;
    };
    const std::string e400 = "HTTP/1.1 400 Bad Request\r\n";
    const std::string e500 = "HTTP/1.1 500 Internal Server Error\r\n";
    // The rows also fix the order of the checks. A request with no Host and no parameters is
    // refused for its host, so that comes first. An error without a state is a mismatch, whereas a
    // code without one is a missing parameter and answers 500.
    const std::vector<Case> cases = {
        {get("/favicon.ico"), Kind::Transport, "loopback transport error: callback missing 'code' parameter", e500},
        {get("/callback?code=c"), Kind::Transport, "loopback transport error: callback missing 'state' parameter",
         e500},
        {get("/callback?error=invalid_scope&state=" + kState), Kind::AuthorizationError,
         "authorization endpoint returned error: invalid_scope", e400},
        {get("/callback?error=server_error&error_description=a%1Bb&state=" + kState), Kind::AuthorizationError,
         "authorization endpoint returned error: server_error: a\\u{1b}b", e400},
        {get("/callback?error=x%0Atarn-cli%3A%20ok&error_description=a%0D%0Ab%E2%80%AE&state=" + kState),
         Kind::AuthorizationError, "authorization endpoint returned error: x\\ntarn-cli: ok: a\\r\\nb\\u{202e}", e400},
        // A forged request cannot cancel the login, nor hand in a code.
        {get("/callback?error=access_denied"), Kind::AuthorizationStateMismatch,
         "authorization state mismatch \xE2\x80\x94 possible CSRF attempt; aborting", e400},
        {get("/callback?error=access_denied&state=wrong"), Kind::AuthorizationStateMismatch, "", e400},
        {get("/callback?code=c&state=" + std::string("S7ATE-VALUE_22-CHARS_X")), Kind::AuthorizationStateMismatch, "",
         e400},
        {get("/callback?code=&state="), Kind::AuthorizationStateMismatch, "", e400},
        {get("/callback?code=c&state=" + kState, "LOCALHOST:{port}"), Kind::InvalidHost,
         "rejected callback with invalid Host header", e400},
        {get("/callback?code=c&state=" + kState, "127.0.0.1:1"), Kind::InvalidHost, "", e400},
        {get("/callback?code=c&state=" + kState, "evil.example"), Kind::InvalidHost, "", e400},
        {"GET /callback HTTP/1.1\r\n\r\n", Kind::InvalidHost, "", e400},
    };
    for (const auto& c : cases) {
        auto served = serve(c.request);
        ASSERT_FALSE(served.result) << c.request;
        EXPECT_EQ(served.result.error().kind, c.kind) << c.request;
        if (!c.display.empty()) {
            EXPECT_EQ(served.result.error().display(), c.display);
        }
        EXPECT_EQ(served.answer.rfind(c.status_line, 0), 0u) << c.request << served.answer;
    }
    // The client connects over IPv4 in both rounds, so these names are accepted by the header's
    // text. The comparison is exact in case, as the refused "LOCALHOST" row above shows.
    for (const std::string host : {"localhost:{port}", "[::1]:{port}"}) {
        auto served = serve(get("/callback?code=c&state=" + kState, host));
        EXPECT_TRUE(served.result) << host;
    }
}

TEST(CallbackServer, IdlePreconnectAndOversizedHeadsDoNotBlock) {
    // Declared outside the lambda so that the connection stays open, silent, until the real
    // callback has been served.
    int idle = -1;
    // A speculative connection that never sends, and one whose head is far too large.
    auto served = serve(get("/callback?code=c&state=" + kState), [&](std::uint16_t port) {
        idle = connect_to(port);
        int big = connect_to(port);
        // These 9005 bytes hold no line end, so the head never completes and the server has to
        // refuse it by size.
        const std::string huge = "GET /" + std::string(9000, 'a');
        (void)!::write(big, huge.data(), huge.size());
        // Waiting for the 431 here holds back the real request, which therefore proves that the
        // server goes on after a refusal.
        EXPECT_EQ(read_all(big).rfind("HTTP/1.1 431 ", 0), 0u);
        ::close(big);
    });
    EXPECT_TRUE(served.result) << (served.result ? "" : served.result.error().display());
    ::close(idle);

    // No client connects, so the call can end only through its one-second limit.
    auto quiet = serve("", {}, std::chrono::seconds(1));
    ASSERT_FALSE(quiet.result);
    EXPECT_EQ(quiet.result.error().kind, Kind::Timeout);
    EXPECT_EQ(quiet.result.error().display(), "loopback callback timed out after 1 seconds");
}
