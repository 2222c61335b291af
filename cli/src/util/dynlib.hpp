// Shared libraries resolved at first use rather than by the loader at program start: most
// commands never touch the network, and loading its libraries costs more than the rest of a run.
#pragma once

#include "util/error.hpp"

namespace tarn_cli::util {

// dlopen(soname, RTLD_NOW | RTLD_LOCAL). The handle is never closed: the function pointers
// taken from it live as long as the process. Errors carry dlerror()'s text.
Result<void*> open_library(const char* soname);

// The address of `name` in a library opened by open_library.
Result<void*> find_symbol(void* library, const char* soname, const char* name);

// Typed form of find_symbol; Fn is the pointer type, e.g. decltype(&some_c_function).
template <class Fn>
Status bind_symbol(void* library, const char* soname, const char* name, Fn& out) {
    TRY_ASSIGN(void* address, find_symbol(library, soname, name));
    // POSIX guarantees data and function pointers convert both ways for dlsym's sake.
    out = reinterpret_cast<Fn>(address);
    return {};
}

}  // namespace tarn_cli::util
