/*
 * Pins down what the JSON reader accepts and the exact text, line and column of its errors. Small
 * records describe their fields through json_fields, unions through json_tag and json_variants,
 * and outcome reduces a decode to "ok" or its message, so one large table can cover many types.
 * Separate tests look at the decoded values, at long arrays, at the scan that finds the end of
 * plain string text, and at string views that must stay valid after the body is gone. Messages are
 * compared whole, so a change of wording or of position in the reader shows up here.
 */
#include "json/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace json = tarn_cli::json;

namespace {

// One required and one optional field: a must be present and not null, while b may be missing or
// null.
struct Pair {
    std::string a;
    std::optional<std::uint32_t> b;
    static constexpr std::string_view json_name = "Pair";
    // The order of this tuple is also the order of the array form, so ["p",7] reads as a = "p" and
    // b = 7.
    static constexpr auto json_fields() {
        using S = Pair;
        return std::make_tuple(json::field("a", &S::a), json::field("b", &S::b));
    }
};

// Puts a value of any type under the key v. The value then starts at column 6, after the five
// bytes {"v":, which makes the expected columns easy to work out.
template <class T>
struct One {
    T v{};
    static constexpr std::string_view json_name = "One";
    static constexpr auto json_fields() { return std::make_tuple(json::field("v", &One::v)); }
};

// A union told apart by the key kind inside the object. Keys that the chosen variant does not
// declare are ignored, so a released status may carry a quarantine_until of any type.
struct StatusDto {
    struct Released {
        static constexpr std::string_view json_name = "Released";
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    struct Quarantined {
        json::Timestamp quarantine_until;
        static constexpr std::string_view json_name = "Quarantined";
        static constexpr auto json_fields() {
            return std::make_tuple(json::field("quarantine_until", &Quarantined::quarantine_until));
        }
    };
    struct Rejected {
        static constexpr std::string_view json_name = "Rejected";
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    // Default construction holds Released, the first alternative, so a test that expects Released
    // must also check that the decode succeeded.
    std::variant<Released, Quarantined, Rejected> value;
    static constexpr std::string_view json_name = "StatusDto";
    static constexpr std::string_view json_tag = "kind";
    static constexpr auto json_variants() {
        // Unknown tags are reported with the names in this order.
        return std::make_tuple(json::variant<Released>("released"), json::variant<Quarantined>("quarantined"),
                               json::variant<Rejected>("rejected"));
    }
};

// Places the union two levels down, inside a record inside a list, to check that error positions
// still count from the start of the whole body.
struct Listing {
    std::string package;
    std::vector<One<StatusDto>> versions;
    static constexpr std::string_view json_name = "Listing";
    static constexpr auto json_fields() {
        using S = Listing;
        return std::make_tuple(json::field("package", &S::package), json::field("versions", &S::versions));
    }
};

// "ok" or the error text.
template <class T>
std::string outcome(std::string_view body) {
    // The decoded value is dropped; tests further down look at values.
    auto r = json::decode<T>(body);
    return r ? "ok" : r.error();
}

// Wraps inner in that many arrays: nested(2, "x") gives [[x]]. With no inner text the innermost
// array is empty.
std::string nested(std::size_t levels, std::string_view inner = "") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// Holds a plain function from body to outcome, so cases for different types fit one table.
struct Case {
    const char* what;
    std::function<std::string(std::string_view)> decode;
    std::string body;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class JsonReaderErrors : public ::testing::TestWithParam<Case> {};

TEST_P(JsonReaderErrors, MessageAndPosition) {
    const Case& c = GetParam();
    // The body is cut to 80 bytes in failure output, because one case is more than 200,000 bytes
    // long.
    EXPECT_EQ(c.decode(c.body), c.expected) << c.body.substr(0, 80);
}

// A missing field is reported at the closing brace, a duplicate at the end of the second key:
// column 12 in {"a":"x","a":"x"}. Unknown keys may repeat. The array form is stricter than the
// object form: ["x"] fails although b is optional, because both places must be filled, if need be
// with null.
const auto kPair = outcome<Pair>;
// A whole number of the wrong size is an "invalid value", not an "invalid type". 32767 fits; 32768
// fails at its last digit, column 5 + 5 = 10.
const auto kI16 = outcome<One<std::int16_t>>;
// Spelling decides what counts as an integer: 3.0 and 1e2 are floating point although their values
// are whole, and so is -0, because an integer could not keep its sign.
const auto kU32 = outcome<One<std::uint32_t>>;
// 18446744073709551615 is the largest value. One more no longer fits any integer and is read as
// floating point, so the message changes from a range error to a type error.
const auto kU64 = outcome<One<std::uint64_t>>;
// 9223372036854775808 is one above the maximum but still fits an unsigned integer, so it is
// reported exactly, as an invalid value.
const auto kI64 = outcome<One<std::int64_t>>;
const auto kText = outcome<One<std::string>>;
const auto kBool = outcome<One<bool>>;
// A string that is no UUID fails once the string has been read, so the position is its closing
// quote: column 11 for "nope".
const auto kUuid = outcome<One<json::Uuid>>;
// The offset is required. The 19 characters of a time without one end at column 25, and the error
// is placed at the quote after them.
const auto kTime = outcome<One<json::Timestamp>>;
// Errors inside a list point to the element and not to the list: in {"v":["a",2]} the 2 is at
// column 11.
const auto kList = outcome<One<std::vector<std::string>>>;
// The record counts as one level, so 126 arrays inside it reach the allowed 127 and 127 arrays go
// past it. The failing bracket is then at column 5 + 127 = 132.
const auto kAny = outcome<One<nlohmann::json>>;
// Typed and free-form levels share one count: the list takes one bracket, the free value inside it
// the others, and the limit falls on the same column as for kAny.
const auto kListAny = outcome<One<std::vector<nlohmann::json>>>;
// The free value is the whole body, so here 127 arrays pass and the 128th bracket fails. A number
// too large for a double is an error, while one too small becomes zero. Under an unknown key of a
// record neither depth nor number range is checked, as that value is skipped and not built.
const auto kFree = outcome<nlohmann::json>;
// An unknown tag fails at the tag itself, but an error in the variant's own fields is placed at
// the end of the object: column 49 for the bad quarantine_until, whose value stands at column 21.
// Unlike values skipped in a plain record, other keys of a union do count towards the depth limit.
const auto kStatus = outcome<StatusDto>;
// In the nested case the bad time is at column 102 and the error is at 103, the closing brace of
// the inner union object.
const auto kListing = outcome<Listing>;

// Syntax cases follow the same column rule as typed ones: the position is the last byte looked at,
// counted from 1. An empty body therefore gives column 0, and after a newline the count starts
// again, so the second value on the third line, after one space, is at column 2.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonReaderErrors,
    ::testing::Values(
        // Fields.
        Case{"missing", kPair, "{}", "missing field `a` at line 1 column 2"},
        Case{"missing after unknown", kPair, R"({"A":"x","b":1})", "missing field `a` at line 1 column 15"},
        Case{"optional absent", kPair, R"({"a":"x"})", "ok"},
        Case{"optional null", kPair, R"({"a":"x","b":null})", "ok"},
        Case{"duplicate", kPair, R"({"a":"x","a":"x"})", "duplicate field `a` at line 1 column 12"},
        Case{"duplicate unknown is fine", kPair, R"({"z":1,"z":{"q":[]},"a":""})", "ok"},
        Case{"required null", kPair, R"({"a":null})", "invalid type: null, expected a string at line 1 column 9"},
        // What was found instead of a record.
        Case{"string", kPair, R"("a\"b")", R"(invalid type: string "a\"b", expected struct Pair at line 1 column 6)"},
        Case{"integer", kPair, "5", "invalid type: integer `5`, expected struct Pair at line 1 column 1"},
        Case{"negative", kPair, "-5", "invalid type: integer `-5`, expected struct Pair at line 1 column 2"},
        Case{"float", kPair, "3.0", "invalid type: floating point `3.0`, expected struct Pair at line 1 column 3"},
        Case{"boolean", kPair, "true", "invalid type: boolean `true`, expected struct Pair at line 1 column 4"},
        Case{"null", kPair, "null", "invalid type: null, expected struct Pair at line 1 column 4"},
        Case{"map", kText, R"({"v":{}})", "invalid type: map, expected a string at line 1 column 5"},
        Case{"sequence", kText, R"({"v":[]})", "invalid type: sequence, expected a string at line 1 column 5"},
        Case{"boolean field", kBool, R"({"v":1})", "invalid type: integer `1`, expected a boolean at line 1 column 6"},
        Case{"list field", kList, R"({"v":null})", "invalid type: null, expected a sequence at line 1 column 9"},
        Case{"list element", kList, R"({"v":["a",2]})",
             "invalid type: integer `2`, expected a string at line 1 column 11"},
        Case{"line and column", kText, "{\n  \"v\": 5\n}",
             "invalid type: integer `5`, expected a string at line 2 column 8"},
        // Integer ranges.
        Case{"i16 max", kI16, R"({"v":32767})", "ok"}, Case{"i16 min", kI16, R"({"v":-32768})", "ok"},
        Case{"i16 above", kI16, R"({"v":32768})", "invalid value: integer `32768`, expected i16 at line 1 column 10"},
        Case{"i16 below", kI16, R"({"v":-32769})", "invalid value: integer `-32769`, expected i16 at line 1 column 11"},
        Case{"u32 max", kU32, R"({"v":4294967295})", "ok"},
        Case{"u32 above", kU32, R"({"v":4294967296})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
        Case{"u32 negative", kU32, R"({"v":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
        Case{"u32 fraction", kU32, R"({"v":3.0})",
             "invalid type: floating point `3.0`, expected u32 at line 1 column 8"},
        Case{"u32 exponent", kU32, R"({"v":1e2})",
             "invalid type: floating point `100.0`, expected u32 at line 1 column 8"},
        Case{"u32 minus zero", kU32, R"({"v":-0})",
             "invalid type: floating point `-0.0`, expected u32 at line 1 column 7"},
        Case{"u32 string", kU32, R"({"v":"5"})", R"(invalid type: string "5", expected u32 at line 1 column 8)"},
        Case{"u64 max", kU64, R"({"v":18446744073709551615})", "ok"},
        Case{"u64 beyond", kU64, R"({"v":18446744073709551616})",
             "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 25"},
        Case{"i64 min", kI64, R"({"v":-9223372036854775808})", "ok"},
        Case{"i64 above", kI64, R"({"v":9223372036854775808})",
             "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
        // UUIDs and times.
        Case{"uuid", kUuid, R"({"v":"67e55044-10b1-426f-9247-bb680e5fe0c8"})", "ok"},
        Case{"uuid not a string", kUuid, R"({"v":7})",
             "invalid type: integer `7`, expected a formatted UUID string at line 1 column 6"},
        Case{"uuid unparsable", kUuid, R"({"v":"nope"})",
             "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
             "[0-9a-fA-F-], found `n` at 1 at line 1 column 11"},
        Case{"time", kTime, R"({"v":"2025-03-01T12:00:00+02:00"})", "ok"},
        Case{"time not a string", kTime, R"({"v":true})",
             "invalid type: boolean `true`, expected an RFC 3339 formatted date and time string at line 1 column 9"},
        Case{"time without offset", kTime, R"({"v":"2025-03-01T12:00:00"})",
             "premature end of input at line 1 column 26"},
        // Array form.
        Case{"array full", kPair, R"(["x",null])", "ok"},
        Case{"array empty", kPair, "[]", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
        Case{"array short", kPair, R"(["x"])",
             "invalid length 1, expected struct Pair with 2 elements at line 1 column 5"},
        Case{"array singular", kText, "[]", "invalid length 0, expected struct One with 1 element at line 1 column 2"},
        Case{"array long", kPair, R"(["x",1,2])", "trailing characters at line 1 column 8"},
        Case{"array trailing comma", kPair, R"(["x",1,])", "trailing comma at line 1 column 8"},
        // Tagged unions.
        Case{"union ok", kStatus, R"({"x":{"y":[1]},"kind":"released","quarantine_until":5})", "ok"},
        Case{"union data", kStatus, R"({"quarantine_until":"2025-03-01T10:00:00Z","kind":"quarantined"})", "ok"},
        Case{"union unknown", kStatus, R"({"kind":"Released"})",
             "unknown variant `Released`, expected one of `released`, `quarantined`, `rejected` at line 1 column 18"},
        Case{"union no tag", kStatus, R"({"a":1})", "missing field `kind` at line 1 column 7"},
        Case{"union tag twice", kStatus, R"({"kind":"rejected","kind":"rejected"})",
             "duplicate field `kind` at line 1 column 25"},
        Case{"union tag number", kStatus, R"({"kind":5})",
             "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        Case{"union bare string", kStatus, R"("released")",
             R"(invalid type: string "released", expected internally tagged enum StatusDto at line 1 column 10)"},
        Case{"union array", kStatus, R"(["released"])",
             "invalid type: sequence, expected internally tagged enum StatusDto at line 1 column 0"},
        Case{"variant missing field", kStatus, R"({"kind":"quarantined"})",
             "missing field `quarantine_until` at line 1 column 22"},
        Case{"variant bad field", kStatus, R"({"quarantine_until":1,"kind":"quarantined","z":0})",
             "invalid type: integer `1`, expected an RFC 3339 formatted date and time string at line 1 column 49"},
        Case{
            "union nested", kListing,
            R"({"package":"p","versions":[{"v":{"kind":"rejected"}},{"v":{"kind":"quarantined","quarantine_until":"x"}}]})",
            "input contains invalid characters at line 1 column 103"},
        // Depth.
        Case{"depth 127", kAny, R"({"v":)" + nested(126) + "}", "ok"},
        Case{"depth 128", kAny, R"({"v":)" + nested(127) + "}", "recursion limit exceeded at line 1 column 132"},
        Case{"free depth 127", kFree, nested(127), "ok"},
        Case{"free depth 128", kFree, nested(128), "recursion limit exceeded at line 1 column 128"},
        Case{"list depth 128", kListAny, R"({"v":)" + nested(127) + "}",
             "recursion limit exceeded at line 1 column 132"},
        Case{"deep skipped", kPair, R"({"a":"x","z":)" + nested(100000, "{\"q\":[1]}") + "}", "ok"},
        Case{"deep skipped broken", kPair, R"({"a":"x","z":)" + nested(3, "1 2") + "}",
             "expected `,` or `]` at line 1 column 19"},
        Case{"deep in union counts", kStatus, R"({"kind":"released","z":)" + nested(127) + "}",
             "recursion limit exceeded at line 1 column 150"},
        // Body framing.
        Case{"trailing newline", kPair, "\t{\"a\":\"x\"}\r\n", "ok"},
        Case{"trailing characters", kPair, R"({"a":"x"} x)", "trailing characters at line 1 column 11"},
        Case{"two values", kPair, "{\"a\":\"x\"}\n\n {}", "trailing characters at line 3 column 2"},
        Case{"empty body", kPair, "", "EOF while parsing a value at line 1 column 0"},
        Case{"eof in object", kPair, R"({"a":"x")", "EOF while parsing an object at line 1 column 8"},
        Case{"eof in list", kList, R"({"v":["a")", "EOF while parsing a list at line 1 column 9"},
        Case{"eof in string", kPair, R"({"a":"x)", "EOF while parsing a string at line 1 column 7"},
        Case{"trailing comma object", kPair, R"({"a":"x",})", "trailing comma at line 1 column 10"},
        Case{"trailing comma list", kList, R"({"v":["a",]})", "trailing comma at line 1 column 11"},
        Case{"missing colon", kPair, R"({"a" "x"})", "expected `:` at line 1 column 6"},
        Case{"missing comma", kPair, R"({"a":"x" "b":1})", "expected `,` or `}` at line 1 column 10"},
        Case{"missing list comma", kList, R"({"v":["a" "b"]})", "expected `,` or `]` at line 1 column 11"},
        Case{"key not string", kPair, R"({a:1})", "key must be a string at line 1 column 2"},
        Case{"comment", kPair, "/* c */{}", "expected value at line 1 column 1"},
        Case{"bad literal", kAny, R"({"v":nul})", "expected ident at line 1 column 9"},
        Case{"leading zero", kFree, "01", "invalid number at line 1 column 2"},
        Case{"bare minus", kFree, "-x", "invalid number at line 1 column 2"},
        Case{"bare point", kFree, "1.", "EOF while parsing a value at line 1 column 2"},
        Case{"huge", kFree, "1e400", "number out of range at line 1 column 5"},
        Case{"tiny is zero", kFree, "-1e-400", "ok"}, Case{"huge skipped", kPair, R"({"a":"","z":1e400})", "ok"},
        // Strings.
        Case{"control character", kText, "{\"v\":\"a\tb\"}",
             "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
        Case{"invalid escape", kText, R"({"v":"\x"})", "invalid escape at line 1 column 8"},
        Case{"invalid utf8", kText, "{\"v\":\"\xff\"}", "invalid unicode code point at line 1 column 8"},
        Case{"overlong utf8", kText, "{\"v\":\"\xc0\xaf\"}", "invalid unicode code point at line 1 column 9"},
        Case{"invalid utf8 key", kPair, "{\"\xe2\x82\":1}", "invalid unicode code point at line 1 column 5"},
        Case{"surrogate pair", kText, R"({"v":"\ud83d\ude00"})", "ok"},
        Case{"lone leading", kText, R"({"v":"\ud83d"})", "unexpected end of hex escape at line 1 column 13"},
        Case{"lone trailing", kText, R"({"v":"\ude00"})", "lone leading surrogate in hex escape at line 1 column 12"},
        Case{"bad pair", kText, R"({"v":"\ud83d\u0041"})",
             "lone leading surrogate in hex escape at line 1 column 18"}));

// One field of each kind the reader supports, among them an optional inside a list, a nested
// record and a union.
struct Row {
    std::string id;
    bool flag = false;
    std::int16_t priority = 0;
    std::uint8_t small = 0;
    // Accepts a whole number as well: the test sends 2 and expects 2.0, although an integer field
    // refuses 3.0.
    double ratio = 0;
    json::Timestamp at;
    json::Uuid uid;
    nlohmann::json extra;
    // Null elements keep their place in the list as empty optionals; they are not dropped.
    std::vector<std::optional<std::string>> notes;
    std::optional<Pair> pair;
    StatusDto status;
    static constexpr std::string_view json_name = "Row";
    static constexpr auto json_fields() {
        using S = Row;
        return std::make_tuple(json::field("id", &S::id), json::field("flag", &S::flag),
                               json::field("priority", &S::priority), json::field("small", &S::small),
                               json::field("ratio", &S::ratio), json::field("at", &S::at), json::field("uid", &S::uid),
                               json::field("extra", &S::extra), json::field("notes", &S::notes),
                               json::field("pair", &S::pair), json::field("status", &S::status));
    }
};

TEST(JsonReader, DecodesEveryFieldKind) {
    // Less common spellings that must be accepted: a UUID in braces and upper case, a time with
    // half a second and an offset, a record in array form, and a union whose tag comes after its
    // data.
    const auto row = json::decode<Row>(R"({
        "id": "a\u00e9\n", "flag": true, "priority": -5, "small": 255, "ratio": 2,
        "at": "2025-03-01T12:00:00.5+02:00", "uid": "{67E55044-10B1-426F-9247-BB680E5FE0C8}",
        "extra": {"b": [1, -2, 1.5, 1e2], "a": null, "b": "later"},
        "notes": ["x", null], "pair": ["p", 7],
        "status": {"quarantine_until": "2025-03-01T10:00:00Z", "kind": "quarantined"}
    })");
    // The lines below dereference the result, so a failed decode has to stop the test here.
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(row->id, "a\xc3\xa9\n");
    EXPECT_TRUE(row->flag);
    EXPECT_EQ(row->priority, -5);
    EXPECT_EQ(row->small, 255);
    EXPECT_EQ(row->ratio, 2.0);
    // 12:00:00.5 at +02:00 is 10:00:00.5 UTC, held as whole seconds since 1970 and nanoseconds.
    EXPECT_EQ(row->at, (json::Timestamp{1740823200, 500000000}));
    // Written back in lower case with hyphens and without the braces, whatever spelling was read.
    EXPECT_EQ(row->uid.to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
    // In free-form values a repeated key is allowed and the last one wins, so the array first
    // given for b is gone. A declared field given twice is an error instead.
    EXPECT_EQ(row->extra, nlohmann::json({{"a", nullptr}, {"b", "later"}}));
    EXPECT_EQ(row->notes, (std::vector<std::optional<std::string>>{"x", std::nullopt}));
    ASSERT_TRUE(row->pair);
    EXPECT_EQ(row->pair->a, "p");
    EXPECT_EQ(row->pair->b, 7u);
    // Yields null if another variant is held, which the assertion turns into a clean failure
    // before the pointer is used.
    const auto* q = std::get_if<StatusDto::Quarantined>(&row->status.value);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->quarantine_until, (json::Timestamp{1740823200, 0}));
}

// Free-form numbers keep the narrowest kind: unsigned from zero up, signed below zero, floating
// point for the rest. -9223372036854775809 is one below the signed range and so becomes floating
// point.
TEST(JsonReader, FreeFormNumberKinds) {
    const auto v = json::decode<nlohmann::json>(
        "[0, 18446744073709551615, -1, -9223372036854775808, -9223372036854775809, 1.5, 1e2, -0]");
    ASSERT_TRUE(v) << v.error();
    const auto& a = *v;
    EXPECT_TRUE(a[0].is_number_unsigned());
    EXPECT_EQ(a[1].get<std::uint64_t>(), UINT64_MAX);
    // In nlohmann::json is_number_integer is also true for unsigned values, so the second half of
    // the condition is needed to show that -1 is signed.
    EXPECT_TRUE(a[2].is_number_integer() && !a[2].is_number_unsigned());
    EXPECT_EQ(a[3].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE(a[4].is_number_float());
    EXPECT_EQ(a[5].get<double>(), 1.5);
    EXPECT_TRUE(a[6].is_number_float());
    EXPECT_TRUE(a[7].is_number_float());
    // -0.0 == 0.0 holds, so a plain comparison would miss a lost sign.
    EXPECT_TRUE(std::signbit(a[7].get<double>()));
}

// The body in the next test gives versions before package, so the reader still has much data to
// take after the list.
struct Pairs {
    std::string package;
    std::vector<Pair> versions;
    static constexpr std::string_view json_name = "Pairs";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("package", &Pairs::package), json::field("versions", &Pairs::versions));
    }
};

TEST(JsonReader, LongArraysKeepEveryElement) {
    // A long array's growth is predicted from its first elements: elements much longer or
    // shorter than those, and data after the array, must not change what is read.
    for (const bool long_first : {true, false}) {
        // The list comes first, so that the bytes left in the body are a poor guide to how many
        // elements are still to come.
        std::string body = R"({"versions":[)";
        std::vector<Pair> expected;
        for (std::uint32_t i = 0; i < 6000; ++i) {
            // With long_first the first 2500 elements are long and the other 3500 short; without
            // it, the other way round.
            const bool long_one = (i < 2500) == long_first;
            // A long element is one letter 300 times, the letter changing with i, and a short one
            // is the index as text, so a shifted element shows up. Every fifth element has no b.
            Pair p{long_one ? std::string(300, static_cast<char>('a' + i % 26)) : std::to_string(i),
                   i % 5 == 0 ? std::optional<std::uint32_t>() : std::optional<std::uint32_t>(i)};
            if (i != 0) body += ',';
            // An empty b is left out of the object instead of being written as null, so the size
            // of the objects varies a little more.
            body += std::string(R"({"a":")") + p.a + "\"" +
                    (p.b ? std::string(",\"b\":").append(std::to_string(*p.b)) : "") + "}";
            // Moved last, because the body text above is built from p.
            expected.push_back(std::move(p));
        }
        // 100,000 bytes after the list, which an estimate made from the remaining length would
        // take for further elements.
        body += R"(],"package":")" + std::string(100000, 'x') + "\"}";
        const auto got = json::decode<Pairs>(body);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->package.size(), 100000u);
        // Must stop on a mismatch, as the loop below indexes both lists by the expected size.
        ASSERT_EQ(got->versions.size(), expected.size()) << long_first;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Ends at the first wrong element; otherwise one shift could print thousands of
            // failures.
            ASSERT_EQ(got->versions[i].a, expected[i].a) << i;
            ASSERT_EQ(got->versions[i].b, expected[i].b) << i;
        }
    }
}

TEST(JsonReader, OptionalsResetAndUnionVariantsChosenByTag) {
    // The first status has a quarantine_until that is no valid time. It must still decode, because
    // Released has no such field and the value is passed over, just like the unknown key
    // repository.
    const auto listing = json::decode<Listing>(
        R"({"versions":[{"v":{"kind":"released","quarantine_until":"x"}},{"v":{"kind":"rejected"}}],"package":"p","repository":"r"})");
    ASSERT_TRUE(listing) << listing.error();
    ASSERT_EQ(listing->versions.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<StatusDto::Released>(listing->versions[0].v.value));
    EXPECT_TRUE(std::holds_alternative<StatusDto::Rejected>(listing->versions[1].v.value));

    // An explicit null leaves the optional empty, the same as leaving the key out.
    const auto pair = json::decode<Pair>(R"({"b":null,"a":""})");
    ASSERT_TRUE(pair);
    EXPECT_FALSE(pair->b.has_value());
}

}  // namespace

TEST(JsonReader, WordScanStopsAtEveryByteThatEndsPlainText) {
    // Every byte value at every position of an otherwise plain word, against the byte rule.
    for (int b = 0; b < 256; ++b) {
        // The bytes that end plain text in a JSON string: control characters, the quote and the
        // backslash. 0x7F and everything from 0x80 up are plain to the scan.
        const bool stops = b < 0x20 || b == '"' || b == '\\';
        for (int pos = 0; pos < 8; ++pos) {
            // The filler includes 0x7F, 0xFF and a two-byte character, close neighbours that a bit
            // trick over eight bytes could wrongly report. None of them is a stop, so the result
            // depends on the one byte replaced below.
            unsigned char bytes[8] = {'a', 0xC3, 0xA9, '~', 0x7F, 0xFF, ' ', 'Z'};
            bytes[pos] = static_cast<unsigned char>(b);
            std::uint64_t word = 0;
            // Copied with memcpy because reading the byte array through a wider pointer would
            // break the aliasing and alignment rules. The position loop covers each byte of the
            // word, so byte order does not matter.
            std::memcpy(&word, bytes, 8);
            EXPECT_EQ(tarn_cli::json::detail::has_string_stop(word), stops) << "byte " << b << " at " << pos;
        }
    }
    // Long strings go through the word scan: escapes, control bytes and invalid UTF-8 found past it.
    const std::string plain(40, 'x');
    // Forty plain bytes fill five words, so the escape after them is met after several full steps
    // of the scan.
    EXPECT_EQ(json::decode<std::string>("\"" + plain + "\\n\"").value(), plain + "\n");
    EXPECT_EQ(json::decode<std::string>("\"" + plain + "\x01\"").error(),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 42");
    EXPECT_EQ(json::decode<std::string>("\"" + plain + "\xC3\xA9" + plain + "\"").value(), plain + "\xC3\xA9" + plain);
    // The bad byte is at column 42 but the error is at 83, the closing quote: 1 + 40 + 1 + 40 + 1.
    // UTF-8 is checked when the string ends, whereas the control byte above fails on the spot, at
    // column 42.
    EXPECT_EQ(json::decode<std::string>("\"" + plain + "\xFF" + plain + "\"").error(),
              "invalid unicode code point at line 1 column 83");
}

TEST(JsonReader, UnionReadsTheSameWhereverItsTagIs) {
    // Each pair is one object with the tag first and last, of equal length, so that results
    // and failure positions (the object's end) must agree.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {R"({"kind":"quarantined","quarantine_until":"2025-03-01T00:00:00Z"})",
         R"({"quarantine_until":"2025-03-01T00:00:00Z","kind":"quarantined"})"},
        {R"({"kind":"released","x":[1,{"y":null}]})", R"({"x":[1,{"y":null}],"kind":"released"})"},
        {R"({"kind":"quarantined","quarantine_until":5})", R"({"quarantine_until":5,"kind":"quarantined"})"},
        {R"({"kind":"quarantined","other":1})", R"({"other":1,"kind":"quarantined"})"},
        {R"({"kind":"released","kind":"released"})", R"({"kind":"released","kind":"released"})"},
        {R"({"kind":"rejected","quarantine_until":"x"})", R"({"quarantine_until":"x","kind":"rejected"})"},
    };
    for (const auto& [first, last] : pairs) {
        // Equal lengths are what make the columns comparable; a new pair of unequal length fails
        // here first.
        ASSERT_EQ(first.size(), last.size()) << first;
        EXPECT_EQ(outcome<StatusDto>(first), outcome<StatusDto>(last)) << first;
    }
    // Both orders could agree on a wrong answer, so one error is also checked by its text. Column
    // 43 is the closing brace, although with the tag first the bad value at column 42 could be
    // judged as soon as it is read.
    EXPECT_EQ(outcome<StatusDto>(pairs[2].first),
              "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 43");
    const auto read = json::decode<StatusDto>(pairs[0].first);
    ASSERT_TRUE(read) << read.error();
    // Midnight UTC on 1 March 2025, in seconds since 1970.
    EXPECT_EQ(std::get<StatusDto::Quarantined>(read->value).quarantine_until.seconds, 1740787200);
    EXPECT_EQ(outcome<StatusDto>(pairs[1].first), "ok");
    // A tag it does not know fails where the tag is.
    EXPECT_EQ(outcome<StatusDto>(R"({"kind":"nope","a":1})"),
              "unknown variant `nope`, expected one of `released`, `quarantined`, `rejected` at line 1 column 14");
}

namespace {

// The same shape twice: with strings that are views of the body, and with owned strings.
template <class S>
struct Names {
    // Strings inside nested records as well as a direct one, because both must find the same text
    // store.
    std::vector<One<S>> items;
    S last;
    static constexpr std::string_view json_name = "Names";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("items", &Names::items), json::field("last", &Names::last));
    }
};

// The store travels with the views, so text that they point to lives as long as the value itself.
// The fields come from the base; the store is not one of them and does not appear in the JSON.
struct HeldNames : Names<std::string_view> {
    json::TextStore json_store;
};

}  // namespace

TEST(JsonReader, StringViewsOutliveTheBodyAndEveryLaterRead) {
    // Plain strings, short and long escaped ones (a short one sits inside its std::string),
    // and a last string read after all of them into the buffer escapes reuse.
    const std::string long_escaped = std::string(40, 'x') + "\\\"" + std::string(40, 'y');
    // The u00e9 sequences and the backslashes are JSON escapes within raw literals, so those
    // strings differ from their bytes in the body and cannot simply point into it.
    std::string body = R"({"items":[{"v":"plain"},{"v":"a\"b"},{"v":"\u00e9t\u00e9"},{"v":")" + long_escaped +
                       R"("},{"v":""}],"last":"z\\z"})";
    // The body is handed over by move, since the views of plain strings need its text to stay
    // somewhere.
    auto read = json::decode_owned<HeldNames>(std::move(body));
    body.assign(body.size(), '#');  // whatever the moved-from string still had
    ASSERT_TRUE(read) << read.error();
    // Moving the whole value must not invalidate the views, which would happen if one pointed into
    // characters stored inside a string object that moves along.
    const HeldNames names = std::move(*read);
    std::vector<std::string> texts;
    // Copies every view into an owned string, which reads all the bytes behind it.
    for (const auto& item : names.items) texts.emplace_back(item.v);
    EXPECT_EQ(texts, (std::vector<std::string>{"plain", "a\"b", "\xc3\xa9t\xc3\xa9",
                                               std::string(40, 'x') + "\"" + std::string(40, 'y'), ""}));
    EXPECT_EQ(names.last, "z\\z");

    // The same failures, at the same places, as with owned strings.
    for (const std::string bad : {R"({"items":[{"v":1}],"last":""})", R"({"items":[{"v":"\q"}],"last":""})",
                                  R"({"items":[],"last":"a)", R"({"items":[]})"}) {
        // Four kinds of failure: a wrong type, a bad escape, a body that ends inside a string, and
        // a missing field. Both ways of reading must give the same message and column.
        const auto owned = json::decode<Names<std::string>>(bad);
        const auto views = json::decode_owned<HeldNames>(bad);
        ASSERT_FALSE(owned) << bad;
        ASSERT_FALSE(views) << bad;
        EXPECT_EQ(views.error(), owned.error()) << bad;
    }

    // A value without a store of its own reads through json::Held.
    const auto held = json::decode_owned<json::Held<One<std::string_view>>>(R"({"v":"q\tq"})");
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(held->value.v, "q\tq");
    // Without a store a view is refused even for a plain string with no escape, because decode
    // leaves nothing behind that would keep the text alive.
    EXPECT_FALSE(json::decode<One<std::string_view>>(R"({"v":"q"})"));
}
