#include "client.hpp"

#include "http/openssl_api.hpp"
#include "log.hpp"
#include "util/ascii.hpp"
#include "util/file.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tarn_cli::client {

namespace {

constexpr std::string_view kTarget = "tarn_cli::client";

// A bundle is a few hundred kilobytes; the limit only keeps a device or a huge file out.
constexpr std::size_t kMaxCaBundleBytes = std::size_t{16} << 20;

// OpenSSL has no text for some codes and then returns null, from which a std::string must not be
// built; the code itself is shown in hex instead.
std::string openssl_reason(const http::CryptoApi& crypto, unsigned long err) {
    const char* reason = crypto.err_reason_error_string(err);
    return reason != nullptr ? std::string(reason) : fmt::format("OpenSSL error {:#x}", err);
}

// Every certificate of a PEM text, in order. Other PEM blocks and text between blocks are
// skipped; a broken certificate block, or text without any certificate, is an error.
Result<std::vector<std::shared_ptr<X509>>> parse_pem_bundle(const std::string& text) {
    std::vector<std::shared_ptr<X509>> certs;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return certs;
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return fail("file too large");
    TRY_ASSIGN(const http::CryptoApi* loaded, http::crypto_api());
    const http::CryptoApi& crypto = *loaded;

    std::unique_ptr<BIO, decltype(crypto.bio_free)> bio(
        crypto.bio_new_mem_buf(text.data(), static_cast<int>(text.size())), crypto.bio_free);
    if (!bio) return fail("out of memory");
    crypto.err_clear_error();
    for (;;) {
        X509* cert = crypto.pem_read_bio_x509(bio.get(), nullptr, nullptr, nullptr);
        if (cert == nullptr) break;
        certs.emplace_back(cert, crypto.x509_free);
    }
    unsigned long err = crypto.err_peek_last_error();
    crypto.err_clear_error();
    bool clean_end = ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE;
    if (err != 0 && !clean_end) return fail(openssl_reason(crypto, err));
    if (certs.empty()) return fail("no certificate found");
    return certs;
}

// The length of `text` without a UTF-8 sequence that its end cuts off.
std::size_t utf8_boundary(std::string_view text) {
    std::size_t i = text.size();
    std::size_t continuation = 0;
    // Steps back over continuation bytes (10xxxxxx), at most three, since a UTF-8 sequence has no
    // more after its lead byte.
    while (i > 0 && continuation < 3 && (static_cast<unsigned char>(text[i - 1]) & 0xC0u) == 0x80u) {
        --i;
        ++continuation;
    }
    // Only continuation bytes and no lead: there is no sequence start to cut at, so the text keeps
    // its length.
    if (i == 0) return text.size();
    const auto lead = static_cast<unsigned char>(text[i - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // For the bytes 61 E2 80, one continuation byte is passed and the lead E2 needs 3 bytes but
    // has 2, so the result is 1 and only "a" stays. With A6 added the sequence is complete, and
    // all 4 bytes stay.
    return need > continuation + 1 ? i - 1 : text.size();
}

// Control characters except tab, and DEL. A CR or LF in a value could end the header line and
// begin another. Bytes from 0x80 up pass here; is_sendable_token refuses them itself.
bool refused_header_byte(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Letters, digits and the punctuation HTTP allows in a header name; a space or a colon is refused.
bool is_token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// An empty name is refused, an empty value is accepted. The error for a bad value gives the
// header's name but not the value.
Status check_header(const std::pair<std::string, std::string>& header) {
    const auto& [name, value] = header;
    bool name_ok = !name.empty();
    for (char c : name) name_ok = name_ok && is_token_char(static_cast<unsigned char>(c));
    if (!name_ok) return failf("invalid header name: {}", name);
    for (char c : value) {
        if (refused_header_byte(static_cast<unsigned char>(c))) {
            return failf("invalid characters in {} header value", name);
        }
    }
    return {};
}

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

}  // namespace

Result<http::ClientConfig> apply_extra_ca_bundle(http::ClientConfig config) {
    const char* raw = std::getenv("TARN_EXTRA_CA_BUNDLE");
    if (raw == nullptr) return config;
    std::string path = raw;
    if (path.empty() || !util::is_valid_utf8(path)) return config;

    auto text = util::read_file(path, {.max_bytes = kMaxCaBundleBytes});
    if (!text) {
        return tl::unexpected(
            Error(std::move(text.error().reason)).context(fmt::format("reading TARN_EXTRA_CA_BUNDLE at {}", path)));
    }
    auto certs = parse_pem_bundle(*text);
    if (!certs) {
        return tl::unexpected(
            std::move(certs.error()).context("parsing TARN_EXTRA_CA_BUNDLE as PEM certificate bundle"));
    }
    for (auto& cert : *certs) config.extra_roots.push_back(std::move(cert));
    return config;
}

bool is_sendable_token(std::string_view token) {
    for (char c : token) {
        // Where char is signed, a byte such as 0xC3 would be negative and could not meet the test
        // for 0x80 and above.
        auto b = static_cast<unsigned char>(c);
        if (refused_header_byte(b) || b >= 0x80) return false;
    }
    return true;
}

bool is_tls_cert_error(const Error& error) {
    static constexpr std::array<std::string_view, 8> needles{"certificate",  "unknownissuer", "unknown issuer",
                                                             "trust anchor", "invalid peer",  "self-signed",
                                                             "self signed",  "tls handshake"};
    for (const auto& message : error.chain()) {
        const std::string lower = util::ascii_lower(message);
        for (auto needle : needles) {
            if (lower.find(needle) != std::string::npos) return true;
        }
    }
    return false;
}

std::string status_with_reason(std::uint16_t status) { return fmt::format("{} {}", status, reason_phrase(status)); }

HttpFailure HttpFailure::capture(http::Response response) {
    HttpFailure failure;
    failure.status = response.status;
    failure.body = response.body_ok ? std::move(response.body) : std::string("<no body>");
    // The "<no body>" placeholder is a complete text, so it is not marked as truncated.
    failure.truncated = response.body_ok && response.body_truncated;
    return failure;
}

Error HttpFailure::into_error() && {
    if (!truncated && body.size() <= http::kMaxErrorBodyBytes) {
        return Error(fmt::format("HTTP {}: {}", status_with_reason(status), util::untrusted_text(body)));
    }
    const std::string_view shown = std::string_view(body).substr(0, http::kMaxErrorBodyBytes);
    return Error(fmt::format("HTTP {}: {} \u2026 [truncated]", status_with_reason(status),
                             util::untrusted_text(shown.substr(0, utf8_boundary(shown)))));
}

Error capture_http_failure(http::Response response) { return HttpFailure::capture(std::move(response)).into_error(); }

Result<VtClient> VtClient::create(const config::EffectiveConfig& config) {
    if (!is_sendable_token(config.token)) {
        return fail("invalid characters in TARN_TOKEN \u2014 bearer token must be ASCII");
    }
    std::string authorization = "Bearer " + config.token;

    // The HTTP stack is loaded on first use, here, so commands that never reach the network
    // do not pay for it at start.
    if (auto init = http::global_init(); !init) {
        return tl::unexpected(std::move(init.error()).context("failed to start async runtime"));
    }

    http::ClientConfig http_config;
    http_config.default_headers = {{"Authorization", std::move(authorization)}, {"Content-Type", "application/json"}};
    http_config.request_timeout = std::chrono::seconds(30);
    http_config.connect_timeout = std::chrono::seconds(10);

    TRY_ASSIGN(auto with_roots, apply_extra_ca_bundle(std::move(http_config)));

    auto http = http::Client::create(std::move(with_roots));
    if (!http) return tl::unexpected(std::move(http.error()).context("building HTTP client"));

    return VtClient(config.server, config.token, std::move(*http));
}

Result<http::Response> VtClient::execute(std::string_view method, std::string_view path, const Body& body,
                                         const http::Headers& extra_headers, bool read_body,
                                         std::optional<std::size_t> max_error_body_bytes) {
    auto joined = url::join(base_url_, path);
    if (!joined) return tl::unexpected(Error(std::move(joined.error())).context("joining URL path"));

    log::event(log::Level::Debug, kTarget, "request", {{"method", method}, {"url", joined->redacted_href()}});

    std::string operation = fmt::format("HTTP {}", method);
    if (!body) {
        return tl::unexpected(
            Error(body.error())
                .context(fmt::format("error serialising request body for url ({})", joined->redacted_href()))
                .context(std::move(operation)));
    }
    for (const auto& header : extra_headers) {
        TRY(check_header(header));
    }

    auto response = http_.send(method, *joined, *body, extra_headers, read_body, max_error_body_bytes);
    if (!response) return tl::unexpected(std::move(response.error()).context(std::move(operation)));
    return response;
}

}  // namespace tarn_cli::client
