#include "util/dynlib.hpp"

#include <dlfcn.h>

#include <string>

namespace tarn_cli::util {

namespace {

std::string last_dl_error(const char* fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

Result<void*> open_library(const char* soname) {
    static_cast<void>(::dlerror());
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return tl::unexpected(Error(last_dl_error("unknown error")).context(fmt::format("loading {}", soname)));
    }
    return library;
}

Result<void*> find_symbol(void* library, const char* soname, const char* name) {
    static_cast<void>(::dlerror());
    void* address = ::dlsym(library, name);
    if (address == nullptr) {
        // dlerror names the symbol; a quiet dlerror means a symbol that is null, which none of ours is.
        return tl::unexpected(
            Error(last_dl_error(fmt::format("{} is null", name).c_str())).context(fmt::format("loading {}", soname)));
    }
    return address;
}

}  // namespace tarn_cli::util
