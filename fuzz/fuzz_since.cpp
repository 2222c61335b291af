// libFuzzer target: the --since parser of `curation decisions`.
#include "curation/decisions.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto since = tarn_cli::curation::decisions::parse_since(text);
    if (!since) {
        const std::string message = since.error().joined();
        if (message.rfind("invalid --since \"", 0) != 0) std::abort();
        return 0;
    }
    // What is sent must read back as itself, and is never longer than a date, time, nine
    // fraction digits and an offset.
    if (since->size() > 35) std::abort();
    auto again = tarn_cli::curation::decisions::parse_since(*since);
    if (!again || *again != *since) std::abort();
    return 0;
}
