/*
 * Checks the HTTP client against local fake servers: what it sends, how statuses, bodies and
 * transport failures become errors, how redirects and timeouts behave, and which certificates it
 * accepts. Typically a test scripts replies on a FakeServer, builds a client, calls it and
 * compares both the result and the recorded requests. The extra CA bundle is taken from the
 * environment while a client is created, so variables have to be set before that point. Error
 * chains run from the outermost context to the root cause, which is why tests look at the front
 * for the operation and at the back for the reason.
 */
#include "client.hpp"

#include "support/fake_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarn_test::ScopedEnv;

using tarn_cli::Error;
using tarn_cli::client::HttpFailure;
using tarn_cli::client::VtClient;
using tarn_test::FakeServer;
using tarn_test::Reply;
using Json = nlohmann::json;

// Sets (or with nullopt unsets) an environment variable for one scope.

Reply reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    // The delay keeps its default here; RequestTimeout sets it afterwards on the returned value.
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// Throws because the ASSERT macros work only in functions returning void; googletest reports the
// exception as a failure of the running test.
tarn_cli::url::Url parse_url(const std::string& text) {
    auto u = tarn_cli::url::parse(text);
    if (!u) throw std::runtime_error("url::parse(" + text + "): " + u.error());
    return *u;
}

// Creation reads TARN_EXTRA_CA_BUNDLE, so a test that wants a bundle must have its ScopedEnv alive
// before calling this. A failure throws, as in parse_url.
VtClient make_client(const std::string& server, std::string token = "tok") {
    auto client = VtClient::create({parse_url(server), std::move(token)});
    if (!client) throw std::runtime_error("VtClient::create: " + client.error().joined());
    // `*client` is an lvalue, so without the move this would ask for a copy.
    return std::move(*client);
}

// Requests stay on the loopback interface and see no inherited CA bundle.
class ClientTest : public ::testing::Test {
protected:
    // As members these are set before the test body and last until after it. libcurl reads
    // `no_proxy`, so a proxy configured on the machine does not get between client and fake
    // server.
    ScopedEnv no_proxy_{"no_proxy", "127.0.0.1,localhost"};
    ScopedEnv bundle_{"TARN_EXTRA_CA_BUNDLE", std::nullopt};
};

// ---- pure helpers ----

TEST(ClientStatusText, ReasonPhrases) {
    struct Case {
        std::uint16_t status;
        const char* text;
    };
    // 306 and 599 have no reason phrase; the number must still appear, followed by a placeholder,
    // instead of an empty text.
    for (const Case& c : {Case{200, "200 OK"}, Case{404, "404 Not Found"}, Case{409, "409 Conflict"},
                          Case{511, "511 Network Authentication Required"}, Case{306, "306 <unknown status code>"},
                          Case{599, "599 <unknown status code>"}}) {
        EXPECT_EQ(tarn_cli::client::status_with_reason(c.status), c.text);
    }
}

TEST(ClientStatusText, FailureBecomesError) {
    struct Case {
        tarn_cli::http::Response response;
        const char* message;
    };
    // With the third member false, the body `partial` is dropped for `<no body>`, while an empty
    // body with the member true leaves nothing after the colon. A trailing newline in the body is
    // kept as it came.
    const std::vector<Case> cases{
        {{404, "", true, "u", ""}, "HTTP 404 Not Found: "},
        {{599, "oops", true, "u", ""}, "HTTP 599 <unknown status code>: oops"},
        {{500, "partial", false, "u", "connection reset"}, "HTTP 500 Internal Server Error: <no body>"},
        {{400, "{\"error\":\"bad\"}\n", true, "u", ""}, "HTTP 400 Bad Request: {\"error\":\"bad\"}\n"},
    };
    for (const auto& c : cases) {
        Error e = tarn_cli::client::capture_http_failure(c.response);
        // The status line and body form a single chain element, with no cause beneath it.
        EXPECT_EQ(e.chain(), std::vector<std::string>{c.message});
    }
}

TEST(ClientTlsErrorTest, MatchesAnyElementCaseInsensitively) {
    struct Case {
        std::vector<std::string> chain;  // outermost first
        bool expected;
    };
    // The phrase may sit in the outermost element or the innermost, in any letter case. A failed
    // connection and a plain HTTP status must not match, or they would be reported as certificate
    // trouble.
    const std::vector<Case> cases{
        {{"HTTP GET", "error sending request", "SSL peer Certificate or SSH remote key was not OK"}, true},
        {{"HTTP GET", "invalid peer certificate: UnknownIssuer"}, true},
        {{"TLS Handshake failed"}, true},
        {{"self signed in chain"}, true},
        {{"HTTP GET", "error sending request", "Couldn't connect to server"}, false},
        {{"HTTP 404 Not Found: "}, false},
    };
    for (const auto& c : cases) {
        // Starts from the root cause and wraps outwards, since context adds an outer element. For
        // {"HTTP GET", "invalid peer..."} the error begins as the second text and then gets `HTTP
        // GET` around it. With a single element the loop has nothing to do.
        Error e(c.chain.back());
        for (auto it = c.chain.rbegin() + 1; it != c.chain.rend(); ++it) e = std::move(e).context(*it);
        EXPECT_EQ(tarn_cli::client::is_tls_cert_error(e), c.expected) << e.joined();
    }
}

// ---- construction ----

TEST_F(ClientTest, TokenBytesAreChecked) {
    struct Case {
        std::string token;
        bool accepted;
    };
    // Control bytes, DEL and bytes above ASCII are refused; tab and space pass. An empty token is
    // accepted too, so creation does not check that one was given.
    const std::vector<Case> cases{
        {"line\nbreak", false}, {"del\x7f", false}, {"caf\xc3\xa9", false}, {"nul\x01", false}, {"a\tb", true},
        {"a b", true},          {"", true},
    };
    for (const auto& c : cases) {
        // The address just has to parse, as the test sends no request to it.
        auto client = VtClient::create({parse_url("http://127.0.0.1:1"), c.token});
        // Prints control bytes in escaped form, so a failing case can be told apart in the log.
        EXPECT_EQ(client.has_value(), c.accepted) << testing::PrintToString(c.token);
        if (!client) {
            EXPECT_EQ(client.error().chain(),
                      std::vector<std::string>{"invalid characters in TARN_TOKEN \u2014 bearer token must be ASCII"});
        }
    }
}

// ---- requests against a fake server ----

TEST_F(ClientTest, DefaultHeadersOnEveryMethod) {
    // One request per method, checked together at the end so that the default headers are compared
    // across all three.
    FakeServer srv;
    srv.on("GET", "/api/v1/g", reply(200, R"({"a":1})"));
    srv.on("POST", "/api/v1/p", reply(204, ""));
    srv.on("DELETE", "/api/v1/d", reply(204, ""));
    VtClient client = make_client(srv.url(), "s3cret");

    auto got = client.get<Json>("/api/v1/g");
    ASSERT_TRUE(got.has_value()) << got.error().joined();
    // nlohmann reads a list of pairs whose first items are strings as an object, so this is
    // {"a":1} and not an array.
    EXPECT_EQ(*got, Json({{"a", 1}}));
    ASSERT_TRUE(client.post_no_response("/api/v1/p", Json({{"x", "y"}})).has_value());
    // The result has two layers: the outer one fails when no reply was obtained, the inner
    // optional holds a reply with a failure status. A 204 therefore means outer value, inner
    // empty.
    auto deleted = client.delete_capturing_failure("/api/v1/d", Json::array({1, 2}));
    ASSERT_TRUE(deleted.has_value()) << deleted.error().joined();
    EXPECT_FALSE(deleted->has_value());

    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 3u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.header("Authorization"), "Bearer s3cret") << r.method;
        EXPECT_EQ(r.header("Content-Type"), "application/json") << r.method;
        // libcurl can add `Expect: 100-continue` to requests with a body and then wait for the
        // server's go-ahead; the client must not send it.
        EXPECT_EQ(r.header("Expect"), std::nullopt) << r.method;
    }
    EXPECT_EQ(reqs[0].method, "GET");
    // The GET carries the JSON content type like the others although it has no body.
    EXPECT_EQ(reqs[0].body, "");
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].body, R"({"x":"y"})");
    EXPECT_EQ(reqs[2].method, "DELETE");
    // The DELETE does send its JSON body, which is easy to lose when changing how requests are
    // built.
    EXPECT_EQ(reqs[2].body, "[1,2]");
}

TEST_F(ClientTest, PathReplacesServerPrefixAndKeepsQuery) {
    FakeServer srv;
    srv.on("GET", "/api/v1/items", reply(200, "[]"));
    // The request path starts at the root of the host, so `/prefix/deeper/` must vanish and not be
    // joined in front.
    VtClient client = make_client(srv.url() + "/prefix/deeper/");

    auto got = client.get<Json>("/api/v1/items?repo=a%2Fb&limit=5");
    ASSERT_TRUE(got.has_value()) << got.error().joined();
    ASSERT_EQ(srv.requests().size(), 1u);
    // Compares the raw target: `%2F` has to stay encoded, because decoding it would turn the value
    // into `a/b` on the wire.
    EXPECT_EQ(srv.requests()[0].target, "/api/v1/items?repo=a%2Fb&limit=5");
}

TEST_F(ClientTest, NonSuccessStatusBecomesError) {
    FakeServer srv;
    srv.on("GET", "/api/v1/missing", reply(404, ""));
    srv.on("GET", "/api/v1/odd", reply(599, "strange"));
    srv.on("POST", "/api/v1/conflict", reply(409, R"({"error":"taken"})"));
    VtClient client = make_client(srv.url());

    auto missing = client.get<Json>("/api/v1/missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().chain(), std::vector<std::string>{"HTTP 404 Not Found: "});

    auto odd = client.get<Json>("/api/v1/odd");
    ASSERT_FALSE(odd.has_value());
    EXPECT_EQ(odd.error().joined(), "HTTP 599 <unknown status code>: strange");

    // The same scripted 409 answers both posts. Whether the caller ignores the body or asks for
    // the status, a failure status comes back as an error that includes the server's body.
    auto no_response = client.post_no_response("/api/v1/conflict", Json::object());
    ASSERT_FALSE(no_response.has_value());
    EXPECT_EQ(no_response.error().joined(), R"(HTTP 409 Conflict: {"error":"taken"})");

    // The status in the returned pair is for successes; 409 does not arrive as a value.
    auto with_status = client.post_with_status<Json>("/api/v1/conflict", Json::object());
    ASSERT_FALSE(with_status.has_value());
    EXPECT_EQ(with_status.error().joined(), R"(HTTP 409 Conflict: {"error":"taken"})");
}

TEST_F(ClientTest, NoContent) {
    FakeServer srv;
    srv.on("POST", "/api/v1/x", reply(204, ""));
    srv.on("GET", "/api/v1/x", reply(204, ""));
    VtClient client = make_client(srv.url());

    // A post that ignores the body is content with 204, but get has to produce a value, and an
    // empty body is not JSON. The same reply is thus a success for one and a parse error for the
    // other.
    EXPECT_TRUE(client.post_no_response("/api/v1/x", Json::object()).has_value());
    auto got = client.get<Json>("/api/v1/x");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().chain().front(), "parsing JSON response body");
}

TEST_F(ClientTest, PostNoResponseIgnoresSuccessBody) {
    FakeServer srv;
    // 256 KiB of `z` is not JSON, so success shows that the body is not parsed. Its size also
    // makes it likely to arrive in several pieces.
    srv.on("POST", "/api/v1/x", reply(200, std::string(256 * 1024, 'z')));
    VtClient client = make_client(srv.url());
    auto done = client.post_no_response("/api/v1/x", Json::object());
    EXPECT_TRUE(done.has_value()) << done.error().joined();
    // The handle stays usable after an abandoned body.
    EXPECT_TRUE(client.post_no_response("/api/v1/x", Json::object()).has_value());
}

// A record for the JSON decoder, which gets each key and the member it fills from json_fields.
struct ItemDto {
    std::string name;
    // The initializer does not make the field optional: a reply without `count` is an error, as
    // the test below shows.
    std::int64_t count = 0;
    static constexpr std::string_view json_name = "ItemDto";
    static constexpr auto json_fields() {
        using S = ItemDto;
        return std::make_tuple(tarn_cli::json::field("name", &S::name), tarn_cli::json::field("count", &S::count));
    }
};

TEST_F(ClientTest, DecodesRecordsAndReportsDecodeFailures) {
    FakeServer srv;
    // The unknown key `extra` must be skipped, so a server may add fields without breaking older
    // clients.
    srv.on("GET", "/api/v1/good", reply(200, R"({"name":"a","count":3,"extra":null})"));
    srv.on("GET", "/api/v1/short", reply(200, R"({"name":"a"})"));
    VtClient client = make_client(srv.url());

    auto good = client.get<ItemDto>("/api/v1/good");
    ASSERT_TRUE(good.has_value()) << good.error().joined();
    EXPECT_EQ(good->name, "a");
    EXPECT_EQ(good->count, 3);

    auto bad = client.get<ItemDto>("/api/v1/short");
    ASSERT_FALSE(bad.has_value());
    // From outside in: what was being done, for which address, and why it failed. The column is
    // where the object ends: {"name":"a"} is 12 characters long and the missing field is noticed
    // at the closing brace.
    EXPECT_EQ(bad.error().chain(),
              (std::vector<std::string>{"parsing JSON response body",
                                        "error decoding response body for url (" + srv.url() + "/api/v1/short)",
                                        "missing field `count` at line 1 column 12"}));
}

TEST_F(ClientTest, PostVariantsDecodeAndReportStatus) {
    FakeServer srv;
    srv.on("POST", "/api/v1/tasks", reply(201, R"({"id":7})"));
    VtClient client = make_client(srv.url());

    auto with_status = client.post_with_status<Json>("/api/v1/tasks", Json({{"n", 1}}));
    ASSERT_TRUE(with_status.has_value()) << with_status.error().joined();
    // The exact success code is handed on, so a caller can tell 201 from 200.
    EXPECT_EQ(with_status->first, 201);
    EXPECT_EQ(with_status->second, Json({{"id", 7}}));

    // One header is new and the other repeats a default, covering both adding and replacing.
    auto with_headers = client.post_with_headers<Json>(
        "/api/v1/tasks", Json({{"n", 2}}), {{"Idempotency-Key", "k-1"}, {"Content-Type", "application/json"}});
    ASSERT_TRUE(with_headers.has_value()) << with_headers.error().joined();
    EXPECT_EQ(*with_headers, Json({{"id", 7}}));

    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].header("Idempotency-Key"), "k-1");
    EXPECT_EQ(reqs[1].body, R"({"n":2})");
    // Counted by hand over the raw list, because looking the header up by name would not reveal a
    // second copy.
    int content_types = 0;
    for (const auto& [name, value] : reqs[1].headers) content_types += (name == "Content-Type") ? 1 : 0;
    EXPECT_EQ(content_types, 1) << "an extra header replaces the default of the same name";
}

TEST_F(ClientTest, DeleteHandsBackFailure) {
    FakeServer srv;
    srv.on("DELETE", "/api/v1/x", reply(409, R"({"error":"in use"})"));
    VtClient client = make_client(srv.url());

    // Unlike get and the posts, this call returns the failed reply as a value, so the caller can
    // act on status 409 and read the body itself.
    auto deleted = client.delete_capturing_failure("/api/v1/x", Json::object());
    ASSERT_TRUE(deleted.has_value()) << deleted.error().joined();
    // Both layers are checked before `(*deleted)->` goes through them.
    ASSERT_TRUE(deleted->has_value());
    EXPECT_EQ((*deleted)->status, 409);
    EXPECT_EQ((*deleted)->body, R"({"error":"in use"})");
}

TEST_F(ClientTest, BadExtraHeaderSendsNothing) {
    struct Case {
        std::pair<std::string, std::string> header;
        const char* message;
    };
    // A name may not be empty or hold a space, and a value may not hold control characters or DEL.
    // A newline in a value would otherwise start a new header line. The messages name the header
    // but do not repeat a bad value.
    const std::vector<Case> cases{
        {{"X Key", "v"}, "invalid header name: X Key"},
        {{"", "v"}, "invalid header name: "},
        {{"X-Key", "a\nb"}, "invalid characters in X-Key header value"},
        {{"X-Key", "a\x7f"}, "invalid characters in X-Key header value"},
    };
    FakeServer srv;
    VtClient client = make_client(srv.url());
    for (const auto& c : cases) {
        // A valid header comes first, so the test also covers a bad one that is met after a good
        // one was accepted.
        auto r = client.post_with_headers<Json>("/api/v1/x", Json::object(), {{"A", "ok"}, c.header});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().chain(), std::vector<std::string>{c.message});
    }
    // One server serves all cases, so this single check covers every refused call.
    EXPECT_TRUE(srv.requests().empty());
}

TEST_F(ClientTest, TransportFailureContext) {
    std::string url;
    {
        // The inner block ends the server's life before any client connects, leaving an address
        // that refuses connections.
        FakeServer gone;  // a port that was just free and is closed now
        url = gone.url();
    }
    struct Case {
        const char* operation;
        // The three calls return different types; mapping the value away gives them one signature
        // and keeps the error, which is all this test looks at.
        std::function<tarn_cli::Status(VtClient&)> call;
    };
    const std::vector<Case> cases{
        {"HTTP GET", [](VtClient& c) { return c.get<Json>("/api/v1/x").map([](Json) {}); }},
        {"HTTP POST", [](VtClient& c) { return c.post_no_response("/api/v1/x", Json::object()); }},
        {"HTTP DELETE",
         [](VtClient& c) { return c.delete_capturing_failure("/api/v1/x", Json::object()).map([](auto) {}); }},
    };
    VtClient client = make_client(url);
    for (const auto& c : cases) {
        auto r = c.call(client);
        ASSERT_FALSE(r.has_value()) << c.operation;
        const auto& chain = r.error().chain();
        // The third element, the cause from the transport, must exist, but its wording is not
        // pinned.
        ASSERT_GE(chain.size(), 3u);
        EXPECT_EQ(chain[0], c.operation);
        EXPECT_EQ(chain[1], "error sending request for url (" + url + "/api/v1/x)");
        // A refused connection must not be taken for a certificate problem.
        EXPECT_FALSE(tarn_cli::client::is_tls_cert_error(r.error()));
    }
}

TEST_F(ClientTest, RedirectKeepsAuthorizationOnlyForSameOrigin) {
    FakeServer a;
    FakeServer b;
    a.on("GET", "/api/v1/x", reply(200, "{}"));
    b.on("GET", "/api/v1/x", reply(200, "{}"));
    struct Case {
        std::string location;
        // The server that should receive the followed request, which is not always the one that
        // sent the redirect.
        FakeServer* target;
        bool keeps_authorization;
    };
    // An origin is scheme, host and port as written. A relative location stays on the same origin
    // and keeps the token; another port loses it; `localhost` loses it too, although the request
    // reaches the same server a.
    const std::vector<Case> cases{
        {"/api/v1/x", &a, true},
        {b.url() + "/api/v1/x", &b, false},                                         // other port
        {"http://localhost:" + std::to_string(a.port()) + "/api/v1/x", &a, false},  // other host name
    };
    VtClient client = make_client(a.url());
    for (const auto& c : cases) {
        // Requests of the previous case would otherwise satisfy the checks below.
        a.clear_requests();
        b.clear_requests();
        // Registers the redirect again for the same path, so each case gets its own location.
        a.on("GET", "/api/v1/r", reply(302, "", {{"Location", c.location}}));
        auto got = client.get<Json>("/api/v1/r");
        ASSERT_TRUE(got.has_value()) << c.location << ": " << got.error().joined();
        auto reqs = c.target->requests();
        ASSERT_FALSE(reqs.empty()) << c.location;
        // When a is also the target it has recorded the redirecting request first, so the followed
        // one is the last.
        const auto& followed = reqs.back();
        EXPECT_EQ(followed.path, "/api/v1/x");
        EXPECT_EQ(followed.header("Authorization").has_value(), c.keeps_authorization) << c.location;
    }
}

TEST_F(ClientTest, RequestTimeout) {
    FakeServer srv;
    Reply slow = reply(200, "{}");
    // Five times the client's limit of 200 ms, so the timeout strikes well before the reply even
    // on a slow machine.
    slow.delay = std::chrono::milliseconds(1000);
    srv.on("GET", "/slow", slow);
    tarn_cli::http::ClientConfig config;
    config.request_timeout = std::chrono::milliseconds(200);
    auto http = tarn_cli::http::Client::create(config);
    ASSERT_TRUE(http.has_value()) << http.error().joined();
    // Uses the lower HTTP layer directly, where the timeout can be configured. No VtClient is
    // involved, so the chain starts with the sending step and not with `HTTP GET`.
    auto r = http->send("GET", parse_url(srv.url() + "/slow"), std::nullopt, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().chain()[0], "error sending request for url (" + srv.url() + "/slow)");
}

// ---- extra trust anchors ----

class ClientCaBundleTest : public ClientTest {
protected:
    tarn_test::TempDir dir_;

    // The variable is set just for this call. The returned configuration carries the certificates
    // it loaded, so it can be used after the variable is gone.
    static tarn_cli::Result<tarn_cli::http::ClientConfig> apply(std::optional<std::string> value) {
        ScopedEnv env("TARN_EXTRA_CA_BUNDLE", std::move(value));
        return tarn_cli::client::apply_extra_ca_bundle({});
    }
};

TEST_F(ClientCaBundleTest, UnsetOrEmptyChangesNothing) {
    // An empty value must count as unset; treated as a path it would fail with a read error.
    for (const auto& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto config = apply(value);
        ASSERT_TRUE(config.has_value()) << config.error().joined();
        EXPECT_TRUE(config->extra_roots.empty());
    }
}

TEST_F(ClientCaBundleTest, CertificatesAreAddedInOrder) {
    tarn_test::TestCa one;
    tarn_test::TestCa two;
    // Text and blank lines outside the PEM blocks have to be tolerated, as bundles often carry
    // comments.
    auto bundle = dir_.write(
        "bundle.pem", "# comment\n" + tarn_test::read_file(one.ca_pem()) + "\n" + tarn_test::read_file(two.ca_pem()));
    auto config = apply(bundle.string());
    ASSERT_TRUE(config.has_value()) << config.error().joined();
    EXPECT_EQ(config->extra_roots.size(), 2u);
}

TEST_F(ClientCaBundleTest, UnreadableOrInvalidFile) {
    const std::string missing = (dir_.path() / "missing.pem").string();
    const std::string garbage = dir_.write("garbage.pem", "this is not PEM\n").string();
    // The markers are right but the content between them is not base64, so a check for the header
    // line alone would let it through.
    const std::string broken =
        dir_.write("broken.pem", "-----BEGIN CERTIFICATE-----\n@@@@\n-----END CERTIFICATE-----\n").string();
    const std::string parsing = "parsing TARN_EXTRA_CA_BUNDLE as PEM certificate bundle";
    struct Case {
        std::string path;
        std::string context;
        std::optional<std::string> cause;  // checked when set
    };
    // Reading and parsing failures carry different contexts. A directory exists, so it has its own
    // cause instead of `No such file`. For parse failures the cause is left open, as its wording
    // is not part of the contract tested here.
    const std::vector<Case> cases{
        {missing, "reading TARN_EXTRA_CA_BUNDLE at " + missing, "No such file or directory (os error 2)"},
        {dir_.path().string(), "reading TARN_EXTRA_CA_BUNDLE at " + dir_.path().string(), "not a regular file"},
        {garbage, parsing, std::nullopt},
        {broken, parsing, std::nullopt},
    };
    for (const auto& c : cases) {
        auto config = apply(c.path);
        ASSERT_FALSE(config.has_value()) << c.path;
        const auto& chain = config.error().chain();
        ASSERT_EQ(chain.size(), 2u) << config.error().joined();
        EXPECT_EQ(chain[0], c.context);
        if (c.cause) {
            EXPECT_EQ(chain[1], *c.cause);
        }
    }
    // A bundle that cannot be parsed falls in the same class as a failed handshake, so callers
    // treat both as certificate trouble.
    EXPECT_TRUE(tarn_cli::client::is_tls_cert_error(apply(garbage).error()));
}

TEST_F(ClientCaBundleTest, BundleErrorStopsClientCreation) {
    // Overrides the fixture's unset variable for this test.
    ScopedEnv env("TARN_EXTRA_CA_BUNDLE", (dir_.path() / "missing.pem").string());
    auto client = VtClient::create({parse_url("http://127.0.0.1:1"), "t"});
    ASSERT_FALSE(client.has_value());
    // The bundle error arrives as the outermost element, so creation adds no context of its own.
    EXPECT_EQ(client.error().chain()[0], "reading TARN_EXTRA_CA_BUNDLE at " + (dir_.path() / "missing.pem").string());
}

TEST_F(ClientCaBundleTest, TlsNeedsTheExtraAnchor) {
    tarn_test::TestCa ca;
    FakeServer tls(ca);
    tls.on("GET", "/api/v1/x", reply(200, R"({"ok":true})"));

    {
        // No extra anchor yet. A new client is built in each block, since one that already exists
        // would not notice a changed variable.
        VtClient client = make_client(tls.url());
        auto got = client.get<Json>("/api/v1/x");
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().chain()[0], "HTTP GET");
        EXPECT_TRUE(tarn_cli::client::is_tls_cert_error(got.error())) << got.error().joined();
    }
    {
        // Declared before the client on purpose: the bundle is read while the client is created.
        ScopedEnv env("TARN_EXTRA_CA_BUNDLE", ca.ca_pem().string());
        VtClient client = make_client(tls.url());
        for (int i = 0; i < 2; ++i) {  // the second request may reuse the connection
            auto got = client.get<Json>("/api/v1/x");
            ASSERT_TRUE(got.has_value()) << got.error().joined();
            EXPECT_EQ(*got, Json({{"ok", true}}));
        }
    }
    {
        // A valid bundle with the wrong CA: setting the variable adds an anchor and must not
        // switch verification off.
        tarn_test::TestCa other;
        ScopedEnv env("TARN_EXTRA_CA_BUNDLE", other.ca_pem().string());
        VtClient client = make_client(tls.url());
        auto got = client.get<Json>("/api/v1/x");
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(tarn_cli::client::is_tls_cert_error(got.error())) << got.error().joined();
    }
}

}  // namespace

// ---- where the system's trust anchors are read from ----

// A directory OpenSSL searches by subject hash, holding the given CAs.
std::filesystem::path hashed_dir(const tarn_test::TempDir& dir, std::string_view name,
                                 const std::vector<const tarn_test::TestCa*>& cas) {
    auto path = dir.mkdir(name);
    for (const auto* ca : cas) {
        const std::string pem = tarn_test::read_file(ca->ca_pem());
        // The BIO reads straight from `pem` without copying, so the string has to outlive it;
        // being declared first, it is destroyed last.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                      &BIO_free);
        // Owned by a unique_ptr so that the certificate is released on the throw below as well.
        std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                         &X509_free);
        if (!cert) throw std::runtime_error("reading the test CA");
        // OpenSSL looks a CA up by file name: the subject hash as eight hex digits, a dot and a
        // sequence number. A hash of 0x1a2b3 gives `0001a2b3.0`. The number is always 0 here, so
        // two CAs with the same subject would end up under one name.
        dir.write(std::string(name) + "/" + fmt::format("{:08x}.0", X509_subject_name_hash(cert.get())), pem);
    }
    return path;
}

TEST_F(ClientCaBundleTest, SystemAnchorsFromTheHashedDirectoryElseTheBundle) {
    tarn_test::TestCa a;
    tarn_test::TestCa b;
    FakeServer server_a(a);
    FakeServer server_b(b);
    server_a.on("GET", "/x", reply(200, "{}"));
    server_b.on("GET", "/x", reply(200, "{}"));
    using Trust = tarn_cli::http::ClientConfig::SystemTrust;
    const std::string dir_a = hashed_dir(dir_, "hashed-a", {&a}).string();
    // Holds the right certificate under a plain name, which a lookup by hash cannot find. Such a
    // directory must not count as usable.
    const std::string unhashed = dir_.mkdir("unhashed").string();
    dir_.write("unhashed/a.pem", tarn_test::read_file(a.ca_pem()));
    const std::string bundle_a = a.ca_pem().string();
    const std::string bundle_b = b.ca_pem().string();
    const std::string missing = (dir_.path() / "missing").string();
    // Trust in b needs no field of its own: b is expected to be accepted exactly when its CA is
    // the extra anchor.
    struct Case {
        std::string name;
        Trust trust;
        bool a_trusted;             // without an extra anchor
        bool a_trusted_with_extra;  // with b's CA as the extra anchor
    };
    // A bundle that disagrees with the directory shows which of the two was read. Every test
    // CA has the same subject, so b's would hide a's in the directory: then the bundle is read.
    const std::vector<Case> cases{
        {"hashed directory, bundle not read", {dir_a, bundle_b}, true, false},
        {"no directory: the bundle", {missing, bundle_a}, true, true},
        {"directory without hash links: the bundle", {unhashed, bundle_a}, true, true},
        {"neither", {"", ""}, false, false},
    };

    // How a refusal reads with libcurl's built-in locations; every setup must say the same.
    std::string refusal;
    {
        // A default configuration, with neither system trust nor extra roots set by the test.
        auto http = tarn_cli::http::Client::create({});
        ASSERT_TRUE(http.has_value()) << http.error().joined();
        auto got = http->send("GET", parse_url(server_a.url() + "/x"), std::nullopt, {});
        ASSERT_FALSE(got.has_value());
        // The last element is the root cause. The outer ones contain the server's address and
        // would differ between the servers compared below.
        refusal = got.error().chain().back();
        EXPECT_NE(refusal.find("certificate"), std::string::npos) << refusal;
    }

    for (const auto& c : cases) {
        // Four setups, with and without the extra anchor, against two servers: sixteen requests in
        // all.
        for (bool extra_b : {false, true}) {
            auto config = apply(extra_b ? std::optional<std::string>(bundle_b) : std::nullopt);
            ASSERT_TRUE(config.has_value()) << config.error().joined();
            // Set after apply, so the extra roots from the environment are kept and just the
            // system locations change.
            config->system_trust = c.trust;
            auto http = tarn_cli::http::Client::create(std::move(*config));
            ASSERT_TRUE(http.has_value()) << http.error().joined();
            const bool a_trusted = extra_b ? c.a_trusted_with_extra : c.a_trusted;
            // Server b is the control: without the extra anchor it must be refused even in the
            // first row, whose bundle would vouch for it.
            for (const auto& [server, trusted] : {std::pair{&server_a, a_trusted}, std::pair{&server_b, extra_b}}) {
                const std::string label = c.name + (extra_b ? ", extra b" : "") + ": " + server->url();
                auto got = http->send("GET", parse_url(server->url() + "/x"), std::nullopt, {});
                if (trusted) {
                    ASSERT_TRUE(got.has_value()) << label << ": " << got.error().joined();
                    EXPECT_EQ(got->status, 200) << label;
                } else {
                    ASSERT_FALSE(got.has_value()) << label;
                    // The cause must read the same whichever trust source was used, so users and
                    // is_tls_cert_error meet one wording.
                    EXPECT_EQ(got.error().chain().back(), refusal) << label;
                }
            }
        }
    }
}
