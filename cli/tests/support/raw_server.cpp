/*
 * Accepts connections one at a time on a background thread, reads up to the blank line that ends
 * the request head, and lets the script write whatever bytes it likes. The constructor has the
 * socket listening before the thread starts, so the URL works at once. An atomic flag, polled by
 * the accept loop and by the send callback, ends the thread.
 */
#include "support/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tarn_test {

struct RawServer::Impl {
    Script script;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    void serve() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            // The 50 ms limit lets the loop notice `stop` even when nobody connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int conn = ::accept(listener, nullptr, nullptr);
            if (conn < 0) continue;
            // The request head; any body is left unread.
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            const Send send = [&](std::string_view bytes) {
                while (!bytes.empty() && !stop) {
                    // MSG_NOSIGNAL turns a vanished client into an error return instead of a
                    // SIGPIPE. A partial send is normal, so the loop goes on with the rest.
                    const ssize_t n = ::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                    if (n <= 0) return false;
                    bytes.remove_prefix(static_cast<std::size_t>(n));
                }
                // Also false on shutdown, so a script that sends endlessly must leave its loop
                // when this fails.
                return !stop;
            };
            script(send);
            ::close(conn);
        }
    }
};

RawServer::RawServer(Script script) : impl_(std::make_unique<Impl>()) {
    impl_->script = std::move(script);
    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port was left at 0, so the kernel picks a free one and getsockname reads it back.
    if (impl_->listener < 0 || ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl_->listener, 16) != 0 ||
        ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("RawServer: cannot listen");
    impl_->port = ntohs(addr.sin_port);
    impl_->thread = std::thread([this] { impl_->serve(); });
}

RawServer::~RawServer() {
    // The flag must be set before the join, and the listener stays open until the thread no longer
    // polls it.
    impl_->stop = true;
    impl_->thread.join();
    ::close(impl_->listener);
}

std::string RawServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace tarn_test
