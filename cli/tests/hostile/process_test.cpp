// The process's own surroundings: closed standard descriptors, passwords in the server URL.
#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

namespace {

// The program with some of descriptors 0-2 closed by the shell that starts it.
RunResult run_with_closed(const std::string& redirections, const std::vector<std::string>& args,
                          const RunOptions& options) {
    std::vector<std::string> argv = {"-c", "exec \"$0\" \"$@\" " + redirections, cli_binary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program("/bin/sh", argv, options);
}

struct Command {
    std::vector<std::string> args;
    std::string method, path, body;
};

const std::vector<Command> kCommands = {
    {{"list-versions", "r", "p"},
     "GET",
     "/api/v1/repositories/r/discovery/versions/p",
     R"({"package":"p","format":"f","versions":[{"version":"1","status":{"kind":"released"}}]})"},
    {{"get", "repo-score"}, "GET", "/api/v1/security-score", R"({"scores":[],"next_cursor":"c2"})"},
    {{"prefetch", "r", "p"},
     "POST",
     "/api/v1/repositories/r/prefetch",
     R"({"enqueued_job_ids":[],"skipped_already_held":[],"rejected_packages":[],"failed":[]})"},
};

}  // namespace

TEST(ClosedDescriptors, OutputIsNeverSentElsewhere) {
    for (const auto& c : kCommands) {
        FakeServer srv;
        srv.on(c.method, c.path, Reply{200, c.body});
        // Standard output closed: the result cannot be written, and that is an error.
        auto r = run_with_closed(">&-", c.args, networked_env(srv));
        EXPECT_EQ(r.exit_code, 1) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("Bad file descriptor"), std::string::npos) << c.args[0] << ": " << r.err;
        // All three closed: one request, and nothing else reaches the server.
        auto all = run_with_closed("<&- >&- 2>&-", c.args, networked_env(srv));
        EXPECT_EQ(all.exit_code, 1) << c.args[0];
        const auto requests = srv.requests();
        ASSERT_EQ(requests.size(), 2u) << c.args[0];
        for (const auto& req : requests) {
            EXPECT_EQ(req.path, c.path);
            EXPECT_EQ(req.body.find("more results"), std::string::npos);
        }
    }
}

TEST(UrlPasswords, MaskedInLogsErrorsAndHelp) {
    FakeServer srv;
    srv.on("GET", "/api/v1/repositories/r/discovery/versions/p",
           Reply{200, R"({"package":"p","format":"f","versions":[]})"});
    const std::string with_password = "http://user:pa55w0rd@" + srv.url().substr(7);
    auto opts = networked_env(srv, {{"TARN_SERVER", with_password}, {"TARN_LOG", "debug"}, {"NO_COLOR", "1"}});
    auto r = run_cli({"list-versions", "r", "p"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("url=http://user:***@127.0.0.1:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("pa55w0rd"), std::string::npos) << r.err;

    std::string down;
    {
        FakeServer gone;
        down = "http://user:pa55w0rd@" + gone.url().substr(7);
    }
    auto failed = run_cli({"list-versions", "r", "p"}, networked_env(srv, {{"TARN_SERVER", down}}));
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_TRUE(
        error_is(failed.err, "error sending request for url (http://user:***@127.0.0.1:", "tarn-cli: HTTP GET: "))
        << failed.err;
    EXPECT_EQ(failed.err.find("pa55w0rd"), std::string::npos) << failed.err;

    auto help = run_cli({"--help"}, {.env = {{"TARN_SERVER", "https://u:pa55w0rd@tarn.example/x"}}});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("[env: TARN_SERVER=https://u:***@tarn.example/x]"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("pa55w0rd"), std::string::npos);
}
