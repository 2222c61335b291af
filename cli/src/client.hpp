// The tarn server's JSON API client, and the HTTP helpers every client of the program shares.
#pragma once

#include "config.hpp"
#include "http/http.hpp"
#include "json/json.hpp"
#include "url/url.hpp"
#include "util/error.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn_cli::client {

// Adds the certificates of the PEM file named by $TARN_EXTRA_CA_BUNDLE (unset or empty: none)
// to the system trust anchors of `config`.
Result<http::ClientConfig> apply_extra_ca_bundle(http::ClientConfig config);

// Whether `token` can travel in "Authorization: Bearer {token}": ASCII without control
// characters other than tab. Every token the program stores or sends passes this check.
bool is_sendable_token(std::string_view token);

// Whether any message of the chain looks like a certificate or TLS handshake problem.
bool is_tls_cert_error(const Error& error);

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_with_reason(std::uint16_t status);

inline bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// What an answer listing names for the user to choose from may hold (repository keys, the
// candidates of an ambiguous removal).
inline constexpr std::size_t kMaxListingAnswerBytes = std::size_t{4} << 20;

// A non-2xx answer, kept for the caller to interpret or to report.
struct HttpFailure {
    std::string body;  // "<no body>" when the body could not be read
    std::uint16_t status = 0;
    // The body is the beginning of a longer one (the request's error-body limit).
    bool truncated = false;

    static HttpFailure capture(http::Response response);
    // "HTTP 404 Not Found: {body}", the body in its terminal-safe form (util::untrusted_text),
    // one truncated or past http::kMaxErrorBodyBytes cut there at a character and marked
    // " … [truncated]".
    Error into_error() &&;
};

Error capture_http_failure(http::Response response);

// A 2xx answer's body decoded into T; any other answer becomes its "HTTP ..." error.
template <class T>
Result<T> decode_json_body(http::Response response) {
    if (!is_success(response.status)) return tl::unexpected(capture_http_failure(std::move(response)));
    if (!response.body_ok) {
        return tl::unexpected(Error(std::move(response.body_error))
                                  .context(fmt::format("error reading response body for url ({})", response.url))
                                  .context("parsing JSON response body"));
    }
    auto decoded = json::decode_owned<T>(std::move(response.body));
    if (!decoded) {
        return tl::unexpected(Error(std::move(decoded.error()))
                                  .context(fmt::format("error decoding response body for url ({})", response.url))
                                  .context("parsing JSON response body"));
    }
    return std::move(*decoded);
}

class VtClient {
public:
    // Refuses tokens that cannot travel in a header; sends the token and a JSON content type
    // on every request.
    static Result<VtClient> create(const config::EffectiveConfig& config);

    // Paths are absolute ("/api/v1/..."), with a query where needed, already percent-encoded.
    template <class T>
    Result<T> get(std::string_view path) {
        TRY_ASSIGN(auto response, execute("GET", path, std::optional<std::string>(), {}, true));
        return decode_json_body<T>(std::move(response));
    }

    template <class T, class B>
    Result<T> post_with_headers(std::string_view path, const B& body, const http::Headers& headers) {
        TRY_ASSIGN(auto response, execute("POST", path, serialise(body), headers, true));
        return decode_json_body<T>(std::move(response));
    }

    template <class T, class B>
    Result<std::pair<std::uint16_t, T>> post_with_status(std::string_view path, const B& body) {
        TRY_ASSIGN(auto response, execute("POST", path, serialise(body), {}, true));
        std::uint16_t status = response.status;
        TRY_ASSIGN(T decoded, decode_json_body<T>(std::move(response)));
        return std::pair<std::uint16_t, T>(status, std::move(decoded));
    }

    // Success needs only a 2xx status; the answer's body is not read.
    template <class B>
    Status post_no_response(std::string_view path, const B& body) {
        TRY_ASSIGN(auto response, execute("POST", path, serialise(body), {}, false));
        if (!is_success(response.status)) return tl::unexpected(capture_http_failure(std::move(response)));
        return {};
    }

    // A non-2xx answer is not an error here: it is handed back for the caller to interpret,
    // its body kept up to `max_failure_body_bytes`.
    template <class B>
    Result<std::optional<HttpFailure>> delete_capturing_failure(
        std::string_view path, const B& body, std::size_t max_failure_body_bytes = http::kMaxErrorBodyBytes) {
        TRY_ASSIGN(auto response, execute("DELETE", path, serialise(body), {}, false, max_failure_body_bytes));
        if (is_success(response.status)) return std::optional<HttpFailure>();
        return std::optional<HttpFailure>(HttpFailure::capture(std::move(response)));
    }

    const url::Url& base_url() const { return base_url_; }

private:
    // A request body as compact JSON, or the writer's reason.
    using Body = tl::expected<std::optional<std::string>, std::string>;

    VtClient(url::Url base_url, std::string token, http::Client http)
        : base_url_(std::move(base_url)), token_(std::move(token)), http_(std::move(http)) {}

    template <class B>
    static Body serialise(const B& body) {
        TRY_ASSIGN(auto text, json::to_compact_json(body));
        return std::optional<std::string>(std::move(text));
    }

    // The steps every operation shares: join, log, check headers, send. Any status is returned.
    Result<http::Response> execute(std::string_view method, std::string_view path, const Body& body,
                                   const http::Headers& extra_headers, bool read_body,
                                   std::optional<std::size_t> max_error_body_bytes = std::nullopt);

    url::Url base_url_;
    std::string token_;
    http::Client http_;
};

}  // namespace tarn_cli::client
