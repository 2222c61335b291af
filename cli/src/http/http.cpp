#include "http/http.hpp"

#include "http/curl_api.hpp"
#include "http/openssl_api.hpp"

#include <fmt/format.h>

#include <cstring>
#include <new>

namespace tarn_cli::http {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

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

std::string trim_end(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

Status global_init() {
    static const Status outcome = []() -> Status {
        auto curl = curl_api();
        if (!curl) return tl::unexpected(curl.error());
        const CURLcode rc = (*curl)->global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) return failf("initialising libcurl: {}", (*curl)->easy_strerror(rc));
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
    bool body_skipped = false;
    bool final_headers = false;  // the headers of the answer curl will not follow are complete
    bool location_seen = false;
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
        status = 0;
    }
};

namespace {

std::size_t header_line(Client::State& s, std::string_view line) {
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
        bool followed = s.status >= 300 && s.status < 400 && s.status != 304 && s.location_seen;
        s.final_headers = !interim && !followed;
    } else if (line.size() > 9 && iequals(line.substr(0, 9), "location:")) {
        s.location_seen = true;
    }
    return line.size();
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    return header_line(*static_cast<Client::State*>(user), std::string_view(data, size * count));
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& s = *static_cast<Client::State*>(user);
    std::size_t n = size * count;
    if (!s.read_body && s.status >= 200 && s.status < 300) {
        // Abort the transfer: the caller does not want a successful answer's body.
        s.body_skipped = true;
        return 0;
    }
    try {
        s.body.append(data, n);
    } catch (...) {
        return 0;
    }
    return n;
}

CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) noexcept {
    auto& s = *static_cast<Client::State*>(user);
    X509_STORE* store = s.ssl->ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    for (const auto& cert : s.config.extra_roots) {
        if (s.crypto->x509_store_add_cert(store, cert.get()) != 1) {
            unsigned long err = s.crypto->err_peek_last_error();
            s.crypto->err_clear_error();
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
    if (auto init = global_init(); !init) return tl::unexpected(std::move(init.error()));

    auto state = std::make_unique<State>();
    // global_init succeeded, so the library is loaded.
    state->curl = *curl_api();
    state->config = std::move(config);
    if (!state->config.extra_roots.empty()) {
        // Resolved now so the TLS callback cannot fail to load them mid-handshake.
        auto crypto = crypto_api();
        if (!crypto) return tl::unexpected(std::move(crypto.error()));
        auto ssl = ssl_api();
        if (!ssl) return tl::unexpected(std::move(ssl.error()));
        state->crypto = *crypto;
        state->ssl = *ssl;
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
    set(CURLOPT_FOLLOWLOCATION, cfg.max_redirects > 0 ? 1L : 0L);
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
    if (!cfg.extra_roots.empty()) {
        set(CURLOPT_SSL_CTX_FUNCTION, &on_ssl_ctx);
        set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(state.get()));
        // A cached store would be shared between contexts; adding anchors to it must not leak.
        set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    }
    if (rc != CURLE_OK) return failf("configuring curl: {}", curl.easy_strerror(rc));
    return Client(std::move(state));
}

Result<Response> Client::send(std::string_view method, const url::Url& url,
                              const std::optional<std::string>& body,
                              const Headers& extra_headers, bool read_body) {
    State& s = *state_;
    const CurlApi& curl = *s.curl;
    CURL* easy = s.easy;
    s.reset_request();
    s.read_body = read_body;

    auto sending_error = [&](std::string cause) {
        return tl::unexpected(
            Error(std::move(cause)).context(fmt::format("error sending request for url ({})", url.href())));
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
    std::string final_url = effective != nullptr ? std::string(effective) : url.href();

    if (rc == CURLE_OK) {
        long code = 0;
        curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return Response{static_cast<std::uint16_t>(code), std::move(s.body), true, std::move(final_url), {}};
    }
    if (s.final_headers && rc != CURLE_TOO_MANY_REDIRECTS) {
        // The answer's head arrived; only its body is missing.
        std::string why = s.body_skipped ? "body not read" : curl_text(curl, rc, s.errbuf);
        s.body.clear();
        return Response{static_cast<std::uint16_t>(s.status), {}, false, std::move(final_url), std::move(why)};
    }
    return sending_error(curl_text(curl, rc, s.errbuf));
}

}  // namespace tarn_cli::http
