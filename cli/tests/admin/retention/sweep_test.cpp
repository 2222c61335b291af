// The sweep against a fake server, its waiting measured on a clock the test drives.
#include "admin/retention/sweep.hpp"

#include "admin/task/dto.hpp"
#include "client.hpp"
#include "support/fake_server.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace tarn_cli::admin::retention;
using namespace std::chrono_literals;
using tarn_test::FakeServer;
using tarn_test::Reply;

namespace {

const std::string kInvoke = "/api/v1/admin/tasks/retention-evaluate";
// Ends in the `job-1` that the POST replies hand out, so the two must change together.
const std::string kJob = "/api/v1/admin/tasks/job-1";

// `extra` goes in right before the closing brace, so it must begin with a comma when it is not
// empty. The doubled braces are fmt's escapes for literal ones.
std::string job(const std::string& status, const std::string& extra = "") {
    return fmt::format(
        R"({{"id":"job-1","kind":"retention-evaluate","status":"{}","priority":0,"trigger_source":"cli",)"
        R"("attempts":0,"created_at":"c","updated_at":"u"{}}})",
        status, extra);
}

tarn_cli::client::VtClient client_for(const FakeServer& srv) {
    auto url = tarn_cli::url::parse(srv.url());
    auto client = tarn_cli::client::VtClient::create({*url, "tok"});
    if (!client) throw std::runtime_error(client.error().joined());
    return std::move(*client);
}

// Time passes only when the sweep sleeps.
struct FakeClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000s;
    std::vector<std::chrono::nanoseconds> sleeps;
    // Both callbacks hold `this`, so the FakeClock must stay in place and outlive the WaitClock
    // made from it.
    WaitClock clock() {
        return {[this] { return now; },
                [this](std::chrono::nanoseconds d) {
                    sleeps.push_back(d);
                    // Moving `now` by the requested length is what brings a deadline nearer
                    // without any real waiting.
                    now += d;
                }};
    }
};

// Only the wait and the poll interval vary between tests. Both are seconds followed by
// nanoseconds.
SweepOptions options(Duration wait, Duration poll) { return {wait, poll, 20}; }

// Counts only the job reads and leaves out the POST that started the sweep.
std::size_t reads(const FakeServer& srv) {
    std::size_t n = 0;
    for (const auto& r : srv.requests()) n += r.method == "GET";
    return n;
}

}  // namespace

TEST(RetentionSweep, InvokesWithTheModeAndFinishesAtOnce) {
    // The status of the POST reply decides `deduplicated`: 202 gives false and 200 gives true. The
    // rest of the outcome is the same for both.
    for (int status : {202, 200}) {
        FakeServer srv;
        srv.on("POST", kInvoke, Reply{status, R"({"task_job_id":"job-1"})"});
        srv.on("GET", kJob, Reply{200, job("completed", R"(,"completed_at":"t","result_summary":{"mode":"dry_run"})")});
        auto api = client_for(srv);
        FakeClock clock;
        auto outcome = run_sweep(api, "dry_run", options({120, 0}, {2, 0}), clock.clock());
        ASSERT_TRUE(outcome) << outcome.error().joined();
        const auto& done = std::get<FinishedSweep>(*outcome);
        EXPECT_EQ(done.deduplicated, status != 202);
        EXPECT_EQ(done.task_job_id, "job-1");
        EXPECT_EQ(done.finished_at, "t");
        EXPECT_EQ(done.summary.mode, "dry_run");
        // The first read comes before any sleep, so a job that is already completed costs no
        // waiting.
        EXPECT_TRUE(clock.sleeps.empty());
        auto reqs = srv.requests();
        // Fatal on a mismatch, because the next lines index into the list.
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].body, R"({"mode":"dry_run"})");
        EXPECT_EQ(reqs[0].header("Idempotency-Key"), std::nullopt);
    }
}

TEST(RetentionSweep, WaitsUntilTheDeadline) {
    struct Case {
        Duration wait;
        Duration poll;
        std::vector<std::chrono::nanoseconds> sleeps;
    };
    // Each sleep is the poll interval cut to the time left: 5 s at 2 s gives 2, 2 and then 1. With
    // 4 s the second sleep lands on the deadline and no zero-length one follows. With 1.5 s at 0.4
    // s, three sleeps use 1.2 s and the last is 300 ms. A zero wait does not sleep at all.
    const std::vector<Case> cases = {
        {{0, 0}, {2, 0}, {}},
        {{5, 0}, {2, 0}, {2s, 2s, 1s}},
        {{4, 0}, {2, 0}, {2s, 2s}},
        {{1, 500'000'000}, {0, 400'000'000}, {400ms, 400ms, 400ms, 300ms}},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", kInvoke, Reply{202, R"({"task_job_id":"job-1"})"});
        // Longer cases read more than twice, so they count on the last reply being repeated.
        srv.on("GET", kJob, std::vector<Reply>{Reply{200, job("pending")}, Reply{200, job("running")}});
        auto api = client_for(srv);
        FakeClock clock;
        auto outcome = run_sweep(api, "execute", options(c.wait, c.poll), clock.clock());
        ASSERT_TRUE(outcome) << outcome.error().joined();
        const auto& still = std::get<StillRunning>(*outcome);
        EXPECT_EQ(still.task_job_id, "job-1");
        // The status reported is the one from the latest read. With no sleep there is a single
        // read, which sees `pending`.
        EXPECT_EQ(still.last_status, c.sleeps.empty() ? "pending" : "running");
        EXPECT_EQ(clock.sleeps, c.sleeps);
        // One read comes first and one follows each sleep, including a last one at the deadline:
        // three sleeps make four reads.
        EXPECT_EQ(reads(srv), c.sleeps.size() + 1);
    }
}

TEST(RetentionSweep, ZeroPollRereadsAndHugeWaitsSaturate) {
    FakeServer srv;
    srv.on("POST", kInvoke, Reply{202, R"({"task_job_id":"job-1"})"});
    srv.on("GET", kJob,
           std::vector<Reply>{Reply{200, job("running")}, Reply{200, job("running")}, Reply{200, job("running")},
                              Reply{200, job("completed", R"(,"result_summary":{})")}});
    auto api = client_for(srv);
    FakeClock clock;
    // A zero poll leaves the fake time standing still, so only the fourth reply can end the loop.
    // If the huge wait overflowed into the past, the sweep would give up after the first read.
    auto outcome = run_sweep(api, "dry_run", options({UINT64_MAX, 999'999'999}, {0, 0}), clock.clock());
    ASSERT_TRUE(outcome) << outcome.error().joined();
    EXPECT_TRUE(std::holds_alternative<FinishedSweep>(*outcome));
    // Round brackets pick the count constructor: three sleeps of 0 ns, one after each `running`
    // reply.
    EXPECT_EQ(clock.sleeps, std::vector<std::chrono::nanoseconds>(3, 0ns));

    const auto now = std::chrono::steady_clock::now();
    // That many seconds do not fit in a 64-bit nanosecond count, so the result is held at the
    // largest time point instead of wrapping.
    EXPECT_EQ(saturating_deadline(now, {UINT64_MAX, 999'999'999}), std::chrono::steady_clock::time_point::max());
    EXPECT_EQ(saturating_deadline(now, {2, 5}), now + 2s + 5ns);
    EXPECT_EQ(saturating_nanos({UINT64_MAX, 0}), std::chrono::nanoseconds::max());
}

TEST(RetentionSweep, EndedJobsThatAreNoResult) {
    struct Case {
        std::string row;
        std::string error;
    };
    // Statuses are matched by exact case, and an unfamiliar one ends the wait with an error:
    // `Running` and `queued` are not polled again. An empty `last_error` still adds the colon and
    // space. A null summary counts as absent, while one of the wrong type is a reading error.
    const std::vector<Case> cases = {
        {job("Running"), "task job job-1 finished as 'Running'"},
        {job("queued"), "task job job-1 finished as 'queued'"},
        {job("failed", R"(,"last_error":"boom")"), "task job job-1 finished as 'failed': boom"},
        {job("failed", R"(,"last_error":"")"), "task job job-1 finished as 'failed': "},
        {job("completed"), "task job job-1 completed without a result summary"},
        {job("completed", R"(,"result_summary":null)"), "task job job-1 completed without a result summary"},
        {job("completed", R"(,"result_summary":"done")"),
         "reading the result summary of task job job-1: invalid type: string \"done\", expected struct "
         "RetentionRunSummary"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        srv.on("POST", kInvoke, Reply{202, R"({"task_job_id":"job-1"})"});
        srv.on("GET", kJob, Reply{200, c.row});
        auto api = client_for(srv);
        FakeClock clock;
        auto outcome = run_sweep(api, "dry_run", options({120, 0}, {2, 0}), clock.clock());
        ASSERT_FALSE(outcome) << c.row;
        EXPECT_EQ(outcome.error().joined(), c.error);
    }
}

TEST(RetentionSweep, AFailedReadStopsTheWait) {
    FakeServer srv;
    // The slash in the id has to reach the server as `%2F`. Sent raw, it would split the id into
    // two path segments and miss the route below.
    srv.on("POST", kInvoke, Reply{202, R"({"task_job_id":"job/1"})"});
    srv.on("GET", "/api/v1/admin/tasks/job%2F1",
           std::vector<Reply>{Reply{200, job("running")}, Reply{503, "later"}, Reply{200, job("running")}});
    auto api = client_for(srv);
    FakeClock clock;
    auto outcome = run_sweep(api, "dry_run", options({120, 0}, {2, 0}), clock.clock());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().joined(), "HTTP 503 Service Unavailable: later");
    // The third reply is left unread: the 503 ends the sweep at once, with no retry, although the
    // deadline is far off.
    EXPECT_EQ(reads(srv), 2u);

    FakeServer refused;
    // No job route is set up here, because a refused POST ends the sweep before any read. The
    // reply body becomes the tail of the error message.
    refused.on("POST", kInvoke, Reply{403, "no destructive claim"});
    auto other = client_for(refused);
    auto r = run_sweep(other, "execute", options({1, 0}, {1, 0}), clock.clock());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().joined(), "HTTP 403 Forbidden: no destructive claim");
}
