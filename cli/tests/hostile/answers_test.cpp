// Answers a hostile server or a broken network may send: bodies, headers and trailers past
// their limits, transfer codings never asked for, long and binary error bodies.
#include "client.hpp"
#include "http/http.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/raw_server.hpp"
#include "support/run_cli.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

using namespace tarn_test;

namespace {

const std::string kPath = "/api/v1/repositories/r/discovery/versions/p";

tarn_cli::url::Url url_of(const std::string& text) { return *tarn_cli::url::parse(text); }

tarn_cli::http::Response send_get(tarn_cli::http::ClientConfig config, const std::string& url) {
    auto client = tarn_cli::http::Client::create(std::move(config));
    if (!client) throw std::runtime_error(client.error().joined());
    auto r = client->send("GET", url_of(url), std::nullopt, {});
    if (!r) throw std::runtime_error(r.error().joined());
    return std::move(*r);
}

RunOptions raw_env(const RawServer& srv) {
    return {.env = {{"TARN_SERVER", srv.url()}, {"TARN_TOKEN", "t"}, {"TARN_CONFIG_PATH", "/nonexistent"}}};
}

const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";

// An endless chunked body of `chunk`-sized chunks.
void endless_body(const RawServer::Send& send) {
    const std::string data(64 * 1024, ' ');
    const std::string chunk = fmt::format("{:x}\r\n{}\r\n", data.size(), data);
    if (!send(kChunkedHead)) return;
    while (send(chunk)) {
    }
}

class Answers : public ::testing::Test {
protected:
    ScopedEnv no_proxy_{"no_proxy", "127.0.0.1,localhost"};
};

}  // namespace

TEST_F(Answers, BodyLimitCountsWhatWouldBeHeld) {
    FakeServer srv;
    srv.on("GET", "/exact", Reply{200, std::string(1000, 'x')});
    srv.on("GET", "/over", Reply{200, std::string(1001, 'x')});
    srv.on("GET", "/error", Reply{500, std::string(300, 'e') + "tail"});
    tarn_cli::http::ClientConfig config;
    config.max_body_bytes = 1000;
    config.max_error_body_bytes = 300;

    auto exact = send_get(config, srv.url() + "/exact");
    EXPECT_TRUE(exact.body_ok);
    EXPECT_EQ(exact.body.size(), 1000u);

    auto over = send_get(config, srv.url() + "/over");
    EXPECT_EQ(over.status, 200);
    EXPECT_FALSE(over.body_ok);
    EXPECT_EQ(over.body_error, "response body exceeds 1000 bytes");
    EXPECT_TRUE(over.body.empty());

    // An error body is kept up to its own limit, unmarked, and the rest is dropped.
    auto error = send_get(config, srv.url() + "/error");
    EXPECT_EQ(error.status, 500);
    EXPECT_TRUE(error.body_ok);
    EXPECT_TRUE(error.body_truncated);
    EXPECT_EQ(error.body, std::string(300, 'e'));
}

TEST_F(Answers, EndlessBodyStopsAtTheLimit) {
    RawServer srv(endless_body);
    const auto start = std::chrono::steady_clock::now();
    auto r = run_cli({"list-versions", "r", "p"}, raw_env(srv));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(error_is(r.err, "response body exceeds 268435456 bytes",
                         "tarn-cli: parsing JSON response body: error reading response body for url"))
        << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));

#if !defined(__SANITIZE_ADDRESS__)
    // The body at its limit is all the memory it costs: a buffer grown past the limit, or the
    // old and the new buffer of a late doubling, would hold nearly twice as much.
    RawServer small([](const RawServer::Send& send) { send(kChunkedHead + "0\r\n\r\n"); });
    const auto base = run_cli({"list-versions", "r", "p"}, raw_env(small));
    EXPECT_LT(r.max_rss_kib - base.max_rss_kib, (256 + 48) * 1024)
        << r.max_rss_kib << " KiB at the limit, " << base.max_rss_kib << " KiB for an empty body";
#endif
}

TEST_F(Answers, HeadersAndTrailersAreBounded) {
    const std::string filler = "X-Filler: " + std::string(8000, 'h') + "\r\n";
    struct Case {
        const char* name;
        RawServer::Script script;
    };
    const std::vector<Case> cases = {
        {"headers",
         [&](const RawServer::Send& send) {
             if (!send("HTTP/1.1 200 OK\r\n")) return;
             while (send(filler)) {
             }
         }},
        {"trailers",
         [&](const RawServer::Send& send) {
             if (!send(kChunkedHead + "2\r\n{}\r\n0\r\n")) return;
             while (send(filler)) {
             }
         }},
    };
    for (const auto& c : cases) {
        RawServer srv(c.script);
        tarn_cli::http::ClientConfig config;
        config.request_timeout = std::chrono::seconds(20);
        auto client = tarn_cli::http::Client::create(config);
        ASSERT_TRUE(client);
        const auto start = std::chrono::steady_clock::now();
        auto r = client->send("GET", url_of(srv.url() + kPath), std::nullopt, {});
        // Long before the time-out: the limit ends it, ours or the library's own (curl also
        // caps trailers, at a size of its choosing).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
        const std::string text = r ? r->body_error : r.error().joined();
        if (std::string_view(c.name) == "headers") {
            EXPECT_NE(text.find("response headers exceed 262144 bytes"), std::string::npos) << text;
        }
        EXPECT_TRUE(!r || !r->body_ok) << c.name;
    }
}

TEST_F(Answers, TransferCodingsOtherThanChunkedAreRefused) {
    for (const std::string coding : {"gzip, chunked", "deflate", "chunked, gzip", "x-custom"}) {
        RawServer srv([&](const RawServer::Send& send) {
            send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: " + coding +
                 "\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
        });
        auto r = run_cli({"list-versions", "r", "p"}, raw_env(srv));
        EXPECT_EQ(r.exit_code, 1) << coding;
        EXPECT_TRUE(error_is(r.err, "response uses a transfer coding other than chunked", "tarn-cli: HTTP GET: "))
            << coding << ": " << r.err;
    }
    // A content coding is never asked for, so none is decoded either: the bytes stay as sent.
    const std::string gzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xab\x56\x2a\x48\x4c\xce\x4e\x4c\x4f\x55\xb2\x52\x2a\x50\xd2\x51"
        "\x4a\xcb\x2f\xca\x4d\x2c\x01\x72\xd2\x80\x9c\xb2\xd4\xa2\xe2\xcc\xfc\xbc\x62\x25\xab\xe8\xd8\x5a\x00\x01"
        "\x67\xc1\x25\x2a\x00\x00\x00",
        59);
    RawServer encoded([&](const RawServer::Send& send) {
        send(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: "
            "59\r\n\r\n" +
            gzipped);
    });
    auto raw = run_cli({"list-versions", "r", "p"}, raw_env(encoded));
    EXPECT_EQ(raw.exit_code, 1) << raw.out;
    EXPECT_NE(raw.err.find("error decoding response body"), std::string::npos) << raw.err;
    // Chunked alone (in any spelling) is what HTTP/1.1 framing is made of.
    RawServer plain([&](const RawServer::Send& send) {
        send(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: Chunked\r\n\r\n"
            "2a\r\n{\"package\":\"p\",\"format\":\"f\",\"versions\":[]}\r\n0\r\n\r\n");
    });
    auto ok = run_cli({"list-versions", "r", "p"}, raw_env(plain));
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
}

TEST_F(Answers, LongErrorBodyIsCutWhereShown) {
    FakeServer srv;
    // 65,535 bytes, then a two-byte letter across the 64 KiB limit, then more.
    const std::string body = std::string(65535, 'x') + "\xc3\xa9" + std::string(100 * 1024, 'y');
    srv.on("GET", kPath, Reply{500, body, "text/plain"});
    auto r = run_cli({"list-versions", "r", "p"}, networked_env(srv));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tarn-cli: HTTP 500 Internal Server Error: " + std::string(65535, 'x') + " \u2026 [truncated]\n");

    // The body a command may parse is kept whole up to the limit, unmarked.
    srv.on("DELETE", "/api/v1/x", Reply{409, body, "text/plain"});
    auto api = tarn_cli::client::VtClient::create({url_of(srv.url()), "t"});
    ASSERT_TRUE(api);
    auto failure = api->delete_capturing_failure("/api/v1/x", nlohmann::json::object());
    ASSERT_TRUE(failure && *failure);
    EXPECT_EQ((*failure)->body, body.substr(0, 65536));
    EXPECT_TRUE((*failure)->truncated);

    // A short one is shown whole, with no mark.
    srv.on("GET", kPath, Reply{404, "gone", "text/plain"});
    EXPECT_EQ(run_cli({"list-versions", "r", "p"}, networked_env(srv)).err, "tarn-cli: HTTP 404 Not Found: gone\n");
}

TEST_F(Answers, StateChangingRequestsDoNotFollowRedirects) {
    struct Command {
        std::vector<std::string> args;
        std::string method;
        std::string path;
    };
    const std::vector<Command> commands = {
        {{"curation", "waive", "X", "--justification", "j"}, "POST", "/api/v1/admin/curation/quarantine/X/waive"},
        {{"curation", "unexclude-finding", "--policy", "p", "--cve", "CVE-2026-0001", "--justification", "j"},
         "DELETE",
         "/api/v1/admin/policies/p/exclusions/CVE-2026-0001"},
        {{"admin", "rescan", "X"}, "POST", "/api/v1/artifacts/X/rescan"},
    };
    FakeServer other;
    for (const auto& command : commands) {
        for (int status : {301, 302, 303, 307, 308}) {
            for (bool same_host : {true, false}) {
                FakeServer srv;
                FakeServer& target = same_host ? srv : other;
                other.clear_requests();
                const std::string location = (same_host ? "" : other.url()) + "/somewhere";
                srv.on(command.method, command.path, Reply{status, "moved", "text/plain", {{"Location", location}}});
                // What a followed request would be answered: a success.
                for (const char* method : {"GET", "POST", "DELETE"}) {
                    target.on(method, "/somewhere", Reply{200, R"({"status":"queued","artifact_id":"X"})"});
                }
                auto r = run_cli(command.args, networked_env(srv));
                const std::string what = command.args[1] + " " + std::to_string(status) + " " + location;
                EXPECT_EQ(r.exit_code, 1) << what;
                EXPECT_EQ(r.out, "") << what;
                EXPECT_EQ(r.err, "tarn-cli: HTTP " +
                                     tarn_cli::client::status_with_reason(static_cast<std::uint16_t>(status)) +
                                     ": moved\n")
                    << what;
                EXPECT_EQ(srv.requests().size(), 1u) << what;
                EXPECT_TRUE(other.requests().empty()) << what;
            }
        }
    }
}
