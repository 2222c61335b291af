// Strict JSON reading and writing of the program's wire records.
//
// Every wire record is declared once, with a field table that drives reading
// (object form and array form) and writing:
//
//   struct EntryDto {
//       std::string version;
//       std::optional<json::Timestamp> seen_at;
//       std::vector<json::Uuid> ids;
//       static constexpr std::string_view json_name = "EntryDto";
//       static constexpr auto json_fields() {
//           using S = EntryDto;
//           return std::make_tuple(json::field("version", &S::version),
//                                  json::field("seen_at", &S::seen_at),
//                                  json::field("ids", &S::ids));
//       }
//       // Optional: write absent optionals as null instead of leaving them out.
//       static constexpr json::Absent json_absent = json::Absent::Null;
//   };
//
// A tagged union is an object whose member json_tag names the variant; each
// variant is itself a record (an empty json_fields() for variants without
// data):
//
//   struct StatusDto {
//       struct Released {
//           static constexpr std::string_view json_name = "Released";
//           static constexpr auto json_fields() { return std::make_tuple(); }
//       };
//       struct Quarantined {
//           json::Timestamp quarantine_until;
//           static constexpr std::string_view json_name = "Quarantined";
//           static constexpr auto json_fields() {
//               return std::make_tuple(json::field("quarantine_until", &Quarantined::quarantine_until));
//           }
//       };
//       std::variant<Released, Quarantined> value;
//       static constexpr std::string_view json_name = "StatusDto";
//       static constexpr std::string_view json_tag = "kind";
//       static constexpr auto json_variants() {
//           return std::make_tuple(json::variant<Released>("released"),
//                                  json::variant<Quarantined>("quarantined"));
//       }
//   };
//
// A string enumeration is a C++ enum whose json_enum() (a constexpr function
// in the enum's namespace, found by argument-dependent lookup) gives its name
// and the wire name of each enumerator. It is read from and written as that
// string; any other string fails with "unknown variant `x`, expected ...":
//
//   enum class ReasonDto { ScanRejected, ScanIndeterminate };
//   constexpr auto json_enum(ReasonDto) {
//       using E = ReasonDto;
//       return json::enum_names<E>("ReasonDto", {{E::ScanRejected, "scan_rejected"},
//                                                {E::ScanIndeterminate, "scan_indeterminate"}});
//   }
//
// json::enum_wire_name(value) and json::enum_from_wire_name<E>(text) look the
// table up; writing a value outside the table is an error.
//
// Field value types: std::string, std::string_view (in a record that holds the text, see
// json::TextStore), bool, fixed-width integers, double,
// Timestamp, Uuid, nlohmann::json (free-form), std::vector<T>,
// std::optional<T> (absent or null reads as nullopt), records, tagged
// unions and string enumerations. Records must be default-constructible.
//
// Free-form values are nlohmann::json with its default std::map objects, so
// they are written with keys in ascending byte order.
#pragma once

#include "json/codec.hpp"
#include "json/types.hpp"
#include "util/error.hpp"

#include <exception>

namespace tarn_cli::json {

namespace detail {

template <class T>
tl::expected<void, std::string> decode_into(std::string_view body, T& out) {
    try {
        Reader reader(body);
        if constexpr (HoldsText<T>) reader.keep_strings_in(&out.json_store);
        read_value(reader, out);
        reader.finish();
        return {};
    } catch (const ReadError& e) {
        return tl::unexpected(e.message);
    } catch (const std::exception& e) {
        return tl::unexpected(std::string(e.what()));
    }
}

}  // namespace detail

// Reads the whole body as exactly one value of type T (white space around it
// allowed). The error text ends in " at line L column C". A record that holds text
// (json::HoldsText) keeps views of `body`: the caller keeps it alive.
template <class T>
tl::expected<T, std::string> decode(std::string_view body) {
    T out{};
    if (auto read = detail::decode_into(body, out); !read) return tl::unexpected(std::move(read.error()));
    return out;
}

// The same from a body given away: a record that holds text keeps the body itself, and its
// strings are views of it instead of copies.
template <class T>
tl::expected<T, std::string> decode_owned(std::string body) {
    if constexpr (HoldsText<T>) {
        T out{};
        const std::string_view held = out.json_store.hold(std::move(body));
        if (auto read = detail::decode_into(held, out); !read) return tl::unexpected(std::move(read.error()));
        return out;
    } else {
        return decode<T>(body);
    }
}

namespace detail {

template <class T>
tl::expected<std::string, std::string> pretty_text(const T& value, bool line) {
    // Sized first, then written into one allocation: growing the text by doubling would
    // hold the old and the new buffer at once, twice the text at the peak.
    Writer sizer(true, Writer::Mode::Count);
    write_value(sizer, value);
    if (sizer.failed()) return std::move(sizer).finish();
    Writer writer(true);
    writer.reserve(sizer.size() + (line ? 1 : 0));
    write_value(writer, value);
    if (line) writer.end_line();
    return std::move(writer).finish();
}

}  // namespace detail

// Two-space indentation, one member or element per line, no trailing newline.
// Fails only for values JSON cannot hold (non-finite floats, enumerators
// without a wire name).
template <class T>
tl::expected<std::string, std::string> to_pretty_json(const T& value) {
    return detail::pretty_text(value, false);
}

// The same text followed by "\n", for output that is one line-terminated
// write: the newline goes into the text's own buffer instead of a copy.
template <class T>
tl::expected<std::string, std::string> to_pretty_json_line(const T& value) {
    return detail::pretty_text(value, true);
}

// The same text as to_pretty_json_line, appended to `out` as it is made. A value JSON cannot
// hold appends nothing: such a value is checked whole first.
template <class T>
tl::expected<void, std::string> write_pretty_json_line(util::BufferedWriter& out, const T& value) {
    if constexpr (detail::may_refuse<T>()) {
        detail::Writer checker(true, detail::Writer::Mode::Count);
        detail::write_value(checker, value);
        if (checker.failed()) TRY(std::move(checker).finish());
    }
    detail::Writer writer(true, out);
    detail::write_value(writer, value);
    writer.end_line();
    return {};
}

// Without any white space; for request bodies.
template <class T>
tl::expected<std::string, std::string> to_compact_json(const T& value) {
    detail::Writer writer(false);
    detail::write_value(writer, value);
    return std::move(writer).finish();
}

// The free-form value a record would be written as. Json stays a template parameter so that
// only a caller, which includes <nlohmann/json.hpp>, needs the complete type.
template <class T, class Json = nlohmann::json>
tl::expected<Json, std::string> to_value(const T& value) {
    TRY_ASSIGN(auto text, to_compact_json(value));
    return decode<Json>(text);
}

}  // namespace tarn_cli::json
