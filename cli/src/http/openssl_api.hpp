// The OpenSSL functions this program calls itself (certificate parsing, trust-store set-up),
// resolved from the libraries at first use. They are the instances libcurl uses, so objects
// pass between the two freely.
#pragma once

#include "util/error.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tarn_cli::http {

// Declared from the libraries' own prototypes, so a mismatch fails to compile.
struct CryptoApi {
    decltype(&BIO_new_mem_buf) bio_new_mem_buf = nullptr;
    decltype(&BIO_free) bio_free = nullptr;
    decltype(&PEM_read_bio_X509) pem_read_bio_x509 = nullptr;
    decltype(&X509_free) x509_free = nullptr;
    decltype(&X509_STORE_add_cert) x509_store_add_cert = nullptr;
    decltype(&X509_subject_name_hash) x509_subject_name_hash = nullptr;
    decltype(&ERR_clear_error) err_clear_error = nullptr;
    decltype(&ERR_peek_last_error) err_peek_last_error = nullptr;
    decltype(&ERR_reason_error_string) err_reason_error_string = nullptr;
};

struct SslApi {
    decltype(&SSL_CTX_get_cert_store) ssl_ctx_get_cert_store = nullptr;
};

// Load "libcrypto.so.3" / "libssl.so.3" on the first call; every call returns that call's
// outcome. Thread-safe.
Result<const CryptoApi*> crypto_api();
Result<const SslApi*> ssl_api();

}  // namespace tarn_cli::http
