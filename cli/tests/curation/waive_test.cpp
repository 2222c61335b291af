/*
 * Checks that the waive command posts the justification for an artifact id and reports the result,
 * or the server's refusal, as text or JSON.
 */
#include "curation/curation_env.hpp"

#include <gtest/gtest.h>

using namespace tarn_test;

TEST(CurationWaiveE2E, RequestAndOutput) {
    FakeServer srv;
    // In a path segment the dot is encoded as well, and é becomes its two UTF-8 bytes, %C3%A9.
    const std::string path = "/api/v1/admin/curation/quarantine/a%2Fb%2Ec%20%C3%A9/waive";
    srv.on("POST", path, Reply{204, "", ""});
    auto r = run_curation(srv, {"waive", "a/b.c é", "--justification", "  ok \"quoted\"  "});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "waived artifact a/b.c é\n");
    EXPECT_EQ(r.err, "");
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, path);
    // Outer spaces in the justification are kept, and its quotes are escaped for JSON.
    EXPECT_EQ(reqs[0].body, R"({"justification":"  ok \"quoted\"  "})");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].header("Idempotency-Key"), std::nullopt);

    // Any 2xx will do, whatever its body; the id is shown as typed, not as sent.
    srv.on("POST", path, Reply{200, "not json at all"});
    auto json = run_curation(srv, {"waive", "a/b.c é", "--justification", "j", "--output", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, "{\n  \"waived_artifact_id\": \"a/b.c é\"\n}\n");
}

TEST(CurationWaiveE2E, EmptyIdAndRefusal) {
    FakeServer srv;
    // An empty id is not refused locally; it leaves two slashes in a row in the path.
    srv.on("POST", "/api/v1/admin/curation/quarantine//waive", Reply{409, R"({"error":"not held"})"});
    auto r = run_curation(srv, {"waive", "", "--justification", "j"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarn-cli: HTTP 409 Conflict: {\"error\":\"not held\"}\n");
    // No route left unhit means the request really reached the double-slash path.
    EXPECT_TRUE(srv.unhit_routes().empty());
}
