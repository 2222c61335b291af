// libFuzzer target: the duration parser of the retention options.
#include "targets.hpp"

#include "admin/retention/duration.hpp"

#include <cstdlib>
#include <string_view>

namespace tarn_fuzz {

void duration(std::string_view text) {
    auto parsed = tarn_cli::admin::retention::parse_duration(text);
    if (parsed && parsed->nanos >= 1'000'000'000) std::abort();
    (void)tarn_cli::admin::retention::duration_value_error(text);
}

}  // namespace tarn_fuzz
