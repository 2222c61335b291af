// Machinery behind json::decode and the writers: a strict pull reader, a
// writer, and the templates that walk the field tables. Include
// "json/json.hpp" rather than this file.
#pragma once

#include "json/types.hpp"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tarn_cli::json::detail {

// Thrown by the reader; caught by json::decode and never let out of it.
struct ReadError {
    std::string message;  // position already appended
};

// Iterates over a reader of one JSON text. All failures throw ReadError with
// " at line L column C" appended.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Skips white space; returns the next byte or -1 at the end.
    int peek();

    // Failure at the last byte consumed / at the byte about to be read.
    [[noreturn]] void fail(std::string_view message) const;
    [[noreturn]] void fail_at_peek(std::string_view message) const;
    // "invalid type: {found}, expected {expected}"; a scalar is consumed first
    // so that it can be described.
    [[noreturn]] void fail_invalid_type(std::string_view expected);

    std::string read_string(std::string_view expected);
    bool read_bool();
    std::int64_t read_signed(std::int64_t min, std::int64_t max, std::string_view expected);
    std::uint64_t read_unsigned(std::uint64_t max, std::string_view expected);
    double read_double();
    Timestamp read_timestamp();
    Uuid read_uuid();
    nlohmann::json read_any();
    // Consumes a null if one comes next.
    bool take_null();
    // Skips one well-formed value without building it and without recursion.
    // Nesting counts toward the depth limit only when count_depth is set.
    void skip_value(bool count_depth = false);

    // Records: '{' gives true, '[' false (array form); anything else fails
    // with the expectation. Enters one nesting level.
    bool open_record(std::string_view expected);
    // Unions: '{' only.
    void open_object(std::string_view expected);
    // Next member name, or false at '}' (left unread).
    bool next_key(std::string& key);
    void colon();
    void close_object();
    void open_array(std::string_view expected);
    // True when an element follows; false at ']' (left unread).
    bool next_element();
    void close_array();
    // Only white space may follow the value.
    void finish();

    // Re-reading buffered union members.
    std::size_t offset() const { return index_; }
    void seek(std::size_t offset) { index_ = offset; }
    int depth() const { return depth_; }
    void set_depth(int depth) { depth_ = depth; }
    // While pinned, failures report the given offset instead of their own.
    std::optional<std::size_t> pin(std::size_t offset) {
        auto old = pin_;
        if (!pin_) pin_ = offset;
        return old;
    }
    void unpin(std::optional<std::size_t> old) { pin_ = old; }

private:
    [[noreturn]] void fail_at(std::size_t consumed, std::string_view message) const;
    void parse_string_into(std::string& out);
    void parse_literal(std::string_view rest);
    struct Number;
    // Validates the syntax; converts only when asked.
    Number parse_number(bool convert = true);
    std::string describe_scalar();
    nlohmann::json read_any_at_depth();
    void enter();

    std::string_view text_;
    std::size_t index_ = 0;
    int depth_ = 0;
    std::optional<std::size_t> pin_;
    std::vector<bool> first_;  // per open container: no member read yet
};

// Appends JSON text; pretty (two-space indentation) or compact.
class Writer {
public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    void begin_object();
    void key(std::string_view name);
    void end_object();
    void begin_array();
    void element();  // before each element
    void end_array();

    void null();
    void boolean(bool v);
    void string(std::string_view v);
    void signed_integer(std::int64_t v);
    void unsigned_integer(std::uint64_t v);
    void floating(double v);  // non-finite values make the result an error
    void any(const nlohmann::json& v);
    // Makes the result an error (the first one wins) and writes null instead.
    void refuse(std::string message);

    tl::expected<std::string, std::string> finish() &&;

private:
    void separate();

    bool pretty_;
    std::string out_;
    std::vector<bool> empty_;  // per open container: nothing written yet
    std::string error_;
};

// Shortest round-trip text of a finite double that always reads as a float:
// "100.0", "1.5", "0.00015", "1e20", "1.5e-7".
std::string format_double(double v);

std::string_view json_name_of_int(bool is_signed, std::size_t size);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class>
inline constexpr bool kUnsupported = false;

template <class F, std::size_t... I>
constexpr void for_each_index(F&& f, std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
}

template <class Tuple, class F>
constexpr void for_each_entry(const Tuple& tuple, F&& f) {
    for_each_index([&](auto i) { f(std::get<decltype(i)::value>(tuple)); },
                   std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// ---------------------------------------------------------------- reading

template <class T>
void read_value(Reader& r, T& out);

template <class T>
std::string struct_expectation() {
    return "struct " + std::string(T::json_name);
}

// Reads (key, value offset) pairs that were buffered from an object into the
// record's fields; used for the variants of tagged unions.
template <class T>
void read_buffered_members(Reader& r, T& out,
                           const std::vector<std::pair<std::string, std::size_t>>& members) {
    static constexpr auto fields = T::json_fields();
    constexpr std::size_t n = std::tuple_size_v<decltype(fields)>;
    std::array<bool, n> seen{};
    // Not a structured binding: clang 14 (the fuzz build) cannot capture one.
    for (const auto& member : members) {
        const std::string& key = member.first;
        const std::size_t offset = member.second;
        for_each_index(
            [&](auto i) {
                const auto& f = std::get<decltype(i)::value>(fields);
                if (key != f.name) return;
                if (seen[i]) r.fail("duplicate field `" + key + "`");
                r.seek(offset);
                read_value(r, out.*(f.member));
                seen[i] = true;
            },
            std::make_index_sequence<n>{});
    }
    for_each_index(
        [&](auto i) {
            const auto& f = std::get<decltype(i)::value>(fields);
            using M = std::remove_cvref_t<decltype(out.*(f.member))>;
            if (seen[i]) return;
            if constexpr (IsOptional<M>::value) {
                (out.*(f.member)).reset();
            } else {
                r.fail("missing field `" + std::string(f.name) + "`");
            }
        },
        std::make_index_sequence<n>{});
}

template <Record T>
void read_record(Reader& r, T& out) {
    static constexpr auto fields = T::json_fields();
    constexpr std::size_t n = std::tuple_size_v<decltype(fields)>;
    if (r.open_record(struct_expectation<T>())) {
        std::array<bool, n> seen{};
        std::string key;
        while (r.next_key(key)) {
            bool known = false;
            for_each_index(
                [&](auto i) {
                    const auto& f = std::get<decltype(i)::value>(fields);
                    if (known || key != f.name) return;
                    known = true;
                    if (seen[i]) {
                        r.peek();
                        r.fail("duplicate field `" + key + "`");
                    }
                    r.colon();
                    read_value(r, out.*(f.member));
                    seen[i] = true;
                },
                std::make_index_sequence<n>{});
            if (!known) {
                r.colon();
                r.skip_value();
            }
        }
        r.close_object();
        for_each_index(
            [&](auto i) {
                const auto& f = std::get<decltype(i)::value>(fields);
                using M = std::remove_cvref_t<decltype(out.*(f.member))>;
                if (seen[i]) return;
                if constexpr (IsOptional<M>::value) {
                    (out.*(f.member)).reset();
                } else {
                    r.fail("missing field `" + std::string(f.name) + "`");
                }
            },
            std::make_index_sequence<n>{});
    } else {
        std::size_t count = 0;
        for_each_entry(fields, [&](const auto& f) {
            if (!r.next_element()) {
                r.close_array();
                r.fail("invalid length " + std::to_string(count) + ", expected " +
                       struct_expectation<T>() + " with " + std::to_string(n) +
                       (n == 1 ? " element" : " elements"));
            }
            read_value(r, out.*(f.member));
            ++count;
        });
        r.close_array();
    }
}

std::string unknown_variant_message(std::string_view tag, const std::vector<std::string_view>& tags);

template <TaggedUnion T>
void read_union(Reader& r, T& out) {
    static constexpr auto variants = T::json_variants();
    std::vector<std::string_view> tags;
    for_each_entry(variants, [&](const auto& v) { tags.push_back(v.tag); });

    r.open_object("internally tagged enum " + std::string(T::json_name));
    const int inner_depth = r.depth();
    std::optional<std::size_t> chosen;
    std::vector<std::pair<std::string, std::size_t>> members;
    std::string key;
    while (r.next_key(key)) {
        if (key == T::json_tag) {
            if (chosen) {
                r.peek();
                r.fail("duplicate field `" + key + "`");
            }
            r.colon();
            if (r.peek() != '"') r.fail_invalid_type("variant identifier");
            const std::string tag = r.read_string("variant identifier");
            for (std::size_t i = 0; i < tags.size(); ++i) {
                if (tags[i] == tag) chosen = i;
            }
            if (!chosen) r.fail(unknown_variant_message(tag, tags));
        } else {
            r.colon();
            members.emplace_back(key, r.offset());
            r.skip_value(true);
        }
    }
    r.close_object();
    if (!chosen) r.fail("missing field `" + std::string(T::json_tag) + "`");

    const std::size_t end = r.offset();
    const int outer_depth = r.depth();
    const auto old_pin = r.pin(end);
    r.set_depth(inner_depth);
    std::size_t index = 0;
    for_each_entry(variants, [&](const auto& v) {
        if (index++ != *chosen) return;
        typename std::remove_cvref_t<decltype(v)>::type alternative{};
        read_buffered_members(r, alternative, members);
        out.value = std::move(alternative);
    });
    r.set_depth(outer_depth);
    r.unpin(old_pin);
    r.seek(end);
}

template <StringEnum T>
void read_enum(Reader& r, T& out) {
    static constexpr auto names = json_enum(T{});
    const std::string wire = r.read_string("variant identifier");
    for (const auto& [value, name] : names.values) {
        if (name == wire) {
            out = value;
            return;
        }
    }
    std::vector<std::string_view> all;
    for (const auto& entry : names.values) all.push_back(entry.second);
    r.fail(unknown_variant_message(wire, all));
}

template <class T>
void read_value(Reader& r, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        out = r.read_string("a string");
    } else if constexpr (std::is_same_v<T, bool>) {
        out = r.read_bool();
    } else if constexpr (std::is_integral_v<T>) {
        constexpr auto name_size = sizeof(T);
        const std::string_view name = json_name_of_int(std::is_signed_v<T>, name_size);
        if constexpr (std::is_signed_v<T>) {
            out = static_cast<T>(r.read_signed(std::numeric_limits<T>::min(),
                                               std::numeric_limits<T>::max(), name));
        } else {
            out = static_cast<T>(r.read_unsigned(std::numeric_limits<T>::max(), name));
        }
    } else if constexpr (std::is_same_v<T, double>) {
        out = r.read_double();
    } else if constexpr (std::is_same_v<T, Timestamp>) {
        out = r.read_timestamp();
    } else if constexpr (std::is_same_v<T, Uuid>) {
        out = r.read_uuid();
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        out = r.read_any();
    } else if constexpr (IsOptional<T>::value) {
        if (r.take_null()) {
            out.reset();
        } else {
            typename T::value_type v{};
            read_value(r, v);
            out = std::move(v);
        }
    } else if constexpr (IsVector<T>::value) {
        r.open_array("a sequence");
        out.clear();
        while (r.next_element()) {
            typename T::value_type v{};
            read_value(r, v);
            out.push_back(std::move(v));
        }
        r.close_array();
    } else if constexpr (StringEnum<T>) {
        read_enum(r, out);
    } else if constexpr (TaggedUnion<T>) {
        read_union(r, out);
    } else if constexpr (Record<T>) {
        read_record(r, out);
    } else {
        static_assert(kUnsupported<T>, "this type cannot be read from JSON");
    }
}

// ---------------------------------------------------------------- writing

template <class T>
void write_value(Writer& w, const T& v);

template <class T>
void write_fields(Writer& w, const T& v) {
    for_each_entry(T::json_fields(), [&](const auto& f) {
        const auto& member = v.*(f.member);
        using M = std::remove_cvref_t<decltype(member)>;
        if constexpr (IsOptional<M>::value) {
            if (!member && absent_of<T>() == Absent::Omit) return;
        }
        w.key(f.name);
        write_value(w, member);
    });
}

template <class T>
void write_value(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        w.string(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        w.signed_integer(v);
    } else if constexpr (std::is_integral_v<T>) {
        w.unsigned_integer(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        w.floating(static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, Timestamp>) {
        w.string(format_rfc3339(v, Offset::Z));
    } else if constexpr (std::is_same_v<T, Uuid>) {
        w.string(v.to_string());
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        w.any(v);
    } else if constexpr (IsOptional<T>::value) {
        if (v) {
            write_value(w, *v);
        } else {
            w.null();
        }
    } else if constexpr (IsVector<T>::value) {
        w.begin_array();
        for (const auto& e : v) {
            w.element();
            write_value(w, e);
        }
        w.end_array();
    } else if constexpr (StringEnum<T>) {
        if (const auto name = enum_wire_name(v)) {
            w.string(*name);
        } else {
            w.refuse("cannot write value " + std::to_string(static_cast<std::underlying_type_t<T>>(v)) + " of " +
                     std::string(json_enum(T{}).json_name) + " as JSON");
        }
    } else if constexpr (TaggedUnion<T>) {
        w.begin_object();
        for_each_entry(T::json_variants(), [&](const auto& entry) {
            using V = typename std::remove_cvref_t<decltype(entry)>::type;
            if (const V* alternative = std::get_if<V>(&v.value)) {
                w.key(T::json_tag);
                w.string(entry.tag);
                write_fields(w, *alternative);
            }
        });
        w.end_object();
    } else if constexpr (Record<T>) {
        w.begin_object();
        write_fields(w, v);
        w.end_object();
    } else {
        static_assert(kUnsupported<T>, "this type cannot be written as JSON");
    }
}

}  // namespace tarn_cli::json::detail
