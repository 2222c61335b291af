/*
 * Generates a P-256 authority and a server certificate signed by it, then writes both certificates
 * and the server's key as PEM files into a directory that lives as long as the TestCa. make_cert
 * builds both certificates, the authority first because the leaf takes its issuer name and key
 * identifier from it. OpenSSL failures become exceptions, and the owning pointers release whatever
 * was built by then. The authority's private key is never written out, so nothing more can be
 * signed once the constructor returns.
 */
#include "support/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tarn_test {

namespace {

// Makes an OpenSSL free function part of the pointer's type, so the unique_ptr needs no stored
// function pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Reports the oldest queued error and clears the others, so that a later failure on this thread
// does not report a stale one.
[[noreturn]] void openssl_fail(const std::string& what) {
    std::string msg = "test CA: " + what;
    if (unsigned long code = ERR_get_error(); code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        msg += ": ";
        msg += buf;
    }
    ERR_clear_error();
    throw std::runtime_error(msg);
}

// For OpenSSL calls that return exactly 1 on success. Calls that return a pointer or a length are
// tested separately.
void check(int ok, const std::string& what) {
    if (ok != 1) openssl_fail(what);
}

KeyPtr make_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) openssl_fail("EC key generation");
    return key;
}

// `value` uses the syntax of OpenSSL configuration files, such as "critical,CA:TRUE". X509_add_ext
// stores a copy, so `ext` still frees its own object; -1 appends at the end.
void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str()));
    if (!ext) openssl_fail("extension " + value);
    check(X509_add_ext(cert, ext.get(), -1), "add extension");
}

struct Validity {
    long not_before;  // seconds relative to now
    long not_after;
};

// A null `issuer` makes the certificate self-signed, and `issuer_key` must then be the private
// half of `key`. The steps depend on each other: subject before issuer, public key before
// extensions, signature last.
CertPtr make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, Validity validity,
                  const std::vector<std::pair<int, std::string>>& extensions) {
    CertPtr cert(X509_new());
    if (!cert) openssl_fail("X509_new");
    // The encoded version counts from zero, so 2 means X.509 v3, the version that allows
    // extensions.
    check(X509_set_version(cert.get(), 2), "set version");

    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(BN_new());
    if (!serial) openssl_fail("BN_new");
    // The top bit is forced to one, so the serial is a full 64 bits and never zero. Both
    // certificates carry the same issuer name, so their serials have to tell them apart.
    check(BN_rand(serial.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY), "serial");
    if (!BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) openssl_fail("serial");

    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), validity.not_before) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity.not_after)) {
        openssl_fail("validity");
    }

    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("tarn tests"), -1,
                                     -1, 0),
          "subject");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                                     -1, 0),
          "subject");
    X509* signer = issuer != nullptr ? issuer : cert.get();
    // When self-signed, `signer` is this certificate, so its subject must already be filled in to
    // be copied as the issuer.
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)), "issuer");
    check(X509_set_pubkey(cert.get(), key), "public key");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context lets "hash" find the subject's public key and "keyid:always" find the signer's
    // key identifier. The latter fails if the signer lacks that extension, which is why the
    // authority carries one.
    X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) add_ext(cert.get(), &ctx, nid, value);

    // The signature covers all the fields set above, so any change after this would invalidate it.
    // Success returns the signature's length, not 1, hence no check().
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) <= 0) openssl_fail("sign");
    return cert;
}

std::string to_pem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) openssl_fail("PEM certificate");
    char* data = nullptr;
    // `data` points into memory the BIO owns, so the text is copied into a string before the BIO
    // is freed.
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

std::string to_pem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The null cipher and password arguments write the key unencrypted, so a server can load it
    // without a passphrase.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        openssl_fail("PEM key");
    }
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

constexpr long kDay = 24 * 60 * 60;

}  // namespace

TestCa::TestCa() : TestCa(TestCaOptions{}) {}

TestCa::TestCa(const TestCaOptions& options) {
    KeyPtr ca_key = make_key();
    CertPtr ca = make_cert(ca_key.get(), "tarn test CA", nullptr, ca_key.get(), {-kDay, 30 * kDay},
                           {{NID_basic_constraints, "critical,CA:TRUE"},
                            {NID_key_usage, "critical,keyCertSign,cRLSign"},
                            {NID_subject_key_identifier, "hash"}});

    std::string san;
    for (const auto& dns : options.leaf_dns) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : options.leaf_ips) san += (san.empty() ? "IP:" : ",IP:") + ip;
    std::vector<std::pair<int, std::string>> leaf_ext = {
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, "keyid:always"},
    };
    // With both lists empty the extension is left out instead of being built from an empty value.
    if (!san.empty()) leaf_ext.emplace_back(NID_subject_alt_name, san);
    // A start one day in the past keeps the leaf valid even for a clock that runs some hours
    // behind.
    Validity leaf_validity = options.leaf_expired ? Validity{-30 * kDay, -kDay} : Validity{-kDay, 30 * kDay};
    std::string cn = options.leaf_dns.empty() ? "tarn test server" : options.leaf_dns.front();

    KeyPtr leaf_key = make_key();
    CertPtr leaf = make_cert(leaf_key.get(), cn, ca.get(), ca_key.get(), leaf_validity, leaf_ext);

    dir_.write("ca.pem", to_pem(ca.get()));
    dir_.write("leaf.pem", to_pem(leaf.get()));
    dir_.write("leaf-key.pem", to_pem(leaf_key.get()));
}

fs::path TestCa::ca_pem() const { return dir_.path() / "ca.pem"; }
fs::path TestCa::leaf_cert_pem() const { return dir_.path() / "leaf.pem"; }
fs::path TestCa::leaf_key_pem() const { return dir_.path() / "leaf-key.pem"; }

}  // namespace tarn_test
