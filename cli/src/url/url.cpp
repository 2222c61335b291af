/*
 * Turns text into a Url whose parts are offsets into one normalised string. parse and join both
 * call parse_impl: it turns the base, if there is one, back into a Record, runs the state machine
 * in basic_parse, and writes the resulting Record out while noting where each part begins and
 * ends. Hosts are parsed and normalised inside the state machine, so the writing step copies them
 * as they are. The accessors then cut views out of href_, which are valid only while the Url lives
 * unchanged. Errors come back as text, and exceptions are turned into such an error too.
 */
#include "url/url.hpp"

#include "url/idn2_api.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tarn_cli::url {

namespace {

// Lies outside the range of a byte, so no input character, NUL included, can be taken for the end.
constexpr int kEof = -1;

using Fail = tl::unexpected<std::string>;

// The parsed form before serialisation. Hosts are kept serialised.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;  // absent when none or the scheme's default
    // When set, opaque_path holds the path as one string and `path` stays empty.
    bool opaque = false;
    std::string opaque_path;
    // Segments without their slashes: "/a/" is held as "a" and "", and an empty list means no path
    // at all.
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Callers test is_hex first; for other characters the result has no meaning.
int hex_value(int c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// One table with several uses: it marks the special schemes, lets basic_parse drop a default port,
// and backs port_or_default and origin. "file" has no port and is therefore added separately in
// is_special_scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) { return scheme == "file" || default_port(scheme).has_value(); }

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char b, EncodeSet set) {
    // Controls, DEL and the bytes of multi-byte UTF-8 characters are encoded in all sets; the sets
    // below differ only in printable ASCII.
    if (b < 0x20 || b > 0x7E) return true;
    // '%' is in none of the sets, so an existing escape such as "%2F" passes through and is not
    // encoded twice.
    const bool query = b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    const bool path = query || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
        case EncodeSet::Query: return query;
        case EncodeSet::SpecialQuery: return query || b == '\'';
        case EncodeSet::Path: return path;
        case EncodeSet::Userinfo:
            return path || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') ||
                   b == '|';
    }
    return true;
}

void append_encoded(std::string& out, int c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(c);
    if (in_encode_set(b, set)) {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    } else {
        out += static_cast<char>(b);
    }
}

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // An escape needs two hex digits after the '%'; otherwise the '%' is copied as it is.
        // "%41" gives "A", while "%4" and "%zz" come out unchanged.
        if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

bool is_forbidden_host_char(unsigned char b) {
    switch (b) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

// A domain is tested after percent-decoding, so a '%' that is still there is an error. An opaque
// host keeps its escapes and is tested only against the smaller set.
bool is_forbidden_domain_char(unsigned char b) {
    return is_forbidden_host_char(b) || b < 0x20 || b == '%' || b == 0x7F;
}

// ---- IPv4 -----------------------------------------------------------------------------------

// Values beyond 2^32 are clamped: they fail every range check anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    // An empty part, as in "1..2", is no number, but "0x" with nothing after it gets past this
    // test and counts as 0.
    if (s.empty()) return std::nullopt;
    int radix = 10;
    // The prefix sets the base: "0x10" is 16, "010" is 8 and "10" is 10. A lone "0" is too short
    // for the octal case and is read as decimal.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char ch : s) {
        int digit = -1;
        if (radix == 16 && is_hex(ch)) digit = hex_value(ch);
        if (radix == 10 && is_digit(ch)) digit = ch - '0';
        if (radix == 8 && ch >= '0' && ch <= '7') digit = ch - '0';
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // Clamping after each digit keeps the next multiplication far below 2^64, so a part of any
        // length cannot wrap round to a small valid number.
        if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
    }
    return value;
}

// Returns at least one part, even for empty input, which is why callers can use back() without a
// test. A trailing dot gives an empty last part: "a.b." splits into "a", "b" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

bool ends_in_number(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        // Digits alone are enough, even if the number is not valid: "09" has an octal prefix and
        // fails parse_ipv4_number, but still has to count as numeric here.
        bool digits = true;
        for (const char ch : last) digits = digits && is_digit(ch);
        if (digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

tl::expected<std::string, std::string> parse_ipv4(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return Fail("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return Fail("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return Fail("invalid IPv4 address");
    }
    // The last number fills all the bytes that the earlier ones leave open. With two parts the
    // limit is 2^(8*3) = 2^24, so "127.1" is accepted, and the loop below shifts 127 into the top
    // byte, which gives 127.0.0.1.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return Fail("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

// ---- IPv6 -----------------------------------------------------------------------------------

tl::expected<std::string, std::string> parse_ipv6(std::string_view in) {
    const Fail failure("invalid IPv6 address");
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    // The index of the group that follows the "::". Groups read from there on are moved to the end
    // once the input is used up.
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return failure;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != kEof) {
        if (piece == 8) return failure;
        if (at(p) == ':') {
            if (compress) return failure;
            ++p;
            // The "::" takes up a group itself, so it stands for at least one zero group: eight
            // written groups plus a "::" fail.
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return failure;
            // The digits just read were the first decimal number of an embedded IPv4 address and
            // not hex, so they are read again from their start.
            p -= length;
            // The IPv4 tail fills two groups, so at most six may come before it.
            if (piece > 6) return failure;
            int numbers_seen = 0;
            while (at(p) != kEof) {
                std::optional<unsigned> v4;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return failure;
                    }
                }
                if (!is_digit(at(p))) return failure;
                while (is_digit(at(p))) {
                    const auto number = static_cast<unsigned>(at(p) - '0');
                    if (!v4) {
                        v4 = number;
                    } else if (*v4 == 0) {
                        return failure;
                    } else {
                        *v4 = *v4 * 10 + number;
                    }
                    if (*v4 > 255) return failure;
                    ++p;
                }
                // Two decimal numbers make one group: 192 and 168 give 192 * 256 + 168 = 0xC0A8.
                // `piece` therefore moves on only after the second and the fourth.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return failure;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end announces a group that never comes.
            if (at(p) == kEof) return failure;
        } else if (at(p) != kEof) {
            return failure;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the groups read after "::" to the end, last one first, and leaves zeros in the
        // gap. For "1::2" piece is 3 and compress is 2, so one swap brings the 2 from index 2 to
        // index 7.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return failure;
    }

    // Compress the first longest run of two or more zero pieces.
    std::optional<std::size_t> zeros_at;
    // The start value rules out runs of one, and the strict comparison below keeps the earlier of
    // two equal runs.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            zeros_at = i;
        }
        i = (j == i) ? i + 1 : j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (zeros_at == i) {
            // The group before has already written its trailing colon, so one more completes the
            // "::"; only at the start are both needed.
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// ---- Hosts ----------------------------------------------------------------------------------

tl::expected<std::string, std::string> domain_to_ascii(const std::string& domain) {
    bool needs_idna = false;
    for (const char ch : domain) needs_idna = needs_idna || static_cast<unsigned char>(ch) >= 0x80;
    for (const auto label : split_dots(domain)) {
        // A label that is already in "xn--" form has to go through the library as well, though it
        // is plain ASCII.
        needs_idna = needs_idna || (label.size() >= 4 && util::ascii_lower(label.substr(0, 4)) == "xn--");
    }
    // Plain ASCII names end here, so they never cause libidn2 to be loaded.
    if (!needs_idna) return util::ascii_lower(domain);

    // ASCII passes the mapping unchanged, so a forbidden ASCII character would fail
    // afterwards anyway; reporting it first also keeps NUL away from the C library.
    for (const char ch : domain) {
        if (is_forbidden_domain_char(static_cast<unsigned char>(ch))) {
            return Fail("invalid domain character");
        }
    }
    auto idn2 = idn2_api();
    if (!idn2) return Fail(idn2.error().joined());
    // The two modes differ for characters such as the German sharp s, which the first keeps and
    // the second maps to "ss". The second is tried only if the first fails.
    for (const int flags : {IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, IDN2_NFC_INPUT | IDN2_TRANSITIONAL}) {
        char* out = nullptr;
        const int rc = (*idn2)->lookup_u8(reinterpret_cast<const std::uint8_t*>(domain.c_str()),
                                          reinterpret_cast<std::uint8_t**>(&out), flags);
        if (rc == IDN2_OK && out != nullptr) {
            // Copied first, because the library's buffer is released right after.
            std::string result = util::ascii_lower(out);
            (*idn2)->free(out);
            // An empty result is no usable host, so it ends in the error below without a second
            // try.
            if (result.empty()) break;
            return result;
        }
        (*idn2)->free(out);
    }
    return Fail("invalid international domain name");
}

tl::expected<std::string, std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return Fail("invalid IPv6 address");
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Hosts of other schemes are opaque: they are neither decoded, lowercased nor mapped, and they
    // may be empty.
    if (!special) {
        std::string out;
        for (const char ch : input) {
            const auto b = static_cast<unsigned char>(ch);
            if (is_forbidden_host_char(b)) return Fail("invalid domain character");
            append_encoded(out, b, EncodeSet::C0Control);
        }
        return out;
    }
    // Decoding comes before the checks, so that an escaped character is judged like a plain one:
    // "%41" becomes "A" and then "a", and "a%2Fb" is rejected for its slash.
    const std::string domain = util::lossy_utf8(percent_decode(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    // Runs on the result, because the mapping can turn other characters into forbidden ASCII ones.
    // For plain ASCII names it is the only such check.
    for (const char ch : *ascii) {
        if (is_forbidden_domain_char(static_cast<unsigned char>(ch))) {
            return Fail("invalid domain character");
        }
    }
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// ---- Paths ----------------------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }

// The drive has to be a whole segment: "C:/x" and "C|" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
           (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// Removes the last segment, but keeps a lone drive of a file URL, so ".." after "C:" stays on that
// drive. On an empty path it does nothing, so surplus ".." segments cannot go above the root.
void shorten_path(Record& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) {
        return;
    }
    if (!url.path.empty()) url.path.pop_back();
}

// Deliberately narrower than the usual rule: "%2e" and its mixes are not dot segments, so an
// encoded segment stays as sent and can never climb out of its place.
bool is_single_dot(std::string_view s) { return s == "."; }
bool is_double_dot(std::string_view s) { return s == ".."; }

// ---- The parser -----------------------------------------------------------------------------

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Trims controls and spaces at both ends and drops tabs and line breaks inside, so a URL broken
// over two lines is joined again. The UTF-8 repair comes last, when no more bytes will be taken
// out.
std::string strip_input(std::string_view raw) {
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        if (ch != '\t' && ch != '\n' && ch != '\r') out += ch;
    }
    return util::lossy_utf8(out);
}

// A state machine over the bytes of the input. A state that leaves a character to its successor
// does --p, so that the loop's ++p presents the same character again. kEof is delivered to a state
// like a character, which lets it finish its part. `base` may be null; the states that read it
// without a test are reached only when it is not.
tl::expected<Record, std::string> basic_parse(std::string_view raw, const Record* base) {
    const std::string input = strip_input(raw);
    // Signed, because p goes down to -1 when the input is to be read again from its start.
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    Record url;
    State state = State::SchemeStart;
    std::string buffer;
    // In order: an '@' has been read, so there are credentials; a '[' is open, so a ':' belongs to
    // the address; the ':' between user name and password has been read.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

    auto at = [&](std::ptrdiff_t i) -> int {
        return (i >= 0 && i < n) ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : kEof;
    };
    auto from = [&](std::ptrdiff_t i) -> std::string_view {
        if (i < 0) i = 0;
        if (i > n) i = n;
        return std::string_view(input).substr(static_cast<std::size_t>(i));
    };
    auto special = [&] { return is_special_scheme(url.scheme); };
    auto copy_authority = [&] {
        url.username = base->username;
        url.password = base->password;
        url.host = base->host;
        url.port = base->port;
    };

    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = at(p);
        switch (state) {
            case State::SchemeStart:
                if (is_alpha(c)) {
                    buffer += util::ascii_lower(static_cast<char>(c));
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p;
                }
                break;

            case State::Scheme:
                if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer += util::ascii_lower(static_cast<char>(c));
                } else if (c == ':') {
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (special() && base != nullptr && base->scheme == url.scheme) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (special()) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (at(p + 1) == '/') {
                        state = State::PathOrAuthority;
                        ++p;
                    } else {
                        // No slash after the colon, as in "urn:a:b": the rest up to '?' or '#' is
                        // kept as one string and not split into segments.
                        url.opaque = true;
                        state = State::OpaquePath;
                    }
                } else {
                    // There was no scheme after all, as in "a/b", so parsing starts over: the
                    // loop's ++p turns -1 into 0.
                    buffer.clear();
                    state = State::NoScheme;
                    p = -1;
                }
                break;

            case State::NoScheme:
                if (base == nullptr) return Fail("relative URL without a base");
                // An opaque base has no segments to resolve against, so only a reference that
                // starts with '#' can be joined to it.
                if (base->opaque && c != '#') {
                    return Fail("relative URL with a cannot-be-a-base base");
                }
                if (base->opaque) {
                    url.scheme = base->scheme;
                    url.opaque = true;
                    url.opaque_path = base->opaque_path;
                    url.query = base->query;
                    // Set but empty: the Fragment state dereferences the optional, so it has to
                    // hold a value before that state is entered. The Query state relies on the
                    // same for url.query.
                    url.fragment = "";
                    state = State::Fragment;
                } else if (base->scheme != "file") {
                    state = State::Relative;
                    --p;
                } else {
                    state = State::File;
                    --p;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                if (c == '/' && at(p + 1) == '/') {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::Relative:
                url.scheme = base->scheme;
                if (c == '/' || (special() && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    // Starts from what the base has and then drops what the reference replaces:
                    // '?' replaces the query, '#' keeps the query and adds a fragment, and an
                    // empty reference keeps both path and query.
                    copy_authority();
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // Takes off the last segment of the base: "c" against "/a/b" gives "/a/c",
                        // and against "/a/b/" gives "/a/b/c".
                        shorten_path(url);
                        state = State::Path;
                        --p;
                    }
                }
                break;

            case State::RelativeSlash:
                if (special() && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    copy_authority();
                    state = State::Path;
                    --p;
                }
                break;

            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && at(p + 1) == '/') {
                    ++p;
                } else {
                    --p;
                }
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;

            case State::Authority:
                if (c == '@') {
                    // Only the last '@' ends the credentials, so the one found before is put back
                    // as "%40" in front of the text collected since: "a@b@h" gives the user name
                    // "a%40b".
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (const char ch : buffer) {
                        // Only the first ':' separates; later ones belong to the password and are
                        // stored as "%3A".
                        if (ch == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(password_token_seen ? url.password : url.username,
                                       static_cast<unsigned char>(ch), EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return Fail("empty host");
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::Host:
                // Inside brackets a colon belongs to the IPv6 address and does not start the port.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return Fail("empty host");
                    auto host = parse_host(buffer, special());
                    if (!host) return Fail(std::move(host.error()));
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::Port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    --p;
                    if (special() && buffer.empty()) return Fail("empty host");
                    auto host = parse_host(buffer, special());
                    if (!host) return Fail(std::move(host.error()));
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += static_cast<char>(c);
                }
                break;

            case State::Port:
                if (is_digit(c)) {
                    buffer += static_cast<char>(c);
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (const char ch : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(ch - '0');
                            // Tested after each digit, so a long row of digits fails before the
                            // 32-bit value can wrap.
                            if (port > 65535) return Fail("invalid port number");
                        }
                        const auto value = static_cast<std::uint16_t>(port);
                        if (default_port(url.scheme) == value) {
                            url.port.reset();
                        } else {
                            url.port = value;
                        }
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return Fail("invalid port number");
                }
                break;

            case State::File:
                url.scheme = "file";
                // A file URL has a host even when none is written, so it is always serialised with
                // "//".
                url.host = "";
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base != nullptr && base->scheme == "file") {
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // A reference with a drive of its own, such as "C|/x", replaces the whole
                        // base path and not just its last segment.
                        if (!starts_with_windows_drive_letter(from(p))) {
                            shorten_path(url);
                        } else {
                            url.path.clear();
                        }
                        state = State::Path;
                        --p;
                    }
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base != nullptr && base->scheme == "file") {
                        url.host = base->host;
                        if (!starts_with_windows_drive_letter(from(p)) && !base->path.empty() &&
                            is_normalized_windows_drive_letter(base->path[0])) {
                            url.path.push_back(base->path[0]);
                        }
                    }
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // The buffer is kept: it becomes the first path segment.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host = "";
                        state = State::PathStart;
                    } else {
                        auto host = parse_host(buffer, true);
                        if (!host) return Fail(std::move(host.error()));
                        if (*host == "localhost") host->clear();
                        url.host = std::move(*host);
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::PathStart:
                if (special()) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != '/') --p;
                }
                break;

            case State::Path:
                if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
                    const bool slash = c == '/' || (special() && c == '\\');
                    if (is_double_dot(buffer)) {
                        shorten_path(url);
                        // A dot segment at the end still names a directory, so an empty last
                        // segment is added: "/a/b/.." gives "/a/".
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot(buffer)) {
                        if (!slash) url.path.emplace_back();
                    } else {
                        // Only the first segment of a file URL can be a drive; "C|" is stored as
                        // "C:".
                        if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        url.path.push_back(buffer);
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    append_encoded(buffer, c, EncodeSet::Path);
                }
                break;

            case State::OpaquePath:
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c == ' ') {
                    const int next = at(p + 1);
                    url.opaque_path += (next == '?' || next == '#') ? "%20" : " ";
                } else if (c != kEof) {
                    append_encoded(url.opaque_path, c, EncodeSet::C0Control);
                }
                break;

            case State::Query:
                if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    append_encoded(*url.query, c, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                }
                break;

            case State::Fragment:
                if (c != kEof) append_encoded(*url.fragment, c, EncodeSet::Fragment);
                break;
        }
        // Tested after the state has run and against the p it left behind: a state that stepped
        // back gets another round, so its successor sees the end too.
        if (p >= n) break;
    }
    return url;
}

Record to_record(const Url& u, bool has_host) {
    Record r;
    r.scheme = std::string(u.scheme());
    r.username = std::string(u.username());
    r.password = std::string(u.password());
    const std::string_view path = u.path();
    // A list path without a host always starts with "/", so the rest are opaque.
    if (has_host) r.host = std::string(u.host());
    r.port = u.port();
    if (!has_host && (path.empty() || path.front() != '/')) {
        r.opaque = true;
        r.opaque_path = std::string(path);
    } else if (!path.empty()) {
        std::size_t start = 1;
        while (true) {
            const std::size_t slash = path.find('/', start);
            if (slash == std::string_view::npos) {
                r.path.emplace_back(path.substr(start));
                break;
            }
            r.path.emplace_back(path.substr(start, slash - start));
            start = slash + 1;
        }
    }
    if (auto q = u.query()) r.query = std::string(*q);
    if (auto f = u.fragment()) r.fragment = std::string(*f);
    return r;
}

// Clamps both offsets, so that one past the end gives a shorter or empty view where substr would
// throw.
std::string_view slice(const std::string& s, std::size_t begin, std::size_t end) {
    if (begin > s.size()) begin = s.size();
    if (end > s.size()) end = s.size();
    if (end < begin) end = begin;
    return std::string_view(s).substr(begin, end - begin);
}

}  // namespace

tl::expected<Url, std::string> parse_impl(std::string_view input, const Url* base) {
    try {
        std::optional<Record> base_record;
        // A base without text counts as no base, so a relative reference then fails instead of
        // resolving against nothing.
        if (base != nullptr && !base->href().empty()) {
            base_record = to_record(*base, base->has_authority_);
        }
        auto parsed = basic_parse(input, base_record ? &*base_record : nullptr);
        if (!parsed) return Fail(std::move(parsed.error()));
        const Record& r = *parsed;

        Url u;
        std::string& out = u.href_;
        out = r.scheme;
        u.scheme_end_ = out.size();
        out += ':';
        if (r.host) {
            u.has_authority_ = true;
            out += "//";
            u.username_begin_ = out.size();
            out += r.username;
            u.username_end_ = out.size();
            // Set even without a password: equal offsets mean there is none, which is what
            // redacted_href tests.
            u.password_begin_ = u.password_end_ = out.size();
            if (!r.password.empty()) {
                out += ':';
                u.password_begin_ = out.size();
                out += r.password;
                u.password_end_ = out.size();
            }
            if (!r.username.empty() || !r.password.empty()) out += '@';
            u.host_begin_ = out.size();
            out += *r.host;
            u.host_end_ = out.size();
            if (r.port) out += fmt::format(":{}", *r.port);
            u.port_ = r.port;
        } else {
            u.username_begin_ = u.username_end_ = out.size();
            u.password_begin_ = u.password_end_ = out.size();
            u.host_begin_ = u.host_end_ = out.size();
            // Keeps a path starting with "//" from reading as an authority.
            if (!r.opaque && r.path.size() > 1 && r.path[0].empty()) out += "/.";
        }
        // Taken after the "/." that may have been added above, so path() does not include it and a
        // later join starts from the real segments.
        u.path_begin_ = out.size();
        if (r.opaque) {
            out += r.opaque_path;
        } else {
            for (const auto& segment : r.path) {
                out += '/';
                out += segment;
            }
        }
        u.path_end_ = out.size();
        if (r.query) {
            out += '?';
            u.query_begin_ = out.size();
            out += *r.query;
        }
        if (r.fragment) {
            out += '#';
            u.fragment_begin_ = out.size();
            out += *r.fragment;
        }
        return u;
    } catch (const std::exception&) {
        // Allocation and formatting can throw; callers get an ordinary error instead.
        return Fail("invalid URL");
    }
}

std::string_view Url::scheme() const { return slice(href_, 0, scheme_end_); }
std::string_view Url::username() const { return slice(href_, username_begin_, username_end_); }
std::string_view Url::password() const { return slice(href_, password_begin_, password_end_); }
std::string_view Url::host() const { return slice(href_, host_begin_, host_end_); }
std::optional<std::uint16_t> Url::port() const { return port_; }

std::uint16_t Url::port_or_default() const {
    // 0 stands for a scheme without a known port, such as "file".
    if (port_) return *port_;
    return default_port(scheme()).value_or(0);
}

std::string_view Url::path() const { return slice(href_, path_begin_, path_end_); }

std::optional<std::string_view> Url::query() const {
    if (!query_begin_) return std::nullopt;
    // fragment_begin_ is the position after the '#', so the query ends one character before it.
    const std::size_t end = fragment_begin_ ? *fragment_begin_ - 1 : href_.size();
    return slice(href_, *query_begin_, end);
}

std::optional<std::string_view> Url::fragment() const {
    if (!fragment_begin_) return std::nullopt;
    return slice(href_, *fragment_begin_, href_.size());
}

bool Url::is_special() const { return is_special_scheme(scheme()); }

std::string Url::redacted_href() const {
    if (password_begin_ == password_end_) return href_;
    return href_.substr(0, password_begin_) + "***" + href_.substr(password_end_);
}

// Does on plain text what redacted_href does on a parsed Url, so it also takes text that does not
// parse. Text without "://", without an '@' in the authority or without a ':' before that '@'
// comes back unchanged.
std::string redact_password(std::string_view text) {
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) return std::string(text);
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = std::min(text.find_first_of("/?#", authority), text.size());
    const std::size_t at = text.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
    if (at == std::string_view::npos || at < authority) return std::string(text);
    const std::size_t colon = text.find(':', authority);
    if (colon == std::string_view::npos || colon > at) return std::string(text);
    return std::string(text.substr(0, colon + 1)) + "***" + std::string(text.substr(at));
}

std::string Url::origin() const {
    const std::string_view s = scheme();
    // Schemes without a default port, "file" among them, have the origin "null".
    if (!default_port(s)) return "null";
    std::string out = fmt::format("{}://{}", s, host());
    if (port_) out += fmt::format(":{}", *port_);
    return out;
}

tl::expected<Url, std::string> parse(std::string_view input) { return parse_impl(input, nullptr); }

tl::expected<Url, std::string> join(const Url& base, std::string_view reference) {
    return parse_impl(reference, &base);
}

}  // namespace tarn_cli::url
