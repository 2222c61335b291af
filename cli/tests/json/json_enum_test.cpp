/*
 * Checks how enums travel through JSON by a table of names that json_enum returns for each enum
 * type. Parameterized cases decode a body and write the value back in compact form, so one
 * expected string covers either the rewritten JSON or the exact error with its position. Further
 * tests cover pretty output, values that have no name, and direct lookup in both directions. The
 * order of a table matters, because error messages list the names in that order.
 */
#include "json/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace json = tarn_cli::json;

namespace {

// The fixed underlying type makes a cast such as static_cast<Level>(7) well defined, which the
// write test relies on to get a value without a name.
enum class Level : std::uint8_t { Low, Mid, High };

// The argument's value is ignored. Its type picks the overload, which is found through the enum's
// namespace, so this function has to stay beside the enum.
constexpr auto json_enum(Level) {
    using E = Level;
    return json::enum_names<E>("Level", {{E::Low, "low"}, {E::Mid, "mid"}, {E::High, "high"}});
}

// Declared out of order: the table, not the enumerator values, decides.
enum class Switch { Off = 4, On = 2 };

// On comes first here although Off is declared first, and the message for an unknown name must
// read "expected on or off" in that order.
constexpr auto json_enum(Switch) {
    return json::enum_names<Switch>("Switch", {{Switch::On, "on"}, {Switch::Off, "off"}});
}

// A record with one field, so that a value can be tested where it usually stands, including as
// null or absent.
template <class T>
struct One {
    T v{};
    static constexpr std::string_view json_name = "One";
    static constexpr auto json_fields() { return std::make_tuple(json::field("v", &One::v)); }
};

// The compact rewrite of what was read, or the error text.
template <class T>
std::string round_trip(std::string_view body) {
    auto r = json::decode<T>(body);
    if (!r) return r.error();
    // Writing can fail as well. The prefix keeps such a failure apart from a decode error.
    auto text = json::to_compact_json(*r);
    return text ? *text : "write failed: " + text.error();
}

// The decoded type is hidden behind a plain function from body to string, which lets cases of
// different types share one suite.
struct Case {
    const char* what;
    std::function<std::string(std::string_view)> run;
    std::string body;
    std::string expected;
};

// GoogleTest finds this by argument lookup and prints the case's label instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class JsonEnumRead : public ::testing::TestWithParam<Case> {};

TEST_P(JsonEnumRead, ValueOrMessageAndPosition) {
    const Case& c = GetParam();
    EXPECT_EQ(c.run(c.body), c.expected) << c.body;
}

const auto kLevel = round_trip<One<Level>>;
const auto kSwitch = round_trip<One<Switch>>;
const auto kMaybe = round_trip<One<std::optional<Level>>>;
const auto kList = round_trip<One<std::vector<Level>>>;
// The enum as the whole body, without a record around it.
const auto kBare = round_trip<Level>;

// Columns count from 1 and name the last byte read: in {"v":"nope"} the closing quote is byte 11.
// A map is refused before its brace is taken, hence column 5 and not 6. An optional that is null
// or absent is left out on writing, so both give {}.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonEnumRead,
    ::testing::Values(Case{"first", kLevel, R"({"v":"low"})", R"({"v":"low"})"},
                      Case{"last", kLevel, R"({"v":"high"})", R"({"v":"high"})"},
                      Case{"escaped name", kLevel, R"({"v":"m\u0069d"})", R"({"v":"mid"})"},
                      Case{"table order", kSwitch, R"({"v":"off"})", R"({"v":"off"})"},
                      Case{"bare value", kBare, R"( "mid" )", R"("mid")"},
                      Case{"unknown", kLevel, R"({"v":"nope"})",
                           "unknown variant `nope`, expected one of `low`, `mid`, `high` at line 1 column 11"},
                      Case{"names are case-sensitive", kLevel, R"({"v":"Low"})",
                           "unknown variant `Low`, expected one of `low`, `mid`, `high` at line 1 column 10"},
                      Case{"empty name", kLevel, R"({"v":""})",
                           "unknown variant ``, expected one of `low`, `mid`, `high` at line 1 column 7"},
                      Case{"two names", kSwitch, "{\n  \"v\": \"dim\"\n}",
                           "unknown variant `dim`, expected `on` or `off` at line 2 column 12"},
                      Case{"integer", kLevel, R"({"v":1})",
                           "invalid type: integer `1`, expected variant identifier at line 1 column 6"},
                      Case{"null", kLevel, R"({"v":null})",
                           "invalid type: null, expected variant identifier at line 1 column 9"},
                      Case{"map", kLevel, R"({"v":{"low":null}})",
                           "invalid type: map, expected variant identifier at line 1 column 5"},
                      Case{"end of input", kLevel, R"({"v":)", "EOF while parsing a value at line 1 column 5"},
                      Case{"optional name", kMaybe, R"({"v":"mid"})", R"({"v":"mid"})"},
                      Case{"optional null", kMaybe, R"({"v":null})", "{}"}, Case{"optional absent", kMaybe, "{}", "{}"},
                      Case{"optional unknown", kMaybe, R"({"v":"x"})",
                           "unknown variant `x`, expected one of `low`, `mid`, `high` at line 1 column 8"},
                      Case{"list", kList, R"({"v":["high","low","high"]})", R"({"v":["high","low","high"]})"},
                      Case{"list empty", kList, R"({"v":[]})", R"({"v":[]})"},
                      Case{"list unknown", kList, R"({"v":["low","lo"]})",
                           "unknown variant `lo`, expected one of `low`, `mid`, `high` at line 1 column 16"},
                      Case{"list wrong type", kList, R"({"v":["low",true]})",
                           "invalid type: boolean `true`, expected variant identifier at line 1 column 16"}));

// Writing uses the same table as reading. A value outside it fails the whole document instead of
// putting a number or an empty name into it.
TEST(JsonEnumWrite, WireNamesPrettyAndOutsideTheTable) {
    const One<std::vector<Level>> list{{Level::Mid, Level::Low}};
    EXPECT_EQ(json::to_pretty_json(list).value(), "{\n  \"v\": [\n    \"mid\",\n    \"low\"\n  ]\n}");
    EXPECT_EQ(json::to_value(One<Switch>{Switch::On}).value(), nlohmann::json({{"v", "on"}}));

    // The message gives the number and the type name passed to enum_names, since there is no wire
    // name to show.
    auto bad = json::to_pretty_json(One<Level>{static_cast<Level>(7)});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "cannot write value 7 of Level as JSON");
}

TEST(JsonEnumLookup, BothWays) {
    // Walks the table itself, so a name added to Level is covered without a change here.
    for (const auto& [value, name] : json_enum(Level{}).values) {
        EXPECT_EQ(json::enum_wire_name(value), name);
        EXPECT_EQ(json::enum_from_wire_name<Level>(name), value);
    }
    EXPECT_EQ(json::enum_wire_name(Switch::Off), "off");
    // Zero is no enumerator of Switch, whose values are 4 and 2, so the lookup yields nothing
    // instead of falling back to the first entry.
    EXPECT_EQ(json::enum_wire_name(static_cast<Switch>(0)), std::nullopt);
    EXPECT_EQ(json::enum_from_wire_name<Switch>("On"), std::nullopt);
    // Also proves that the lookup can run at compile time.
    static_assert(json::enum_from_wire_name<Switch>("on") == Switch::On);
}

}  // namespace
