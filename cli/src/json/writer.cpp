/*
 * Turns a sequence of calls such as begin_object, key, string and end_object into JSON text,
 * either compact or indented by two spaces a level. A caller announces each object member with key
 * or quoted_key and each array item with element, then writes its value. Those announcements place
 * the commas and line breaks, working from the nesting depth and one flag that tells whether the
 * container just opened is still empty. An error does not stop the writing: the first message is
 * kept, null stands in for the value, and finish returns the message instead of the text.
 */
#include "json/codec.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tarn_cli::json::detail {

// Takes the shortest digits that read back as the same double and lays them out again as plain or
// exponent notation. Each result holds a '.' or an 'e', so it stays recognisable as a
// floating-point number. The value must be finite, which floating checks first, because "inf" has
// no exponent to split off.
std::string format_double(double v) {
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // sci is "[-]d[.ddd]e(+|-)xx"; split it into digits and exponent.
    std::string out = sci.front() == '-' ? "-" : "";
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(out.size(), e_pos - out.size())) {
        if (c != '.') digits += c;
    }
    int exp10 = 0;
    const std::string_view exp_text = sci.substr(e_pos + 1);
    // from_chars accepts a minus sign but no plus sign, so a '+' is stepped over.
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exp10);
    // The value is 0.digits * 10^kk.
    const int kk = exp10 + 1;
    const int n = static_cast<int>(digits.size());
    // Up to 16 digits before the point are written plainly. 1500 arrives as "1.5e+03": digits
    // "15", kk 4, so two zeros and ".0" follow, giving "1500.0". For 123.45 kk is 3 and the point
    // falls inside the digits.
    if (kk > 0 && kk <= 16) {
        if (n <= kk) {
            out += digits;
            out.append(static_cast<std::size_t>(kk - n), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(kk));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(kk));
        }
    } else if (kk > -5 && kk <= 0) {
        // 0.00012 has digits "12" and kk -3, so three zeros go in after the point. The smallest
        // power of ten written this way is 0.00001; 0.000001 has kk -5 and becomes "1e-6".
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        // The exponent carries no plus sign and no padding, so "1.5e+20" comes out as "1.5e20".
        out += digits.front();
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

namespace {

// A comma, a line break and the indentation of every depth up to kMaxRunDepth, for one append.
constexpr std::size_t kMaxRunDepth = 128;
// One array serves three uses by where a slice starts: at 0 with the comma, at 1 with only the
// line break, at 2 with only spaces.
constexpr auto kBreakRun = [] {
    std::array<char, 2 + 2 * kMaxRunDepth> run{};
    run[0] = ',';
    run[1] = '\n';
    for (std::size_t i = 2; i < run.size(); ++i) run[i] = ' ';
    return run;
}();

}  // namespace

// Runs before each member or element. At depth 0 there is no container, so a top-level value gets
// no separator.
void Writer::separate() {
    if (depth_ == 0) return;
    const bool first = empty_;
    empty_ = false;
    if (!pretty_) {
        if (!first) put(',');
        return;
    }
    // A second member at depth 2 takes a slice of six characters: comma, line break and four
    // spaces.
    const auto indent = 2 * static_cast<std::size_t>(depth_);
    const std::size_t skip = first ? 1 : 0;  // no comma before the first member
    if (depth_ <= static_cast<int>(kMaxRunDepth)) {
        put(std::string_view(kBreakRun.data() + skip, 2 - skip + indent));
        return;
    }
    // Deeper than kMaxRunDepth the array has too few spaces for one slice, so the indentation goes
    // out two at a time.
    put(std::string_view(kBreakRun.data() + skip, 2 - skip));
    for (std::size_t n = 0; n < indent; n += 2) put(std::string_view(kBreakRun.data() + 2, 2));
}

void Writer::close(char bracket) {
    const bool was_empty = empty_;
    --depth_;
    // One flag serves all levels. The enclosing container now holds at least the one being closed,
    // so its next member needs a comma.
    empty_ = false;
    // An empty container gets no line break and prints as "{}" or "[]" in pretty mode too.
    if (pretty_ && !was_empty) {
        // A line break and the indentation of the enclosing level.
        const auto indent = 2 * static_cast<std::size_t>(depth_);
        if (depth_ <= static_cast<int>(kMaxRunDepth)) {
            put(std::string_view(kBreakRun.data() + 1, 1 + indent));
        } else {
            put('\n');
            for (std::size_t n = 0; n < indent; n += 2) put(std::string_view(kBreakRun.data() + 2, 2));
        }
    }
    put(bracket);
}

void Writer::reserve(std::size_t size) {
    if (counting_ || size <= out_.size()) return;
    // resize may move the buffer, so the write position is kept as an offset and both pointers are
    // set again afterwards.
    const auto used = static_cast<std::size_t>(cur_ - out_.data());
    out_.resize(size);
    cur_ = out_.data() + used;
    end_ = out_.data() + out_.size();
}

void Writer::grow(std::size_t more) {
    const auto used = static_cast<std::size_t>(cur_ - out_.data());
    // Doubling keeps the number of reallocations low over many small appends. With 64 bytes, 60 of
    // them used and 100 more wanted, the new size is 160, since doubling alone would give too few.
    reserve(std::max({2 * out_.size(), used + more, std::size_t{64}}));
}

void Writer::begin_object() {
    put('{');
    ++depth_;
    empty_ = true;
}

void Writer::key(std::string_view name) {
    separate();
    string(name);
    put(pretty_ ? std::string_view(": ") : std::string_view(":"));
}

// The name must already carry its quotes and escapes; it is copied as it stands.
void Writer::quoted_key(std::string_view quoted) {
    separate();
    put(quoted);
    put(pretty_ ? std::string_view(": ") : std::string_view(":"));
}

void Writer::end_object() { close('}'); }

void Writer::begin_array() {
    put('[');
    ++depth_;
    empty_ = true;
}

void Writer::element() { separate(); }

void Writer::end_array() { close(']'); }

void Writer::null() { put("null"); }

void Writer::boolean(bool v) { put(v ? std::string_view("true") : std::string_view("false")); }

void Writer::string(std::string_view v) {
    put('"');
    // Runs of characters that need no escape go out in one append.
    std::size_t run = 0;
    std::size_t i = 0;
    // Skims eight bytes at a time without moving `run`, so the text passed over goes out with the
    // first run below. The byte loop then handles the word that holds a stop, or the last few
    // bytes.
    for (; i + 8 <= v.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, v.data() + i, 8);
        if (has_string_stop(word)) break;
    }
    for (; i < v.size(); ++i) {
        const auto c = static_cast<unsigned char>(v[i]);
        if (!kStringStop[c]) continue;
        put(v.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '\b': put("\\b"); break;
            case '\t': put("\\t"); break;
            case '\n': put("\\n"); break;
            case '\f': put("\\f"); break;
            case '\r': put("\\r"); break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
                put(std::string_view(escape, sizeof escape));
            }
        }
    }
    put(v.substr(run));
    put('"');
}

void Writer::signed_integer(std::int64_t v) {
    // Both extremes of 64 bits need at most 20 characters, sign included, so to_chars cannot run
    // out of room.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    put(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void Writer::unsigned_integer(std::uint64_t v) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    put(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void Writer::floating(double v) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v)) {
        if (error_.empty()) error_ = "cannot write a non-finite number as JSON";
        put("null");
        return;
    }
    put(format_double(v));
}

void Writer::timestamp(const Timestamp& v) {
    // Digits and separators only: nothing to escape.
    char buf[kMaxRfc3339 + 2];
    buf[0] = '"';
    const std::size_t n = format_rfc3339_to(buf + 1, v, Offset::Z);
    buf[n + 1] = '"';
    put(std::string_view(buf, n + 2));
}

void Writer::uuid(const Uuid& v) {
    static constexpr char kHex[] = "0123456789abcdef";
    // 32 hex digits, four hyphens and two quotes fill this exactly.
    char buf[38];
    std::size_t n = 0;
    buf[n++] = '"';
    for (std::size_t i = 0; i < v.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) buf[n++] = '-';
        buf[n++] = kHex[v.bytes[i] >> 4];
        buf[n++] = kHex[v.bytes[i] & 0x0F];
    }
    buf[n++] = '"';
    put(std::string_view(buf, n));
}

void Writer::any(const nlohmann::json& v) {
    using Type = nlohmann::json::value_t;
    switch (v.type()) {
        case Type::null: null(); return;
        case Type::boolean: boolean(v.get<bool>()); return;
        case Type::number_integer: signed_integer(v.get<std::int64_t>()); return;
        case Type::number_unsigned: unsigned_integer(v.get<std::uint64_t>()); return;
        case Type::number_float: floating(v.get<double>()); return;
        case Type::string: string(v.get_ref<const std::string&>()); return;
        case Type::array:
            begin_array();
            for (const auto& e : v) {
                element();
                any(e);
            }
            end_array();
            return;
        case Type::object:
            // std::map order: keys ascend bytewise.
            begin_object();
            for (auto it = v.begin(); it != v.end(); ++it) {
                key(it.key());
                any(it.value());
            }
            end_object();
            return;
        case Type::binary:
        case Type::discarded: break;
    }
    // Only binary and discarded values leave the switch by break; null keeps the text well formed
    // until finish reports the error.
    if (error_.empty()) error_ = "cannot write a binary or discarded value as JSON";
    null();
}

void Writer::refuse(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    null();
}

// Uses the writer up, hence the && qualifier. The buffer is longer than the text while writing, so
// it is cut to the written size first; a counting writer returns an empty string.
tl::expected<std::string, std::string> Writer::finish() && {
    if (!error_.empty()) return tl::unexpected(std::move(error_));
    out_.resize(counting_ ? 0 : size());
    return std::move(out_);
}

}  // namespace tarn_cli::json::detail
