/*
 * Loads libcurl at run time and exposes its functions through a table of pointers. The first
 * request for the table does all the loading, and later requests share the result.
 */
#include "http/curl_api.hpp"

#include "util/dynlib.hpp"

#include <type_traits>

namespace tarn_cli::http {

namespace {

constexpr const char* kSoname = "libcurl.so.4";

Result<CurlApi> load() {
    TRY_ASSIGN(void* library, util::open_library(kSoname));
    CurlApi api;
    Status st;
    auto bind = [&](const char* name, auto& slot) {
        // Once a lookup has failed the rest are skipped, so the error names the first symbol that
        // could not be bound.
        if (st) st = util::bind_symbol(library, kSoname, name, slot);
    };
    // Ties each slot to the prototype whose name is looked up.
#define TARN_BIND(slot, fn)                                           \
    static_assert(std::is_same_v<decltype(api.slot), decltype(&fn)>); \
    bind(#fn, api.slot)
    TARN_BIND(global_init, curl_global_init);
    TARN_BIND(easy_init, curl_easy_init);
    TARN_BIND(easy_cleanup, curl_easy_cleanup);
    TARN_BIND(easy_setopt, curl_easy_setopt);
    TARN_BIND(easy_getinfo, curl_easy_getinfo);
    TARN_BIND(easy_perform, curl_easy_perform);
    TARN_BIND(easy_strerror, curl_easy_strerror);
    TARN_BIND(slist_append, curl_slist_append);
    TARN_BIND(slist_free_all, curl_slist_free_all);
#undef TARN_BIND
    TRY(st);
    return api;
}

}  // namespace

Result<const CurlApi*> curl_api() {
    // Initialised once, even with concurrent first callers. A failed load is remembered as well
    // and is not retried.
    static const Result<CurlApi> loaded = load();
    TRY(loaded);
    // Points into the static, so callers must not free it.
    return &*loaded;
}

}  // namespace tarn_cli::http
