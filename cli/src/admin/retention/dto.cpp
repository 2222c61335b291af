/*
 * Turns the JSON summary of a retention run into a RetentionRunSummary through overloads of read,
 * which fill an out parameter and report the first failure as a Status. The overload is chosen by
 * the type of the target member: a record pairs names with members in a table, and read_record
 * walks it and calls back into read for the scalars, optionals, lists and nested records. TRY
 * passes a failure straight up, so nothing after it is read. The text entry point decodes first
 * and then joins the path for an already decoded value.
 */
#include "admin/retention/dto.hpp"

#include "json/json.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <utility>

namespace tarn_cli::admin::retention {

namespace {

using Json = nlohmann::json;

// Declared ahead of the templates because argument-dependent lookup does not reach into an unnamed
// namespace: an overload declared after a template would not be found when that template is
// instantiated for a nested record.
Status read(const Json& v, ProposalDigest& out);
Status read(const Json& v, FreedBytes& out);
Status read(const Json& v, PreviewGroup& out);
Status read(const Json& v, PreviewSampleRow& out);
Status read(const Json& v, PreviewBody& out);

// What was found, in the wording of the reading messages.
std::string found(const Json& v) {
    // The JSON parser stores a non-negative integer as unsigned and a negative one as signed, so
    // both kinds need a case to give the same "integer" wording.
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float:
            return "floating point `" + json::detail::format_double(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + util::quoted(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        default: return "map";
    }
}

tl::unexpected<Error> invalid_type(const Json& v, std::string_view expected) {
    return failf("invalid type: {}, expected {}", found(v), expected);
}

Status read(const Json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return {};
}

// A negative integer has the right kind but the wrong range, so it is reported as an invalid
// value: -1 gives "invalid value: integer `-1`, expected u64". A float such as 1.0 is an invalid
// type, even when it has no fraction.
Status read(const Json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
        return {};
    }
    if (v.is_number_integer()) return failf("invalid value: {}, expected u64", found(v));
    return invalid_type(v, "u64");
}

Status read(const Json& v, std::int64_t& out) {
    if (v.is_number_unsigned()) {
        // Checked before the cast, which would otherwise turn 9223372036854775808 into a negative
        // number.
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return failf("invalid value: {}, expected i64", found(v));
        out = static_cast<std::int64_t>(v.get<std::uint64_t>());
        return {};
    }
    if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
        return {};
    }
    return invalid_type(v, "i64");
}

template <class T>
Status read(const Json& v, std::optional<T>& out) {
    // Null means no value here, the same result as leaving the key out. For a member that is not
    // optional, null is an error from its own reader.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // Read into a local first, so a failure leaves the target as it was.
    T inner{};
    TRY(read(v, inner));
    out = std::move(inner);
    return {};
}

template <class T>
Status read(const Json& v, std::vector<T>& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    // Dropping earlier contents makes the list replace the target instead of adding to it. One bad
    // element fails the whole list.
    out.clear();
    for (const auto& element : v) {
        T item{};
        TRY(read(element, item));
        out.push_back(std::move(item));
    }
    return {};
}

// The order of entries is part of the format: in a positional record, element i goes to entry i.
// Inserting or swapping entries changes how arrays are read, while keyed records do not notice.
template <class T>
using Fields = std::vector<std::pair<std::string_view, std::function<Status(const Json&, T&)>>>;

// Keyed or positional, as the value's kind says; absent fields keep their defaults.
template <class T>
Status read_record(const Json& v, T& out, std::string_view expected, const Fields<T>& fields) {
    // An unmatched key falls through the inner loop without effect. Since keys come in ascending
    // order, the failure reported for a record with two bad fields is that of the alphabetically
    // first key, not the first in the table.
    if (v.is_object()) {
        for (const auto& [key, value] : v.items())  // ascending key order
            for (const auto& [name, reader] : fields)
                if (name == key) TRY(reader(value, out));
        return {};
    }
    if (!v.is_array()) return invalid_type(v, expected);
    // Runs before the length check, so a bad element is reported in preference to an excess one. A
    // short array is accepted: ["s"] read as a ProposalDigest sets scheme and leaves value empty.
    for (std::size_t i = 0; i < v.size() && i < fields.size(); ++i) TRY(fields[i].second(v[i], out));
    if (v.size() > fields.size()) return failf("invalid length {}, expected fewer elements in array", v.size());
    return {};
}

// Captures the member pointer, so the member's type M picks the read overload at compile time. The
// name is kept as a view and must outlive the table, which string literals do.
template <class T, class M>
std::pair<std::string_view, std::function<Status(const Json&, T&)>> field(std::string_view name, M T::*member) {
    return {name, [member](const Json& v, T& out) { return read(v, out.*member); }};
}

Status read(const Json& v, ProposalDigest& out) {
    static const Fields<ProposalDigest> fields = {field("scheme", &ProposalDigest::scheme),
                                                  field("value", &ProposalDigest::value)};
    return read_record(v, out, "struct ProposalDigest", fields);
}

// Reads a variant chosen by its status, either keyed as {"status":"exact","bytes":5} or positional
// as ["exact",5]. The tag is located first because the meaning of the other entries depends on it,
// and object keys arrive sorted, with "bytes" before "status".
Status read(const Json& v, FreedBytes& out) {
    constexpr std::string_view kExpected = "internally tagged enum FreedBytes";
    // The tag and the value pointers below borrow from v and are used only within this call.
    const Json* tag = nullptr;
    std::vector<const Json*> rest;                             // positional: the elements after the tag
    std::vector<std::pair<std::string, const Json*>> members;  // keyed: the entries but the tag
    if (v.is_object()) {
        for (const auto& [key, value] : v.items()) {
            if (key == "status")
                tag = &value;
            else
                members.emplace_back(key, &value);
        }
    } else if (v.is_array()) {
        if (!v.empty()) tag = &v[0];
        for (std::size_t i = 1; i < v.size(); ++i) rest.push_back(&v[i]);
    } else {
        return invalid_type(v, kExpected);
    }
    // Reached with no tag by an object without the key and by an empty array. A null status does
    // have a tag and fails the string check below instead.
    if (tag == nullptr) return fail("missing field `status`");
    if (!tag->is_string()) return invalid_type(*tag, "variant identifier");
    const std::string& name = tag->get_ref<const std::string&>();
    const bool exact = name == "exact";
    const bool omitted = name == "omitted";
    if (v.is_array()) {
        // Positional data is stricter than keyed data: surplus elements are refused, whereas
        // surplus keys are ignored. The tag is not counted, so ["exact",1,2] reports length 2, and
        // an unknown status may carry no further elements.
        const std::size_t allowed = exact || omitted ? 1 : 0;
        if (rest.size() > allowed)
            return failf("invalid length {}, expected {}", rest.size(),
                         allowed == 1 ? "1 element in sequence" : "0 elements in sequence");
    }
    if (exact) {
        // Starts from zero bytes, so an exact status without a bytes entry still counts as a
        // measured size of 0.
        FreedBytes::Exact e;
        for (const auto& [key, value] : members)
            if (key == "bytes") TRY(read(*value, e.bytes));
        if (!rest.empty()) TRY(read(*rest[0], e.bytes));
        out.value = e;
    } else if (omitted) {
        FreedBytes::Omitted o;
        for (const auto& [key, value] : members)
            if (key == "reason") TRY(read(*value, o.reason));
        if (!rest.empty()) TRY(read(*rest[0], o.reason));
        out.value = std::move(o);
    } else {
        // An unknown status is a valid result rather than a failure, which keeps the rest of the
        // summary readable.
        out.value = FreedBytes::Unrecognised{};
    }
    return {};
}

Status read(const Json& v, PreviewGroup& out) {
    using S = PreviewGroup;
    static const Fields<S> fields = {field("policy_id", &S::policy_id),
                                     field("policy_name", &S::policy_name),
                                     field("repository_id", &S::repository_id),
                                     field("repository_key", &S::repository_key),
                                     field("rows", &S::rows),
                                     field("distinct_contents", &S::distinct_contents),
                                     field("proposal_digest", &S::proposal_digest)};
    return read_record(v, out, "struct PreviewGroup", fields);
}

// The version may be null, and the age is read as signed so that a row dated in the future is
// accepted.
Status read(const Json& v, PreviewSampleRow& out) {
    using S = PreviewSampleRow;
    static const Fields<S> fields = {field("artifact_id", &S::artifact_id),
                                     field("policy_id", &S::policy_id),
                                     field("repository_id", &S::repository_id),
                                     field("repository_key", &S::repository_key),
                                     field("name", &S::name),
                                     field("version", &S::version),
                                     field("age_seconds", &S::age_seconds)};
    return read_record(v, out, "struct PreviewSampleRow", fields);
}

// If freed_bytes is absent it keeps the variant's first alternative, Unrecognised, and so is not
// taken for zero bytes. A null there fails, because that member is not optional.
Status read(const Json& v, PreviewBody& out) {
    using S = PreviewBody;
    static const Fields<S> fields = {field("rows", &S::rows),
                                     field("distinct_contents", &S::distinct_contents),
                                     field("freed_bytes", &S::freed_bytes),
                                     field("proposal_digest", &S::proposal_digest),
                                     field("groups", &S::groups),
                                     field("sample", &S::sample),
                                     field("sample_limit", &S::sample_limit)};
    return read_record(v, out, "struct PreviewBody", fields);
}

// An absent or null preview leaves the optional empty, which the renderer reports as a job that
// was not a dry run.
Status read(const Json& v, RetentionRunSummary& out) {
    using S = RetentionRunSummary;
    static const Fields<S> fields = {field("mode", &S::mode),
                                     field("coverage", &S::coverage),
                                     field("policies", &S::policies),
                                     field("evaluated", &S::evaluated),
                                     field("expired", &S::expired),
                                     field("already_expired", &S::already_expired),
                                     field("skipped_protected", &S::skipped_protected),
                                     field("skipped_stale_scan", &S::skipped_stale_scan),
                                     field("errors", &S::errors),
                                     field("preview", &S::preview)};
    return read_record(v, out, "struct RetentionRunSummary", fields);
}

}  // namespace

// Empty strings count as missing because an absent scheme or value leaves its default, the empty
// string. Callers may dereference the digest once this returns true.
bool usable(const std::optional<ProposalDigest>& digest) {
    return digest && !digest->scheme.empty() && !digest->value.empty();
}

// Fills a local, so a caller gets either a complete summary or an error and no half-read record.
Result<RetentionRunSummary> read_run_summary(const nlohmann::json& value) {
    RetentionRunSummary out;
    TRY(read(value, out));
    return out;
}

// A syntax error comes from the decoder and is passed on as its own message; errors about fields
// come from the second step.
Result<RetentionRunSummary> read_run_summary_text(std::string_view text) {
    auto value = json::decode<nlohmann::json>(text);
    if (!value) return fail(std::move(value.error()));
    return read_run_summary(*value);
}

}  // namespace tarn_cli::admin::retention
