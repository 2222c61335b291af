#include "http/http.hpp"

#include "http/curl_api.hpp"
#include "http/openssl_api.hpp"
#include "util/ascii.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace tarn_cli::http {

namespace {

using util::iequals;

struct SlistDeleter {
    const CurlApi* curl = nullptr;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(Slist& list, const std::string& line) {
    curl_slist* grown = list.get_deleter().curl->slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    static_cast<void>(list.release());
    list.reset(grown);
    return true;
}

// A directory that OpenSSL can search by subject hash: it holds at least one "xxxxxxxx.N" entry.
bool is_hashed_cert_dir(const std::string& path) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) return false;
    auto hashed = [](std::string_view name) {
        if (name.size() < 10 || name[8] != '.') return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            char c = name[i];
            bool ok = i < 8 ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) : (i == 8 || (c >= '0' && c <= '9'));
            if (!ok) return false;
        }
        return true;
    };
    while (const dirent* entry = ::readdir(dir.get())) {
        if (hashed(entry->d_name)) return true;
    }
    return false;
}

// OpenSSL searches the directory only for subjects it holds no certificate of: an extra
// anchor with the subject of one in the directory would hide that one.
bool shadows_directory(const CryptoApi& crypto, const std::string& dir,
                       const std::vector<std::shared_ptr<X509>>& extra_roots) {
    for (const auto& cert : extra_roots) {
        const std::string link = fmt::format("{}/{:08x}.0", dir, crypto.x509_subject_name_hash(cert.get()));
        if (::access(link.c_str(), F_OK) == 0) return true;
    }
    return false;
}

std::string trim_end(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

Status global_init() {
    static const Status outcome = []() -> Status {
        TRY_ASSIGN(const CurlApi* curl, curl_api());
        const CURLcode rc = curl->global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) return failf("initialising libcurl: {}", curl->easy_strerror(rc));
        return {};
    }();
    return outcome;
}

struct Client::State {
    const CurlApi* curl = nullptr;
    // Only set when extra trust anchors are configured.
    const CryptoApi* crypto = nullptr;
    const SslApi* ssl = nullptr;
    CURL* easy = nullptr;
    ClientConfig config;
    char errbuf[CURL_ERROR_SIZE] = {};

    // Per request.
    std::string body;
    std::string custom_method;
    bool read_body = true;
    bool follow = false;  // curl follows this request's redirects
    std::size_t error_body_limit = 0;
    bool body_skipped = false;
    bool final_headers = false;  // the headers of the answer curl will not follow are complete
    bool location_seen = false;
    bool body_started = false;  // header lines from now on are trailers
    bool body_truncated = false;
    std::size_t header_bytes = 0;
    // Why a callback stopped the transfer, when it did.
    std::string abort_reason;
    long status = 0;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (easy != nullptr) curl->easy_cleanup(easy);
    }

    void reset_request() {
        body.clear();
        errbuf[0] = '\0';
        body_skipped = false;
        final_headers = false;
        location_seen = false;
        body_started = false;
        body_truncated = false;
        header_bytes = 0;
        abort_reason.clear();
        status = 0;
    }
};

namespace {

// Whether every coding of a Transfer-Encoding value is "chunked": anything else (gzip,
// deflate, ...) would be decoded by curl although we never asked for it.
bool only_chunked(std::string_view value) {
    bool any = false;
    while (!value.empty()) {
        std::size_t comma = value.find(',');
        std::string_view coding = value.substr(0, comma);
        while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
        while (!coding.empty() &&
               (coding.back() == ' ' || coding.back() == '\t' || coding.back() == '\r' || coding.back() == '\n'))
            coding.remove_suffix(1);
        if (!coding.empty()) {
            if (!iequals(coding, "chunked")) return false;
            any = true;
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return any;
}

std::size_t header_line(Client::State& s, std::string_view line) {
    s.header_bytes += line.size();
    if (s.header_bytes > s.config.max_header_bytes) {
        s.abort_reason = fmt::format("response headers exceed {} bytes", s.config.max_header_bytes);
        return 0;
    }
    if (s.body_started) return line.size();  // a trailer
    if (line.substr(0, 5) == "HTTP/") {
        // A new answer starts (a redirect or an interim 1xx came before).
        s.final_headers = false;
        s.location_seen = false;
        s.status = 0;
        auto sp = line.find(' ');
        if (sp != std::string_view::npos && line.size() >= sp + 4) {
            long code = 0;
            for (std::size_t i = sp + 1; i < sp + 4; ++i) {
                char c = line[i];
                if (c < '0' || c > '9') return line.size();
                code = code * 10 + (c - '0');
            }
            s.status = code;
        }
    } else if (line == "\r\n" || line == "\n") {
        bool interim = s.status < 200;
        bool followed = s.follow && s.status >= 300 && s.status < 400 && s.status != 304 && s.location_seen;
        s.final_headers = !interim && !followed;
    } else if (line.size() > 9 && iequals(line.substr(0, 9), "location:")) {
        s.location_seen = true;
    } else if (line.size() >= 18 && iequals(line.substr(0, 18), "transfer-encoding:") &&
               !only_chunked(line.substr(18))) {
        s.abort_reason = "response uses a transfer coding other than chunked";
        return 0;
    }
    return line.size();
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    return header_line(*static_cast<Client::State*>(user), std::string_view(data, size * count));
}

// A body grown by doubling is copied each time and, at the last step, holds the old and the
// new buffer at once: size it from Content-Length when the answer gives one. A header that
// lies costs no more than the cap, and only address space until the bytes arrive.
constexpr curl_off_t kMaxBodyReserve = curl_off_t{256} << 20;

// A lying Content-Length must not reserve more than the answer may hold.
void reserve_for_content_length(Client::State& s, std::size_t limit) {
    curl_off_t length = -1;
    if (s.curl->easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return;
    const auto cap = static_cast<curl_off_t>(std::min<std::size_t>(limit, static_cast<std::size_t>(kMaxBodyReserve)));
    if (length > 0) s.body.reserve(static_cast<std::size_t>(std::min(length, cap)));
}

constexpr std::size_t kFirstBodyBytes = std::size_t{16} << 10;

// Doubles like std::string would, but stops at the limit: its own growth overshoots the
// limit by up to twice. `needed` is never past the limit. A fresh string is reserved from
// empty because reserving on a grown one doubles anyway.
void make_room(std::string& body, std::size_t needed, std::size_t limit) {
    if (needed <= body.capacity()) return;
    const std::size_t next = std::min(std::max({needed, body.capacity() * 2, kFirstBodyBytes}), limit);
    std::string grown;
    grown.reserve(next);
    grown.append(body);
    body.swap(grown);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& s = *static_cast<Client::State*>(user);
    std::size_t n = size * count;
    s.body_started = true;
    const bool success = s.status >= 200 && s.status < 300;
    if (!s.read_body && success) {
        // Abort the transfer: the caller does not want a successful answer's body.
        s.body_skipped = true;
        return 0;
    }
    // Counted after decoding: what arrives here is what we would hold.
    const std::size_t limit = success ? s.config.max_body_bytes : s.error_body_limit;
    const std::size_t room = limit - std::min(limit, s.body.size());
    try {
        if (s.body.empty()) reserve_for_content_length(s, limit);
        if (n > room) {
            if (success) {
                s.abort_reason = fmt::format("response body exceeds {} bytes", limit);
                return 0;
            }
            // An error answer is only shown: its beginning is enough.
            make_room(s.body, s.body.size() + room, limit);
            s.body.append(data, room);
            s.body_truncated = true;
            return 0;
        }
        make_room(s.body, s.body.size() + n, limit);
        s.body.append(data, n);
    } catch (...) {
        s.abort_reason = "out of memory reading the response body";
        return 0;
    }
    return n;
}

CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) noexcept {
    auto& s = *static_cast<Client::State*>(user);
    X509_STORE* store = s.ssl->ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    const CryptoApi& crypto = *s.crypto;
    for (const auto& cert : s.config.extra_roots) {
        if (crypto.x509_store_add_cert(store, cert.get()) != 1) {
            unsigned long err = crypto.err_peek_last_error();
            crypto.err_clear_error();
            // The same anchor may already be present (system store or an earlier connection).
            if (ERR_GET_REASON(err) != X509_R_CERT_ALREADY_IN_HASH_TABLE) {
                return CURLE_SSL_CACERT_BADFILE;
            }
        }
    }
    return CURLE_OK;
}

std::string curl_text(const CurlApi& curl, CURLcode rc, const char* errbuf) {
    std::string text = curl.easy_strerror(rc);
    std::string detail = trim_end(errbuf);
    if (!detail.empty() && detail != text) text += ": " + detail;
    return text;
}

}  // namespace

Client::Client(std::unique_ptr<State> state) : state_(std::move(state)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create(ClientConfig config) {
    TRY(global_init());

    auto state = std::make_unique<State>();
    // global_init succeeded, so the library is loaded.
    state->curl = *curl_api();
    state->config = std::move(config);
    if (!state->config.extra_roots.empty()) {
        // Resolved now so the TLS callback cannot fail to load them mid-handshake.
        TRY_ASSIGN(state->crypto, crypto_api());
        TRY_ASSIGN(state->ssl, ssl_api());
    }
    const CurlApi& curl = *state->curl;
    state->easy = curl.easy_init();
    if (state->easy == nullptr) return fail("creating a curl handle failed");
    const ClientConfig& cfg = state->config;
    CURL* easy = state->easy;

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl.easy_setopt(easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, state->errbuf);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_MAXREDIRS, static_cast<long>(cfg.max_redirects));
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(cfg.request_timeout.count()));
    if (cfg.connect_timeout) {
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(cfg.connect_timeout->count()));
    }
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(state.get()));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(state.get()));
    // The system's anchors: parsing the whole bundle file costs most of a TLS request, while
    // the hashed directory holding the same certificates lets OpenSSL load only the issuer it
    // needs. The bundle stays the source where there is no such directory, or where an extra
    // anchor would hide one of its certificates.
    std::string ca_dir;
    std::string ca_bundle;
    if (cfg.system_trust) {
        ca_dir = cfg.system_trust->directory;
        ca_bundle = cfg.system_trust->bundle;
    } else {
        char* built_in = nullptr;
        if (curl.easy_getinfo(easy, CURLINFO_CAPATH, &built_in) == CURLE_OK && built_in != nullptr) ca_dir = built_in;
        built_in = nullptr;
        if (curl.easy_getinfo(easy, CURLINFO_CAINFO, &built_in) == CURLE_OK && built_in != nullptr)
            ca_bundle = built_in;
    }
    auto path_or_null = [](const std::string& path) { return path.empty() ? nullptr : path.c_str(); };
    const bool shadowed =
        !ca_dir.empty() && !cfg.extra_roots.empty() && shadows_directory(*state->crypto, ca_dir, cfg.extra_roots);
    if (!ca_dir.empty() && !shadowed && is_hashed_cert_dir(ca_dir)) {
        set(CURLOPT_CAPATH, ca_dir.c_str());
        set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    } else if (cfg.system_trust) {
        set(CURLOPT_CAPATH, path_or_null(ca_dir));
        set(CURLOPT_CAINFO, path_or_null(ca_bundle));
    }
    if (!cfg.extra_roots.empty()) {
        set(CURLOPT_SSL_CTX_FUNCTION, &on_ssl_ctx);
        set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(state.get()));
        // A cached store would be shared between contexts; adding anchors to it must not leak.
        set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    }
    if (rc != CURLE_OK) return failf("configuring curl: {}", curl.easy_strerror(rc));
    return Client(std::move(state));
}

Result<Response> Client::send(std::string_view method, const url::Url& url, const std::optional<std::string>& body,
                              const Headers& extra_headers, bool read_body,
                              std::optional<std::size_t> max_error_body_bytes) {
    State& s = *state_;
    const CurlApi& curl = *s.curl;
    CURL* easy = s.easy;
    s.reset_request();
    s.read_body = read_body;
    s.follow = method == "GET" && s.config.max_redirects > 0;
    s.error_body_limit = max_error_body_bytes.value_or(s.config.max_error_body_bytes);

    auto sending_error = [&](std::string cause) {
        return tl::unexpected(
            Error(std::move(cause)).context(fmt::format("error sending request for url ({})", url.redacted_href())));
    };

    Slist headers(nullptr, SlistDeleter{&curl});
    bool ok = true;
    auto add_header = [&](const std::pair<std::string, std::string>& h) {
        // "Name:" alone would remove the header in curl; "Name;" sends it empty.
        ok = ok && append(headers, h.second.empty() ? h.first + ";" : h.first + ": " + h.second);
    };
    for (const auto& h : s.config.default_headers) {
        bool replaced = false;
        for (const auto& e : extra_headers) replaced = replaced || iequals(e.first, h.first);
        if (!replaced) add_header(h);
    }
    for (const auto& e : extra_headers) add_header(e);
    // Bodies go out at once; a 100-continue round trip only adds latency.
    ok = ok && append(headers, "Expect:");
    if (!ok) return sending_error("out of memory building request headers");

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl.easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, url.href().c_str());
    set(CURLOPT_FOLLOWLOCATION, s.follow ? 1L : 0L);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    if (body || method == "POST") {
        static const std::string no_body;
        const std::string& data = body ? *body : no_body;
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        set(CURLOPT_POSTFIELDS, data.c_str());
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    if (method != "GET" && method != "POST") {
        s.custom_method.assign(method);
        set(CURLOPT_CUSTOMREQUEST, s.custom_method.c_str());
    } else if (method == "GET" && body) {
        s.custom_method = "GET";
        set(CURLOPT_CUSTOMREQUEST, s.custom_method.c_str());
    }
    if (rc != CURLE_OK) {
        curl.easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        return sending_error(curl_text(curl, rc, ""));
    }

    rc = curl.easy_perform(easy);
    // The list is freed below; curl must not keep a pointer into it.
    curl.easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl.easy_setopt(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));

    char* effective = nullptr;
    curl.easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::string final_url = effective != nullptr ? url::redact_password(effective) : url.redacted_href();

    if (rc == CURLE_OK || (s.body_truncated && rc == CURLE_WRITE_ERROR)) {
        long code = 0;
        curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        if (code == 0) code = s.status;
        Response response{static_cast<std::uint16_t>(code), std::move(s.body), true, std::move(final_url), {}};
        response.body_truncated = s.body_truncated;
        return response;
    }
    if (!s.abort_reason.empty() && !s.final_headers) return sending_error(std::move(s.abort_reason));
    if (s.final_headers && rc != CURLE_TOO_MANY_REDIRECTS) {
        // The answer's head arrived; only its body is missing.
        std::string why = s.body_skipped            ? "body not read"
                          : !s.abort_reason.empty() ? std::move(s.abort_reason)
                                                    : curl_text(curl, rc, s.errbuf);
        s.body.clear();
        return Response{static_cast<std::uint16_t>(s.status), {}, false, std::move(final_url), std::move(why)};
    }
    return sending_error(curl_text(curl, rc, s.errbuf));
}

}  // namespace tarn_cli::http
