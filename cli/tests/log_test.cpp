/*
 * Checks the logger from its filter rules up to the line that reaches stderr. The filter tests
 * hand their directive strings straight to effective_filter and Filter::parse, and the format
 * tests pass a fixed time, so neither depends on the environment or the clock. The last test does
 * change process state: it sets TARN_LOG and NO_COLOR, installs the logger with init_tracing, then
 * points stderr at a file while two events are sent.
 */
#include "log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace tarn_cli::log;

namespace {

TEST(LogFilterTest, EffectiveFilterDecisions) {
    struct Case {
        // nullopt means the variable is unset, which differs from an empty one: a tarn_cli warning
        // passes when it is unset and is dropped for "".
        std::optional<std::string> env;
        Level level;
        std::string target;
        bool passes;
    };
    // The longest matching target decides, and a match ends at a "::" boundary, so
    // tarn_cli::client does not cover tarn_cli::clientele. Of two directives for the same target
    // the later one counts. curl stays at warn whatever the string says about it: "debug" and
    // "curl=debug" do not open it further, and "" does not silence it.
    const std::vector<Case> cases = {
        {std::nullopt, Level::Debug, "tarn_cli::client", false},
        {std::nullopt, Level::Warn, "tarn_cli::auth::oidc", true},
        {"debug", Level::Debug, "tarn_cli::client", true},
        {"debug", Level::Debug, "curl", false},
        {"debug", Level::Debug, "curl::http", false},
        {"debug", Level::Warn, "curl::connection", true},
        {"curl=debug", Level::Info, "curl", false},
        {"curl=debug", Level::Warn, "curl", true},
        // A narrower target below a fixed one is still the user's to set.
        {"curl::http::tls=debug", Level::Debug, "curl::http::tls", true},
        {"", Level::Warn, "tarn_cli::client", false},
        {"", Level::Error, "tarn_cli::auth::login", false},
        {"", Level::Warn, "curl", true},
        {"", Level::Info, "curl", false},
        {"info,tarn_cli::client=debug", Level::Debug, "tarn_cli::client", true},
        {"info,tarn_cli::client=debug", Level::Debug, "tarn_cli::auth::oidc", false},
        {"info,tarn_cli::client=debug", Level::Info, "tarn_cli::auth::oidc", true},
        {"tarn_cli=debug,tarn_cli::auth=warn", Level::Info, "tarn_cli::auth::login", false},
        {"tarn_cli=debug,tarn_cli::auth=warn", Level::Debug, "tarn_cli::client", true},
        {"tarn_cli::client=debug", Level::Debug, "tarn_cli::clientele", false},
        {"tarn_cli::client=debug", Level::Warn, "tarn_cli::clientele", false},  // uncovered
        {"tarn_cli=trace,tarn_cli=off", Level::Error, "tarn_cli::client", false},
        {"WARN,tarn_cli=DeBuG", Level::Debug, "tarn_cli::client", true},
        // Bad directives select the fallback: warn everywhere.
        {"debug=loud", Level::Warn, "tarn_cli::client", true},
        {"debug=loud", Level::Info, "tarn_cli::client", false},
        {"loud", Level::Warn, "anything", true},
        {"debug,=x", Level::Debug, "tarn_cli::client", false},
        {"a=b=c", Level::Warn, "tarn_cli::client", true},
    };
    for (const Case& c : cases) {
        // The view points into c.env, which outlives the call; the conditional keeps an unset
        // variable distinct from an empty one.
        const auto env = c.env ? std::optional<std::string_view>(*c.env) : std::nullopt;
        EXPECT_EQ(effective_filter(env).allows(c.level, c.target), c.passes)
            << "env=" << c.env.value_or("<unset>") << " target=" << c.target << " level=" << static_cast<int>(c.level);
    }
}

TEST(LogFilterTest, ParseAcceptsAndRejects) {
    // Empty pieces between commas and blanks around a directive are skipped, and level names match
    // in any case.
    for (const char* good : {"", ",,", "trace", " debug , ,tarn_cli=off", "OFF", "a::b=error"}) {
        EXPECT_TRUE(Filter::parse(good)) << good;
    }
    // A word without "=" has to be a level, so "tarn_cli" alone is an error and not a target with
    // a default level.
    for (const char* bad : {"debug=loud", "=x", "a=b=c", "verbose", "tarn_cli", "a b=info"}) {
        EXPECT_FALSE(Filter::parse(bad)) << bad;
    }
}

std::chrono::system_clock::time_point sample_time() {
    using namespace std::chrono;
    // sys_days is midnight UTC, so the sum prints as 17:00:00.123456Z on any machine.
    return sys_days{year{2026} / December / 21} + hours{17} + microseconds{123456};
}

TEST(LogFormatTest, PlainAndColouredLines) {
    EXPECT_EQ(format_line(sample_time(), Level::Debug, "tarn_cli::client", "request",
                          {{"method", "GET"}, {"url", "https://h/"}}, false),
              "2026-12-21T17:00:00.123456Z DEBUG tarn_cli::client: request method=GET "
              "url=https://h/\n");

    struct Case {
        Level level;
        std::string plain;
        std::string colour;
    };
    // Names are right-aligned to five characters, and the padding blank of INFO and WARN sits
    // inside the coloured part.
    const std::vector<Case> cases = {
        {Level::Trace, "TRACE", "\x1b[35mTRACE"}, {Level::Debug, "DEBUG", "\x1b[34mDEBUG"},
        {Level::Info, " INFO", "\x1b[32m INFO"},  {Level::Warn, " WARN", "\x1b[33m WARN"},
        {Level::Error, "ERROR", "\x1b[31mERROR"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_line(sample_time(), c.level, "t", "m", {}, false),
                  "2026-12-21T17:00:00.123456Z " + c.plain + " t: m\n");
        EXPECT_EQ(format_line(sample_time(), c.level, "tarn_cli::auth::login", "m", {{"k", "v"}}, true),
                  "\x1b[2m2026-12-21T17:00:00.123456Z\x1b[0m " + c.colour +
                      "\x1b[0m \x1b[2mtarn_cli::auth::login\x1b[0m: m k=v\n");
    }

    // An event is one line of plain text, whatever its message and fields hold.
    EXPECT_EQ(format_line(sample_time(), Level::Warn, "t", "a\nb\x1b[2J", {{"error", "x\r\ny\u202e"}}, true),
              "\x1b[2m2026-12-21T17:00:00.123456Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mt\x1b[0m: a\\nb\\u{1b}[2J "
              "error=x\\r\\ny\\u{202e}\n");

    // Whole seconds still show six fractional digits.
    using namespace std::chrono;
    EXPECT_EQ(format_line(sys_days{year{1999} / January / 2}, Level::Info, "t", "m", {}, false),
              "1999-01-02T00:00:00.000000Z  INFO t: m\n");
}

// init_tracing takes effect once per process, so this is the only test that installs it.
TEST(LogEventTest, InstalledLoggerWritesOneLineToStderr) {
    // Both variables must be set before init_tracing. They are removed right after it, so the
    // checks below also show that the logger holds on to what it read, and later tests do not
    // inherit them.
    setenv("TARN_LOG", "warn,tarn_cli::logtest=info", 1);
    setenv("NO_COLOR", "1", 1);
    init_tracing();
    unsetenv("TARN_LOG");
    unsetenv("NO_COLOR");
    // If another logger was installed first, its filter stays in force and the expectations below
    // would say nothing about this one.
    if (!enabled(Level::Info, "tarn_cli::logtest")) GTEST_SKIP() << "logger installed earlier";
    EXPECT_FALSE(enabled(Level::Debug, "tarn_cli::logtest"));

    // The process id keeps test processes running side by side out of each other's file.
    const std::string capture =
        (std::filesystem::temp_directory_path() / ("log-test-" + std::to_string(getpid()))).string();
    // dup2 closes the old stderr when it takes over the descriptor, so this duplicate is what
    // allows it to be restored.
    const int saved = ::dup(STDERR_FILENO);
    const int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    event(Level::Info, "tarn_cli::logtest", "hello", {{"k", "v"}});
    event(Level::Debug, "tarn_cli::logtest", "dropped");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    std::ifstream in(capture);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(capture);
    const std::string out = ss.str();
    // The time of the event is unknown, so the length is compared with a sample line of the same
    // shape. An equal length also shows that the debug event added nothing.
    ASSERT_EQ(out.size(), std::string("2026-12-21T17:00:00.123456Z  INFO tarn_cli::logtest: hello k=v\n").size())
        << out;
    // The date, "T", the time and six fractional digits take 10 + 1 + 8 + 7 = 26 characters, so
    // the comparison starts at the "Z".
    EXPECT_EQ(out.substr(26), "Z  INFO tarn_cli::logtest: hello k=v\n");
}

}  // namespace
