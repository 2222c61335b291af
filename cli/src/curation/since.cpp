// The --since parser of `curation decisions`, on its own so that it can be fuzzed alone.
#include "curation/decisions.hpp"

#include "json/types.hpp"
#include "util/quote.hpp"

namespace tarn_cli::curation::decisions {

Result<std::string> parse_since(std::string_view since) {
    auto parts = json::parse_rfc3339_parts(since);
    if (!parts)
        return failf("invalid --since {}: {} (expected RFC 3339 / ISO-8601)", util::quoted(since), parts.error());
    return json::format_rfc3339_parts(*parts);
}

}  // namespace tarn_cli::curation::decisions
