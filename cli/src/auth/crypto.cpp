#include "auth/crypto.hpp"

#include "util/dynlib.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <climits>

namespace tarn_cli::auth::crypto {

namespace {

// The pointer types are taken from the OpenSSL headers, so they match the declared signatures.
struct Api {
    decltype(&RAND_bytes) rand_bytes = nullptr;
    decltype(&SHA256) sha256 = nullptr;
    decltype(&OPENSSL_cleanse) cleanse = nullptr;
};

Result<Api> load() {
    constexpr const char* soname = "libcrypto.so.3";
    TRY_ASSIGN(void* library, util::open_library(soname));
    Api api;
    TRY(util::bind_symbol(library, soname, "RAND_bytes", api.rand_bytes));
    TRY(util::bind_symbol(library, soname, "SHA256", api.sha256));
    TRY(util::bind_symbol(library, soname, "OPENSSL_cleanse", api.cleanse));
    return api;
}

Result<const Api*> api() {
    static const Result<Api> loaded = load();
    TRY(loaded);
    return &*loaded;
}

}  // namespace

Status random_bytes(std::span<std::uint8_t> out) {
    TRY_ASSIGN(const Api* a, api());
    if (out.size() > static_cast<std::size_t>(INT_MAX) ||
        a->rand_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        return fail("the secure random source failed");
    }
    return {};
}

Result<std::array<std::uint8_t, 32>> sha256(std::string_view data) {
    TRY_ASSIGN(const Api* a, api());
    std::array<std::uint8_t, 32> digest{};
    a->sha256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    return digest;
}

void wipe(std::span<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (auto a = api(); a) {
        (*a)->cleanse(bytes.data(), bytes.size());
        return;
    }
    // Writes through a volatile pointer cannot be dropped as dead stores, which a plain loop
    // before the memory is released could be.
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

// The bytes are overwritten before clear(), which only resets the length and would leave them in
// the buffer.
void wipe(std::string& text) {
    wipe(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    text.clear();
}

std::string base64url(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Exact unpadded length: 1, 2 and 3 bytes need 2, 3 and 4 characters.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    // One left-over byte gives two characters, two give three. For FB FF, v is FBFF00 and the
    // 6-bit groups 62, 63 and 60 give "-_8".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
    }
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Differences are collected over the full length. Returning at the first mismatch would reveal
    // through timing how much of the text agreed.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace tarn_cli::auth::crypto
