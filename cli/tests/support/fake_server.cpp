/*
 * Runs an httplib server on its own thread and answers requests from a table of scripted routes.
 * Both kinds of httplib handler lead to one function, which records the request and picks its
 * answer under a mutex, then runs any callback, sleeps and fills in the response with the mutex
 * released. The test thread takes the same mutex, so it can add routes and read the log while
 * requests are being served. Construction returns only after a probe connection succeeds;
 * destruction stops the listener and joins its thread.
 */
#include "support/fake_server.hpp"

#include "support/test_ca.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarn_test {

namespace {

// The four-iterator std::equal also compares lengths, so "Content" does not match "Content-Type".
// The casts are needed because std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// httplib adds these pseudo headers for the peer; no client sends them.
bool is_synthetic_header(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// A client hanging up mid-reply must not kill the test binary.
void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Connects to loopback and hangs up without sending a request, so the probe leaves no entry in the
// request log.
bool can_connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

struct Route {
    std::vector<Reply> replies;  // used when handler is empty
    // Index of the reply to serve next. It stops at replies.size(), and the lookup clamps it to
    // the last element.
    std::size_t next = 0;
    FakeServer::Handler handler;
    std::size_t hits = 0;
};

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

// The handlers and the listener thread capture `this`, so an Impl must not move, and stop() must
// run before it is destroyed: destroying a joinable std::thread ends the process.
struct FakeServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::string scheme;
    int port = 0;
    std::thread thread;
    // Set when the listener returns, so that start() does not wait forever for a server that never
    // got running.
    std::atomic<bool> finished{false};

    // Guards `routes` and `recorded`, which the server threads share with the test thread.
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::vector<RecordedRequest> recorded;

    void start() {
        ignore_sigpipe();
        // An SSLServer that could not load its certificate or key is caught here, before a port is
        // bound.
        if (!server->is_valid()) throw std::runtime_error("fake server: invalid server setup");
        // Idle keep-alive connections would otherwise hold the destructor for seconds.
        server->set_keep_alive_timeout(1);
        // Without it small replies wait on delayed ACKs, some 25 ms per reused connection.
        server->set_tcp_nodelay(true);

        auto plain = [this](const httplib::Request& req, httplib::Response& res) { handle(req, req.body, res); };
        auto streamed = [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
            // The reader would parse multipart bodies into parts; the raw bytes
            // are what tests want to see, so hide the type while reading.
            auto& mutable_req = const_cast<httplib::Request&>(req);
            auto type = mutable_req.headers.find("Content-Type");
            std::string saved;
            if (type != mutable_req.headers.end()) {
                saved = type->second;
                // Only the value changes, so the iterator stays valid for putting the original
                // back before the request is recorded.
                type->second = "application/octet-stream";
            }
            std::string body;
            reader([&](const char* data, std::size_t size) {
                body.append(data, size);
                return true;
            });
            if (type != mutable_req.headers.end()) type->second = saved;
            handle(req, body, res);
        };
        const std::string any = ".*";
        // httplib also sends HEAD requests to the Get handlers, which is why handle() looks for
        // HEAD routes.
        server->Get(any, plain);
        server->Options(any, plain);
        // Methods that can carry a body get both handlers: httplib takes the content-reader one
        // when it expects a body and the plain one otherwise.
        server->Post(any, plain);
        server->Post(any, streamed);
        server->Put(any, plain);
        server->Put(any, streamed);
        server->Patch(any, plain);
        server->Patch(any, streamed);
        server->Delete(any, plain);
        server->Delete(any, streamed);

        // Binding before the thread starts means `port` is already set when anything else reads
        // it.
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
        thread = std::thread([this] {
            server->listen_after_bind();
            finished = true;
        });
        // The socket is already listening; this only waits for the accept loop.
        while (!server->is_running() && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (finished || !can_connect(port)) {
            // A constructor that throws never gets its destructor run, so the thread has to be
            // joined here.
            stop();
            throw std::runtime_error("fake server: not accepting connections");
        }
    }

    void stop() {
        server->stop();
        if (thread.joinable()) thread.join();
    }

    // May run on several server threads at once. The body is a separate argument because req.body
    // is not filled in when a content reader consumed it.
    void handle(const httplib::Request& req, std::string body, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.target = req.target;
        auto q = rec.target.find('?');
        // "/v1/items?limit=2" has q = 9, giving path "/v1/items" and query "limit=2". Without a
        // "?", q is npos and substr takes the whole target.
        rec.path = rec.target.substr(0, q);
        if (q != std::string::npos) rec.query = rec.target.substr(q + 1);
        rec.body = std::move(body);
        for (const auto& [key, value] : req.headers) {
            if (!is_synthetic_header(key)) rec.headers.emplace_back(key, value);
        }

        // A matched route with no handler and an empty reply list answers with these defaults:
        // status 200 and an empty body.
        Reply reply;
        Handler handler;
        bool found = false;
        {
            std::lock_guard lock(mutex);
            // Recorded before the lookup, so unmatched requests are logged too.
            recorded.push_back(rec);
            auto it = routes.find({rec.method, rec.path});
            if (it == routes.end() && rec.method == "HEAD") it = routes.find({"GET", rec.path});
            if (it != routes.end()) {
                found = true;
                Route& route = it->second;
                ++route.hits;
                if (route.handler) {
                    // Copied so it can be called after the lock is released; a handler may then
                    // use requests() or on() without deadlocking.
                    handler = route.handler;
                } else if (!route.replies.empty()) {
                    // With two replies, `next` goes 0, 1, 2, 2 over four requests and the indexes
                    // served are 0, 1, 1, 1.
                    reply = route.replies[std::min(route.next, route.replies.size() - 1)];
                    if (route.next < route.replies.size()) ++route.next;
                }
            }
        }
        if (!found) {
            reply.status = 404;
            reply.body = R"({"error":"no route"})";
        } else if (handler) {
            reply = handler(rec);
        }

        if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
        res.status = reply.status;
        bool has_type = false;
        for (const auto& [key, value] : reply.headers) {
            if (iequals(key, "Content-Type")) has_type = true;
            res.set_header(key, value);
        }
        // set_content sets a Content-Type of its own, so it is bypassed when the script gives that
        // header or wants none.
        if (reply.content_type.empty() || has_type) {
            res.body = std::move(reply.body);
        } else {
            res.set_content(std::move(reply.body), reply.content_type);
        }
    }

    void add(std::string method, std::string path, Route route) {
        std::lock_guard lock(mutex);
        // Replaces the whole Route, so a route scripted again starts with its first reply and zero
        // hits.
        routes.insert_or_assign({std::move(method), std::move(path)}, std::move(route));
    }
};

// Sorted by method, then path, as the map is. A HEAD request answered by a GET route counts as a
// hit on the GET route.
std::vector<std::string> FakeServer::unhit_routes() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> out;
    for (const auto& [key, route] : impl_->routes)
        if (route.hits == 0) out.push_back(key.first + " " + key.second);
    return out;
}

FakeServer::FakeServer() : impl_(std::make_unique<Impl>()) {
    impl_->server = std::make_unique<httplib::Server>();
    impl_->scheme = "http";
    impl_->start();
}

FakeServer::FakeServer(const TestCa& ca) : impl_(std::make_unique<Impl>()) {
    impl_->server = std::make_unique<httplib::SSLServer>(ca.leaf_cert_pem().c_str(), ca.leaf_key_pem().c_str());
    impl_->scheme = "https";
    impl_->start();
}

FakeServer::~FakeServer() { impl_->stop(); }

void FakeServer::on(std::string method, std::string path, Reply reply) {
    on(std::move(method), std::move(path), std::vector<Reply>{std::move(reply)});
}

void FakeServer::on(std::string method, std::string path, std::vector<Reply> replies) {
    Route route;
    route.replies = std::move(replies);
    impl_->add(std::move(method), std::move(path), std::move(route));
}

void FakeServer::on(std::string method, std::string path, Handler handler) {
    Route route;
    route.handler = std::move(handler);
    impl_->add(std::move(method), std::move(path), std::move(route));
}

std::string FakeServer::url() const { return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port); }

int FakeServer::port() const { return impl_->port; }

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

// Clears the log only; routes, their reply positions and hit counts stay.
void FakeServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

}  // namespace tarn_test
