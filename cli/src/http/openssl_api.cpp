/*
 * Fills two tables of OpenSSL function pointers by looking up each name in its opened library, and
 * keeps each outcome in a function-local static. The tables load independently, so a failure to
 * load libssl leaves the libcrypto functions usable.
 */
#include "http/openssl_api.hpp"

#include "util/dynlib.hpp"

#include <type_traits>

namespace tarn_cli::http {

namespace {

// Ties each slot to the prototype whose name is looked up.
#define TARN_BIND(slot, fn)                                           \
    static_assert(std::is_same_v<decltype(api.slot), decltype(&fn)>); \
    bind(#fn, api.slot)

Result<CryptoApi> load_crypto() {
    constexpr const char* soname = "libcrypto.so.3";
    TRY_ASSIGN(void* library, util::open_library(soname));
    // TARN_BIND refers to `api` and `bind` by name, so both must exist under these names wherever
    // it is used.
    CryptoApi api;
    Status st;
    auto bind = [&](const char* name, auto& slot) {
        // After a failed lookup the remaining ones are skipped, so `st` keeps the first error.
        if (st) st = util::bind_symbol(library, soname, name, slot);
    };
    TARN_BIND(bio_new_mem_buf, BIO_new_mem_buf);
    TARN_BIND(bio_free, BIO_free);
    TARN_BIND(pem_read_bio_x509, PEM_read_bio_X509);
    TARN_BIND(x509_free, X509_free);
    TARN_BIND(x509_store_add_cert, X509_STORE_add_cert);
    TARN_BIND(x509_subject_name_hash, X509_subject_name_hash);
    TARN_BIND(err_clear_error, ERR_clear_error);
    TARN_BIND(err_peek_last_error, ERR_peek_last_error);
    TARN_BIND(err_reason_error_string, ERR_reason_error_string);
    // A table with unfilled slots is never returned, so callers need no null check per function.
    TRY(st);
    return api;
}

Result<SslApi> load_ssl() {
    constexpr const char* soname = "libssl.so.3";
    TRY_ASSIGN(void* library, util::open_library(soname));
    SslApi api;
    Status st;
    auto bind = [&](const char* name, auto& slot) {
        if (st) st = util::bind_symbol(library, soname, name, slot);
    };
    TARN_BIND(ssl_ctx_get_cert_store, SSL_CTX_get_cert_store);
    TRY(st);
    return api;
}

#undef TARN_BIND

}  // namespace

Result<const CryptoApi*> crypto_api() {
    static const Result<CryptoApi> loaded = load_crypto();
    TRY(loaded);
    // Points into the static, so callers such as Client::State may store it without owning it.
    return &*loaded;
}

Result<const SslApi*> ssl_api() {
    static const Result<SslApi> loaded = load_ssl();
    TRY(loaded);
    return &*loaded;
}

}  // namespace tarn_cli::http
