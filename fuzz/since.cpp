// libFuzzer target: the --since parser of `curation decisions`.
#include "targets.hpp"

#include "curation/decisions.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

namespace tarn_fuzz {

void since(std::string_view text) {
    auto since = tarn_cli::curation::decisions::parse_since(text);
    if (!since) {
        const std::string message = since.error().joined();
        if (message.rfind("invalid --since \"", 0) != 0) std::abort();
        return;
    }
    // What is sent must read back as itself, and is never longer than a date, time, nine
    // fraction digits and an offset.
    if (since->size() > 35) std::abort();
    auto again = tarn_cli::curation::decisions::parse_since(*since);
    if (!again || *again != *since) std::abort();
}

}  // namespace tarn_fuzz
