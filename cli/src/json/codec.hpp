// Machinery behind json::decode and the writers: a strict pull reader, a
// writer, and the templates that walk the field tables. Include
// "json/json.hpp" rather than this file.
#pragma once

#include "json/types.hpp"
#include "util/io.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tarn_cli::json::detail {

// Thrown by the reader; caught by json::decode and never let out of it.
struct ReadError {
    std::string message;  // position already appended
};

// The bytes that plain string text cannot hold: a control character, '"' or '\\'.
inline constexpr auto kStringStop = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// Whether eight bytes of a string hold one of kStringStop. Each test is exact for the word as a
// whole.
constexpr bool has_string_stop(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const std::uint64_t quote = word ^ (ones * '"'), backslash = word ^ (ones * '\\');
    // A byte below 0x20 borrows into its high bit; a zero byte of quote or backslash does too.
    // Masking with ~word keeps only bytes whose own high bit is clear, as all three kinds are.
    const std::uint64_t low = word - ones * 0x20;
    const std::uint64_t zeros = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
    return ((low | zeros) & ~word & highs) != 0;
}

// Nesting deeper than this is refused.
inline constexpr int kMaxDepth = 127;

// Iterates over a reader of one JSON text. All failures throw ReadError with
// " at line L column C" appended.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Skips white space; returns the next byte or -1 at the end.
    int peek() {
        if (index_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[index_]);
            if (c > ' ') return c;
        }
        return peek_after_space();
    }

    // Failure at the last byte consumed / at the byte about to be read.
    [[noreturn]] void fail(std::string_view message) const;
    [[noreturn]] void fail_at_peek(std::string_view message) const;
    // "invalid type: {found}, expected {expected}"; a scalar is consumed first
    // so that it can be described.
    [[noreturn]] void fail_invalid_type(std::string_view expected);
    [[noreturn]] void fail_duplicate(std::string_view key) const;
    [[noreturn]] void fail_missing(std::string_view name) const;

    // A string's text: a view of the input when it holds no escape, else of a
    // buffer that the next string read reuses.
    std::string_view read_string_view(std::string_view expected);
    void read_string_into(std::string& out, std::string_view expected);
    // A string that lives as long as the store given to keep_strings_in: a view of the input,
    // which the caller keeps alive, or when it held escapes a decoded copy in the store.
    std::string_view read_string_kept(std::string_view expected);
    void keep_strings_in(TextStore* store) { store_ = store; }
    bool read_bool();
    std::int64_t read_signed(std::int64_t min, std::int64_t max, std::string_view expected);
    std::uint64_t read_unsigned(std::uint64_t max, std::string_view expected);
    double read_double();
    Timestamp read_timestamp();
    Uuid read_uuid();
    nlohmann::json read_any();
    // The same into `out`: a call the templates below can make where the type is incomplete.
    void read_any_into(nlohmann::json& out);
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
    // Next member name, or false at '}' (left unread). The name is valid
    // until the next string is read, as for read_string_view.
    bool next_key(std::string_view& key);
    void colon();
    void close_object();
    void open_array(std::string_view expected);
    // True when an element follows; false at ']' (left unread).
    bool next_element();
    void close_array();
    // Only white space may follow the value.
    void finish();

    // Reading an object a second time (the members of a union's variant).
    std::size_t offset() const { return index_; }
    std::size_t remaining() const { return text_.size() - index_; }
    int depth() const { return depth_; }
    // Back to just after the '{' at `offset`, whose members are at nesting level `depth`.
    void reenter_object(std::size_t offset, int depth) {
        index_ = offset;
        depth_ = depth;
        first_[static_cast<std::size_t>(depth)] = true;
    }
    // While pinned, failures report the given offset instead of their own.
    std::optional<std::size_t> pin(std::size_t offset) {
        auto old = pin_;
        if (!pin_) pin_ = offset;
        return old;
    }
    void unpin(std::optional<std::size_t> old) { pin_ = old; }

private:
    int peek_after_space();
    [[noreturn]] void fail_at(std::size_t consumed, std::string_view message) const;
    // At the opening quote; the result as for read_string_view.
    std::string_view parse_string();
    std::string_view parse_escaped_string(std::size_t start);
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
    std::array<bool, kMaxDepth + 1> first_{};  // per nesting level: no member or element read yet
    std::string scratch_;                      // strings that held escapes, decoded
    std::vector<char> skip_stack_;             // containers open in skip_value
    TextStore* store_ = nullptr;
};

// Appends JSON text; pretty (two-space indentation) or compact. In Count mode
// nothing is stored, only the size of the text is kept, so that a large text
// can be built in one allocation of its exact size. Given a buffered writer,
// the text goes there as it is made and finish() returns an empty text.
class Writer {
public:
    enum class Mode { Write, Count };
    explicit Writer(bool pretty, Mode mode = Mode::Write) : pretty_(pretty), counting_(mode == Mode::Count) {}
    Writer(bool pretty, util::BufferedWriter& stream) : pretty_(pretty), counting_(false), stream_(&stream) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Room for `size` bytes in all.
    void reserve(std::size_t size);
    std::size_t size() const { return counting_ ? counted_ : static_cast<std::size_t>(cur_ - out_.data()); }

    void begin_object();
    void key(std::string_view name);
    // A key given as its JSON string literal, quotes included.
    void quoted_key(std::string_view quoted);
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
    void timestamp(const Timestamp& v);
    void uuid(const Uuid& v);
    void any(const nlohmann::json& v);
    // Makes the result an error (the first one wins) and writes null instead.
    void refuse(std::string message);
    // A newline after the value.
    void end_line() { put('\n'); }

    bool failed() const { return !error_.empty(); }
    tl::expected<std::string, std::string> finish() &&;

private:
    void put(std::string_view text) {
        if (stream_) {
            stream_->append(text);
            return;
        }
        if (counting_) {
            counted_ += text.size();
            return;
        }
        if (static_cast<std::size_t>(end_ - cur_) < text.size()) grow(text.size());
        std::memcpy(cur_, text.data(), text.size());
        cur_ += text.size();
    }
    void put(char c) {
        if (stream_) {
            stream_->append(c);
            return;
        }
        if (counting_) {
            ++counted_;
            return;
        }
        if (cur_ == end_) grow(1);
        *cur_++ = c;
    }
    void grow(std::size_t more);
    void separate();
    void close(char bracket);

    bool pretty_;
    bool counting_;
    // Nesting depth, and whether the innermost open container has no member or element yet.
    // An enclosing container always has one: the container being written.
    int depth_ = 0;
    bool empty_ = true;
    std::size_t counted_ = 0;
    // The text is out_'s first bytes, up to cur_; the rest of out_ is room up to end_.
    std::string out_;
    char* cur_ = out_.data();
    char* end_ = out_.data();
    std::string error_;
    util::BufferedWriter* stream_ = nullptr;
};

// The JSON string literal of a name that needs no escape, built at compile time.
template <std::size_t N>
constexpr std::array<char, N + 2> quoted_name(std::string_view name) {
    std::array<char, N + 2> out{};
    out[0] = '"';
    for (std::size_t i = 0; i < N; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == '"' || c == '\\') throw std::logic_error("field name needs escaping");
        out[i + 1] = name[i];
    }
    out[N + 1] = '"';
    return out;
}

// Shortest round-trip text of a finite double that always reads as a float:
// "100.0", "1.5", "0.00015", "1e20", "1.5e-7".
std::string format_double(double v);

std::string_view json_name_of_int(bool is_signed, std::size_t size);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsHeld : std::false_type {};
template <class T>
struct IsHeld<Held<T>> : std::true_type {};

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

// Whether `key` is the table's name; the size is known when compiling, so the loop unrolls
// into inline compares (the compiler calls memcmp for anything past a few bytes).
template <std::size_t N>
constexpr bool is_name(std::string_view key, const std::array<char, N>& name) {
    if (key.size() != N) return false;
    bool same = true;
    for (std::size_t i = 0; i < N; ++i) same &= key[i] == name[i];
    return same;
}

// A table's name as an array of its bytes, for is_name.
template <std::size_t N>
constexpr std::array<char, N> name_bytes(std::string_view name) {
    std::array<char, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = name[i];
    return out;
}

template <class T, std::size_t I>
inline constexpr auto kFieldName =
    name_bytes<std::get<I>(T::json_fields()).name.size()>(std::get<I>(T::json_fields()).name);

template <class T>
void read_value(Reader& r, T& out);

// Expectations as constants: a literal would be measured with strlen on every read.
inline constexpr std::string_view kVariantIdentifier = "variant identifier";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kString = "a string";

// A long array grows to the size its elements so far predict for the input left, not by
// doubling: each doubling moves every element, and the last one holds the old and the new
// storage at once. Capacity the prediction overshoots is never touched, so it costs address
// space, not memory. It grows by half at least, whatever the prediction.
inline constexpr std::size_t kExtrapolateAfter = 1024;

constexpr std::size_t extrapolated_capacity(std::size_t count, std::size_t consumed, std::size_t remaining) {
    const std::size_t per_element = consumed / count + 1;
    const std::size_t predicted = count + remaining / per_element + remaining / per_element / 16 + 16;
    return std::max(predicted, count + count / 2);
}

// "{prefix}{T::json_name}", built at compile time: the expectation texts of
// records and unions are passed on every read, not only on failure.
template <class T, std::size_t N>
constexpr auto expectation_text(const char (&prefix)[N]) {
    std::array<char, N - 1 + T::json_name.size()> text{};
    for (std::size_t i = 0; i + 1 < N; ++i) text[i] = prefix[i];
    for (std::size_t i = 0; i < T::json_name.size(); ++i) text[N - 1 + i] = T::json_name[i];
    return text;
}

template <class T>
inline constexpr auto kStructExpectation = expectation_text<T>("struct ");
template <class T>
inline constexpr auto kUnionExpectation = expectation_text<T>("internally tagged enum ");

template <class T>
constexpr std::string_view struct_expectation() {
    return {kStructExpectation<T>.data(), kStructExpectation<T>.size()};
}

template <Record T>
void read_record(Reader& r, T& out) {
    static constexpr auto fields = T::json_fields();
    constexpr std::size_t n = std::tuple_size_v<decltype(fields)>;
    if (r.open_record(struct_expectation<T>())) {
        std::array<bool, n> seen{};
        std::string_view key;
        while (r.next_key(key)) {
            bool known = false;
            for_each_index(
                [&](auto i) {
                    const auto& f = std::get<decltype(i)::value>(fields);
                    if (known || !is_name(key, kFieldName<T, decltype(i)::value>)) return;
                    known = true;
                    if (seen[i]) {
                        r.peek();
                        r.fail_duplicate(key);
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
                    r.fail_missing(f.name);
                }
            },
            std::make_index_sequence<n>{});
    } else {
        std::size_t count = 0;
        for_each_entry(fields, [&](const auto& f) {
            if (!r.next_element()) {
                r.close_array();
                r.fail("invalid length " + std::to_string(count) + ", expected " +
                       std::string(struct_expectation<T>()) + " with " + std::to_string(n) +
                       (n == 1 ? " element" : " elements"));
            }
            read_value(r, out.*(f.member));
            ++count;
        });
        r.close_array();
    }
}

std::string unknown_variant_message(std::string_view tag, std::span<const std::string_view> tags);

// The members of a union's object, the tag left out, read into the chosen variant's fields.
// In one pass (the tag already read) a second tag fails and unknown members count toward the
// nesting limit, as the search for the tag would have.
template <class V>
void read_variant_members(Reader& r, V& out, std::string_view tag_name, bool one_pass = false) {
    static constexpr auto fields = V::json_fields();
    constexpr std::size_t n = std::tuple_size_v<decltype(fields)>;
    std::array<bool, n> seen{};
    std::string_view key;
    while (r.next_key(key)) {
        if (one_pass && key == tag_name) r.fail_duplicate(key);
        r.colon();
        bool known = false;
        if (key != tag_name) {
            for_each_index(
                [&](auto i) {
                    const auto& f = std::get<decltype(i)::value>(fields);
                    if (known || !is_name(key, kFieldName<V, decltype(i)::value>)) return;
                    known = true;
                    if (seen[i]) r.fail_duplicate(key);
                    read_value(r, out.*(f.member));
                    seen[i] = true;
                },
                std::make_index_sequence<n>{});
        }
        if (!known) r.skip_value(one_pass);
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
                r.fail_missing(f.name);
            }
        },
        std::make_index_sequence<n>{});
}

template <class T>
inline constexpr auto kUnionTags = std::apply(
    [](const auto&... v) { return std::array<std::string_view, sizeof...(v)>{v.tag...}; }, T::json_variants());

template <class T, std::size_t I>
inline constexpr auto kUnionTagBytes = name_bytes<kUnionTags<T>[I].size()>(kUnionTags<T>[I]);
template <class T>
inline constexpr auto kUnionTagName = name_bytes<T::json_tag.size()>(T::json_tag);

// The index of the variant `tag` names; the number of variants when none does.
template <TaggedUnion T>
std::size_t variant_index(std::string_view tag) {
    static constexpr std::size_t n = kUnionTags<T>.size();
    std::size_t chosen = n;
    for_each_index(
        [&](auto i) {
            if (chosen == n && is_name(tag, kUnionTagBytes<T, decltype(i)::value>)) chosen = i;
        },
        std::make_index_sequence<n>{});
    return chosen;
}

// The usual shape, the tag first, in one pass. False when the object is not of that shape or
// fails anywhere: the two passes then read it again and report the failure where they do.
template <TaggedUnion T>
bool read_union_tag_first(Reader& r, T& out) {
    static constexpr auto& tags = kUnionTags<T>;
    try {
        std::string_view key;
        if (!r.next_key(key) || !is_name(key, kUnionTagName<T>)) return false;
        r.colon();
        if (r.peek() != '"') return false;
        const std::size_t chosen = variant_index<T>(r.read_string_view(kVariantIdentifier));
        if (chosen == tags.size()) return false;
        std::size_t index = 0;
        static constexpr auto variants = T::json_variants();
        for_each_entry(variants, [&](const auto& v) {
            if (index++ != chosen) return;
            auto& alternative = out.value.template emplace<typename std::remove_cvref_t<decltype(v)>::type>();
            read_variant_members(r, alternative, T::json_tag, true);
        });
        return true;
    } catch (const ReadError&) {
        return false;
    }
}

template <TaggedUnion T>
void read_union(Reader& r, T& out) {
    static constexpr auto variants = T::json_variants();
    static constexpr auto& tags = kUnionTags<T>;

    r.open_object({kUnionExpectation<T>.data(), kUnionExpectation<T>.size()});
    const std::size_t start = r.offset();
    const int inner_depth = r.depth();
    if (read_union_tag_first(r, out)) return;

    // The tag may come after the members it governs: find it first, then read the object
    // again into the chosen variant, with failures reported at the object's end.
    r.reenter_object(start, inner_depth);
    std::size_t chosen = tags.size();
    std::string_view key;
    while (r.next_key(key)) {
        if (key == T::json_tag) {
            if (chosen != tags.size()) {
                r.peek();
                r.fail_duplicate(key);
            }
            r.colon();
            if (r.peek() != '"') r.fail_invalid_type(kVariantIdentifier);
            const std::string_view tag = r.read_string_view(kVariantIdentifier);
            for (std::size_t i = 0; i < tags.size(); ++i) {
                if (tags[i] == tag) chosen = i;
            }
            if (chosen == tags.size()) r.fail(unknown_variant_message(tag, tags));
        } else {
            r.colon();
            r.skip_value(true);
        }
    }
    r.close_object();
    if (chosen == tags.size()) r.fail_missing(T::json_tag);

    const std::size_t end = r.offset();
    const auto old_pin = r.pin(end);
    r.reenter_object(start, inner_depth);
    std::size_t index = 0;
    for_each_entry(variants, [&](const auto& v) {
        if (index++ != chosen) return;
        auto& alternative = out.value.template emplace<typename std::remove_cvref_t<decltype(v)>::type>();
        read_variant_members(r, alternative, T::json_tag);
    });
    r.unpin(old_pin);
}

template <StringEnum T>
void read_enum(Reader& r, T& out) {
    static constexpr auto names = json_enum(T{});
    static constexpr auto wire_names = [] {
        std::array<std::string_view, names.values.size()> all{};
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = names.values[i].second;
        return all;
    }();
    const std::string_view wire = r.read_string_view(kVariantIdentifier);
    for (const auto& [value, name] : names.values) {
        if (name == wire) {
            out = value;
            return;
        }
    }
    r.fail(unknown_variant_message(wire, wire_names));
}

template <class T>
void read_value(Reader& r, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        r.read_string_into(out, kString);
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        out = r.read_string_kept(kString);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = r.read_bool();
    } else if constexpr (std::is_integral_v<T>) {
        constexpr auto name_size = sizeof(T);
        const std::string_view name = json_name_of_int(std::is_signed_v<T>, name_size);
        if constexpr (std::is_signed_v<T>) {
            out = static_cast<T>(r.read_signed(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name));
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
        r.read_any_into(out);
    } else if constexpr (IsOptional<T>::value) {
        if (r.take_null()) {
            out.reset();
        } else {
            read_value(r, out.emplace());
        }
    } else if constexpr (IsVector<T>::value) {
        r.open_array(kSequence);
        out.clear();
        const std::size_t start = r.offset();
        while (r.next_element()) {
            if constexpr (std::is_same_v<typename T::value_type, bool>) {
                bool v = false;
                read_value(r, v);
                out.push_back(v);
            } else {
                if (out.size() == out.capacity() && out.size() >= kExtrapolateAfter) {
                    out.reserve(extrapolated_capacity(out.size(), r.offset() - start, r.remaining()));
                }
                read_value(r, out.emplace_back());
            }
        }
        r.close_array();
    } else if constexpr (IsHeld<T>::value) {
        read_value(r, out.value);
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

// Whether writing a T can fail (a non-finite float, an enumerator without a wire name), so
// that streamed text must be checked before any of it leaves.
template <class T>
constexpr bool may_refuse();

template <class T>
constexpr bool may_refuse() {
    if constexpr (std::is_floating_point_v<T> || StringEnum<T> || std::is_same_v<T, nlohmann::json>) {
        return true;
    } else if constexpr (IsOptional<T>::value || IsVector<T>::value) {
        return may_refuse<typename T::value_type>();
    } else if constexpr (IsHeld<T>::value) {
        return may_refuse<decltype(T::value)>();
    } else if constexpr (TaggedUnion<T>) {
        return std::apply(
            [](const auto&... v) { return (may_refuse<typename std::remove_cvref_t<decltype(v)>::type>() || ...); },
            T::json_variants());
    } else if constexpr (Record<T>) {
        return std::apply(
            [](const auto&... f) {
                return (may_refuse<std::remove_cvref_t<decltype(std::declval<const T&>().*(f.member))>>() || ...);
            },
            T::json_fields());
    } else {
        return false;
    }
}

template <class T>
void write_value(Writer& w, const T& v);

template <class T, std::size_t I>
inline constexpr auto kQuotedField =
    quoted_name<std::get<I>(T::json_fields()).name.size()>(std::get<I>(T::json_fields()).name);

template <class T>
void write_fields(Writer& w, const T& v) {
    static constexpr auto fields = T::json_fields();
    for_each_index(
        [&](auto i) {
            const auto& f = std::get<decltype(i)::value>(fields);
            const auto& member = v.*(f.member);
            using M = std::remove_cvref_t<decltype(member)>;
            if constexpr (IsOptional<M>::value) {
                if (!member && absent_of<T>() == Absent::Omit) return;
            }
            constexpr const auto& quoted = kQuotedField<T, decltype(i)::value>;
            w.quoted_key(std::string_view(quoted.data(), quoted.size()));
            write_value(w, member);
        },
        std::make_index_sequence<std::tuple_size_v<decltype(fields)>>{});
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
        w.timestamp(v);
    } else if constexpr (std::is_same_v<T, Uuid>) {
        w.uuid(v);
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
    } else if constexpr (IsHeld<T>::value) {
        write_value(w, v.value);
    } else if constexpr (StringEnum<T>) {
        if (const auto name = enum_wire_name(v)) {
            w.string(*name);
        } else {
            w.refuse("cannot write value " + std::to_string(static_cast<std::underlying_type_t<T>>(v)) + " of " +
                     std::string(json_enum(T{}).json_name) + " as JSON");
        }
    } else if constexpr (TaggedUnion<T>) {
        w.begin_object();
        static constexpr auto variants = T::json_variants();
        for_each_entry(variants, [&](const auto& entry) {
            using V = typename std::remove_cvref_t<decltype(entry)>::type;
            if (const V* alternative = std::get_if<V>(&v.value)) {
                static constexpr auto quoted_tag = quoted_name<T::json_tag.size()>(T::json_tag);
                w.quoted_key(std::string_view(quoted_tag.data(), quoted_tag.size()));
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
