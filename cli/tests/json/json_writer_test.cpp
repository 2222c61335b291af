/*
 * Checks the JSON writer against exact expected text, using sample structs that describe
 * themselves through static members, plain values and free-form nlohmann documents. The compact
 * and pretty helpers fold a failed result into an "error: " string, so one string comparison
 * covers success and failure alike. Later tests hold the streamed output against the in-memory
 * text and send decoded input back through the writer. Every test builds its own values, so none
 * depends on another having run.
 */
#include "json/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace json = tarn_cli::json;

namespace {

// Declares no json_absent, so an empty optional leaves its key out of the output altogether. Score
// makes the opposite choice.
struct Task {
    std::string id;
    std::optional<nlohmann::json> params;
    std::int16_t priority = 0;
    std::optional<std::string> last_error;
    static constexpr std::string_view json_name = "Task";
    // Tuple order is output order: the expected strings have id, params, priority, last_error in
    // just this sequence. Free-form objects differ, as their keys come out sorted.
    static constexpr auto json_fields() {
        using S = Task;
        return std::make_tuple(json::field("id", &S::id), json::field("params", &S::params),
                               json::field("priority", &S::priority), json::field("last_error", &S::last_error));
    }
};

struct Score {
    std::uint32_t count = 0;
    std::optional<json::Timestamp> last_scan_at;
    json::Uuid id;
    static constexpr std::string_view json_name = "Score";
    // Keeps the key of an empty optional and writes null for it, so last_scan_at appears in the
    // output whether or not it is set.
    static constexpr json::Absent json_absent = json::Absent::Null;
    static constexpr auto json_fields() {
        using S = Score;
        return std::make_tuple(json::field("count", &S::count), json::field("last_scan_at", &S::last_scan_at),
                               json::field("id", &S::id));
    }
};

// A tagged union. The json_tag key is written first and the fields of the held alternative follow
// in the same object, not in a nested one: {"kind":"quarantined","quarantine_until":"..."}.
struct Status {
    struct Released {
        static constexpr std::string_view json_name = "Released";
        // With no fields, this alternative is written as its tag alone: {"kind":"released"}.
        static constexpr auto json_fields() { return std::make_tuple(); }
    };
    struct Quarantined {
        json::Timestamp quarantine_until;
        static constexpr std::string_view json_name = "Quarantined";
        static constexpr auto json_fields() {
            return std::make_tuple(json::field("quarantine_until", &Quarantined::quarantine_until));
        }
    };
    // Each alternative held here needs an entry in json_variants, which gives the text written
    // under the tag.
    std::variant<Released, Quarantined> value;
    static constexpr std::string_view json_name = "Status";
    static constexpr std::string_view json_tag = "kind";
    static constexpr auto json_variants() {
        return std::make_tuple(json::variant<Released>("released"), json::variant<Quarantined>("quarantined"));
    }
};

struct Entry {
    std::string version;
    Status status;
    static constexpr std::string_view json_name = "Entry";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("version", &Entry::version), json::field("status", &Entry::status));
    }
};

struct Listing {
    std::string package;
    std::vector<Entry> versions;
    std::vector<std::string> tags;
    static constexpr std::string_view json_name = "Listing";
    static constexpr auto json_fields() {
        using S = Listing;
        return std::make_tuple(json::field("package", &S::package), json::field("versions", &S::versions),
                               json::field("tags", &S::tags));
    }
};

// Returns the text or "error: " plus the message, so a test can expect a failure with the same
// EXPECT_EQ it uses for output.
template <class T>
std::string compact(const T& v) {
    auto r = json::to_compact_json(v);
    return r ? *r : "error: " + r.error();
}

template <class T>
std::string pretty(const T& v) {
    auto r = json::to_pretty_json(v);
    return r ? *r : "error: " + r.error();
}

struct FloatCase {
    double value;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its expected text
// instead of dumping the struct's bytes.
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.text; }

class JsonWriterFloats : public ::testing::TestWithParam<FloatCase> {};

TEST_P(JsonWriterFloats, ShortestAndLooksLikeAFloat) { EXPECT_EQ(compact(GetParam().value), GetParam().text); }

// Whole numbers keep ".0" so that they still read as floats, and negative zero keeps its sign. The
// pairs around each limit pin where the notation changes: 1e-5 is written out as 0.00001 but 1e-6
// is not, and 1e15 is written out with ".0" while 1e16 becomes an exponent. The last two values
// are the smallest positive and the largest finite double.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonWriterFloats,
    ::testing::Values(FloatCase{1e2, "100.0"}, FloatCase{1.0, "1.0"}, FloatCase{0.0, "0.0"}, FloatCase{-0.0, "-0.0"},
                      FloatCase{1.5, "1.5"}, FloatCase{0.1, "0.1"}, FloatCase{-123.456, "-123.456"},
                      FloatCase{0.00015, "0.00015"}, FloatCase{1e-5, "0.00001"}, FloatCase{1e-6, "1e-6"},
                      FloatCase{1.5e-7, "1.5e-7"}, FloatCase{1e20, "1e20"}, FloatCase{1e15, "1000000000000000.0"},
                      FloatCase{1e16, "1e16"}, FloatCase{123456789012345680000.0, "1.2345678901234568e20"},
                      FloatCase{5e-324, "5e-324"}, FloatCase{1.7976931348623157e308, "1.7976931348623157e308"}));

TEST(JsonWriter, RefusesNonFiniteFloats) {
    EXPECT_EQ(compact(std::numeric_limits<double>::quiet_NaN()), "error: cannot write a non-finite number as JSON");
    // The infinity follows a valid element, yet the result is the error alone, with no partial
    // "[1," before it.
    EXPECT_EQ(pretty(nlohmann::json::array({1, std::numeric_limits<double>::infinity()})),
              "error: cannot write a non-finite number as JSON");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    EXPECT_EQ(compact(std::string("a\"b\\c\b\t\n\f\r\x01\x1f\x7f\xc3\xa9/<")), R"("a\"b\\c\b\t\n\f\r\u0001\u001f)"
                                                                               "\x7f\xc3\xa9/<\"");
}

TEST(JsonWriter, AbsentOptionalsOmittedOrNull) {
    Task t{"t1", std::nullopt, -5, std::nullopt};
    EXPECT_EQ(compact(t), R"({"id":"t1","priority":-5})");
    // An empty object is a present value, unlike nullopt, so params now appears as {}.
    t.params = nlohmann::json::object();
    t.last_error = "boom";
    EXPECT_EQ(compact(t), R"({"id":"t1","params":{},"priority":-5,"last_error":"boom"})");

    Score s;
    // The largest 32-bit unsigned value; passing through a signed 32-bit type would turn it into
    // -1.
    s.count = 4294967295u;
    s.id.bytes[15] = 0xAB;
    EXPECT_EQ(compact(s), R"({"count":4294967295,"last_scan_at":null,"id":"00000000-0000-0000-0000-0000000000ab"})");
    s.last_scan_at = json::Timestamp{1740823200, 500000000};
    EXPECT_EQ(
        compact(s),
        R"({"count":4294967295,"last_scan_at":"2025-03-01T10:00:00.500Z","id":"00000000-0000-0000-0000-0000000000ab"})");
}

TEST(JsonWriter, PrettyLayoutOfNestedValues) {
    Listing l;
    l.package = "left-pad";
    l.versions.push_back({"1.0.0", {Status::Released{}}});
    // The inner braces fill the Timestamp as seconds and nanoseconds; the outer ones build the
    // Status around its variant.
    l.versions.push_back({"1.1.0", {Status::Quarantined{{1740823200, 0}}}});
    EXPECT_EQ(pretty(l), R"({
  "package": "left-pad",
  "versions": [
    {
      "version": "1.0.0",
      "status": {
        "kind": "released"
      }
    },
    {
      "version": "1.1.0",
      "status": {
        "kind": "quarantined",
        "quarantine_until": "2025-03-01T10:00:00Z"
      }
    }
  ],
  "tags": []
})");
    EXPECT_EQ(compact(l.versions[1]),
              R"({"version":"1.1.0","status":{"kind":"quarantined","quarantine_until":"2025-03-01T10:00:00Z"}})");
    // An empty array stays on one line even in pretty form, as "tags" does above.
    EXPECT_EQ(pretty(std::vector<Listing>{}), "[]");
    EXPECT_EQ(pretty(std::vector<std::string>{"a"}), "[\n  \"a\"\n]");
}

TEST(JsonWriter, PrettyLineIsThePrettyTextWrittenInBoundedPieces) {
    Listing l;
    l.package = "p\"\u00e9\x01";
    // Enough entries to make the text outgrow one buffer, which the large flag passed to check
    // relies on.
    for (std::uint32_t i = 0; i < 3000; ++i) {
        Status s{Status::Released{}};
        // Varies the length of the entries: i = 0 has no fraction, while i = 3 gives 3000
        // nanoseconds, written as .000003.
        if (i % 3 == 0) s.value = Status::Quarantined{{1740823200 + i, i * 1000u}};
        l.versions.push_back({"1.0." + std::to_string(i) + (i % 7 == 0 ? "\t\\" : ""), s});
    }
    const auto free_form =
        json::decode<nlohmann::json>(R"({"b":[1,-2,1.5,true,null,{},[]],"a":{"\u00e9":"\n","z":[[{"q":"x"}]]}})");
    ASSERT_TRUE(free_form) << free_form.error();
    Score score{7, json::Timestamp{1740823200, 1}, {}};
    // A failed ASSERT in here returns from the lambda only, so the calls to check after it still
    // run.
    auto check = [](const auto& value, bool large) {
        const auto text = json::to_pretty_json(value);
        const auto line = json::to_pretty_json_line(value);
        ASSERT_TRUE(text && line);
        EXPECT_EQ(*line, *text + "\n");
        // Streamed: the same bytes, in one write when small, else in pieces no larger than the buffer.
        std::vector<std::string> writes;
        const auto writer = tarn_cli::util::Writer::to_sink([&](std::string_view piece) -> tarn_cli::Status {
            // Copies the bytes, because the view need not stay valid once the sink has returned.
            writes.emplace_back(piece);
            return {};
        });
        tarn_cli::util::BufferedWriter buffer(writer);
        ASSERT_TRUE(json::write_pretty_json_line(buffer, value));
        // The pieces are examined only after finish has reported success, when the output is
        // complete.
        ASSERT_TRUE(buffer.finish());
        std::string all;
        for (const auto& w : writes) {
            EXPECT_LE(w.size(), tarn_cli::util::BufferedWriter::kCapacity);
            all += w;
        }
        EXPECT_EQ(all, *line);
        if (large)
            EXPECT_GT(writes.size(), 1u);
        else
            EXPECT_EQ(writes.size(), 1u);
    };
    check(l, true);
    check(*free_form, false);
    check(score, false);
    check(std::vector<int>{}, false);
    EXPECT_EQ(json::to_pretty_json_line(std::numeric_limits<double>::infinity()).error(),
              "cannot write a non-finite number as JSON");
    // A value that cannot be written writes nothing, however far into it the fault lies.
    std::vector<double> floats(40000, 1.5);
    // The bad value comes last, after 39,999 lines of "  1.5," that amount to roughly 280,000
    // bytes of valid text.
    floats.back() = std::numeric_limits<double>::quiet_NaN();
    int writes = 0;
    const auto counting = tarn_cli::util::Writer::to_sink([&](std::string_view) -> tarn_cli::Status {
        ++writes;
        return {};
    });
    tarn_cli::util::BufferedWriter buffer(counting);
    EXPECT_EQ(json::write_pretty_json_line(buffer, floats).error(), "cannot write a non-finite number as JSON");
    // Counts calls to the sink, not bytes, so even an empty piece would fail the test.
    EXPECT_EQ(writes, 0);
}

TEST(JsonWriter, FreeFormKeysSortedByByte) {
    const auto v = json::decode<nlohmann::json>(
        R"({"server":"s","\u00e9":1,"authenticated":true,"reason":null,"Z":{},"n":[1,-2,1e2,{"b":0,"a":[]}]})");
    ASSERT_TRUE(v) << v.error();
    // "Z" (0x5A) sorts before the lower-case letters and é (first byte 0xC3) after them; the
    // nested object is sorted too. The input 1e2 was read as a float and so comes back as 100.0,
    // whereas 1 and -2 stay integers.
    EXPECT_EQ(pretty(*v), R"({
  "Z": {},
  "authenticated": true,
  "n": [
    1,
    -2,
    100.0,
    {
      "a": [],
      "b": 0
    }
  ],
  "reason": null,
  "server": "s",
  "é": 1
})");
    EXPECT_EQ(compact(*v),
              R"({"Z":{},"authenticated":true,"n":[1,-2,100.0,{"a":[],"b":0}],"reason":null,"server":"s","é":1})");
}

TEST(JsonWriter, ReadThenWriteDropsUnknownAndNullMembers) {
    // Task has no field for "queue" or "params2", so both are dropped. The null params must decode
    // to an empty optional and not to a held JSON null, or the key would reappear on writing.
    const auto t = json::decode<Task>(
        R"({"queue":"q","id":"x","params":null,"priority":3,"last_error":null,"params2":{"b":1,"a":2}})");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(compact(*t), R"({"id":"x","priority":3})");
    const auto v = json::to_value(*t);
    ASSERT_TRUE(v) << v.error();
    // nlohmann reads a list of pairs that start with strings as an object, so this compares by key
    // and value, whatever order they were added in.
    EXPECT_EQ(*v, nlohmann::json({{"id", "x"}, {"priority", 3}}));
}

}  // namespace
