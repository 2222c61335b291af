// libcurl's functions as used by the HTTP client, resolved from the library at first use.
#pragma once

#include "util/error.hpp"

#include <curl/curl.h>

namespace tarn_cli::http {

// Declared from the library's own prototypes, so a mismatch fails to compile.
struct CurlApi {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// Loads "libcurl.so.4" on the first call; every call returns that call's outcome. Thread-safe.
Result<const CurlApi*> curl_api();

}  // namespace tarn_cli::http
