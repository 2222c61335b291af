/*
 * Writes filtered log lines to standard error. init_tracing reads the environment once, builds a
 * filter and a colour choice, and publishes both through one atomic pointer. After that, event
 * checks the filter, formats the line and writes it, while enabled answers the same question
 * without writing. Until the pointer is set, events are dropped. A filter is a list of directives,
 * of which the most specific one that covers a target decides.
 */
#include "log.hpp"

#include "util/ascii.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace tarn_cli::log {
namespace {

// The HTTP stack is libcurl; these are the targets its events use if they are ever forwarded.
constexpr std::string_view kFixedDirectives = "curl=warn,curl::http=warn,curl::connection=warn";
// Must itself parse, because effective_filter dereferences the result without a check.
constexpr std::string_view kFallbackDirectives = "warn,curl=warn,curl::http=warn";

struct State {
    Filter filter;
    bool colour;
};

// Set once by init_tracing and never freed or changed, so readers need no lock.
std::atomic<const State*> g_state{nullptr};
std::once_flag g_init_once;

using util::iequals;
using util::trim;

// False when `s` names no level; `minimum` stays empty for "off".
bool parse_level(std::string_view s, std::optional<Level>& minimum) {
    static constexpr std::pair<std::string_view, Level> kNames[] = {
        {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},
        {"warn", Level::Warn},   {"error", Level::Error},
    };
    minimum.reset();
    for (const auto& [name, level] : kNames) {
        if (iequals(s, name)) {
            minimum = level;
            return true;
        }
    }
    return iequals(s, "off");
}

bool valid_target(std::string_view t) {
    // An empty target is refused, so "=warn" makes the whole filter text invalid instead of acting
    // as a bare level.
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
               c == '-' || c == '.';
    });
}

bool target_covers(std::string_view directive, std::string_view target) {
    if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) return false;
    // The match must end at a "::" boundary: "curl" covers "curl" and "curl::http" but not
    // "curlier".
    return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

std::string_view level_text(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        // Padded to five characters, so that the targets line up after every level.
        case Level::Info: return " INFO";
        case Level::Warn: return " WARN";
        case Level::Error: return "ERROR";
    }
    return "?????";
}

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Trace: return "\x1b[35m";
        case Level::Debug: return "\x1b[34m";
        case Level::Info: return "\x1b[32m";
        case Level::Warn: return "\x1b[33m";
        case Level::Error: return "\x1b[31m";
    }
    return "";
}

void write_stderr(std::string_view line) {
    // One write per line so concurrent events do not interleave; failures are not ours to report.
    for (;;) {
        const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        // An interrupted call that returns -1 has written nothing, so trying again cannot repeat
        // text.
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

}  // namespace

// Reads a comma-separated list of "level" or "target=level", for example "info,curl=off". Blank
// items are skipped, but one malformed item rejects the whole text. Text without any item gives a
// filter that allows nothing.
std::optional<Filter> Filter::parse(std::string_view directives) {
    Filter filter;
    while (true) {
        const std::size_t comma = directives.find(',');
        // Without a comma `comma` is npos, and substr then takes all that is left.
        const std::string_view item = trim(directives.substr(0, comma));
        if (!item.empty()) {
            Directive d;
            const std::size_t eq = item.find('=');
            std::string_view level_part = item;
            if (eq != std::string_view::npos) {
                const std::string_view target = trim(item.substr(0, eq));
                level_part = trim(item.substr(eq + 1));
                if (!valid_target(target)) return std::nullopt;
                d.target = std::string(target);
            }
            if (!parse_level(level_part, d.minimum)) return std::nullopt;
            // A later directive replaces an earlier one for the same target, so each target occurs
            // once. effective_filter relies on this to let its own directives win.
            auto same = std::find_if(filter.directives_.begin(), filter.directives_.end(),
                                     [&](const Directive& o) { return o.target == d.target; });
            if (same != filter.directives_.end())
                *same = std::move(d);
            else
                filter.directives_.push_back(std::move(d));
        }
        if (comma == std::string_view::npos) break;
        directives.remove_prefix(comma + 1);
    }
    return filter;
}

// The longest covering target decides, whatever the order of the list. With "debug,curl=warn" an
// Info event from "curl::http" is dropped, though the bare level would admit it.
bool Filter::allows(Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const Directive& d : directives_) {
        const bool covers = d.target.empty() || target_covers(d.target, target);
        // No tie can arise: covering targets of equal length would be the same prefix, and parse
        // keeps one directive for each.
        if (covers && (best == nullptr || d.target.size() > best->target.size())) best = &d;
    }
    // A winning "off" has no minimum and blocks the event; there is no falling back to a shorter
    // target.
    return best != nullptr && best->minimum.has_value() && level >= *best->minimum;
}

Filter effective_filter(std::optional<std::string_view> env_value) {
    // The fixed directives come last, so "debug,curl=trace" still ends with curl at warn. With an
    // empty value they are the only ones, and other targets stay silent.
    const std::string text = fmt::format("{},{}", env_value.value_or(std::string_view("warn")), kFixedDirectives);
    if (auto filter = Filter::parse(text)) return *std::move(filter);
    // A malformed value is dropped as a whole, not item by item.
    return *Filter::parse(kFallbackDirectives);
}

std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, Fields fields, bool colour) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<microseconds>(time.time_since_epoch());
    // floor, not truncation, keeps the microseconds between 0 and 999999 before 1970 too: -0.25 s
    // becomes second -1 and 750000 microseconds.
    auto secs = floor<seconds>(since_epoch);
    const auto micros = (since_epoch - secs).count();
    const std::time_t tt = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    ::gmtime_r(&tt, &tm);
    const std::string stamp = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900,
                                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);

    // Callers escape the server's text where it enters; this keeps every event one line of
    // plain text whatever a caller missed.
    const std::string shown = util::untrusted_line(message);
    std::string line;
    if (colour) {
        line = fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}\x1b[0m: {}", stamp, level_colour(level),
                           level_text(level), target, shown);
    } else {
        line = fmt::format("{} {} {}: {}", stamp, level_text(level), target, shown);
    }
    // Fields follow the message as name=value pairs, each after one space, for example " a=1 b=2".
    for (const auto& [name, value] : fields) {
        line += ' ';
        line += name;
        line += '=';
        line += util::untrusted_line(value);
    }
    line += '\n';
    return line;
}

void init_tracing() {
    // Later calls do nothing, so changes to the environment after the first one have no effect.
    std::call_once(g_init_once, [] {
        std::optional<std::string_view> base;
        // A value that is not UTF-8 counts as unset, which gives the default level warn.
        if (const char* v = std::getenv("TARN_LOG"); v != nullptr && util::is_valid_utf8(v)) base = v;
        const char* no_colour = std::getenv("NO_COLOR");
        // Any non-empty UTF-8 value turns colour off, even "0".
        const bool colour = no_colour == nullptr || *no_colour == '\0' || !util::is_valid_utf8(no_colour);
        // The release store pairs with the acquire loads in enabled and event: a thread that sees
        // the pointer also sees the finished State behind it.
        g_state.store(new State{effective_filter(base), colour}, std::memory_order_release);
    });
}

// Lets a caller skip the work of building a message that would be dropped; event repeats the
// check, so calling this first is optional.
bool enabled(Level level, std::string_view target) {
    const State* state = g_state.load(std::memory_order_acquire);
    return state != nullptr && state->filter.allows(level, target);
}

void event(Level level, std::string_view target, std::string_view message, Fields fields) {
    const State* state = g_state.load(std::memory_order_acquire);
    if (state == nullptr || !state->filter.allows(level, target)) return;
    write_stderr(format_line(std::chrono::system_clock::now(), level, target, message, fields, state->colour));
}

}  // namespace tarn_cli::log
