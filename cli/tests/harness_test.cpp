/*
 * Tests the test support itself: temporary directories, the fake HTTP and HTTPS server, the
 * generated certificates and the runner that starts programs. The server tests register routes,
 * call them with an httplib client and check the answer, in several cases also what requests()
 * recorded. The runner tests mostly start small system programs and check exit code, streams,
 * environment, working directory and timeout through the RunResult. They need a POSIX system with
 * /bin/sh, /bin/cat and similar tools at fixed paths.
 */
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tarn_test {
namespace {

TEST(HarnessTempDir, WritesWithPermissionsAndRemovesEverything) {
    // Declared outside the block so that the path can still be checked after the destructor of dir
    // has run.
    fs::path where;
    {
        TempDir dir;
        where = dir.path();
        ASSERT_TRUE(fs::is_directory(where));
        // The explicit length 3 keeps the NUL byte; a plain literal would stop at x. The parents a
        // and b do not exist yet, so write has to create them.
        fs::path file = dir.write("a/b/c.txt", std::string("x\0y", 3), fs::perms::owner_read);
        EXPECT_EQ(file, where / "a/b/c.txt");
        EXPECT_EQ(dir.read("a/b/c.txt"), std::string("x\0y", 3));
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read);
        // A directory the owner cannot enter must not stop the cleanup.
        dir.write("locked/inner", "z");
        fs::permissions(dir.path() / "locked", fs::perms::none, fs::perm_options::replace);
    }
    EXPECT_FALSE(fs::exists(where));
}

TEST(HarnessTempDir, MoveTransfersOwnership) {
    TempDir a;
    fs::path where = a.path();
    // Both objects are destroyed at the end, so a must give up the path, or two destructors would
    // claim the same directory.
    TempDir b(std::move(a));
    EXPECT_EQ(b.path(), where);
    EXPECT_TRUE(a.path().empty());
    EXPECT_TRUE(fs::exists(where));
}

TEST(HarnessFakeServer, PlainHttpRouteAndRecording) {
    FakeServer server;
    EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(server.port()));
    server.on("POST", "/api/items", Reply{201, R"({"ok":true})", "application/json", {{"X-Trace", "t1"}}, 0ms});

    httplib::Client client("127.0.0.1", server.port());
    // %20 and the bare y must be recorded as sent, neither decoded nor rebuilt.
    auto res = client.Post("/api/items?x=1%202&y", httplib::Headers{{"X-Custom-Name", "v"}}, "payload", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->body, R"({"ok":true})");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->get_header_value("X-Trace"), "t1");

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const RecordedRequest& r = reqs[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/items?x=1%202&y");
    EXPECT_EQ(r.path, "/api/items");
    EXPECT_EQ(r.query, "x=1%202&y");
    EXPECT_EQ(r.body, "payload");
    EXPECT_EQ(r.header("x-custom-name"), "v");
    EXPECT_EQ(r.header("CONTENT-TYPE"), "text/plain");
    EXPECT_EQ(r.header("Absent"), std::nullopt);
    bool name_as_sent =
        std::any_of(r.headers.begin(), r.headers.end(), [](const auto& h) { return h.first == "X-Custom-Name"; });
    EXPECT_TRUE(name_as_sent);
    // httplib's server puts REMOTE_ADDR among the request headers by itself; the client never sent
    // it, so the record must not show it.
    for (const auto& h : r.headers) EXPECT_NE(h.first, "REMOTE_ADDR");
}

TEST(HarnessFakeServer, UnmatchedRequestsGet404AndAreRecorded) {
    FakeServer server;
    server.on("GET", "/known", Reply{});
    httplib::Client client("127.0.0.1", server.port());

    struct Case {
        std::string method, target;
    };
    // Each differs from the one route in a single respect: path, method, trailing slash or letter
    // case.
    for (const Case& c :
         {Case{"GET", "/unknown"}, Case{"DELETE", "/known"}, Case{"GET", "/known/"}, Case{"GET", "/Known"}}) {
        SCOPED_TRACE(c.method + " " + c.target);
        auto res = c.method == "GET" ? client.Get(c.target.c_str()) : client.Delete(c.target.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
        EXPECT_EQ(res->body, R"({"error":"no route"})");
    }
    EXPECT_EQ(server.requests().size(), 4u);
    auto ok = client.Get("/known?ignored=1");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

TEST(HarnessFakeServer, SequencesRepeatTheLastReplyAndLaterRoutesReplace) {
    FakeServer server;
    // Calls past the third get the last reply again, while a second on() for the same method and
    // path replaces the route instead of extending it.
    server.on("GET", "/seq", std::vector<Reply>{{503, "first"}, {500, "second"}, {200, "last"}});
    server.on("GET", "/replaced", Reply{200, "old"});
    server.on("GET", "/replaced", Reply{202, "new"});
    httplib::Client client("127.0.0.1", server.port());

    std::vector<std::pair<int, std::string>> got;
    for (int i = 0; i < 5; ++i) {
        auto res = client.Get("/seq");
        ASSERT_TRUE(res);
        got.emplace_back(res->status, res->body);
    }
    std::vector<std::pair<int, std::string>> want = {
        {503, "first"}, {500, "second"}, {200, "last"}, {200, "last"}, {200, "last"}};
    EXPECT_EQ(got, want);

    auto res = client.Get("/replaced");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 202);
    EXPECT_EQ(res->body, "new");
}

TEST(HarnessFakeServer, HandlerRouteAndRawMultipartBody) {
    FakeServer server;
    server.on("POST", "/upload", [](const RecordedRequest& r) {
        return Reply{200, std::to_string(r.body.size()), "text/plain"};
    });
    httplib::Client client("127.0.0.1", server.port());
    httplib::MultipartFormDataItems items = {{"file", "hello", "a.txt", "text/plain"}};
    auto res = client.Post("/upload", items);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(res->body, std::to_string(reqs[0].body.size()));
    EXPECT_NE(reqs[0].body.find("filename=\"a.txt\""), std::string::npos);
    EXPECT_NE(reqs[0].body.find("hello"), std::string::npos);
    // The boundary is made up by the client, so only the start is compared. A missing header
    // becomes an empty string and fails the check.
    EXPECT_EQ(reqs[0].header("Content-Type").value_or("").rfind("multipart/form-data; boundary=", 0), 0u);
}

TEST(HarnessFakeServer, DelayIsHonoured) {
    FakeServer server;
    server.on("GET", "/slow", Reply{.body = "{}", .delay = 150ms});
    httplib::Client client("127.0.0.1", server.port());

    auto start = std::chrono::steady_clock::now();
    auto res = client.Get("/slow");
    ASSERT_TRUE(res);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);

    // 50 ms is shorter than the 150 ms delay, so the client gives up first.
    client.set_read_timeout(0, 50000);  // 50 ms
    EXPECT_FALSE(client.Get("/slow"));
}

TEST(HarnessTestCa, HttpsVerifiesAgainstTheTestCa) {
    TestCa ca;
    FakeServer server(ca);
    EXPECT_EQ(server.url(), "https://127.0.0.1:" + std::to_string(server.port()));
    server.on("GET", "/secure", Reply{200, "tls"});

    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        httplib::SSLClient client(host, server.port());
        client.set_ca_cert_path(ca.ca_pem().c_str());
        client.enable_server_certificate_verification(true);
        auto res = client.Get("/secure");
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->body, "tls");
    }

    // The server's certificate was not issued by this second CA; the failure shows that the
    // successes above depend on real verification.
    TestCa other;
    httplib::SSLClient untrusting("127.0.0.1", server.port());
    untrusting.set_ca_cert_path(other.ca_pem().c_str());
    untrusting.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusting.Get("/secure"));

    struct stat st {};
    ASSERT_EQ(::stat(ca.leaf_key_pem().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(HarnessTestCa, ExpiredLeafIsRejected) {
    TestCaOptions options;
    // The client trusts the right CA here, so expiry is the only ground for refusal.
    options.leaf_expired = true;
    TestCa ca(options);
    FakeServer server(ca);
    server.on("GET", "/", Reply{});
    httplib::SSLClient client("127.0.0.1", server.port());
    client.set_ca_cert_path(ca.ca_pem().c_str());
    client.enable_server_certificate_verification(true);
    EXPECT_FALSE(client.Get("/"));
}

TEST(HarnessRunCli, VersionOfTheBuiltBinary) {
    RunResult r = run_cli({"--version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "tarn-cli 0.15.0-beta.1\n");
}

TEST(HarnessRunCli, ExitCodeAndSeparateStreams) {
    RunResult r = run_program("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_FALSE(r.timed_out);

    RunResult killed = run_program("/bin/sh", {"-c", "kill -TERM $$"});
    // Death by signal is reported as the negated signal number, which keeps it apart from ordinary
    // exit codes of 0 to 255.
    EXPECT_EQ(killed.exit_code, -SIGTERM);

    RunResult missing = run_program("/nonexistent/program", {});
    // A program that cannot be started looks as it would from a shell: 127, with its path on
    // stderr.
    EXPECT_EQ(missing.exit_code, 127);
    EXPECT_NE(missing.err.find("/nonexistent/program"), std::string::npos);
}

TEST(HarnessRunCli, EnvironmentHoldsOnlyPathAndHome) {
    ::setenv("TARN_HARNESS_LEAK", "1", 1);
    // The variable set just before lives in this process, and the child must not inherit it. It is
    // removed right after the run so that later tests do not see it.
    RunResult r = run_program("/usr/bin/env", {});
    ::unsetenv("TARN_HARNESS_LEAK");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(r.home);
    std::istringstream lines(r.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line.substr(0, line.find('=')));
        if (names.back() == "HOME") {
            EXPECT_EQ(line, "HOME=" + r.home->path().string());
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HOME", "PATH"}));
    // The HOME directory belongs to the result r, so it still exists after the child has ended.
    EXPECT_TRUE(fs::is_directory(r.home->path()));
}

TEST(HarnessRunCli, EnvironmentOverrides) {
    struct Case {
        std::string name;
        RunOptions options;
        std::string want;  // sorted output of env
    };
    // Setting HOME to an empty string and unsetting it with kUnset are different: the first prints
    // HOME=, the second nothing. In all four cases the caller decides on HOME, so no temporary
    // home is made and r.home stays empty.
    std::vector<Case> cases = {
        {"explicit empty HOME", {.env = {{"HOME", ""}}, .inherit_path = false}, "HOME=\n"},
        {"HOME unset", {.env = {{"HOME", kUnset}}, .inherit_path = false}, ""},
        {"PATH unset, extra var", {.env = {{"PATH", kUnset}, {"HOME", kUnset}, {"TARN_X", "a b"}}}, "TARN_X=a b\n"},
        {"PATH replaced", {.env = {{"PATH", "/nowhere"}, {"HOME", "/h"}}}, "HOME=/h\nPATH=/nowhere\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_program("/usr/bin/env", {}, c.options);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.want);
        EXPECT_FALSE(r.home);
    }
}

TEST(HarnessRunCli, StdinIsPipedOrEmpty) {
    std::string big(1 << 20, 'x');  // larger than a pipe buffer both ways
    for (std::size_t i = 0; i < big.size(); i += 997) big[i] = '\n';
    RunOptions options;
    options.stdin_data = big;
    // cat writes while it reads, so a runner that sent all the input before reading any output
    // would deadlock once both pipes were full.
    RunResult r = run_program("/bin/cat", {}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.size(), big.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not dump a megabyte.
    EXPECT_TRUE(r.out == big);

    // Without stdin_data the child must see end of file at once; cat would otherwise wait.
    RunResult none = run_program("/bin/cat", {});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(none.out, "");
}

TEST(HarnessRunCli, CwdIsApplied) {
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    // pwd -P resolves symlinks, so the match needs dir.path() to contain none.
    RunResult r = run_program("/bin/pwd", {"-P"}, options);
    EXPECT_EQ(r.out, dir.path().string() + "\n");
}

TEST(HarnessRunCli, TimeoutKillsTheChild) {
    RunOptions options;
    options.timeout = 200ms;
    auto start = std::chrono::steady_clock::now();
    RunResult r = run_program("/bin/sleep", {"5"}, options);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_code, -SIGKILL);
    EXPECT_LT(took, 2s);

    // A grandchild holding the output open is killed along with its parent.
    RunResult group = run_program("/bin/sh", {"-c", "echo started; /bin/sleep 5; echo never"}, options);
    EXPECT_TRUE(group.timed_out);
    // If only the shell were killed, sleep would hold the pipe open and a reader waiting for its
    // end would be stuck until then. Text written before the kill is kept.
    EXPECT_EQ(group.out, "started\n");
}

}  // namespace
}  // namespace tarn_test
