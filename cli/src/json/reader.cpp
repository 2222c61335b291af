/*
 * A pull parser for strict JSON: one cursor, index_, moves forward through text_, and typed
 * callers ask for the value they expect next. Scalars go through read_* methods built on
 * parse_string and parse_number. Containers are opened with an open_* method or enter, walked with
 * next_key plus colon or with next_element, then closed with the matching close_*, which keeps
 * depth_ and first_ in step. Errors leave by throwing ReadError with a position computed from the
 * cursor, so how far a method has advanced before it fails decides the line and column the user
 * sees. Strings may come back as views of scratch_, which the next escaped string overwrites.
 */
#include "json/codec.hpp"
#include "util/quote.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace tarn_cli::json::detail {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Takes an int so that the end marker -1 can be tested directly and simply counts as no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes one code point in one to four bytes; U+20AC, for example, becomes E2 82 AC. There is no
// check for surrogates or for values above 0x10FFFF, so the caller has to rule them out;
// parse_escaped_string does so before both of its calls.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// The result of parse_number; kind tells which of u, i and f holds the value. Signed is used only
// for integers below zero, so 5 is Unsigned and -5 is Signed. Integers that fit neither 64-bit
// range, and "-0", arrive as Float.
struct Reader::Number {
    enum class Kind { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;

    std::string describe() const {
        switch (kind) {
            case Kind::Unsigned: return fmt::format("integer `{}`", u);
            case Kind::Signed: return fmt::format("integer `{}`", i);
            case Kind::Float: break;
        }
        return "floating point `" + format_double(f) + "`";
    }
};

// The size is in bytes; anything other than 1, 2 or 4 is named as a 64-bit type.
std::string_view json_name_of_int(bool is_signed, std::size_t size) {
    switch (size) {
        case 1: return is_signed ? "i8" : "u8";
        case 2: return is_signed ? "i16" : "u16";
        case 4: return is_signed ? "i32" : "u32";
        default: return is_signed ? "i64" : "u64";
    }
}

// The wording follows the number of tags: two give "expected `a` or `b`", three give "expected one
// of `a`, `b`, `c`".
std::string unknown_variant_message(std::string_view tag, std::span<const std::string_view> tags) {
    // The tag is the server's text and ends up on a terminal.
    std::string out = fmt::format("unknown variant `{}`, ", util::untrusted_line(tag));
    if (tags.empty()) return out + "there are no variants";
    out += "expected ";
    if (tags.size() == 1) return out + fmt::format("`{}`", tags[0]);
    if (tags.size() == 2) return out + fmt::format("`{}` or `{}`", tags[0], tags[1]);
    out += "one of ";
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i != 0) out += ", ";
        out += fmt::format("`{}`", tags[i]);
    }
    return out;
}

// Returns the next byte without consuming it, as 0 to 255, or -1 at the end of the text. The cast
// to unsigned char matters: where char is signed, a 0xFF byte would otherwise look like the end.
int Reader::peek_after_space() {
    while (index_ < text_.size() && is_space(text_[index_])) ++index_;
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
}

void Reader::fail_at(std::size_t consumed, std::string_view message) const {
    if (pin_) consumed = *pin_;
    const std::string_view before = text_.substr(0, consumed);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto last_newline = before.rfind('\n');
    const std::size_t column = last_newline == std::string_view::npos ? consumed : consumed - last_newline - 1;
    throw ReadError{fmt::format("{} at line {} column {}", message, line, column)};
}

// For errors found after the offending byte was consumed; the position ends at the cursor. Where
// the byte has only been peeked at, fail_at_peek is the counterpart.
void Reader::fail(std::string_view message) const { fail_at(index_, message); }

void Reader::fail_duplicate(std::string_view key) const { fail(fmt::format("duplicate field `{}`", key)); }

void Reader::fail_missing(std::string_view name) const { fail(fmt::format("missing field `{}`", name)); }

// Counts the peeked byte as consumed, so the column points at that byte. At the end of the text
// there is no such byte, and the minimum keeps the position at the text's length.
void Reader::fail_at_peek(std::string_view message) const { fail_at(std::min(text_.size(), index_ + 1), message); }

void Reader::fail_invalid_type(std::string_view expected) {
    const std::string found = describe_scalar();
    fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

// Consumes a scalar to name it; containers are named without being read.
std::string Reader::describe_scalar() {
    const int c = peek();
    switch (c) {
        // fail_at_peek throws, so control does not run on into the next case; the other switches
        // over peek() rely on this too.
        case -1: fail_at_peek("EOF while parsing a value");
        case 'n':
            ++index_;
            parse_literal("ull");
            return "null";
        case 't':
            ++index_;
            parse_literal("rue");
            return "boolean `true`";
        case 'f':
            ++index_;
            parse_literal("alse");
            return "boolean `false`";
        case '"': return "string " + util::quoted(parse_string());
        case '[': return "sequence";
        case '{': return "map";
        default:
            if (c == '-' || is_digit(c)) return parse_number().describe();
            fail_at_peek("expected value");
    }
}

// The caller has already consumed the first letter, hence "ull" for null. What follows the literal
// is not looked at: in "nullx" the x is left for the next structural call or finish() to reject.
void Reader::parse_literal(std::string_view rest) {
    for (const char expected : rest) {
        if (index_ == text_.size()) fail("EOF while parsing a value");
        if (text_[index_++] != expected) fail("expected ident");
    }
}

// The cursor must be on the opening quote; on return it is just past the closing one. The view
// points into text_, or into scratch_ if the string had an escape, so a caller that needs it
// beyond the next string must copy it. It runs in two stages: eight bytes at a time while no stop
// byte is seen, then byte by byte to the exact stop.
std::string_view Reader::parse_string() {
    ++index_;  // opening quote
    const std::size_t start = index_;
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    std::size_t i = start;
    unsigned high_bits = 0;
    // Plain text is returned in place; only a string with an escape is copied.
    std::uint64_t high_words = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        // memcpy loads the word without needing data + i to be aligned; the loop condition
        // guarantees that eight bytes remain.
        std::memcpy(&word, data + i, 8);
        if (has_string_stop(word)) break;
        high_words |= word;
    }
    // Folds the words into one flag: the mask picks the top bit of each of the eight bytes, which
    // is set only in non-ASCII text. The word that ended the loop was not added, so the byte loop
    // below accounts for it.
    if ((high_words & 0x8080808080808080u) != 0) high_bits = 0x80;
    while (i < size && !kStringStop[static_cast<unsigned char>(data[i])]) {
        high_bits |= static_cast<unsigned char>(data[i]);
        ++i;
    }
    if (i == size) {
        index_ = size;
        fail("EOF while parsing a string");
    }
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '\\') {
        // The escape decoder expects the cursor on the backslash and copies everything from start
        // up to it.
        index_ = i;
        return parse_escaped_string(start);
    }
    index_ = i + 1;
    if (c != '"') fail("control character (\\u0000-\\u001F) found while parsing a string");
    const std::string_view out(data + start, i - start);
    // Pure ASCII is valid UTF-8 by definition, so the full check runs only when some byte had its
    // top bit set.
    if ((high_bits & 0x80) != 0 && !util::is_valid_utf8(out)) fail("invalid unicode code point");
    return out;
}

// From the first backslash of a string whose text starts at `start`.
std::string_view Reader::parse_escaped_string(std::size_t start) {
    std::string& out = scratch_;
    // Assigning drops the previous string's contents, which invalidates any view of scratch_
    // handed out earlier.
    out.assign(text_.substr(start, index_ - start));
    // Start of the plain bytes not yet copied to out. They are appended in one piece when an
    // escape or the closing quote is reached, and run is then moved past each escape.
    std::size_t run = index_;
    for (;;) {
        if (index_ == text_.size()) fail("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(text_[index_]);
        if (c == '"') {
            out.append(text_.substr(run, index_ - run));
            ++index_;
            break;
        }
        if (c == '\\') {
            out.append(text_.substr(run, index_ - run));
            ++index_;
            if (index_ == text_.size()) fail("EOF while parsing a string");
            const char e = text_[index_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto hex4 = [&]() -> std::uint32_t {
                        // index_ is at most the text's size, so the subtraction cannot wrap. The
                        // test must precede the loop, which reads four bytes without further
                        // checks.
                        if (text_.size() - index_ < 4) {
                            index_ = text_.size();
                            fail("EOF while parsing a string");
                        }
                        std::uint32_t v = 0;
                        bool ok = true;
                        for (int k = 0; k < 4; ++k) {
                            const int h = hex_value(text_[index_ + static_cast<std::size_t>(k)]);
                            ok = ok && h >= 0;
                            v = (v << 4) | static_cast<std::uint32_t>(h < 0 ? 0 : h);
                        }
                        // All four characters are consumed before a bad one is reported, so the
                        // position is the end of the group whichever digit was wrong.
                        index_ += 4;
                        if (!ok) fail("invalid escape");
                        return v;
                    };
                    const std::uint32_t n = hex4();
                    if (n >= 0xDC00 && n <= 0xDFFF) fail("lone leading surrogate in hex escape");
                    if (n < 0xD800 || n > 0xDBFF) {
                        append_utf8(out, n);
                        break;
                    }
                    for (const char want : {'\\', 'u'}) {
                        if (index_ == text_.size()) fail("EOF while parsing a string");
                        if (text_[index_++] != want) fail("unexpected end of hex escape");
                    }
                    const std::uint32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
                    append_utf8(out, (((n - 0xD800) << 10) | (low - 0xDC00)) + 0x10000);
                    break;
                }
                default: fail("invalid escape");
            }
            run = index_;
            continue;
        }
        if (c < 0x20) {
            ++index_;
            fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        ++index_;
    }
    // The raw bytes around the escapes have not been checked up to this point, including the
    // prefix that parse_string scanned, so the whole result is validated at once.
    if (!util::is_valid_utf8(out)) fail("invalid unicode code point");
    return out;
}

// The cursor must be on '-' or a digit, since the first byte is read without a bounds check. The
// grammar is checked first and the cursor ends after the number; only then is the value converted.
// With convert false the returned Number is just a default one, and range errors go unnoticed.
Reader::Number Reader::parse_number(bool convert) {
    const std::size_t start = index_;
    const bool negative = text_[index_] == '-';
    if (negative) ++index_;
    auto at = [&](std::size_t i) -> int { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : -1; };
    if (index_ == text_.size()) fail("EOF while parsing a value");
    const int first = at(index_++);
    if (first == '0') {
        // A leading zero must be the whole integer part: "0" and "0.5" pass, "01" fails at the 1.
        if (is_digit(at(index_))) fail_at_peek("invalid number");
    } else if (is_digit(first)) {
        while (is_digit(at(index_))) ++index_;
    } else {
        fail("invalid number");
    }
    const std::size_t int_end = index_;
    bool is_float = false;
    if (at(index_) == '.') {
        is_float = true;
        ++index_;
        if (index_ == text_.size()) fail_at_peek("EOF while parsing a value");
        if (!is_digit(at(index_))) fail_at_peek("invalid number");
        while (is_digit(at(index_))) ++index_;
    }
    const std::size_t frac_end = index_;
    long long exponent = 0;
    if (at(index_) == 'e' || at(index_) == 'E') {
        is_float = true;
        ++index_;
        bool exp_negative = false;
        if (at(index_) == '+' || at(index_) == '-') exp_negative = text_[index_++] == '-';
        if (index_ == text_.size()) fail("EOF while parsing a value");
        if (!is_digit(at(index_++))) fail("invalid number");
        exponent = at(index_ - 1) - '0';
        while (is_digit(at(index_))) {
            // Capping the exponent keeps long digit runs from overflowing long long; a billion is
            // already far outside what a double can hold.
            exponent = std::min(exponent * 10 + (at(index_) - '0'), 1'000'000'000LL);
            ++index_;
        }
        if (exp_negative) exponent = -exponent;
    }

    Number n;
    if (!convert) return n;
    const std::string_view digits = text_.substr(negative ? start + 1 : start, int_end - start - (negative ? 1 : 0));
    if (!is_float) {
        std::uint64_t v = 0;
        bool overflow = false;
        for (const char d : digits) {
            const auto digit = static_cast<std::uint64_t>(d - '0');
            // Tests v * 10 + digit against the limit without computing it. With v =
            // 1844674407370955161 a final 5 still fits and gives UINT64_MAX, while a final 6
            // lowers the quotient by one and counts as overflow.
            if (v > (UINT64_MAX - digit) / 10) {
                overflow = true;
                break;
            }
            v = v * 10 + digit;
        }
        if (!overflow) {
            if (!negative) {
                n.kind = Number::Kind::Unsigned;
                n.u = v;
                return n;
            }
            // The magnitude may be one more than INT64_MAX, because INT64_MIN is
            // 9223372036854775808 below zero. Negating in unsigned arithmetic avoids signed
            // overflow for exactly that value.
            if (v != 0 && v <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
                n.kind = Number::Kind::Signed;
                n.i = static_cast<std::int64_t>(0 - v);
                return n;
            }
            // "-0" and integers below the signed range are held as floats.
        }
    }
    n.kind = Number::Kind::Float;
    // The whole lexeme is converted again, sign included, so integers too large for 64 bits end up
    // here as the nearest double.
    const std::string_view lexeme = text_.substr(start, index_ - start);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    (void)ptr;
    // from_chars reports the same code for too large and too small and leaves value untouched. For
    // 1e400 the magnitude is 1 and 1 + 400 is positive, so it is refused; for 1e-400 the sum is
    // -399 and the result is a signed zero.
    if (ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow by the decimal magnitude of the
        // first significant digit.
        const std::string_view fraction = text_.substr(int_end, frac_end - int_end);
        const auto lead = digits.find_first_not_of('0');
        long long magnitude = 0;
        if (lead != std::string_view::npos) {
            magnitude = static_cast<long long>(digits.size() - lead);
        } else {
            // The fraction still starts with its dot, hence the "- 1". In 0.001 the first
            // significant digit is at offset 3 of ".001", so the magnitude is -2.
            const auto frac_lead = fraction.find_first_not_of("0.");
            magnitude = -static_cast<long long>(frac_lead == std::string_view::npos ? 0 : frac_lead - 1);
        }
        if (magnitude + exponent > 0) fail("number out of range");
        value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        fail("invalid number");
    }
    n.f = value;
    return n;
}

// The view follows parse_string's lifetime rule: use or copy it before another string is read.
std::string_view Reader::read_string_view(std::string_view expected) {
    const int c = peek();
    if (c == -1) fail_at_peek("EOF while parsing a value");
    if (c != '"') fail_invalid_type(expected);
    return parse_string();
}

void Reader::read_string_into(std::string& out, std::string_view expected) { out.assign(read_string_view(expected)); }

// Returns a view that outlasts later reads, copying only when it must: text inside the body is
// returned as it is, and decoded text goes to store_. The logic_error is not a ReadError;
// decode_into catches it as a std::exception, and its message carries no position.
std::string_view Reader::read_string_kept(std::string_view expected) {
    if (!store_) throw std::logic_error("a record of string views decoded without its json_store");
    const std::string_view s = read_string_view(expected);
    // Escaped text was decoded into scratch_, which the next string reuses.
    const std::less_equal<const char*> le;
    if (le(text_.data(), s.data()) && le(s.data() + s.size(), text_.data() + text_.size())) return s;
    return store_->keep(s);
}

bool Reader::read_bool() {
    const int c = peek();
    if (c == -1) fail_at_peek("EOF while parsing a value");
    if (c == 't') {
        ++index_;
        parse_literal("rue");
        return true;
    }
    if (c == 'f') {
        ++index_;
        parse_literal("alse");
        return false;
    }
    fail_invalid_type("a boolean");
}

// An Unsigned result is compared only with max, which relies on max not being negative and min not
// being above zero. Numbers with a fraction or exponent, such as 1.0 or 1e2, are a wrong type,
// while an integer outside the range is an invalid value. "-0" is held as a float and is therefore
// refused as well.
std::int64_t Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view expected) {
    const int c = peek();
    if (c == -1) fail_at_peek("EOF while parsing a value");
    if (c != '-' && !is_digit(c)) fail_invalid_type(expected);
    const Number n = parse_number();
    switch (n.kind) {
        case Number::Kind::Unsigned:
            if (n.u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(n.u);
            break;
        case Number::Kind::Signed:
            if (n.i >= min && n.i <= max) return n.i;
            break;
        case Number::Kind::Float: fail(fmt::format("invalid type: {}, expected {}", n.describe(), expected));
    }
    fail(fmt::format("invalid value: {}, expected {}", n.describe(), expected));
}

std::uint64_t Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
    const int c = peek();
    if (c == -1) fail_at_peek("EOF while parsing a value");
    if (c != '-' && !is_digit(c)) fail_invalid_type(expected);
    const Number n = parse_number();
    if (n.kind == Number::Kind::Float) {
        fail(fmt::format("invalid type: {}, expected {}", n.describe(), expected));
    }
    // A negative integer has kind Signed and falls through to the error, so -5 gives "invalid
    // value: integer `-5`".
    if (n.kind == Number::Kind::Unsigned && n.u <= max) return n.u;
    fail(fmt::format("invalid value: {}, expected {}", n.describe(), expected));
}

double Reader::read_double() {
    const int c = peek();
    if (c == -1) fail_at_peek("EOF while parsing a value");
    if (c != '-' && !is_digit(c)) fail_invalid_type("f64");
    const Number n = parse_number();
    switch (n.kind) {
        case Number::Kind::Unsigned: return static_cast<double>(n.u);
        case Number::Kind::Signed: return static_cast<double>(n.i);
        case Number::Kind::Float: break;
    }
    return n.f;
}

// The string is consumed before it is parsed, so a bad timestamp is reported at the position after
// its closing quote. The same holds for read_uuid.
Timestamp Reader::read_timestamp() {
    auto t = parse_rfc3339(read_string_view("an RFC 3339 formatted date and time string"));
    if (!t) fail(t.error());
    return *t;
}

Uuid Reader::read_uuid() {
    auto u = parse_uuid(read_string_view("a formatted UUID string"));
    if (!u) fail("UUID parsing failed: " + u.error());
    return *u;
}

// Consumes the value only if it is null; otherwise the value is left for the caller to read. An n
// commits to the literal, so "nope" is an error rather than false.
bool Reader::take_null() {
    if (peek() != 'n') return false;
    ++index_;
    parse_literal("ull");
    return true;
}

// Builds a free-form value recursively. enter() limits the nesting and with it the stack depth.
// Integers keep their signed or unsigned 64-bit type instead of all becoming doubles.
nlohmann::json Reader::read_any() {
    const int c = peek();
    switch (c) {
        case -1: fail_at_peek("EOF while parsing a value");
        case 'n':
            ++index_;
            parse_literal("ull");
            return nullptr;
        case 't':
            ++index_;
            parse_literal("rue");
            return true;
        case 'f':
            ++index_;
            parse_literal("alse");
            return false;
        case '"': return std::string(parse_string());
        case '[': {
            enter();
            auto out = nlohmann::json::array();
            while (next_element()) out.push_back(read_any());
            close_array();
            return out;
        }
        case '{': {
            enter();
            auto out = nlohmann::json::object();
            std::string_view key;
            while (next_key(key)) {
                // The key must be copied before the member's value is read, since it may be a view
                // of scratch_ that a string in the value would overwrite.
                std::string name(key);
                colon();
                // A later member of the same name replaces the earlier one.
                out[name] = read_any();
            }
            close_object();
            return out;
        }
        default: break;
    }
    if (c != '-' && !is_digit(c)) fail_at_peek("expected value");
    const Number n = parse_number();
    switch (n.kind) {
        case Number::Kind::Unsigned: return n.u;
        case Number::Kind::Signed: return n.i;
        case Number::Kind::Float: break;
    }
    return n.f;
}

void Reader::read_any_into(nlohmann::json& out) { out = read_any(); }

// Steps over one value of any shape without recursion, keeping the open brackets in skip_stack_.
// Syntax, escapes and UTF-8 are still checked, but repeated member names are not noticed. With
// count_depth false, nesting is not held to kMaxDepth.
void Reader::skip_value(bool count_depth) {
    // Containers still open, innermost last.
    std::vector<char>& open = skip_stack_;
    open.clear();
    // Leaves the cursor after the colon, so the next pass of the outer loop finds the member's
    // value.
    auto read_member_name = [&](int c) {
        if (c == '"') {
            parse_string();
            colon();
            return;
        }
        if (c == -1) fail_at_peek("EOF while parsing an object");
        fail_at_peek("key must be a string");
    };
    for (;;) {
        // One value, or the opening of a container.
        const int c = peek();
        bool value_done = true;
        switch (c) {
            case -1: fail_at_peek("EOF while parsing a value");
            case 'n':
                ++index_;
                parse_literal("ull");
                break;
            case 't':
                ++index_;
                parse_literal("rue");
                break;
            case 'f':
                ++index_;
                parse_literal("alse");
                break;
            case '"': parse_string(); break;
            case '[':
            case '{': {
                // depth_ is not changed while skipping, so the containers opened here are added to
                // it. With depth_ 3 and two open, the next one would be level 6.
                if (count_depth && depth_ + static_cast<int>(open.size()) + 1 > kMaxDepth) {
                    fail_at_peek("recursion limit exceeded");
                }
                ++index_;
                const int next = peek();
                // An empty container is complete at once and is not pushed; value_done stays true,
                // so the loop below goes on with the container around it.
                if (next == (c == '[' ? ']' : '}')) {
                    ++index_;
                    break;
                }
                open.push_back(static_cast<char>(c));
                if (c == '{') {
                    read_member_name(next);
                } else if (next == -1) {
                    fail_at_peek("EOF while parsing a list");
                }
                value_done = false;
                break;
            }
            default:
                if (c != '-' && !is_digit(c)) fail_at_peek("expected value");
                // Only the grammar matters for a skipped number, so 1e999 passes here although
                // read_double would refuse it.
                parse_number(false);
                break;
        }
        if (!value_done) continue;
        // Close containers until one wants another element.
        for (;;) {
            // The value that was asked for is itself complete once nothing remains open. A scalar
            // gets here on the first pass.
            if (open.empty()) return;
            const char top = open.back();
            int next = peek();
            if (next == (top == '[' ? ']' : '}')) {
                ++index_;
                open.pop_back();
                continue;
            }
            if (next == ',') {
                ++index_;
                next = peek();
                if (next == (top == '[' ? ']' : '}')) fail_at_peek("trailing comma");
                if (top == '{') {
                    if (next == -1) fail_at_peek("EOF while parsing a value");
                    read_member_name(next);
                }
                break;
            }
            if (next == -1) fail_at_peek(top == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            fail_at_peek(top == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        }
    }
}

// The caller has already peeked at the opening bracket, which is consumed only after the depth
// check so that the error points at it. Each enter() is undone by one close_object() or
// close_array().
void Reader::enter() {
    if (depth_ + 1 > kMaxDepth) fail_at_peek("recursion limit exceeded");
    ++depth_;
    ++index_;
    // The slot for this depth may still hold false from an earlier sibling container, which would
    // make next_key or next_element demand a comma before the first item.
    first_[static_cast<std::size_t>(depth_)] = true;
}

// Returns true for the object form, to be read with next_key and close_object, and false for the
// array form, read with next_element and close_array.
bool Reader::open_record(std::string_view expected) {
    const int c = peek();
    if (c == -1) fail_at_peek("EOF while parsing a value");
    if (c != '{' && c != '[') fail_invalid_type(expected);
    enter();
    return c == '{';
}

void Reader::open_object(std::string_view expected) {
    const int c = peek();
    if (c == -1) fail_at_peek("EOF while parsing a value");
    if (c != '{') fail_invalid_type(expected);
    enter();
}

void Reader::open_array(std::string_view expected) {
    const int c = peek();
    if (c == -1) fail_at_peek("EOF while parsing a value");
    if (c != '[') fail_invalid_type(expected);
    enter();
}

// Returns false at the closing brace and leaves it for close_object to consume. After true, the
// caller must call colon() and read the value before asking again. The key is subject to
// parse_string's lifetime rule.
bool Reader::next_key(std::string_view& key) {
    int c = peek();
    if (c == '}') return false;
    if (c == -1) fail_at_peek("EOF while parsing an object");
    // The first member needs no comma and any later one does. In "{,", the comma meets the first
    // branch and is then refused as not being a string.
    if (bool& first = first_[static_cast<std::size_t>(depth_)]; first) {
        first = false;
    } else if (c == ',') {
        ++index_;
        c = peek();
    } else {
        fail_at_peek("expected `,` or `}`");
    }
    if (c == '"') {
        key = parse_string();
        return true;
    }
    if (c == '}') fail_at_peek("trailing comma");
    if (c == -1) fail_at_peek("EOF while parsing a value");
    fail_at_peek("key must be a string");
}

void Reader::colon() {
    const int c = peek();
    if (c == ':') {
        ++index_;
        return;
    }
    if (c == -1) fail_at_peek("EOF while parsing an object");
    fail_at_peek("expected `:`");
}

void Reader::close_object() {
    const int c = peek();
    if (c == '}') {
        ++index_;
        --depth_;
        return;
    }
    if (c == ',') fail_at_peek("trailing comma");
    if (c == -1) fail_at_peek("EOF while parsing an object");
    fail_at_peek("trailing characters");
}

// On true the cursor is at the element, which the caller must read before the next call; on false
// the bracket is left for close_array.
bool Reader::next_element() {
    int c = peek();
    if (c == ']') return false;
    if (c == -1) fail_at_peek("EOF while parsing a list");
    if (bool& first = first_[static_cast<std::size_t>(depth_)]; first) {
        first = false;
    } else if (c == ',') {
        ++index_;
        c = peek();
    } else {
        fail_at_peek("expected `,` or `]`");
    }
    if (c == ']') fail_at_peek("trailing comma");
    if (c == -1) fail_at_peek("EOF while parsing a value");
    return true;
}

// Can also be called without waiting for next_element to return false, which is how surplus
// elements are caught: closing [1,2] after one element fails with "trailing characters" at the 2,
// while [1,] gives "trailing comma".
void Reader::close_array() {
    int c = peek();
    if (c == ']') {
        ++index_;
        --depth_;
        return;
    }
    if (c == ',') {
        ++index_;
        c = peek();
        fail_at_peek(c == ']' ? "trailing comma" : "trailing characters");
    }
    if (c == -1) fail_at_peek("EOF while parsing a list");
    fail_at_peek("trailing characters");
}

// Call this after the value has been read; without it, text after the value, as in "1 2", would go
// unnoticed.
void Reader::finish() {
    if (peek() != -1) fail_at_peek("trailing characters");
}

}  // namespace tarn_cli::json::detail
