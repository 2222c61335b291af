// Value types of the wire records and the vocabulary records use to declare
// themselves. Include "json/json.hpp" rather than this file. Free-form values are only named
// here: a file that builds or reads one includes <nlohmann/json.hpp> itself.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tarn_cli::json {

// ---------------------------------------------------------------- times

// An instant in UTC; nanos is always below 1'000'000'000.
struct Timestamp {
    std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0;
    // Written as second 60 of the minute before `seconds`; it counts as `seconds` in every
    // computation, so it orders and compares as the second after it.
    bool leap_second = false;

    std::weak_ordering operator<=>(const Timestamp& o) const {
        if (const auto c = seconds <=> o.seconds; c != 0) return c;
        return nanos <=> o.nanos;
    }
    bool operator==(const Timestamp& o) const { return seconds == o.seconds && nanos == o.nanos; }
};

// RFC 3339 date and time with a mandatory offset ("Z", "z" or "+hh:mm"),
// "T", "t" or " " between date and time, at least one fraction digit (those
// after the ninth ignored), second 60 for a leap second. The offset is
// applied; the result is held in UTC. The error is the reason text, for
// example "premature end of input" or "input is out of range".
tl::expected<Timestamp, std::string> parse_rfc3339(std::string_view text);

enum class Offset { Z, PlusZero };

// "2025-03-01T10:00:00.500Z" (Offset::Z) or "...+00:00" (Offset::PlusZero).
// The fraction is left out when zero, else has 3, 6 or 9 digits: the fewest
// that are exact.
std::string format_rfc3339(const Timestamp& t, Offset offset);

// A date and time as written, in its own offset; second may be 60 (a leap second).
struct DateTimeParts {
    std::int64_t year = 0;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::uint32_t nanos = 0;
    int offset_minutes = 0;  // "Z" and "-00:00" give 0
};

// RFC 3339 as a user types it: the rules of parse_rfc3339, except that text shorter than a
// date and time ("YYYY-MM-DDTHH:MM:SS") is "premature end of input".
tl::expected<DateTimeParts, std::string> parse_rfc3339_parts(std::string_view text);

// "2026-03-01T12:00:00.500+02:00": upper-case "T", the fraction as format_rfc3339 writes it,
// the offset always numeric ("+00:00" for UTC).
std::string format_rfc3339_parts(const DateTimeParts& p);

// The same text written to `out`, which has room for kMaxRfc3339 bytes; returns its length.
inline constexpr std::size_t kMaxRfc3339 = 48;
std::size_t format_rfc3339_to(char* out, const Timestamp& t, Offset offset);

// ---------------------------------------------------------------- UUIDs

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};
    auto operator<=>(const Uuid&) const = default;
    // Lower-case hyphenated form, "67e55044-10b1-426f-9247-bb680e5fe0c8".
    std::string to_string() const;
};

// Hyphenated, simple (32 hex digits), braced "{...}" or "urn:uuid:..."; hex
// digits in either case. The error is the reason text.
tl::expected<Uuid, std::string> parse_uuid(std::string_view text);

// ---------------------------------------------------------------- records

// Where the std::string_view members of a decoded record point: the body they were read from
// when the record holds it, and the strings that held escapes, decoded. A record with such
// members declares one as `json_store`; moving the record keeps every view valid, and it
// cannot be copied.
class TextStore {
public:
    // The body, kept; its text never moves again.
    std::string_view hold(std::string body) {
        texts().body = std::move(body);
        return texts_->body;
    }
    // A copy of `text` that lives as long as the store.
    std::string_view keep(std::string_view text) { return texts().kept.emplace_back(text); }

private:
    struct Texts {
        std::string body;
        std::deque<std::string> kept;  // a deque: its elements, short strings inside them too, stay put
    };
    Texts& texts() {
        if (!texts_) texts_ = std::make_unique<Texts>();
        return *texts_;
    }
    std::unique_ptr<Texts> texts_;
};

template <class T>
concept HoldsText = requires(T& t) {
    { t.json_store } -> std::same_as<TextStore&>;
};

// An answer of records with string views that is not itself a record with a json_store: it is
// read and written as `value`, with the store beside it.
template <class T>
struct Held {
    T value;
    TextStore json_store;
};

// How a record writes an optional member that holds no value.
enum class Absent { Omit, Null };

template <class S, class M>
struct Field {
    std::string_view name;
    M S::*member;
};

// One entry of a record's json_fields() table.
template <class S, class M>
constexpr Field<S, M> field(std::string_view name, M S::*member) {
    return Field<S, M>{name, member};
}

template <class V>
struct VariantOf {
    using type = V;
    std::string_view tag;
};

// One entry of a tagged union's json_variants() table.
template <class V>
constexpr VariantOf<V> variant(std::string_view tag) {
    return VariantOf<V>{tag};
}

template <class T>
concept Record = requires {
    { T::json_name } -> std::convertible_to<std::string_view>;
    T::json_fields();
};

template <class T>
concept TaggedUnion = requires(T& t) {
    { T::json_name } -> std::convertible_to<std::string_view>;
    { T::json_tag } -> std::convertible_to<std::string_view>;
    T::json_variants();
    t.value;
};

// ---------------------------------------------------------------- string enumerations

template <class E, std::size_t N>
struct EnumNames {
    std::string_view json_name;
    std::array<std::pair<E, std::string_view>, N> values;
};

// What an enumeration's json_enum() returns: its name and the wire name of
// each enumerator.
template <class E, std::size_t N>
constexpr EnumNames<E, N> enum_names(std::string_view json_name, const std::pair<E, std::string_view> (&values)[N]) {
    EnumNames<E, N> out{json_name, {}};
    for (std::size_t i = 0; i < N; ++i) out.values[i] = values[i];
    return out;
}

// json_enum is found by argument-dependent lookup, next to the enumeration.
template <class T>
concept StringEnum = std::is_enum_v<T> && requires(T v) {
    json_enum(v);
};

// The wire name of an enumerator; nullopt for a value outside the table.
template <StringEnum E>
constexpr std::optional<std::string_view> enum_wire_name(E value) {
    for (const auto& [v, name] : json_enum(E{}).values) {
        if (v == value) return name;
    }
    return std::nullopt;
}

template <StringEnum E>
constexpr std::optional<E> enum_from_wire_name(std::string_view wire) {
    for (const auto& [v, name] : json_enum(E{}).values) {
        if (name == wire) return v;
    }
    return std::nullopt;
}

template <class T>
constexpr Absent absent_of() {
    if constexpr (requires { T::json_absent; }) {
        return T::json_absent;
    } else {
        return Absent::Omit;
    }
}

}  // namespace tarn_cli::json
