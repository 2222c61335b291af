/*
 * Loads libidn2 at run time and fills a table of its functions, once per process; a failed load is
 * kept and returned in the same way.
 */
#include "url/idn2_api.hpp"

#include "util/dynlib.hpp"

#include <type_traits>

namespace tarn_cli::url {

namespace {

Result<Idn2Api> load() {
    constexpr const char* soname = "libidn2.so.0";
    TRY_ASSIGN(void* library, util::open_library(soname));
    Idn2Api api;
    Status st;
    auto bind = [&](const char* name, auto& slot) {
        // After the first missing symbol the later lookups are skipped, so st keeps the first
        // error.
        if (st) st = util::bind_symbol(library, soname, name, slot);
    };
    // Ties each slot to the prototype whose name is looked up.
#define TARN_BIND(slot, fn)                                           \
    static_assert(std::is_same_v<decltype(api.slot), decltype(&fn)>); \
    bind(#fn, api.slot)
    TARN_BIND(lookup_u8, idn2_lookup_u8);
    TARN_BIND(free, idn2_free);
#undef TARN_BIND
    TRY(st);
    return api;
}

}  // namespace

Result<const Idn2Api*> idn2_api() {
    // A function-local static: concurrent first callers wait for one load.
    static const Result<Idn2Api> loaded = load();
    TRY(loaded);
    return &*loaded;
}

}  // namespace tarn_cli::url
