// The admin tree as a whole: its help, the configuration step before any argument, the
// output choice.
#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/pty.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

namespace {

// One live worker, so that the table and the JSON output both have a row to print.
const char* const kWorkers = R"({"workers":[{"worker_id":"w1","backends":["a"],"registered_at":"2020-01-01T00:00:00Z",)"
                             R"("last_heartbeat":"2020-01-01T00:00:00Z","live":true,"last_seen_secs_ago":5}]})";

}  // namespace

TEST(AdminTree, GroupsWithoutSubcommandShowHelpAndExit2) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"admin"},
                                                 {"admin", "task"},
                                                 {"admin", "workers"},
                                                 {"admin", "quarantine"},
                                                 {"admin", "rbac"},
                                                 {"admin", "users"},
                                                 {"admin", "retention"}}) {
        // No configuration at all: the parser stops first.
        auto r = run_cli(args, {.env = {{"TARN_CONFIG_PATH", "/nonexistent/config.toml"}}});
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_EQ(r.out, "");
        // A bare {"admin"} must show the usage of `tarn-cli admin`, while {"admin", "task"} must
        // show that of `tarn-cli admin task`; the group's own name in the line proves that the
        // help is not the parent's.
        EXPECT_NE(r.err.find("Usage: tarn-cli " + (args.size() == 1 ? std::string("admin") : "admin " + args[1])),
                  std::string::npos)
            << r.err;
        // A configuration error also exits with 2, so the exit code alone would not show that the
        // parser came first. The absence of this message does.
        EXPECT_EQ(r.err.find("config error"), std::string::npos);
    }
}

TEST(AdminTree, HelpListsTheSubcommandsInOrder) {
    auto r = run_cli({"admin", "--help"});
    ASSERT_EQ(r.exit_code, 0);
    // The whole list is one string, so a subcommand that is added, moved or worded differently
    // breaks the match, and so does a change in column spacing. Using find leaves the text before
    // and after the list free.
    EXPECT_NE(r.out.find("Commands:\n"
                         "  task        Manage admin tasks (invoke, list, get)\n"
                         "  rescan      Trigger a manual rescan of a single artifact\n"
                         "  quarantine  Quarantine operations: list patch-candidates\n"
                         "  users       Per-user admin reads\n"
                         "  rbac        RBAC introspection reads\n"
                         "  workers     Scanner-worker registry reads\n"
                         "  retention   Retention: see what a cleanup would take, then execute it\n"),
              std::string::npos)
        << r.out;

    struct Case {
        std::vector<std::string> path;
        std::string opening;
    };
    // Each opening runs from the summary across the blank line into what follows, which pins both
    // the summary and the start of the long text. `admin task` has no long text: its summary is
    // followed directly by the usage, and it ends without a full stop.
    const std::vector<Case> cases = {
        {{"admin", "rescan"},
         "Trigger a manual rescan of a single artifact.\n\nPOSTs to `/api/v1/artifacts/<id>/rescan`"},
        {{"admin", "quarantine"}, "Quarantine operations: list patch-candidates.\n\nSurfaces the patch-candidate"},
        {{"admin", "users"}, "Per-user admin reads.\n\n`users effective-permissions <user_id>` surfaces"},
        {{"admin", "rbac"}, "RBAC introspection reads.\n\n`rbac resolve --group <g>...` is the admin what-if"},
        {{"admin", "workers"}, "Scanner-worker registry reads.\n\n`workers list` shows every worker"},
        {{"admin", "retention"},
         "Retention: see what a cleanup would take, then execute it.\n\n`retention preview` runs the evaluator's"},
        {{"admin", "workers", "list"}, "List registered scanner workers and their liveness.\n\nReads `GET"},
        {{"admin", "task", "invoke"}, "Invoke a task by kind.\n\nv1 allowlist: noop, staging-sweep,"},
        {{"admin", "task"}, "Manage admin tasks (invoke, list, get)\n\nUsage:"},
    };
    for (const auto& c : cases) {
        auto args = c.path;
        args.push_back("--help");
        auto h = run_cli(args);
        EXPECT_EQ(h.exit_code, 0);
        // rfind with position 0 can match at the start and nowhere else, so this is a prefix
        // check.
        EXPECT_EQ(h.out.rfind(c.opening, 0), 0u) << h.out;
    }
}

TEST(AdminTree, ConfigurationErrorComesBeforeAnyArgument) {
    // An empty artifact id, a missing parameters file: neither is looked at.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"admin", "rescan", ""},
                                                 {"admin", "task", "invoke", "noop", "--params-file", "/nope"},
                                                 {"admin", "workers", "list"},
                                                 {"admin", "task", "get", "x"},
                                                 {"admin", "retention", "apply", "--from-preview", "not-a-uuid"}}) {
        // The configuration path does not exist, so loading must fail. Every command line here is
        // complete enough to pass the parser; otherwise a usage error, which exits with 2 as well,
        // would hide the order under test.
        auto r = run_cli(args, {.env = {{"TARN_CONFIG_PATH", "/nonexistent/config.toml"}}});
        EXPECT_EQ(r.exit_code, 2) << args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("tarn-cli: config error: ", 0), 0u) << r.err;
        // The hint must stand on a line of its own after the error, hence the newline on both
        // sides.
        EXPECT_NE(r.err.find("\nHint: run `tarn-cli auth login` to set up credentials.\n"), std::string::npos);
    }
}

TEST(AdminTree, UnbuildableClientIsAnErrorNotAConfigurationError) {
    FakeServer srv;
    // The configuration is present here, but its last value ends in the control byte 0x01. The
    // failure must therefore exit with 1 and not with the 2 of a configuration error, and it must
    // come before any request reaches the server.
    auto r = run_cli({"admin", "workers", "list"}, networked_env(srv, {}, "tok\x01"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("tarn-cli: ", 0), 0u);
    EXPECT_EQ(r.err.find("config error"), std::string::npos) << r.err;
    EXPECT_TRUE(srv.requests().empty());
}

TEST(AdminTree, OutputIsChosenByTheOptionAloneAnywhereOnTheLine) {
    FakeServer srv;
    srv.on("GET", "/api/v1/admin/workers", Reply{200, kWorkers});
    TempDir dir;
    // The file asks for JSON by default, yet the run without `--output` must still print the
    // table. If the command took its format from default_format, the WORKER_ID check below would
    // fail.
    auto config = dir.write("config.toml",
                            "server = \"" + srv.url() + "\"\ntoken = \"t\"\n[output]\ndefault_format = \"json\"\n");
    RunOptions from_file{.env = {{"TARN_CONFIG_PATH", config.string()}}};

    auto text = run_cli({"admin", "workers", "list"}, from_file);
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out.rfind("WORKER_ID", 0), 0u) << text.out;

    // The option is given after the subcommand, before the whole tree and between its levels. The
    // first run is checked for its JSON shape, and the other two need to equal it byte for byte.
    auto after = run_cli({"admin", "workers", "list", "--output", "json"}, from_file);
    auto before = run_cli({"--output", "json", "admin", "workers", "list"}, from_file);
    auto middle = run_cli({"admin", "--output", "json", "workers", "list"}, from_file);
    ASSERT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(after.out.rfind("{\n  \"workers\": [", 0), 0u) << after.out;
    EXPECT_EQ(before.out, after.out);
    EXPECT_EQ(middle.out, after.out);
}

TEST(AdminTree, ServerFailureReachesStderrAndNothingElse) {
    FakeServer srv;
    // The body is plain text, not JSON, and must appear unchanged after the status line in the
    // message. An empty stdout shows that no part of a table was printed before the failure.
    srv.on("GET", "/api/v1/admin/workers", Reply{404, "no such route here"});
    auto r = run_cli({"admin", "workers", "list"}, networked_env(srv));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(error_is(r.err, "tarn-cli: HTTP 404 Not Found: no such route here"));
}

TEST(AdminTree, ClosedPipeIsAnError) {
    FakeServer srv;
    srv.on("GET", "/api/v1/admin/workers", Reply{200, kWorkers});
    // Both formats are run because each must notice the failed write. Exit code 1 together with
    // the exact message shows that the process reported the error itself and was not ended by the
    // signal for a broken pipe; 32 is EPIPE on Linux.
    for (const char* format : {"table", "json"}) {
        auto r = run_cli_with_closed_pipe({"admin", "workers", "list", "--output", format}, networked_env(srv));
        EXPECT_EQ(r.exit_code, 1) << format;
        EXPECT_EQ(r.err, "tarn-cli: Broken pipe (os error 32)\n") << format;
    }
}
