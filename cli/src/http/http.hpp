// A small blocking HTTP client over one libcurl easy handle, shared by every client of the
// program (API, login, completion lookup).
#pragma once

#include "url/url.hpp"
#include "util/error.hpp"

#include <openssl/x509.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn_cli::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a failed answer's body is kept to unless a request asks for more; also what an
// "HTTP ..." error shows of it.
inline constexpr std::size_t kMaxErrorBodyBytes = std::size_t{64} << 10;

// Loads and initialises libcurl for the process on the first call (Client::create makes it);
// later calls return the first call's outcome. Thread-safe.
Status global_init();

struct ClientConfig {
    Headers default_headers;                           // sent on every request
    std::chrono::milliseconds request_timeout{30000};  // connect to end of body
    std::optional<std::chrono::milliseconds> connect_timeout{10000};
    // Trust anchors added to the system's, not replacing them.
    std::vector<std::shared_ptr<X509>> extra_roots;
    // Where the system's anchors live; unset, libcurl's built-in locations. Only tests set it.
    struct SystemTrust {
        std::string directory;  // hashed certificate directory ("" for none)
        std::string bundle;     // PEM bundle file ("" for none)
    };
    std::optional<SystemTrust> system_trust;
    // Followed by GET requests only: any other method would be changed or replayed elsewhere, so
    // its 3xx answer is returned as it is, as is every 3xx with 0.
    int max_redirects = 10;
    // What an answer may make us hold. A 2xx body past max_body_bytes aborts the transfer
    // ("response body exceeds {N} bytes"); another answer's body is kept up to
    // max_error_body_bytes and the rest dropped (Response::body_truncated). The buffer never
    // grows past the limit. Header bytes count every header line of the exchange, interim
    // answers, redirects and trailers included.
    std::size_t max_body_bytes = std::size_t{256} << 20;
    std::size_t max_error_body_bytes = kMaxErrorBodyBytes;
    std::size_t max_header_bytes = std::size_t{256} << 10;
};

struct Response {
    std::uint16_t status = 0;
    std::string body;
    // False when the status and headers arrived but the body did not (or was not read).
    bool body_ok = true;
    std::string url;         // final URL, after redirects, password shown as "***"
    std::string body_error;  // why the body is missing, when !body_ok
    // A non-2xx body longer than the configured limit: `body` holds its beginning.
    bool body_truncated = false;
};

class Client {
public:
    static Result<Client> create(ClientConfig config);

    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();

    // Sends one request and returns the answer whatever its status. Extra headers replace
    // default headers of the same name. With read_body false a 2xx body is left unread
    // (body_ok false); other answers are read anyway so a failure can be reported, up to
    // `max_error_body_bytes` when given, else the configured limit.
    // Transport failures: "error sending request for url ({href})" over curl's text.
    Result<Response> send(std::string_view method, const url::Url& url, const std::optional<std::string>& body,
                          const Headers& extra_headers, bool read_body = true,
                          std::optional<std::size_t> max_error_body_bytes = std::nullopt);

    struct State;  // defined where the curl callbacks live

private:
    explicit Client(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tarn_cli::http
