/*
 * Tests `admin rescan` end to end: how the artifact id becomes part of the request path, what is
 * posted, and how the reply or a failure is shown. Each case serves one path on a FakeServer and
 * checks both the output and the recorded requests.
 */
#include "admin/rescan.hpp"

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

// In the path a dot is encoded as well as a slash, so "a/b.c" becomes a%2Fb%2Ec and stays one
// segment. An empty id is not refused but leaves a double slash.
TEST(RescanE2E, PathBodyAndOutputs) {
    struct Case {
        std::string id;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"0b6f7c9e-1111-4222-8333-444455556666", "/api/v1/artifacts/0b6f7c9e-1111-4222-8333-444455556666/rescan"},
        {"a/b.c", "/api/v1/artifacts/a%2Fb%2Ec/rescan"},
        {"", "/api/v1/artifacts//rescan"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", c.target, Reply{202, R"({"task_job_id":"J","extra":1})"});
        auto text = run_cli({"admin", "rescan", c.id}, networked_env(srv));
        ASSERT_EQ(text.exit_code, 0) << text.err;
        EXPECT_EQ(text.out, "task_job_id: J\n");
        auto json = run_cli({"admin", "rescan", c.id, "--output", "json"}, networked_env(srv));
        EXPECT_EQ(json.out, "{\n  \"task_job_id\": \"J\"\n}\n");
        auto reqs = srv.requests();
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].method, "POST");
        EXPECT_EQ(reqs[0].target, c.target);
        EXPECT_EQ(reqs[0].body, "{}");
        // The request is sent without an idempotency key.
        EXPECT_EQ(reqs[0].header("Idempotency-Key"), std::nullopt);
    }
}

// A success status is not enough: the reply must also carry `task_job_id` as a string. Leaving the
// id out altogether is a usage error.
TEST(RescanE2E, Failures) {
    struct Case {
        Reply reply;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {Reply{200, "{}"}, "missing field `task_job_id`"},
        {Reply{200, R"({"task_job_id":null})"}, "invalid type: null, expected a string"},
        {Reply{404, "unknown artifact"}, "tarn-cli: HTTP 404 Not Found: unknown artifact"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", "/api/v1/artifacts/a/rescan", c.reply);
        auto r = run_cli({"admin", "rescan", "a"}, networked_env(srv));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(error_is(r.err, c.fragment));
    }
    auto missing = run_cli({"admin", "rescan"});
    EXPECT_EQ(missing.exit_code, 2);
}
