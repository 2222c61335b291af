// A plain TCP server on 127.0.0.1 whose answers are raw bytes: for the answers an HTTP server
// library will not send (endless bodies or trailers, transfer codings, broken framing).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarn_test {

class RawServer {
public:
    // Handed a way to send bytes; returns false once the client has gone away.
    using Send = std::function<bool(std::string_view bytes)>;
    // Runs for each connection once its request head has been read; the connection is closed
    // when it returns.
    using Script = std::function<void(const Send& send)>;

    explicit RawServer(Script script);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string url() const;  // "http://127.0.0.1:PORT"

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarn_test
