// Local files a careless user may point at: FIFOs, devices, huge files, a configuration that
// would overflow the TOML library's stack, and the report of a malformed configuration.
#include "client.hpp"
#include "config.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

using namespace tarn_test;
namespace fs = std::filesystem;

namespace {

const std::string kHint = "Hint: run `tarn-cli auth login` to set up credentials.\n";

// A file of `size` NUL bytes that takes no disk space.
fs::path sparse_file(const TempDir& dir, const std::string& name, std::uintmax_t size) {
    fs::path p = dir.path() / name;
    std::ofstream(p).close();
    fs::resize_file(p, size);
    return p;
}

fs::path fifo(const TempDir& dir) {
    fs::path p = dir.path() / "fifo";
    ::mkfifo(p.c_str(), 0600);
    return p;
}

std::string malformed(const std::string& text) {
    TempDir dir;
    const auto path = dir.write("config.toml", text);
    auto parsed = tarn_cli::config::parse_config(text, path);
    if (parsed) return "parsed";
    const std::string prefix = "malformed config file at " + path.string() + ": ";
    const std::string message = parsed.error().message();
    return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

}  // namespace

TEST(HostileFiles, ConfigMustBeABoundedRegularFile) {
    TempDir dir;
    FakeServer srv;
    struct Case {
        fs::path path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {fifo(dir), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir.path(), "not a regular file"},
        {sparse_file(dir, "huge.toml", std::uintmax_t{1} << 30), "larger than 1 MiB"},
        {dir.write("plain", "") / "config.toml", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        auto r = run_cli({"list-versions", "r", "p"}, networked_env(srv, {{"TARN_CONFIG_PATH", c.path.string()}}));
        EXPECT_EQ(r.exit_code, 2) << c.path;
        EXPECT_EQ(r.err,
                  "tarn-cli: config error: reading config file at " + c.path.string() + ": " + c.reason + "\n" + kHint);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
    }
    // The boundary, and /dev/null as an empty file.
    const auto at_limit = dir.write("limit.toml", "# " + std::string((1 << 20) - 3, 'x') + "\n");
    srv.on("GET", "/api/v1/repositories/r/discovery/versions/p",
           Reply{200, R"({"package":"p","format":"f","versions":[]})"});
    for (const fs::path& ok : {at_limit, fs::path("/dev/null")}) {
        auto r = run_cli({"list-versions", "r", "p"}, networked_env(srv, {{"TARN_CONFIG_PATH", ok.string()}}));
        EXPECT_EQ(r.exit_code, 0) << ok << r.err;
    }
    EXPECT_TRUE(srv.requests().size() == 2);
}

TEST(HostileFiles, CaBundleMustBeABoundedRegularFile) {
    TempDir dir;
    FakeServer srv;
    struct Case {
        fs::path path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {fifo(dir), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {sparse_file(dir, "huge.pem", (std::uintmax_t{16} << 20) + 1), "larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        auto r = run_cli({"list-versions", "r", "p"}, networked_env(srv, {{"TARN_EXTRA_CA_BUNDLE", c.path.string()}}));
        EXPECT_EQ(r.exit_code, 1) << c.path;
        EXPECT_EQ(r.err, "tarn-cli: reading TARN_EXTRA_CA_BUNDLE at " + c.path.string() + ": " + c.reason + "\n");
    }
    EXPECT_TRUE(srv.requests().empty());
    ScopedEnv bundle("TARN_EXTRA_CA_BUNDLE", "/dev/null");
    EXPECT_TRUE(tarn_cli::client::apply_extra_ca_bundle({}));
}

TEST(HostileFiles, LongDottedKeysNeverReachTheTomlLibrary) {
    // 80,000 parts overflowed the library's stack; 64 is the most a key may have.
    std::string key = "a";
    for (int i = 0; i < 80000; ++i) key += ".a";
    EXPECT_EQ(malformed(key + " = 1\n"), "key has more than 64 dotted parts");
    EXPECT_EQ(malformed("[" + key + "]\n"), "key has more than 64 dotted parts");
    EXPECT_EQ(malformed("x = { " + key + " = 1 }\n"), "key has more than 64 dotted parts");

    std::string at_limit = "a";
    for (int i = 1; i < 64; ++i) at_limit += ".'q'";
    EXPECT_EQ(malformed(at_limit + " = 1\n" + "v = [1.5, 2.5, 1979-05-27T07:32:00.999Z]\n"), "parsed");
    EXPECT_EQ(malformed(at_limit + ".b = 1\n"), "key has more than 64 dotted parts");
    // A table header without its key breaks an assumption of the library's, harmlessly now.
    EXPECT_EQ(malformed("x = 1\n[ =]\n").rfind("TOML parse error at line 2, column 3\n", 0), 0u);
    EXPECT_EQ(malformed("[[#]]\n").rfind("TOML parse error at line 1, column 3\n", 0), 0u);
    // Dots inside strings and comments are no key's.
    EXPECT_EQ(malformed("server = \"" + key + "\"\n# " + key + "\n"), "parsed");

    TempDir dir;
    auto file = dir.write("config.toml", key + " = 1\n");
    FakeServer srv;
    auto r = run_cli({"list-versions", "r", "p"}, networked_env(srv, {{"TARN_CONFIG_PATH", file.string()}}));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "tarn-cli: config error: malformed config file at " + file.string() +
                         ": key has more than 64 dotted parts\n" + kHint);
}

TEST(HostileFiles, MalformedReportShowsNoValue) {
    struct Case {
        std::string text;
        std::string report;  // the reader's message after the path
    };
    const std::string long_key(300, 'k');
    const std::vector<Case> cases = {
        // After a byte-order mark, quoted, escaped: a value is <redacted> whatever its key.
        {"\xEF\xBB\xBFtoken = \"s3cr3t\x01\"\n",
         "TOML parse error at line 1, column 16\n  |\n1 | token = <redacted>\n  |         ^\n"},
        {"\"to\\u006ben\" = s3cr3t\n",
         "TOML parse error at line 1, column 16\n  |\n1 | \"to\\u006ben\" = <redacted>\n  |                ^\n"},
        {"'token' = 's3cr3t\n",
         "TOML parse error at line 1, column 18\n  |\n1 | 'token' = <redacted>\n  |           ^\n"},
        {"server = \"s3cr3t\"\nname = s3cr3t\n",
         "TOML parse error at line 2, column 8\n  |\n2 | name = <redacted>\n  |        ^\n"},
        // A form feed or a lone carriage return before the key: the line is not quoted.
        {"\ftoken = \"s3cr3t\"\n", "TOML parse error at line 1, column 1\n"},
        {"x = 1\n\rtoken = \"s3cr3t\"\n", "TOML parse error at line 2, column 2\n"},
        // Inside a multi-line value.
        {"token = [\n  \"s3cr3t\" \"s3cr3t\"\n]\n", "TOML parse error at line 2, column "},
        // A line that is no key, header, comment or blank.
        {"s3cr3t\n", "TOML parse error at line 1, column "},
        // The key is shown, escaped and cut to about 200 characters.
        {long_key + " = s3cr3t\n", "1 | " + std::string(200, 'k') + "\u2026\n"},
        {"\"out\x7fput\" = 1\n", "1 | \"out\\u{7f}put\" = <redacted>\n  |     ^\n"},
    };
    for (const auto& c : cases) {
        const std::string report = malformed(c.text);
        EXPECT_EQ(report.find("s3cr3t"), std::string::npos) << report;
        EXPECT_NE(report.find(c.report), std::string::npos) << "want " << c.report << "\nin " << report;
        if (c.report.find(" | ") == std::string::npos && c.report.find("|\n") == std::string::npos) {
            EXPECT_EQ(report.find(" | "), std::string::npos) << report;
        }
    }
}
