// libidn2's functions as used by host parsing, resolved from the library at first use: only
// international domain names need it.
#pragma once

#include "util/error.hpp"

#include <idn2.h>

namespace tarn_cli::url {

// Declared from the library's own prototypes, so a mismatch fails to compile.
struct Idn2Api {
    decltype(&idn2_lookup_u8) lookup_u8 = nullptr;
    decltype(&idn2_free) free = nullptr;
};

// Loads "libidn2.so.0" on the first call; every call returns that call's outcome. Thread-safe.
Result<const Idn2Api*> idn2_api();

}  // namespace tarn_cli::url
