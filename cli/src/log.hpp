// Levelled diagnostic events on stderr, filtered by $TARN_LOG (default "warn").
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn_cli::log {

enum class Level { Trace, Debug, Info, Warn, Error };  // most to least verbose

using Field = std::pair<std::string_view, std::string_view>;  // name, value
using Fields = std::initializer_list<Field>;

// Installs the process-wide filter and formatter from $TARN_LOG and $NO_COLOR. Only the first
// call has an effect; never fails visibly. Before it runs, no event is written.
void init_tracing();

// Whether an event of this level and target would be written. Lets callers skip costly fields.
bool enabled(Level level, std::string_view target);

// Writes one line "time LEVEL target: message name=value..." to stderr if the filter allows it.
// Callers must never pass secrets (tokens, PKCE verifiers, state, passwords) as message or field.
void event(Level level, std::string_view target, std::string_view message, Fields fields = {});

class Filter {
public:
    // Comma-separated "level" or "target=level" directives (trace, debug, info, warn, error,
    // off; case-insensitive); empty directives are skipped. nullopt on the first bad directive.
    static std::optional<Filter> parse(std::string_view directives);

    // The longest directive target equal to `target` or a "::"-prefix of it decides; a bare
    // level covers the rest; an event no directive covers does not pass.
    bool allows(Level level, std::string_view target) const;

private:
    struct Directive {
        std::string target;            // empty for a bare level
        std::optional<Level> minimum;  // nullopt: off
    };
    std::vector<Directive> directives_;  // unique targets; later duplicates replaced earlier
};

// The filter for a $TARN_LOG value (nullopt: unset): the value, then the HTTP stack's targets
// fixed at warn; a value that does not parse yields the fallback "warn,curl=warn,curl::http=warn".
Filter effective_filter(std::optional<std::string_view> env_value);

// One log line including the trailing "\n"; ANSI colour when `colour` is set.
std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, Fields fields, bool colour);

}  // namespace tarn_cli::log
