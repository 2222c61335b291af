// A fixed-answer HTTP server on 127.0.0.1 for the benchmarks; prints its port and serves until
// killed.
#include <httplib.h>

#include <cstdio>

int main() {
    httplib::Server server;
    const char* listing =
        R"({"package":"left-pad","format":"npm","versions":[)"
        R"({"version":"1.3.0","status":{"kind":"released"}},)"
        R"({"version":"1.4.0","status":{"kind":"quarantined","quarantine_until":"2025-03-01T12:00:00Z"}}]})";
    server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(listing, "application/json");
    });
    server.set_tcp_nodelay(true);
    int port = server.bind_to_any_port("127.0.0.1");
    std::printf("%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
}
