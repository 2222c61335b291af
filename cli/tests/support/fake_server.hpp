// A scripted HTTP(S) server on 127.0.0.1 that records every request it gets.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn_test {

struct TestCa;

struct RecordedRequest {
    std::string method{};
    std::string target{};                                        // path + "?" + query exactly as on the request line
    std::string path{};                                          // target up to "?", not percent-decoded
    std::string query{};                                         // target after "?", raw; empty when there is none
    std::string body{};                                          // raw bytes, multipart bodies included
    std::vector<std::pair<std::string, std::string>> headers{};  // names as received

    // First value of the header, name compared case-insensitively.
    std::optional<std::string> header(std::string_view name) const;
};

// Every member has a default, so Reply{404, "{}"} or designated initialisers
// compile without missing-initializer warnings.
struct Reply {
    int status = 200;
    std::string body{};
    std::string content_type = "application/json";               // "" sends no Content-Type
    std::vector<std::pair<std::string, std::string>> headers{};  // a Content-Type here wins
    std::chrono::milliseconds delay{0};                          // before the response is sent
};

class FakeServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    // Plain HTTP on 127.0.0.1, random port, accepting connections on return.
    FakeServer();
    // HTTPS with the CA's leaf certificate.
    explicit FakeServer(const TestCa& ca);
    // Stops and joins; waits at most for replies still being delayed.
    ~FakeServer();

    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // Routes match the method and the exact path (query ignored); a later
    // call for the same route replaces it. HEAD falls back to a GET route.
    void on(std::string method, std::string path, Reply reply);
    // Served in order; the last one repeats.
    void on(std::string method, std::string path, std::vector<Reply> replies);
    // Computed per request (called on a server thread).
    void on(std::string method, std::string path, Handler handler);

    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", no trailing slash.
    std::string url() const;
    int port() const;

    // Snapshot in arrival order, unmatched requests included (they get 404
    // with body {"error":"no route"}).
    std::vector<RecordedRequest> requests() const;
    void clear_requests();

    // "METHOD /path" of every scripted route no request has reached; a test that scripts a
    // conversation checks it is empty.
    std::vector<std::string> unhit_routes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarn_test
