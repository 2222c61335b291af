/*
 * Checks how settings are found, combined and rejected, and how faulty text is shown to the user.
 * The fixture gives each of its tests a private directory and a clean set of environment
 * variables; a test then writes a file, sets variables or passes flags, and calls the loader. Many
 * checks compare whole messages, so wording, column numbers and the redaction of values are part
 * of what is fixed here. Environment variables belong to the whole process, so these tests must
 * not run in parallel threads. The quoting test at the end needs no fixture.
 */
#include "config.hpp"
#include "util/quote.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tarn_cli::config;

namespace {

// A further variable that a test sets has to be listed here, or its value would carry over into
// later tests.
constexpr const char* kEnvVars[] = {"HOME", "TARN_CONFIG_PATH", "TARN_SERVER", "TARN_TOKEN"};

// Saves and restores the variables the module reads; each test starts with them unset except
// TARN_CONFIG_PATH, which points into a fresh temp dir (no file there yet).
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kEnvVars) {
            const char* v = std::getenv(name);
            // Copies the value before unsetenv can invalidate the pointer, and keeps "unset"
            // (nullopt) apart from "set but empty" so that TearDown restores the exact state.
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        // mkdtemp replaces the XXXXXX in place, so the string must be writable, and dir_ can be
        // taken from it only after the call.
        std::string templ = (fs::temp_directory_path() / "config-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        path_ = dir_ / "config.toml";
        ::setenv("TARN_CONFIG_PATH", path_.c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ec;
        // The error_code overload does not throw on a failed removal, so cleanup cannot turn a
        // passed test into an exception.
        fs::remove_all(dir_, ec);
    }

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // anything reads it. Earlier content is replaced, and binary mode keeps bytes such as 0xff as
    // they are.
    void write_file(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    // Null becomes "not given", while "" stays a given, empty value; the precedence cases depend
    // on the difference.
    static std::optional<std::string> opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

    // Writes the text, expects the read to fail and returns the message. If the read succeeds, the
    // failure is recorded and "" returned, so the error of a good result is never accessed. ASSERT
    // is not possible here because the function returns a value.
    std::string error_message(const std::string& file_text) {
        write_file(file_text);
        auto r = read_config_file();
        EXPECT_FALSE(r) << file_text;
        return r ? std::string() : r.error().message();
    }

    // Name and former value of each variable, filled by SetUp and put back by TearDown.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    fs::path dir_;
    fs::path path_;
};

TEST_F(ConfigTest, PathFromVariableOrHome) {
    EXPECT_EQ(config_file_path(), path_);

    ::setenv("TARN_CONFIG_PATH", "", 1);
    ::setenv("HOME", "/home/someone", 1);
    // An empty TARN_CONFIG_PATH counts as unset, so the path is built from HOME.
    EXPECT_EQ(config_file_path(), fs::path("/home/someone/.tarn/config.toml"));

    ::setenv("HOME", "", 1);  // falls back to the user database
    // The home directory in the user database differs between machines, so only the last two parts
    // of the path are checked.
    const auto from_db = config_file_path();
    ASSERT_TRUE(from_db);
    EXPECT_EQ(from_db->filename(), "config.toml");
    EXPECT_EQ(from_db->parent_path().filename(), ".tarn");
}

TEST_F(ConfigTest, Precedence) {
    // For flags and variables, nullptr means not given and "" given but empty. The two sources
    // treat "" differently: an empty variable falls through to the file, while an empty token flag
    // wins over "env-token".
    struct Case {
        const char* name;
        const char* server_flag;
        const char* server_env;
        const char* token_flag;
        const char* token_env;
        const char* want_server;
        const char* want_token;
    };
    // The file always holds server https://file.example and token file-token.
    const Case cases[] = {
        {"flags win", "https://flag.example", "https://env.example", "flag-token", "env-token", "https://flag.example/",
         "flag-token"},
        {"env beats file", nullptr, "https://env.example", nullptr, "env-token", "https://env.example/", "env-token"},
        {"empty env is unset", nullptr, "", nullptr, "", "https://file.example/", "file-token"},
        {"file when nothing else", nullptr, nullptr, nullptr, nullptr, "https://file.example/", "file-token"},
        {"empty token flag counts", nullptr, nullptr, "", "env-token", "https://file.example/", ""},
    };
    write_file("server = \"https://file.example\"\ntoken = \"file-token\"\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are set or removed for each case, so that no value is left over from the
        // case before.
        if (c.server_env)
            ::setenv("TARN_SERVER", c.server_env, 1);
        else
            ::unsetenv("TARN_SERVER");
        if (c.token_env)
            ::setenv("TARN_TOKEN", c.token_env, 1);
        else
            ::unsetenv("TARN_TOKEN");
        auto r = load_effective_config(opt(c.server_flag), opt(c.token_flag));
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->server.href(), c.want_server);
        EXPECT_EQ(r->token, c.want_token);
    }
}

TEST_F(ConfigTest, InvalidServerUrls) {
    struct Case {
        std::optional<std::string> flag;
        const char* file;
        std::string want;
    };
    // An empty --server flag is an error and does not fall back to the valid server in the file.
    // The third case takes its value from the file and shows that the message escapes a quote
    // inside it.
    const std::vector<Case> cases = {
        {"", "server = \"https://file.example\"", "invalid server URL \"\": relative URL without a base"},
        {"tarn.example", "", "invalid server URL \"tarn.example\": relative URL without a base"},
        {std::nullopt, "server = \"a\\\"b\"", "invalid server URL \"a\\\"b\": relative URL without a base"},
    };
    for (const Case& c : cases) {
        write_file(c.file);
        // The token is always supplied, so the server URL is the only thing that can fail.
        auto r = load_effective_config(c.flag, std::string("t"));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<ConfigError::InvalidServerUrl>());
        EXPECT_EQ(r.error().message(), c.want);
    }
}

TEST_F(ConfigTest, MissingFileAndMissingFields) {
    // No file has been written yet: a missing file is no error as long as the flags supply both
    // values.
    auto ok = load_effective_config(std::string("https://x.example"), std::string("t"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->server.href(), "https://x.example/");

    // Both values are missing here, and the server is the one reported.
    auto none = load_effective_config(std::nullopt, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "required config field missing: server \u2014 set --server, $TARN_SERVER, or server "
              "in config file");

    // With a server in the file, the message moves on to the token.
    write_file("server = \"HTTPS://Tarn.EXAMPLE.com\"\n");
    auto no_token = load_effective_config(std::nullopt, std::nullopt);
    ASSERT_FALSE(no_token);
    EXPECT_EQ(no_token.error().message(),
              "required config field missing: token \u2014 set --token, $TARN_TOKEN, or token in "
              "config file");
    // Needs no token, so it succeeds with the same file that failed just above. Scheme and host
    // come back in lower case.
    const auto server = load_server_only(std::nullopt);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->href(), "https://tarn.example.com/");

    ::setenv("TARN_CONFIG_PATH", (dir_ / "missing" / "nowhere.toml").c_str(), 1);
    EXPECT_FALSE(load_server_only(std::nullopt));
}

TEST_F(ConfigTest, MalformedFileIsNotRescuedByFlags) {
    // The file is parsed even though the flags supply both values. "server = " is nine characters
    // long, so the value and the caret stand at column 10. The value is redacted in the quoted
    // line and in the message below it.
    write_file("server = 5\n");
    auto r = load_effective_config(std::string("https://x.example"), std::string("t"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<ConfigError::Malformed>());
    EXPECT_EQ(r.error().message(), "malformed config file at " + path_.string() +
                                       ": TOML parse error at line 1, column 10\n"
                                       "  |\n"
                                       "1 | server = <redacted>\n"
                                       "  |          ^\n"
                                       "invalid type: integer `<redacted>`, expected a string");
    // The server flag does not get past the broken file here either.
    EXPECT_FALSE(load_server_only(std::string("https://x.example")));
}

TEST_F(ConfigTest, WrongTypesNameFoundAndExpected) {
    struct Case {
        std::string text;
        std::string want;  // the reader's message
    };
    const std::vector<Case> cases = {
        {"[output]\ndefault_format = 1.5\n",
         "TOML parse error at line 2, column 18\n  |\n2 | default_format = <redacted>\n"
         "  |                  ^\ninvalid type: float `<redacted>`, expected a string"},
        {"output = \"json\"\n",
         "TOML parse error at line 1, column 10\n  |\n1 | output = <redacted>\n  |          ^\n"
         "invalid type: string \"<redacted>\", expected struct OutputSection"},
        {"server = [1]\n",
         "TOML parse error at line 1, column 10\n  |\n1 | server = <redacted>\n  |          ^\n"
         "invalid type: array, expected a string"},
        {"server = true\n",
         "TOML parse error at line 1, column 10\n  |\n1 | server = <redacted>\n  |          ^\n"
         "invalid type: boolean `<redacted>`, expected a string"},
        {"server = 1979-05-27T07:32:00Z\n",
         "TOML parse error at line 1, column 10\n  |\n1 | server = <redacted>\n"
         "  |          ^\ninvalid type: datetime, expected a string"},
        // The first problem in the document is reported, whatever the key order.
        {"\n\n\n\n\n\n\n\n\nserver = { a = 1 }\nout = 1\noutput = 2\n",
         "TOML parse error at line 10, column 10\n   |\n10 | server = <redacted>\n"
         "   |          ^\ninvalid type: table, expected a string"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_message(c.text), "malformed config file at " + path_.string() + ": " + c.want);
    }
}

TEST_F(ConfigTest, SyntaxErrorsQuoteTheReader) {
    // Only the start of the position and the quoted line are checked; the exact column and the
    // final explanation are left open.
    const std::string dup = error_message("server = \"a\"\nserver = \"b\"\n");
    EXPECT_NE(dup.find("TOML parse error at line 2, column "), std::string::npos) << dup;
    EXPECT_NE(dup.find("2 | server = <redacted>\n"), std::string::npos) << dup;

    // The string is never closed, yet the unfinished value must still be redacted.
    const std::string eof = error_message("server = \"https://x");
    EXPECT_NE(eof.find("TOML parse error at line 1, column "), std::string::npos) << eof;
    EXPECT_NE(eof.find("1 | server = <redacted>\n"), std::string::npos) << eof;
}

TEST_F(ConfigTest, TokenNeverAppearsInParseErrors) {
    struct Case {
        std::string text;
        std::string secret;
        std::string quoted_line;  // as it must appear, caret line included
    };
    // The caret points at the value and ignores its length: in "  token   =  " 13 characters come
    // first, so it stands at column 14. In the multi-line case the error is at column 14 of the
    // second line, just past the 13 characters of second-s3cr3t.
    const std::vector<Case> cases = {
        {"token = \"s3cr3t-value-xyz", "s3cr3t", "1 | token = <redacted>\n  |         ^\n"},
        {"server = \"https://x.example\"\n  token   =  s3cr3tunquoted\n", "s3cr3t",
         "2 |   token   =  <redacted>\n  |              ^\n"},
        {"token = 987654321\n", "987654321", "1 | token = <redacted>\n  |         ^\n"},
        // Inside a multi-line value: not quoted at all.
        {"token = '''first-s3cr3t\nsecond-s3cr3t", "s3cr3t", "TOML parse error at line 2, column 14\n"},
    };
    for (const Case& c : cases) {
        const std::string msg = error_message(c.text);
        EXPECT_EQ(msg.find(c.secret), std::string::npos) << "secret leaked for case " << c.quoted_line;
        // Needed beside the check above: error_message returns "" when the file is accepted, and
        // an empty message contains no secret either.
        EXPECT_NE(msg.find(c.quoted_line), std::string::npos) << "missing " << c.quoted_line;
    }

    // A token line elsewhere in the file is not quoted for an error on another line.
    const std::string other = error_message("token = \"s3cr3t\"\nserver = 5\n");
    EXPECT_EQ(other.find("s3cr3t"), std::string::npos);
}

TEST_F(ConfigTest, OutputTableAndUnknownKeys) {
    // Unknown keys stand at the top level, inside [output] and as a table of their own; none of
    // them may cause an error.
    write_file("colour = 1\n[output]\ndefault_format = \"json\"\nwidth = [1, 2]\n[other]\nkey = \"v\"\n");
    auto r = read_config_file();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(r->output);
    EXPECT_EQ(r->output->default_format, "json");
    EXPECT_FALSE(r->server);
    EXPECT_FALSE(r->token);

    // An empty file is valid and sets nothing, which differs from a malformed one.
    write_file("");
    auto empty = read_config_file();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->server || empty->token || empty->output);
}

TEST_F(ConfigTest, UnreadableFile) {
    // Puts a directory where the file is expected. The write inside error_message then fails
    // without notice and the directory stays, so the reader meets something that is not a regular
    // file.
    fs::create_directory(path_);
    EXPECT_EQ(error_message(""), "reading config file at " + path_.string() + ": not a regular file");
    // The directory has to go before a file can be written under the same name.
    fs::remove(path_);

    // The byte 0xff cannot occur in UTF-8. This is reported as a read error, not as malformed
    // TOML.
    write_file("server = \"\xff\"\n");
    auto r = read_config_file();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<ConfigError::Read>());
    EXPECT_EQ(r.error().message(), "reading config file at " + path_.string() + ": stream did not contain valid UTF-8");
}

TEST_F(ConfigTest, ReportWritesErrorAndHintToStderr) {
    std::string err;
    // The writer puts its output into err, which is declared first and so outlives it.
    tarn_cli::util::Writer writer = tarn_cli::util::Writer::to_string(err);
    report_config_error(ConfigError::missing_token(), writer);
    EXPECT_EQ(err,
              "tarn-cli: config error: required config field missing: token \u2014 set --token, "
              "$TARN_TOKEN, or token in config file\n"
              "Hint: run `tarn-cli auth login` to set up credentials.\n");
}

TEST(ConfigQuoteTest, EscapesQuotesBackslashesAndControls) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", "\"\""},
        {"plain https://x/", "\"plain https://x/\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
        {"\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
        {"\xc2\x85 caf\xc3\xa9", "\"\\u{85} caf\xc3\xa9\""},
        {"bad\xff", "\"bad\\xFF\""},
        // Format, separator, private-use and unassigned characters; space is the one Zs shown.
        {"\u2028\u2029\u200b\ufeff\u00ad\u202e\u00a0\u3000 ",
         "\"\\u{2028}\\u{2029}\\u{200b}\\u{feff}\\u{ad}\\u{202e}\\u{a0}\\u{3000} \""},
        {"\ue000\U000F0000\U0010FFFD\u0378\U000E0001\U0010FFFF",
         "\"\\u{e000}\\u{f0000}\\u{10fffd}\\u{378}\\u{e0001}\\u{10ffff}\""},
        // Unicode 15.0: U+1F6DC is assigned, U+2FFC only from 15.1.
        {"\U0001F6DC\u2FFC", "\"\U0001F6DC\\u{2ffc}\""},
        {"\u0378\u0379\u037A\U0001F600\u4E2D\U0002A6DF\U0002A6E0",
         "\"\\u{378}\\u{379}\u037A\U0001F600\u4E2D\U0002A6DF\\u{2a6e0}\""},
    };
    for (const Case& c : cases) EXPECT_EQ(tarn_cli::util::quoted(c.in), c.out);
}

}  // namespace
