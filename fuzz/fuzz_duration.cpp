// libFuzzer target: the duration parser of the retention options.
#include "admin/retention/duration.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = tarn_cli::admin::retention::parse_duration(text);
    // The fraction of an accepted duration stays below one whole second, so nanos is at most
    // 999,999,999. Refused text skips this check.
    if (parsed && parsed->nanos >= 1'000'000'000) std::abort();
    (void)tarn_cli::admin::retention::duration_value_error(text);
    return 0;
}
