// The login's secrets: random bytes, SHA-256 and wiping, from OpenSSL's libcrypto.
#pragma once

#include "util/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarn_cli::auth::crypto {

// From the operating system's secure source; never a weaker one.
Status random_bytes(std::span<std::uint8_t> out);

Result<std::array<std::uint8_t, 32>> sha256(std::string_view data);

// Overwrites the text's bytes with zeros in a way the compiler keeps.
void wipe(std::string& text);
void wipe(std::span<std::uint8_t> bytes);

// base64url without padding.
std::string base64url(std::span<const std::uint8_t> bytes);

// Equal texts, in time that depends on the lengths only.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace tarn_cli::auth::crypto
