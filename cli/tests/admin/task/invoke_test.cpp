/*
 * Exercises `admin task invoke` at two levels: direct calls to the helpers that pick the mode and
 * format the idempotency key, and whole runs of the program against a loopback server. The
 * `invoke` helper starts a new FakeServer per call, scripts one POST route, runs the program and
 * hands back its result with the requests the server recorded. One case must see raw header bytes,
 * so it uses `one_shot_server`, a plain socket served by a thread. The window tests join both
 * levels: they compute the expected key with the same formatter the direct tests pin down.
 */
#include "admin/task/invoke.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace tarn_test;
using namespace tarn_cli::admin::task_invoke;

namespace {

std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    // `sys_days` is midnight UTC of the date, so utc(2026, 3, 7, 9, 5, 59) is 09:05:59Z whatever
    // zone the machine is set to.
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// The extra `queued` member is there to be dropped: the expected outputs below hold the job id
// alone.
const char* const kAnswer = R"({"task_job_id":"0b6f7c9e-1111-4222-8333-444455556666","queued":true})";

// Answers one request with 202 and an invoke answer on a thread; `head` receives the request's
// head as sent. Returns the server URL.
std::string one_shot_server(std::string& head, std::thread& worker) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero from the value initialisation, which makes bind() take a free one from
    // the kernel, so parallel test runs do not collide on a fixed number.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 1);
    // accept() and read() give up instead of hanging the test when no request comes.
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Reads the chosen port back into `addr` for the returned URL. The socket is already listening
    // here, so a client may connect before the thread gets to accept().
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The thread writes `head` through a reference: the caller's string must outlive it, and may
    // be read only after `worker` is joined. `fd` is copied in, and the thread closes it on both
    // ways out.
    worker = std::thread([fd, &head, limit] {
        const int c = ::accept(fd, nullptr, nullptr);
        // A timed-out accept() lands here. `head` then stays as it was, and the caller's check on
        // it fails instead of blocking.
        if (c < 0) {
            ::close(fd);
            return;
        }
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string got;
        char buf[4096];
        // The head may arrive split over several reads, so bytes are gathered until the blank line
        // shows up. A closed connection (0) or a timeout (-1) also ends the loop.
        while (got.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        // The + 2 keeps the CRLF that closes the last header line, so a search for "\r\nName:\r\n"
        // finds a header in the last position too.
        head = got.substr(0, got.find("\r\n\r\n") + 2);
        const std::string body = R"({"task_job_id":"j"})";
        const std::string reply =
            "HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nConnection: close\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)::write(c, reply.data(), reply.size());
        ::close(c);
        ::close(fd);
    });
    // The port sits in `addr` in network byte order and has to be swapped back before it is
    // printed.
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// Outcome of one run. The requests are held here by value because the server that recorded them is
// gone once `invoke` returns.
struct Invoked {
    RunResult run;
    std::vector<RecordedRequest> requests;
};

// `extra` follows the three command words and starts with the kind. `path` is not derived from
// that kind: a test with another kind passes the matching encoded path itself.
Invoked invoke(const std::vector<std::string>& extra, const std::string& path = "/api/v1/admin/tasks/noop",
               Reply reply = Reply{202, kAnswer}) {
    FakeServer srv;
    srv.on("POST", path, reply);
    std::vector<std::string> args = {"admin", "task", "invoke"};
    args.insert(args.end(), extra.begin(), extra.end());
    Invoked out{run_cli(args, networked_env(srv)), {}};
    // Read in a statement of its own after the run has ended, so the list holds what the whole run
    // sent.
    out.requests = srv.requests();
    return out;
}

}  // namespace

// The key is the UTC time cut to the window's unit, a colon and the kind. The kind
// `retention-evaluate` also gets its mode appended, while the modes given with other kinds leave
// no trace.
TEST(TaskInvokeKey, WindowTexts) {
    // The 59 seconds tell cutting from rounding: the minute key must read 09:05, not 09:06.
    const auto t = utc(2026, 3, 7, 9, 5, 59);
    EXPECT_EQ(format_window_key(IdempotencyKeyWindow::Minute, t, "noop", "execute"), "2026-03-07T09:05:noop");
    EXPECT_EQ(format_window_key(IdempotencyKeyWindow::Hour, t, "noop", "execute"), "2026-03-07T09:noop");
    EXPECT_EQ(format_window_key(IdempotencyKeyWindow::Day, t, "noop", "execute"), "2026-03-07:noop");
    // This and the next check stand one second apart across midnight UTC and must give different
    // days. The kind enters the key unescaped, slash and dot included, unlike in the request path.
    EXPECT_EQ(format_window_key(IdempotencyKeyWindow::Day, utc(2026, 3, 7, 23, 59, 59), "a/b.c", "x"),
              "2026-03-07:a/b.c");
    EXPECT_EQ(format_window_key(IdempotencyKeyWindow::Day, utc(2026, 3, 8, 0, 0, 0), "noop", "x"), "2026-03-08:noop");
    EXPECT_EQ(format_window_key(IdempotencyKeyWindow::Minute, t, "retention-evaluate", "dry_run"),
              "2026-03-07T09:05:retention-evaluate:dry_run");
    // Kinds are compared case-sensitively: the capital R makes this another kind, so `dry_run` is
    // left out.
    EXPECT_EQ(format_window_key(IdempotencyKeyWindow::Minute, t, "Retention-evaluate", "dry_run"),
              "2026-03-07T09:05:Retention-evaluate");
}

// The mode comes from the parameters when the kind is exactly `retention-evaluate` and the JSON is
// an object with a string `mode`. The other shapes tried here fall back to "execute".
TEST(TaskInvokeKey, Mode) {
    using nlohmann::json;
    EXPECT_EQ(invocation_mode("retention-evaluate", json::parse(R"({"mode":"dry_run"})")), "dry_run");
    // An empty string is still a string, so it is passed on and not replaced by the default.
    EXPECT_EQ(invocation_mode("retention-evaluate", json::parse(R"({"mode":""})")), "");
    EXPECT_EQ(invocation_mode("retention-evaluate", json::parse(R"({"mode":1})")), "execute");
    // The object sits inside an array, and the lookup does not descend into it.
    EXPECT_EQ(invocation_mode("retention-evaluate", json::parse(R"([{"mode":"dry_run"}])")), "execute");
    EXPECT_EQ(invocation_mode("retention-evaluate", json::object()), "execute");
    // The trailing space is not trimmed, so this counts as a different kind and its `dry_run` is
    // ignored.
    EXPECT_EQ(invocation_mode("retention-evaluate ", json::parse(R"({"mode":"dry_run"})")), "execute");
    EXPECT_EQ(invocation_mode("noop", json::parse(R"({"mode":"dry_run"})")), "execute");
}

TEST(TaskInvokeE2E, DefaultBodyNoKeyAndBothOutputs) {
    auto text = invoke({"noop"});
    ASSERT_EQ(text.run.exit_code, 0) << text.run.err;
    EXPECT_EQ(text.run.out, "task_job_id: 0b6f7c9e-1111-4222-8333-444455556666\n");
    EXPECT_EQ(text.run.err, "");
    ASSERT_EQ(text.requests.size(), 1u);
    // Without --params-file the request still carries JSON, an empty object, and not an empty
    // body.
    EXPECT_EQ(text.requests[0].body, "{}");
    // Comparing with nullopt asks for the header to be absent; an empty value would be a different
    // result.
    EXPECT_EQ(text.requests[0].header("Idempotency-Key"), std::nullopt);
    EXPECT_EQ(text.requests[0].header("Content-Type"), "application/json");

    // Any 2xx; only the one member is written back.
    auto json = invoke({"noop", "--output", "json"}, "/api/v1/admin/tasks/noop", Reply{200, kAnswer});
    ASSERT_EQ(json.run.exit_code, 0) << json.run.err;
    EXPECT_EQ(json.run.out, "{\n  \"task_job_id\": \"0b6f7c9e-1111-4222-8333-444455556666\"\n}\n");
}

TEST(TaskInvokeE2E, KindIsOnePathSegment) {
    // The slash becomes %2F, the dot %2E and the space %20, so a kind cannot add or remove path
    // segments.
    auto r = invoke({"a/b.c d"}, "/api/v1/admin/tasks/a%2Fb%2Ec%20d");
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    ASSERT_EQ(r.requests.size(), 1u);
    // Checks the target as the server received it, which pins the exact escapes.
    EXPECT_EQ(r.requests[0].target, "/api/v1/admin/tasks/a%2Fb%2Ec%20d");
}

TEST(TaskInvokeE2E, ExplicitKeys) {
    auto r = invoke({"noop", "--idempotency-key", "k-1"});
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    ASSERT_EQ(r.requests.size(), 1u);
    EXPECT_EQ(r.requests[0].header("Idempotency-Key"), "k-1");

    // The fake server drops headers without a value, so the empty key is read off the wire.
    std::string head;
    // `head` is declared ahead of `worker` because the thread refers to it.
    std::thread worker;
    const std::string url = one_shot_server(head, worker);
    auto empty =
        run_cli({"admin", "task", "invoke", "noop", "--idempotency-key", ""},
                {.env = {{"TARN_SERVER", url}, {"TARN_TOKEN", "t"}, {"TARN_CONFIG_PATH", "/nonexistent/config.toml"}}});
    // The join precedes the checks for two reasons: the thread may write `head` until it ends, and
    // a std::thread destroyed while still joinable terminates the process.
    worker.join();
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    // The CRLF in front anchors the name to the start of a line, and the one behind the colon
    // shows that the value is empty, without even a space.
    EXPECT_NE(head.find("\r\nIdempotency-Key:\r\n"), std::string::npos) << head;
    auto both = invoke({"noop", "--idempotency-key", "k", "--idempotency-key-window", "day"});
    // Exit code 2 marks a command line refused by the argument parser, before a request goes out.
    // Failures found later exit with 1.
    EXPECT_EQ(both.run.exit_code, 2);
    EXPECT_NE(both.run.err.find("cannot be used with"), std::string::npos) << both.run.err;
    EXPECT_TRUE(both.requests.empty());

    auto bad_window = invoke({"noop", "--idempotency-key-window", "week"});
    EXPECT_EQ(bad_window.run.exit_code, 2);
    EXPECT_NE(bad_window.run.err.find("[possible values: minute, hour, day]"), std::string::npos) << bad_window.run.err;
    EXPECT_TRUE(bad_window.requests.empty());

    // The literal is split because a hex escape takes in every hex digit after it: "\x01b" would
    // be the single character 0x1B.
    auto control = invoke({"noop", "--idempotency-key",
                           "a\x01"
                           "b"});
    // The argument parser accepts this key. It fails as a header value, hence exit code 1, and
    // still before the request is sent.
    EXPECT_EQ(control.run.exit_code, 1);
    EXPECT_EQ(control.run.err, "tarn-cli: invalid characters in Idempotency-Key header value\n");
    EXPECT_TRUE(control.requests.empty());
}

// Pacific/Kiritimati is 14 hours ahead of UTC, so a key built from local time would have a wrong
// hour at any moment, and a wrong date from 10:00 UTC until midnight.
TEST(TaskInvokeE2E, WindowKeysFollowTheUtcClock) {
    TempDir dir;
    auto dry = dir.write("dry.json", R"({"mode":"dry_run","x":1})");
    // A numeric mode is not an error; the case that uses this file expects "execute".
    auto number = dir.write("number.json", R"({"mode":3})");
    // `kind` and `mode` feed `format_window_key` for the expected value. The mode is left empty
    // for `noop`, whose key does not show it.
    struct Case {
        std::vector<std::string> args;
        IdempotencyKeyWindow window;
        std::string kind;
        std::string mode;
    };
    // Covers both spellings of the option, with a space and with an equals sign.
    const std::vector<Case> cases = {
        {{"noop", "--idempotency-key-window", "minute"}, IdempotencyKeyWindow::Minute, "noop", ""},
        {{"noop", "--idempotency-key-window=hour"}, IdempotencyKeyWindow::Hour, "noop", ""},
        {{"noop", "--idempotency-key-window", "day"}, IdempotencyKeyWindow::Day, "noop", ""},
        {{"retention-evaluate", "--idempotency-key-window", "day", "--params-file", dry.string()},
         IdempotencyKeyWindow::Day,
         "retention-evaluate",
         "dry_run"},
        {{"retention-evaluate", "--idempotency-key-window", "day", "--params-file", number.string()},
         IdempotencyKeyWindow::Day,
         "retention-evaluate",
         "execute"},
        {{"retention-evaluate", "--idempotency-key-window", "minute"},
         IdempotencyKeyWindow::Minute,
         "retention-evaluate",
         "execute"},
    };
    for (const auto& c : cases) {
        // A server per case keeps the count of exactly one request meaningful.
        FakeServer srv;
        srv.on("POST", "/api/v1/admin/tasks/" + c.kind, Reply{202, kAnswer});
        std::vector<std::string> args = {"admin", "task", "invoke"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A zone far from UTC: the key must not follow local time.
        auto options = networked_env(srv, {{"TZ", "Pacific/Kiritimati"}});
        // The program reads the clock somewhere between these two samples. If a run starts at
        // 09:05:59 and ends at 09:06:00, its key may carry either minute, so a match with either
        // sample is accepted.
        const auto before = std::chrono::system_clock::now();
        auto r = run_cli(args, options);
        const auto after = std::chrono::system_clock::now();
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto reqs = srv.requests();
        ASSERT_EQ(reqs.size(), 1u);
        const auto key = reqs[0].header("Idempotency-Key");
        // Must be an ASSERT, since the optional is dereferenced right after it.
        ASSERT_TRUE(key);
        EXPECT_TRUE(*key == format_window_key(c.window, before, c.kind, c.mode) ||
                    *key == format_window_key(c.window, after, c.kind, c.mode))
            << *key;
    }
}

// The file is parsed and written out again, not copied: spacing goes, object keys come out sorted,
// the last of two equal keys wins, and 1e2 becomes 100.0 while -3 stays an integer. The top level
// may be any kind of value, null included.
TEST(TaskInvokeE2E, ParametersFileIsSentAsItsValue) {
    TempDir dir;
    struct Case {
        std::string text;
        std::string body;
    };
    const std::vector<Case> cases = {
        {" {\"b\": 1, \"a\": [1e2, -3, \"x\"], \"b\": 2}\n", R"({"a":[100.0,-3,"x"],"b":2})"},
        {"null", "null"},
        {"42", "42"},
        {"[1, {\"z\":0,\"y\":true}]", R"([1,{"y":true,"z":0}])"},
        {"\"text\"", R"("text")"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, so the run must be finished before the next write.
        auto path = dir.write("p.json", c.text);
        auto r = invoke({"noop", "--params-file", path.string()});
        ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
        ASSERT_EQ(r.requests.size(), 1u);
        EXPECT_EQ(r.requests[0].body, c.body) << c.text;
    }
}

// Errors in the file are found before anything is sent. Each expected text is a prefix, which
// leaves out details such as the position of a JSON error or the system's reason for a directory.
TEST(TaskInvokeE2E, ParametersFileErrors) {
    TempDir dir;
    struct Case {
        std::string path;
        std::string err;  // the start of the error line
    };
    const auto empty = dir.write("empty.json", "");
    // The first object is complete, so the complaint is about what follows it, not about a
    // premature end.
    const auto two = dir.write("two.json", "{} {}");
    const auto broken = dir.write("broken.json", "{\"a\":");
    const std::vector<Case> cases = {
        {(dir.path() / "missing.json").string(), "tarn-cli: reading --params-file " +
                                                     (dir.path() / "missing.json").string() +
                                                     ": No such file or directory (os error 2)\n"},
        {dir.path().string(), "tarn-cli: reading --params-file " + dir.path().string() + ": "},
        {empty.string(), "tarn-cli: --params-file " + empty.string() + " must contain valid JSON: EOF while parsing"},
        {two.string(), "tarn-cli: --params-file " + two.string() + " must contain valid JSON: trailing characters"},
        {broken.string(), "tarn-cli: --params-file " + broken.string() + " must contain valid JSON: EOF while parsing"},
    };
    for (const auto& c : cases) {
        auto r = invoke({"noop", "--params-file", c.path});
        EXPECT_EQ(r.run.exit_code, 1) << c.path;
        EXPECT_EQ(r.run.out, "");
        // rfind with start position 0 can match at index 0 alone, which makes this a test for a
        // prefix.
        EXPECT_EQ(r.run.err.rfind(c.err, 0), 0u) << r.run.err;
        EXPECT_TRUE(r.requests.empty());
    }
}

TEST(TaskInvokeE2E, AnswerErrors) {
    struct Case {
        Reply reply;
        std::string fragment;
    };
    // The answer may also be an array that gives the fields by position. `[]` is then one element
    // short, and `["a","b"]` has one left over, reported as trailing characters.
    const std::vector<Case> cases = {
        {Reply{409, "busy"}, "tarn-cli: HTTP 409 Conflict: busy"},
        {Reply{202, "{}"}, "missing field `task_job_id`"},
        {Reply{202, R"({"task_job_id":7})"}, "invalid type: integer `7`, expected a string"},
        {Reply{202, "[]"}, "invalid length 0, expected struct InvokeResponse with 1 element"},
        {Reply{202, R"(["a","b"])"}, "trailing characters"},
    };
    for (const auto& c : cases) {
        auto r = invoke({"noop"}, "/api/v1/admin/tasks/noop", c.reply);
        EXPECT_EQ(r.run.exit_code, 1);
        // A bad answer leaves stdout empty, so a script cannot take part of it for a job id.
        EXPECT_EQ(r.run.out, "");
        EXPECT_TRUE(error_is(r.run.err, c.fragment));
    }
}
