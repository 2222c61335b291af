/*
 * Logs in through the browser with OAuth's authorization code flow and PKCE, receiving the
 * redirect on a temporary loopback port. The run_loopback_flow function binds the listener first,
 * because the redirect URI in the authorization URL needs its port, then creates the verifier and
 * state, and prints and opens the URL. A single-threaded poll loop collects requests until one has
 * a complete head, and that request decides the outcome. The code it carries is exchanged,
 * together with the verifier, for an access token at the token endpoint. Secrets are wiped from
 * their buffers along the way.
 */
#include "auth/loopback.hpp"

#include "auth/crypto.hpp"
#include "auth/form.hpp"
#include "auth/oidc_dto.hpp"
#include "client.hpp"
#include "log.hpp"
#include "util/ascii.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tarn_cli::auth::loopback {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kTarget = "tarn_cli::auth::loopback";
// A browser's request head is a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxHead = 8 * 1024;
// Browsers open a few speculative connections; more than this is not a browser.
constexpr std::size_t kMaxConnections = 16;

// One page answers a wrong Host, a wrong state and an error from the provider alike, so it names
// no reason and points to the terminal.
constexpr std::string_view kErrorPage =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>tarn-cli login error</title>\n"
    "</head>\n<body>\n<h1>Login failed.</h1>\n<p>Return to your terminal; the CLI will print the error reason.</p>\n"
    "</body>\n</html>\n";
constexpr std::string_view kSuccessPage =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>tarn-cli login complete</title>\n"
    "<style>body{font-family:system-ui,sans-serif;max-width:32em;margin:4em auto;padding:0 1em;color:#1a1a1a}"
    "h1{font-size:1.25em}</style>\n</head>\n<body>\n<h1>You can close this tab and return to the CLI.</h1>\n"
    "<p>Your terminal is finishing the login flow.</p>\n</body>\n</html>\n";

LoopbackError transport(std::string text) {
    LoopbackError e;
    e.kind = LoopbackError::Kind::Transport;
    e.text = std::move(text);
    return e;
}

// Fields that belong to a particular kind, such as the seconds of a timeout, keep their defaults
// until the caller fills them in.
LoopbackError of_kind(LoopbackError::Kind kind) {
    LoopbackError e;
    e.kind = kind;
    return e;
}

// The raw bytes are wiped once encoded, so the returned text is the copy the caller has to look
// after.
Result<std::string> random_text(std::size_t bytes) {
    std::vector<std::uint8_t> raw(bytes);
    TRY(crypto::random_bytes(raw));
    std::string text = crypto::base64url(raw);
    crypto::wipe(raw);
    return text;
}

// Blocking writes of one answer; the connection closes after it.
Status respond(int fd, int status, std::string_view content_type, std::string_view body) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string head = fmt::format("HTTP/1.1 {}\r\n", client::status_with_reason(static_cast<std::uint16_t>(status)));
    // The bare status answers pass an empty type and an empty body, and so go out without this
    // header and with a length of 0.
    if (!content_type.empty()) head += fmt::format("Content-Type: {}\r\n", content_type);
    head += fmt::format("Content-Length: {}\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n", body.size());
    head += body;
    return util::write_all(fd, head);
}

// Turns a failed write into a Transport error. Since `handle` calls it through TRY, a page that
// cannot be sent ends the login with that error instead of the result `handle` was about to
// return.
tl::expected<void, LoopbackError> respond_html(int fd, int status, std::string_view page) {
    if (auto sent = respond(fd, status, "text/html; charset=utf-8", page); !sent) {
        return tl::unexpected(transport("respond: " + sent.error().message()));
    }
    return {};
}

// The write result is dropped because the caller already has a more useful error to return.
void respond_empty_500(int fd) { (void)respond(fd, 500, "", ""); }

// The target is kept as sent, path and query together. Without a Host header the host stays empty,
// which `handle` then rejects.
struct Head {
    std::string target;
    std::string host;
};

// The request line's target and the first Host header; nullopt when the head is no HTTP request.
std::optional<Head> parse_head(std::string_view head) {
    // Expects the head up to and including the "\r\n" of its last line, without the blank line.
    // For "GET /callback?code=x HTTP/1.1" the two spaces enclose the target "/callback?code=x".
    std::size_t eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    const std::size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos) return std::nullopt;
    const std::size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.substr(sp2 + 1, 5) != "HTTP/") return std::nullopt;
    Head out;
    out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    bool host_seen = false;
    while (eol != std::string_view::npos) {
        head.remove_prefix(eol + 2);
        eol = head.find("\r\n");
        const std::string_view header = head.substr(0, eol);
        if (header.empty()) break;
        const std::size_t colon = header.find(':');
        // A line without a colon is skipped and does not spoil the rest of the head.
        if (colon == std::string_view::npos) continue;
        if (!host_seen && util::iequals(header.substr(0, colon), "host")) {
            // HTTP's optional white space: spaces and tabs only.
            out.host = std::string(util::trim(header.substr(colon + 1), " \t"));
            host_seen = true;
        }
    }
    return out;
}

// The one request the server acts on.
tl::expected<Callback, LoopbackError> handle(int fd, const Head& head, std::uint16_t port,
                                             std::string_view expected_state) {
    // The match is exact and includes the port. On port 5000 "localhost:5000" passes, while
    // "localhost" and "example.com:5000" do not, so a foreign host name that merely resolves to
    // this machine is turned away.
    const std::array<std::string, 3> hosts = {fmt::format("127.0.0.1:{}", port), fmt::format("localhost:{}", port),
                                              fmt::format("[::1]:{}", port)};
    if (std::find(hosts.begin(), hosts.end(), head.host) == hosts.end()) {
        TRY(respond_html(fd, 400, kErrorPage));
        return tl::unexpected(of_kind(LoopbackError::Kind::InvalidHost));
    }
    // The request carries only a path and query, so a scheme and host are put in front to make a
    // complete URL for the parser. They have no other use.
    auto url = url::parse("http://127.0.0.1" + head.target);
    if (!url) {
        respond_empty_500(fd);
        return tl::unexpected(transport("parse callback URL: " + url.error()));
    }
    std::optional<std::string> code, state, error, error_description;
    // Unknown names are ignored, and when a name is repeated its last value wins.
    for (auto& [name, value] : form::decode(url->query().value_or(""))) {
        if (name == "code")
            code = std::move(value);
        else if (name == "state")
            state = std::move(value);
        else if (name == "error")
            error = std::move(value);
        else if (name == "error_description")
            error_description = std::move(value);
    }
    // A missing state counts as no match. An error without a state is therefore rejected just
    // below, while a code without a state passes that test and ends at the missing 'state' answer
    // further down.
    const bool state_matches = state && crypto::constant_time_equal(*state, expected_state);
    // Only a request that knows the state may cancel the login or hand in a code.
    if ((error && !state_matches) || (state && !state_matches)) {
        TRY(respond_html(fd, 400, kErrorPage));
        return tl::unexpected(of_kind(LoopbackError::Kind::AuthorizationStateMismatch));
    }
    // From here on an error is known to come with the right state. It is looked at before the
    // code, so a callback holding both fails.
    if (error) {
        TRY(respond_html(fd, 400, kErrorPage));
        // This is OAuth's code for a refused request, reported as a cancelled login without the
        // provider's description.
        if (*error == "access_denied") return tl::unexpected(of_kind(LoopbackError::Kind::UserCancelled));
        LoopbackError e = of_kind(LoopbackError::Kind::AuthorizationError);
        e.error_code = std::move(*error);
        e.error_description = std::move(error_description);
        return tl::unexpected(std::move(e));
    }
    if (!code) {
        respond_empty_500(fd);
        return tl::unexpected(transport("callback missing 'code' parameter"));
    }
    if (!state) {
        respond_empty_500(fd);
        return tl::unexpected(transport("callback missing 'state' parameter"));
    }
    // The page goes out before the code is exchanged, so it only says that the terminal is
    // finishing the login.
    TRY(respond_html(fd, 200, kSuccessPage));
    Callback out;
    out.code = std::move(*code);
    out.state = std::move(*state);
    return out;
}

// The address starts zeroed, so the port is 0 and the kernel picks a free one, which port_of reads
// back later. Binding to the loopback address keeps the listener unreachable from other machines.
tl::expected<util::Fd, std::string> listen_on(int family) {
    util::Fd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return tl::unexpected(util::os_error_text(errno));
    int rc = -1;
    if (family == AF_INET) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_loopback;
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    if (rc != 0 || ::listen(fd.get(), 16) != 0) return tl::unexpected(util::os_error_text(errno));
    return fd;
}

// Needed because the kernel chose the port. On failure errno still holds the reason, which the
// caller puts in its message.
std::optional<std::uint16_t> port_of(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

}  // namespace

PkcePair::~PkcePair() {
    crypto::wipe(verifier);
    crypto::wipe(challenge);
}

StateValue::~StateValue() { crypto::wipe(value); }

Callback::~Callback() {
    crypto::wipe(code);
    crypto::wipe(state);
}

Result<PkcePair> PkcePair::generate() {
    PkcePair pair;
    // 64 random bytes encode to 86 characters before any padding, within the 43 to 128 that PKCE
    // allows for a verifier.
    TRY_ASSIGN(pair.verifier, random_text(64));
    // The S256 method hashes the verifier's text as it is later sent, not the random bytes behind
    // it.
    TRY_ASSIGN(auto digest, crypto::sha256(pair.verifier));
    pair.challenge = crypto::base64url(digest);
    crypto::wipe(digest);
    return pair;
}

Result<StateValue> StateValue::generate() {
    StateValue state;
    // 16 bytes give 128 random bits, enough that a request not started by this login cannot guess
    // the value.
    TRY_ASSIGN(state.value, random_text(16));
    return state;
}

std::string LoopbackError::display() const {
    switch (kind) {
        case Kind::LoopbackUnavailable:
            return fmt::format("loopback unavailable: failed to bind 127.0.0.1:0 ({}) and [::1]:0 ({})", ipv4_reason,
                               ipv6_reason);
        case Kind::AuthorizationStateMismatch:
            return "authorization state mismatch \u2014 possible CSRF attempt; aborting";
        case Kind::UserCancelled: return "login cancelled by user";
        case Kind::AuthorizationError:
            // Both parts come from the callback's query, so they pass through untrusted_line
            // before they reach the terminal.
            return fmt::format("authorization endpoint returned error: {}{}", util::untrusted_line(error_code),
                               error_description ? ": " + util::untrusted_line(*error_description) : std::string());
        case Kind::Timeout: return fmt::format("loopback callback timed out after {} seconds", seconds);
        case Kind::InvalidHost: return "rejected callback with invalid Host header";
        case Kind::Transport: return "loopback transport error: " + text;
    }
    return {};
}

// IPv6 is tried only when no IPv4 listener could be opened. If both fail, the error keeps the two
// reasons separately for its message.
tl::expected<Listener, LoopbackError> bind_loopback_listener() {
    auto v4 = listen_on(AF_INET);
    auto finish = [](util::Fd fd, bool ipv6) -> tl::expected<Listener, LoopbackError> {
        const auto port = port_of(fd.get());
        if (!port)
            return tl::unexpected(transport("reading loopback listener local_addr: " + util::os_error_text(errno)));
        return Listener{std::move(fd), ipv6, *port};
    };
    if (v4) return finish(std::move(*v4), false);
    auto v6 = listen_on(AF_INET6);
    if (v6) return finish(std::move(*v6), true);
    LoopbackError e = of_kind(LoopbackError::Kind::LoopbackUnavailable);
    e.ipv4_reason = v4.error();
    e.ipv6_reason = v6.error();
    return tl::unexpected(std::move(e));
}

std::string redirect_uri_for(const Listener& listener) {
    return listener.ipv6 ? fmt::format("http://[::1]:{}/callback", listener.port)
                         : fmt::format("http://127.0.0.1:{}/callback", listener.port);
}

url::Url build_authorization_url(const url::Url& endpoint, std::string_view client_id, std::string_view redirect_uri,
                                 std::string_view state, std::string_view challenge) {
    const std::string pairs = form::encode({{"response_type", "code"},
                                            {"client_id", std::string(client_id)},
                                            {"redirect_uri", std::string(redirect_uri)},
                                            {"scope", "openid profile email"},
                                            {"state", std::string(state)},
                                            {"code_challenge", std::string(challenge)},
                                            {"code_challenge_method", "S256"}});
    std::string href = endpoint.href();
    std::string fragment;
    // The fragment is set aside and put back at the end, since anything after the "#" would not be
    // sent to the server.
    if (const std::size_t hash = href.find('#'); hash != std::string::npos) {
        fragment = href.substr(hash);
        href.erase(hash);
    }
    // Keeps a query the endpoint already has: "/auth?x=1#f" becomes
    // "/auth?x=1&response_type=code...#f". With an empty query the "?" is already there, so
    // nothing is added.
    href += endpoint.query() ? (endpoint.query()->empty() ? "" : "&") : "?";
    href += pairs + fragment;
    auto url = url::parse(href);
    // Should the combined text fail to parse, the endpoint comes back without the login
    // parameters.
    return url ? std::move(*url) : endpoint;
}

void print_login_block(std::string_view url, const util::Writer& err) {
    (void)err.write(fmt::format(
        "Open this URL in your browser to log in:\n\n    {}\n\n(Waiting for the redirect on the loopback listener "
        "\u2014 Ctrl-C to cancel)\n",
        util::untrusted_line(url)));
}

// Text that is not a plain number gives the default, while a number out of range is clamped: "+45"
// gives 45, "10" gives 30, "9999" gives 600, and "-5" or "1m" gives 90.
std::chrono::seconds loopback_timeout_from_env() {
    constexpr std::chrono::seconds kDefault(90);
    const char* raw = std::getenv("TARN_OIDC_LOOPBACK_TIMEOUT_SECS");
    if (raw == nullptr) return kDefault;
    std::string_view text = raw;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return kDefault;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return kDefault;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying whether the next digit still fits in 64 bits. A number too
        // large for that gives the default of 90, not the upper limit of 600.
        if (value > (UINT64_MAX - digit) / 10) return kDefault;
        value = value * 10 + digit;
    }
    return std::chrono::seconds(static_cast<std::int64_t>(std::clamp<std::uint64_t>(value, 30, 600)));
}

// Takes the listener by value, so the port and any connections still open are closed on return,
// whatever the result.
tl::expected<Callback, LoopbackError> serve_one_callback(Listener listener, std::chrono::seconds wait,
                                                         std::string_view expected_state) {
    struct Connection {
        util::Fd fd;
        std::string head;
    };
    std::vector<Connection> connections;
    ::fcntl(listener.fd.get(), F_SETFL, ::fcntl(listener.fd.get(), F_GETFL) | O_NONBLOCK);
    const auto deadline = Clock::now() + wait;
    for (;;) {
        // The deadline is fixed before the loop on a steady clock, so neither new connections nor
        // a change of the system time extends the wait. Less than a millisecond left rounds to 0
        // and counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            LoopbackError e = of_kind(LoopbackError::Kind::Timeout);
            e.seconds = static_cast<std::uint64_t>(wait.count());
            return tl::unexpected(std::move(e));
        }
        std::vector<pollfd> fds;
        // Slot 0 is the listener and slot i belongs to connections[i - 1]. The list must keep its
        // order and length until the slots have been worked through.
        fds.push_back({listener.fd.get(), POLLIN, 0});
        for (const auto& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(transport("recv: " + util::os_error_text(errno)));
        }
        // Requests first: a complete one wins over newcomers.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // A hang-up or socket error also sets revents; the read below then returns 0 or fails,
            // and the connection is dropped.
            if (fds[i].revents == 0) continue;
            Connection& c = connections[i - 1];
            char buf[2048];
            // One read for each ready connection keeps a busy one from holding up the rest. Bytes
            // left over make the next poll report it again.
            const ssize_t n = ::read(c.fd.get(), buf, sizeof buf);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                c.fd.reset();  // an idle preconnect that gave up
                continue;
            }
            c.head.append(buf, static_cast<std::size_t>(n));
            const std::size_t end = c.head.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (c.head.size() > kMaxHead) {
                    (void)respond(c.fd.get(), 431, "", "");
                    c.fd.reset();
                }
                continue;
            }
            // The end of the head may arrive in the same read that passes the limit, so the size
            // is checked here as well: 8000 bytes held plus 2048 new ones can end at 10048.
            if (end + 4 > kMaxHead) {
                (void)respond(c.fd.get(), 431, "", "");
                c.fd.reset();
                continue;
            }
            // The extra 2 keeps the line break of the last header and leaves out the blank line.
            auto head = parse_head(std::string_view(c.head).substr(0, end + 2));
            if (!head) {
                (void)respond(c.fd.get(), 400, "", "");
                c.fd.reset();
                continue;
            }
            // The first well-formed request ends the wait, whether it brings a code or an error;
            // there is no second try on this listener.
            auto result = handle(c.fd.get(), *head, listener.port, expected_state);
            // The request line holds the authorization code and the state, so the buffer is wiped
            // before it is released.
            crypto::wipe(c.head);
            return result;
        }
        // Closed connections are removed only now, because doing so inside the loop would shift
        // the slot numbering.
        std::erase_if(connections, [](const Connection& c) { return !c.fd; });
        if (fds[0].revents != 0) {
            util::Fd accepted(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (accepted) {
                // When the list is full the oldest connection makes way, so idle ones cannot keep
                // out the browser's real request.
                if (connections.size() >= kMaxConnections) connections.erase(connections.begin());
                connections.push_back({std::move(accepted), {}});
            }
        }
    }
}

tl::expected<std::string, LoopbackFailure> run_loopback_flow(const oidc::IdpEndpoints& endpoints,
                                                             std::string_view client_id, oidc::BrowserOpener& opener,
                                                             const util::Writer& err) {
    using Out = tl::expected<std::string, LoopbackFailure>;
    // Wraps general errors; failures of the listener or the callback are passed on as
    // LoopbackError, so the caller can tell the two apart.
    const auto error = [](Error e) { return Out(tl::unexpected(LoopbackFailure(std::move(e)))); };
    auto listener = bind_loopback_listener();
    if (!listener) return Out(tl::unexpected(LoopbackFailure(std::move(listener.error()))));
    auto pkce = PkcePair::generate();
    if (!pkce) return error(std::move(pkce.error()));
    auto state = StateValue::generate();
    if (!state) return error(std::move(state.error()));
    // Worked out once, before the listener is moved away, and used again in the token request,
    // where OAuth expects the same value as in the authorization request.
    const std::string redirect_uri = redirect_uri_for(*listener);
    const url::Url authorization = build_authorization_url(endpoints.authorization_endpoint, client_id, redirect_uri,
                                                           state->value, pkce->challenge);
    // Never shown or opened unless it is one a browser may safely be sent to.
    if (auto checked = oidc::validate_verification_uri(authorization.href(), "authorization_endpoint"); !checked) {
        return error(Error(fmt::format("authorization URL rejected: {}", checked.error().display())));
    }
    // Printed before the browser is launched, so the user can open the address by hand if the
    // launch fails. That failure is only logged, and the wait goes on.
    print_login_block(authorization.href(), err);
    if (auto opened = opener.open(authorization.href()); !opened) {
        log::event(log::Level::Debug, kTarget, "browser launch failed (non-fatal)",
                   {{"error", opened.error().joined()}});
    }
    auto callback = serve_one_callback(std::move(*listener), loopback_timeout_from_env(), state->value);
    if (!callback) return Out(tl::unexpected(LoopbackFailure(std::move(callback.error()))));
    // Repeats the comparison made in `handle`, so no code is exchanged unless its state matches,
    // even if the serving side changes.
    if (!crypto::constant_time_equal(callback->state, state->value)) {
        return Out(tl::unexpected(LoopbackFailure(of_kind(LoopbackError::Kind::AuthorizationStateMismatch))));
    }

    auto http = oidc::build_secret_post_client("building loopback HTTP client for token exchange");
    if (!http) return error(std::move(http.error()));
    // The verifier is revealed only here. The provider hashes it and compares the result with the
    // challenge sent earlier, which ties the code to this login.
    form::Pairs fields = {{"grant_type", "authorization_code"},
                          {"code", callback->code},
                          {"redirect_uri", redirect_uri},
                          {"client_id", std::string(client_id)},
                          {"code_verifier", pkce->verifier}};
    std::optional<std::string> body = form::encode(fields);
    // The pairs hold copies of the code and verifier, wiped as soon as the encoded body exists.
    // The originals are wiped by their destructors.
    for (auto& [name, value] : fields) crypto::wipe(value);
    auto response = http->send("POST", endpoints.token_endpoint, body,
                               {{"Content-Type", "application/x-www-form-urlencoded"}}, true);
    // Comes before the response is looked at, so the body is wiped on the error paths too.
    crypto::wipe(*body);
    if (!response) return error(std::move(response.error()).context("POST token_endpoint"));
    if (!client::is_success(response->status)) {
        return error(
            Error(fmt::format("token endpoint returned HTTP {}", client::status_with_reason(response->status))));
    }
    // The body can fail to arrive even after a success status, so this is checked before decoding.
    if (!response->body_ok)
        return error(Error(std::move(response->body_error)).context("parsing loopback token response"));
    auto token = json::decode<oidc::TokenSuccessResponse>(response->body);
    if (!token) return error(Error(std::move(token.error())).context("parsing loopback token response"));
    // A reply can decode correctly and still lack the token, which gets its own message instead of
    // a parsing error.
    if (!token->access_token) return error(Error(std::string(oidc::kNoAccessToken)));
    log::event(log::Level::Info, kTarget, "loopback flow completed", {{"result_class", "success"}});
    return std::move(*token->access_token);
}

}  // namespace tarn_cli::auth::loopback
