// `admin retention preview` and `apply` end to end.
#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>

using namespace tarn_test;

namespace {

// The tests run the real command line against an in-process fake server and compare exit code,
// stdout and stderr word for word. Most of them first call script(), which registers the POST that
// starts a sweep and the two task reads behind it, then run the CLI through retention(), and may
// re-register a route to change one answer. Both kinds of sweep are started on this one path, so
// only the request body tells a dry run from an execution. Requests add up per server, which is
// why executions() counts across each run made so far in a test.
const std::string kInvoke = "/api/v1/admin/tasks/retention-evaluate";
// The three ids differ so that a task read shows which sweep the CLI is following: the dry run,
// the execution, or the preview named by the user. kNamed holds letters on purpose for the tests
// that type it in another case.
const std::string kDry = "11111111-1111-4111-8111-111111111111";
const std::string kExec = "22222222-2222-4222-8222-222222222222";
const std::string kNamed = "aaaaaaaa-3333-4333-8333-333333333333";

// The figures are chosen to be told apart: 4 rows match, 2 contents lie behind them, and just 1
// row is recorded in the sample. The sample row has no repository_id and the group no
// proposal_digest, so the reports must also cope with those gaps.
const std::string kSummary =
    R"({"mode":"dry_run","coverage":"complete","policies":1,"evaluated":9,"expired":4,"preview":{"rows":4,)"
    R"("distinct_contents":2,"freed_bytes":{"status":"exact","bytes":2048},"proposal_digest":{"scheme":"s","value":"v"},)"
    R"("groups":[{"policy_id":"p","policy_name":"Keep","repository_id":"r","repository_key":"npm","rows":4,"distinct_contents":2}],)"
    R"("sample":[{"artifact_id":"a","policy_id":"p","repository_key":"npm","name":"left-pad","version":"1.0.0","age_seconds":7200}],"sample_limit":50}})";
// An execution result carries no preview object. The same text serves as a wrong baseline when a
// test names it with --from-preview.
const std::string kExecuted = R"({"mode":"execute","coverage":"complete","policies":1,"evaluated":9,"expired":4})";

// The summary is spliced in as raw JSON, not as a quoted string, so callers can pass an object, a
// number or an array. With no summary the result_summary key is left out altogether rather than
// set to null. Doubled braces are how fmt prints one literal brace.
std::string job(const std::string& id, const std::string& status, const std::string& summary = "") {
    return fmt::format(R"({{"id":"{}","kind":"retention-evaluate","status":"{}","priority":0,"trigger_source":"cli",)"
                       R"("attempts":0,"created_at":"c","updated_at":"u","completed_at":"2026-05-01T10:00:00Z"{}}})",
                       id, status, summary.empty() ? "" : ",\"result_summary\":" + summary);
}

// Dry runs answer with kDry, executions with kExec; both finish at once.
void script(FakeServer& srv, const std::string& dry_summary = kSummary, int dry_status = 202) {
    // The body is compared as an exact string, so a request that spells the mode in another way is
    // answered as an execution. dry_status reaches dry runs alone; passing 200 in place of 202
    // makes the CLI report the sweep as deduplicated.
    srv.on("POST", kInvoke, [dry_status](const RecordedRequest& r) {
        const bool dry = r.body == R"({"mode":"dry_run"})";
        return Reply{dry ? dry_status : 202, fmt::format(R"({{"task_job_id":"{}"}})", dry ? kDry : kExec)};
    });
    srv.on("GET", "/api/v1/admin/tasks/" + kDry, Reply{200, job(kDry, "completed", dry_summary)});
    srv.on("GET", "/api/v1/admin/tasks/" + kExec, Reply{200, job(kExec, "completed", kExecuted)});
}

// Counts execution requests that reached the server, whatever was answered. Each comparison adds 0
// or 1, and a dry run differs in its body, so it adds nothing.
std::size_t executions(const FakeServer& srv) {
    std::size_t n = 0;
    for (const auto& r : srv.requests()) n += r.method == "POST" && r.body == R"({"mode":"execute"})";
    return n;
}

// Puts the two command words in front of the given arguments and points the CLI at the fake
// server. Leaving input out keeps stdin_data unset, which the prompts see as end of input; an
// empty string leads to the same notice.
RunResult retention(const FakeServer& srv, std::vector<std::string> args,
                    std::optional<std::string> input = std::nullopt) {
    args.insert(args.begin(), {"admin", "retention"});
    RunOptions o = networked_env(srv);
    o.stdin_data = std::move(input);
    return run_cli(args, o);
}

// The question starts with a newline and ends without one, so whatever is written next to stderr
// follows on the same line. The 4 is the preview's row count from kSummary.
const std::string kExecuteQuestion = "\nExecute retention now, expiring 4 artifact rows? Type \"yes\" to proceed: ";
const std::string kEndOfInput = "\n(no answer — stdin reached end of input; treating that as \"no\")\n";

}  // namespace

TEST(RetentionPreviewE2E, TextAndJson) {
    FakeServer srv;
    script(srv);
    auto text = retention(srv, {"preview"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // rfind with position 0 can match at the very start only, so a result of 0 means "starts
    // with". The same idiom is used for prefixes throughout these tests.
    EXPECT_EQ(
        text.out.rfind("RETENTION PREVIEW — a dry run; nothing has been deleted\n  task job    " + kDry + "\n", 0), 0u);
    // 2048 bytes divided by 1024 gives 2.00 KiB; the exact count stays beside it.
    EXPECT_NE(text.out.find("  storage freed       2.00 KiB (2,048 bytes, measured)\n"), std::string::npos);
    // Three numbers meet here: rows shown, rows recorded in the sample, and rows matched by the
    // sweep. The last comes from the preview's total of 4 and not from the length of the sample.
    EXPECT_NE(text.out.find("\nSAMPLE — 1 of the 1 rows recorded; 4 rows match in total\n"), std::string::npos)
        << text.out;
    // Taken before the JSON run adds its own requests. Two are expected: the POST that starts the
    // sweep and a single read, since the job is already completed when first asked for.
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target, kInvoke);
    EXPECT_EQ(reqs[0].body, R"({"mode":"dry_run"})");

    // --sample 0 does not trim the JSON: the expected document still lists the one recorded row.
    auto json = retention(srv, {"preview", "--output", "json", "--sample", "0"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // Comparing the whole text also pins key order, indentation and the final newline. Counters
    // the server left out come out as 0, the missing repository_id as an empty string, and the
    // group's missing digest as null.
    EXPECT_EQ(json.out, R"({
  "command": "preview",
  "coverage": "complete",
  "coverage_is_partial": false,
  "deduplicated": false,
  "finished_at": "2026-05-01T10:00:00Z",
  "groups": [
    {
      "artifact_rows": 4,
      "distinct_contents": 2,
      "policy_id": "p",
      "policy_name": "Keep",
      "proposal_digest": null,
      "repository_id": "r",
      "repository_key": "npm"
    }
  ],
  "job_status": "completed",
  "mode": "dry_run",
  "outcome": "completed",
  "preview_present": true,
  "proposal_digest": {
    "scheme": "s",
    "value": "v"
  },
  "sample": [
    {
      "age_seconds": 7200,
      "artifact_id": "a",
      "name": "left-pad",
      "policy_id": "p",
      "repository_id": "",
      "repository_key": "npm",
      "version": "1.0.0"
    }
  ],
  "sample_limit": 50,
  "sweep": {
    "already_expired": 0,
    "errors": 0,
    "evaluated": 9,
    "matched": 4,
    "policies": 1,
    "skipped_protected": 0,
    "skipped_stale_scan": 0
  },
  "task_job_id": ")" + kDry +
                            R"(",
  "totals": {
    "artifact_rows": 4,
    "distinct_contents": 2,
    "freed_bytes": {
      "bytes": 2048,
      "measured": true,
      "status": "exact"
    }
  }
}
)");
}

TEST(RetentionPreviewE2E, JsonWithoutPreviewAndFreedBytesForms) {
    FakeServer srv;
    // A capital C is enough to make the coverage count as partial, because only the exact word
    // "complete" is accepted. Status 200 is what turns deduplicated to true.
    script(srv, R"({"mode":"","coverage":"Complete"})", 200);
    auto r = retention(srv, {"preview", "--output", "json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    // The full document in the test above has 16 top-level keys. The 11 left here fit the loss of
    // the five that need a preview object: groups, proposal_digest, sample, sample_limit and
    // totals.
    EXPECT_EQ(doc.size(), 11u);
    EXPECT_EQ(doc["preview_present"], false);
    EXPECT_EQ(doc["coverage_is_partial"], true);
    EXPECT_EQ(doc["deduplicated"], true);
    EXPECT_EQ(doc["mode"], "");

    for (
        const auto& [freed, expected] : std::vector<std::pair<std::string, std::string>>{
            {R"({"status":"omitted"})",
             R"({"measured":false,"reason":"the server gave no reason","status":"omitted"})"},
            {R"({"status":"approx","bytes":1})",
             R"({"measured":false,"reason":"the server reported a byte-accounting status this CLI does not recognise","status":"unrecognised"})"}}) {
        FakeServer s;
        script(s, R"({"preview":{"freed_bytes":)" + freed + R"(,"proposal_digest":{"scheme":"","value":"v"}}})");
        auto j = retention(s, {"preview", "--output", "json"});
        auto d = nlohmann::json::parse(j.out);
        EXPECT_EQ(d["totals"]["freed_bytes"].dump(), expected);
        EXPECT_TRUE(d["proposal_digest"].is_null());
        // A limit the server did not send is null, whereas an absent sample is an empty array that
        // readers can loop over without a check.
        EXPECT_TRUE(d["sample_limit"].is_null());
        EXPECT_TRUE(d["sample"].empty());
    }
}

TEST(RetentionPreviewE2E, StillRunningAfterPollsSpacedByTheInterval) {
    FakeServer srv;
    std::mutex lock;
    // The handler appends under the lock. The checks further down read the vector without it,
    // which works because they run after the CLI call has returned.
    std::vector<std::chrono::steady_clock::time_point> seen;
    srv.on("POST", kInvoke, Reply{202, R"({"task_job_id":"job-9"})"});
    srv.on("GET", "/api/v1/admin/tasks/job-9", [&](const RecordedRequest&) {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(std::chrono::steady_clock::now());
        return Reply{200, job("job-9", "running")};
    });
    // The interval does not divide the timeout evenly. After the reads at 0, 300, 600 and 900 ms
    // only 100 ms are left, so the last pause is cut short and one final read is made at the
    // deadline.
    auto r = retention(srv, {"preview", "--wait-timeout", "1s", "--poll-interval", "300ms"});
    // Exit code 3 means the wait ran out with the job unfinished. It is kept apart from 1 for
    // errors and 4 for a refused confirmation, so scripts can tell the three from each other.
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "THE JOB IS STILL RUNNING — no result was seen\n"
              "  task job            job-9\n"
              "  last seen as        running\n"
              "  waited              1s\n"
              "\n"
              "  The sweep was not cancelled and nothing here reports its outcome.\n"
              "  Read it when it finishes:\n"
              "\n"
              "    tarn-cli admin task get job-9\n");
    // Reads at about 0, 0.3, 0.6, 0.9 and 1.0 s.
    ASSERT_EQ(seen.size(), 5u);
    // The loop stops before the last gap, which is the shortened one of about 100 ms. The
    // remaining three gaps must reach 290 ms, 10 ms under the interval to allow for clock jitter.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], std::chrono::milliseconds(290));
    EXPECT_GE(seen.back() - seen.front(), std::chrono::milliseconds(990));
    EXPECT_LT(seen.back() - seen.front(), std::chrono::milliseconds(1900));

    // This run appends to the same vector, so the timing checks have to come before it. A wait of
    // 1.9 s is reported as 1: waited_seconds is cut down to whole seconds, not rounded.
    auto json = retention(srv, {"preview", "--wait-timeout", "1.9s", "--poll-interval", "1s", "--output", "json"});
    EXPECT_EQ(json.exit_code, 3);
    EXPECT_EQ(json.out, R"({
  "command": "preview",
  "last_observed_status": "running",
  "note": null,
  "outcome": "still_running",
  "read_later_with": "tarn-cli admin task get job-9",
  "task_job_id": "job-9",
  "waited_seconds": 1
}
)");
}

TEST(RetentionApplyE2E, DeclinedSendsNoExecution) {
    // No input, a bare "y" and "yes please" must all count as a refusal; nothing short of the full
    // word alone is consent.
    for (const std::optional<std::string>& input : {std::optional<std::string>(), std::optional<std::string>("y\n"),
                                                    std::optional<std::string>("yes please\n")}) {
        // A new server for each answer keeps the execution count from carrying over between
        // rounds.
        FakeServer srv;
        script(srv);
        auto r = retention(srv, {"apply"}, input);
        // A refusal has its own exit code, 4, so that it is mistaken neither for success nor for a
        // failed run.
        EXPECT_EQ(r.exit_code, 4) << r.err;
        // Only a missing answer adds the end-of-input notice. A wrong answer such as "y" leaves
        // the bare question on stderr.
        EXPECT_EQ(r.err, kExecuteQuestion + (input ? "" : kEndOfInput));
        EXPECT_EQ(r.out.rfind("RETENTION APPLY — this is what would be expired, measured just now\n", 0), 0u);
        EXPECT_NE(r.out.find("\nNO BASELINE TO COMPARE AGAINST\n"), std::string::npos);
        const std::string tail = "\nNOT CONFIRMED — nothing was executed and nothing has been deleted.\n";
        // Compares the end of the output, so nothing may be printed after the statement that
        // nothing ran.
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_EQ(executions(srv), 0u);
    }

    FakeServer srv;
    script(srv);
    auto json = retention(srv, {"apply", "--output", "json"});
    EXPECT_EQ(json.exit_code, 4);
    // In JSON mode the readable proposal moves to stderr. The user still sees what the question is
    // about, and stdout holds one parseable document.
    EXPECT_EQ(json.err.rfind("RETENTION APPLY — this is what would be expired", 0), 0u);
    auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["outcome"], "not_confirmed");
    EXPECT_TRUE(doc["baseline"].is_null() && doc["delta"].is_null() && doc["execution"].is_null());
    // A question that met end of input still counts as asked. dump() without arguments gives
    // compact text with sorted keys, so a plain string comparison is stable.
    EXPECT_EQ(doc["confirmation"].dump(), R"({"granted":false,"questions_asked":1,"skipped_with_yes":false})");
    EXPECT_EQ(doc["fresh_preview"]["command"], "fresh_preview");
    EXPECT_EQ(executions(srv), 0u);
}

TEST(RetentionApplyE2E, ConfirmedWithPipedAnswer) {
    FakeServer srv;
    script(srv);
    // Blanks around the answer and its letter case are ignored, so "  YES " is accepted where "yes
    // please" was not.
    auto r = retention(srv, {"apply"}, "  YES \n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, kExecuteQuestion);
    EXPECT_EQ(executions(srv), 1u);
    const std::string report = "\nRETENTION EXECUTED\n  task job    " + kExec + "\n";
    // The proposal ends in "confirming." and the report opens with a blank line. Joining both in
    // one search proves that nothing else is printed between them on stdout.
    EXPECT_NE(r.out.find("confirming.\n" + report), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  artifact rows expired now                      4\n"), std::string::npos);

    auto json = retention(srv, {"apply", "--yes", "--output", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["outcome"], "executed");
    EXPECT_EQ(doc["confirmation"].dump(), R"({"granted":true,"questions_asked":0,"skipped_with_yes":true})");
    EXPECT_EQ(doc["execution"]["artifact_rows_expired"], 4);
    EXPECT_EQ(doc["execution"]["task_job_id"], kExec);
    EXPECT_FALSE(doc["execution"].contains("sweep"));
    EXPECT_EQ(json.err.find("Type \"yes\""), std::string::npos);  // --yes asks nothing
    // One execution from the piped answer and one from --yes, both on the same server.
    EXPECT_EQ(executions(srv), 2u);
}

TEST(RetentionApplyE2E, FromPreviewUnchangedAndChanged) {
    const std::string named_path = "/api/v1/admin/tasks/" + kNamed;
    {
        FakeServer srv;
        script(srv);
        // Only the lower-case path is registered, so the id must be trimmed and folded before the
        // read. The argument below begins with a UTF-8 no-break space (bytes C2 A0), which a trim
        // limited to ASCII blanks would leave in place.
        srv.on("GET", named_path, Reply{200, job(kNamed, "completed", kSummary)});
        // Upper case with white space around it: read and named by the canonical form.
        auto r = retention(srv, {"apply", "--from-preview", "\xC2\xA0 AAAAAAAA-3333-4333-8333-333333333333 "}, "yes\n");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // With no difference from the baseline there is nothing extra to acknowledge, so a single
        // "yes" is enough.
        EXPECT_EQ(r.err, kExecuteQuestion);
        EXPECT_NE(r.out.find("NOTHING CHANGED SINCE THE PREVIEW YOU NAMED\n  baseline preview  " + kNamed + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(executions(srv), 1u);
    }
    {
        std::string changed = kSummary;
        // Nine characters, the length of "rows":4, with its quotes and comma, are swapped. find()
        // stops at the first hit, the preview's total, so the group still says 4 and the digest is
        // untouched: the totals move while the proposed artifacts stay the same.
        changed.replace(changed.find(R"("rows":4,)"), 9, R"("rows":6,)");
        FakeServer srv;
        // The changed summary answers the fresh dry run and the original one the named job, giving
        // a baseline of 4 rows and a fresh count of 6.
        script(srv, changed);
        srv.on("GET", named_path, Reply{200, job(kNamed, "completed", kSummary)});
        auto r =
            retention(srv, {"apply", "--from-preview", "urn:uuid:aaaaaaaa-3333-4333-8333-333333333333"}, "yes\nyes\n");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Two questions, each needing its own "yes". The first is worded for equal digests with
        // moved figures, and the second quotes the fresh count of 6, not the baseline's 4.
        EXPECT_EQ(
            r.err,
            "\nThe same artifacts would be expired as in the preview you named, but the figures around them moved. "
            "Type \"yes\" to confirm you have read the difference above: "
            "\nExecute retention now, expiring 6 artifact rows? Type \"yes\" to proceed: ");
        EXPECT_NE(r.out.find("WHAT CHANGED SINCE THE PREVIEW YOU NAMED\n"), std::string::npos);
        EXPECT_EQ(executions(srv), 1u);

        // The change not confirmed: the final question is never put.
        auto declined = retention(srv, {"apply", "--from-preview", kNamed, "--output", "json"}, "no\nyes\n");
        EXPECT_EQ(declined.exit_code, 4);
        auto doc = nlohmann::json::parse(declined.out);
        EXPECT_EQ(doc["confirmation"]["questions_asked"], 1);
        EXPECT_EQ(doc["delta"]["changed"], true);
        EXPECT_EQ(doc["delta"]["artifact_rows"].dump(), R"({"baseline":4,"fresh":6})");
        // "same" next to changed being true is no contradiction: the comparison looks at the
        // digests, while changed also covers totals such as 4 against 6.
        EXPECT_EQ(doc["delta"]["proposal"]["comparison"], "same");
        EXPECT_EQ(doc["baseline"]["command"], "baseline");
        // Still the one execution from the accepted run before; the refused run added none,
        // although a "yes" was waiting on its second input line.
        EXPECT_EQ(executions(srv), 1u);
    }
}

TEST(RetentionApplyE2E, NamedPreviewErrors) {
    const std::string named_path = "/api/v1/admin/tasks/" + kNamed;
    const std::string context = "tarn-cli: reading the preview named by --from-preview (" + kNamed + "): ";
    // A reply left unset means that the named job's route is not registered, for ids that must be
    // rejected before any read. from is the argument as typed, and err is the complete stderr
    // text.
    struct Case {
        std::optional<Reply> reply;
        std::string from;
        std::string err;
    };
    // The first two ids fail on form, so their messages lack the context prefix; the tab in the
    // second is printed as an escape. The bare 7 is a valid JSON value of the wrong type. The last
    // job reads well but ran in execute mode, so it holds no proposal.
    const std::vector<Case> cases = {
        {std::nullopt, "abc", "tarn-cli: --from-preview expects a task job id (a UUID); got \"abc\"\n"},
        {std::nullopt, " x\ty", "tarn-cli: --from-preview expects a task job id (a UUID); got \" x\\ty\"\n"},
        {Reply{404, "gone"}, kNamed, context + "reading task job " + kNamed + ": HTTP 404 Not Found: gone\n"},
        {Reply{200, job(kNamed, "running")}, kNamed,
         context + "task job " + kNamed + " is still running — it has no result to compare against yet\n"},
        {Reply{200, job(kNamed, "failed")}, kNamed, context + "task job " + kNamed + " finished as 'failed'\n"},
        {Reply{200, job(kNamed, "completed", "7")}, kNamed,
         context + "reading the result summary of task job " + kNamed +
             ": invalid type: integer `7`, expected struct RetentionRunSummary\n"},
        {Reply{200, job(kNamed, "completed", kExecuted)}, kNamed,
         "tarn-cli: task job " + kNamed +
             " is a 'execute' run, not a dry run — there is no proposal in it to compare against\n"},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        script(srv);
        if (c.reply) srv.on("GET", named_path, *c.reply);
        // Stdin would agree to everything, so the absence of a sweep comes from the error and not
        // from a refusal.
        auto r = retention(srv, {"apply", "--from-preview", c.from}, "yes\nyes\n");
        EXPECT_EQ(r.exit_code, 1) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // Stricter than executions() being 0, which would let a dry run pass: the named preview
        // must be checked before any sweep is started.
        for (const auto& req : srv.requests()) EXPECT_NE(req.method, "POST") << c.err;  // no sweep at all
    }
}

TEST(RetentionApplyE2E, DeduplicatedDryRunAsksTheEarlierSweepQuestion) {
    FakeServer srv;
    script(srv, kSummary, 200);
    // Stdin is present but empty here, and the prompt treats it like a missing one.
    auto r = retention(srv, {"apply"}, "");
    EXPECT_EQ(r.exit_code, 4);
    // The count comes from a replayed sweep, so the question says "at least 4" where a fresh sweep
    // gets a plain 4.
    EXPECT_EQ(
        r.err,
        "\nThe proposal above is an EARLIER sweep from today, replayed — not a measurement of the state right now. "
        "The execution will be fresh. Execute retention anyway, expiring at least 4 artifact rows? Type \"yes\" "
        "to proceed: " +
            kEndOfInput);
    EXPECT_NE(r.out.find("  NOTE  The server did not run a new sweep"), std::string::npos);
}

TEST(RetentionApplyE2E, StillRunningBeforeAndAfterTheConfirmation) {
    {
        FakeServer srv;
        srv.on("POST", kInvoke, Reply{202, R"({"task_job_id":"job-d"})"});
        srv.on("GET", "/api/v1/admin/tasks/job-d", Reply{200, job("job-d", "pending")});
        // A wait of 0 still makes one read, which finds the job pending. The waiting "yes" must
        // not be used up: without a finished preview there is nothing to confirm, hence the empty
        // stderr.
        auto r = retention(srv, {"apply", "--wait-timeout", "0"}, "yes\n");
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_NE(
            r.out.find("  waited              0s\n\n  This was the pre-execution preview. Nothing was executed and "
                       "nothing has been deleted.\n\n"),
            std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "");
        auto json = retention(srv, {"apply", "--wait-timeout", "0", "--output", "json"}, "yes\n");
        EXPECT_EQ(json.exit_code, 3);
        auto doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc["command"], "apply");
        EXPECT_EQ(doc["note"],
                  "This was the pre-execution preview. Nothing was executed and nothing has been deleted.");
        EXPECT_EQ(json.err, "");
        EXPECT_EQ(executions(srv), 0u);
    }
    FakeServer srv;
    script(srv);
    // Registered after script() so that this answer replaces the completed one. The dry run still
    // finishes at its first read, so the run gets as far as the execution even with no time to
    // wait.
    srv.on("GET", "/api/v1/admin/tasks/" + kExec, Reply{200, job(kExec, "running")});
    const std::string note =
        "The execution WAS started and is still running. This is not a dry run: read the job to find out what it "
        "expired.";
    auto text = retention(srv, {"apply", "--yes", "--wait-timeout", "0"});
    EXPECT_EQ(text.exit_code, 3);
    // The note has to say the opposite of the one before the confirmation: here a real execution
    // is under way, and the id shown is kExec instead of the dry run's.
    EXPECT_NE(text.out.find("confirming.\nTHE JOB IS STILL RUNNING — no result was seen\n  task job            " +
                            kExec + "\n  last seen as        running\n  waited              0s\n\n  " + note + "\n"),
              std::string::npos)
        << text.out;

    auto json =
        retention(srv, {"apply", "--output", "json", "--wait-timeout", "1.9s", "--poll-interval", "1s"}, "yes\n");
    EXPECT_EQ(json.exit_code, 3);
    auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["outcome"], "still_running");
    EXPECT_EQ(doc["confirmation"].dump(), R"({"granted":true,"questions_asked":1,"skipped_with_yes":false})");
    // Both sides go through dump(), which sorts the keys, so the order in this list does not
    // matter. The 1.9 s wait is again reported as 1.
    EXPECT_EQ(doc["execution"].dump(), nlohmann::json({{"job_status", "still_running"},
                                                       {"last_observed_status", "running"},
                                                       {"note", note},
                                                       {"read_later_with", "tarn-cli admin task get " + kExec},
                                                       {"task_job_id", kExec},
                                                       {"waited_seconds", 1}})
                                           .dump());
}

TEST(RetentionE2E, ReadLaterCommandIsOneShellWord) {
    const std::string id = "x; it's";
    FakeServer srv;
    srv.on("POST", kInvoke, Reply{202, R"({"task_job_id":"x; it's"})"});
    // The id must be percent-encoded to stay one path segment: %3B for the semicolon, %20 for the
    // space and %27 for the apostrophe.
    srv.on("GET", "/api/v1/admin/tasks/x%3B%20it%27s", Reply{200, job(id, "running")});
    auto text = retention(srv, {"preview", "--wait-timeout", "0"});
    EXPECT_EQ(text.exit_code, 3) << text.err;
    EXPECT_NE(text.out.find("  task job            x; it's\n"), std::string::npos) << text.out;
    // Unquoted, the semicolon would end the command when pasted into a shell. Inside single quotes
    // an apostrophe is written by closing the quote, adding an escaped apostrophe and opening it
    // again, so it's becomes it'\''s. The task job line above keeps the raw id.
    EXPECT_NE(text.out.find("\n    tarn-cli admin task get 'x; it'\\''s'\n"), std::string::npos) << text.out;
    auto json = retention(srv, {"preview", "--wait-timeout", "0", "--output", "json"});
    EXPECT_EQ(json.exit_code, 3) << json.err;
    auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["read_later_with"], "tarn-cli admin task get 'x; it'\\''s'");
    EXPECT_EQ(doc["task_job_id"], id);
}

TEST(RetentionApplyE2E, FreshSweepWithoutAProposalEndsBeforeAnythingIsAsked) {
    const std::string err =
        "tarn-cli: the fresh preview job " + kDry + " is not a dry run with a preview; nothing was executed\n";
    // The first two summaries are dry runs without a preview, the last two have a preview but no
    // dry_run mode. Either lack alone must stop the run.
    for (const std::string summary :
         {R"({"mode":"dry_run","coverage":"complete","expired":3})", R"({"mode":"dry_run","preview":null})",
          R"({"mode":"execute","preview":{"rows":4}})", R"({"preview":{"rows":4}})"}) {
        // Each way of giving consent is tried, --yes included, since none of them may stand in for
        // a missing proposal.
        for (const auto& [args, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
                 {{"apply"}, "yes\n"}, {{"apply", "--yes"}, ""}, {{"apply", "--output", "json"}, "yes\n"}}) {
            FakeServer srv;
            script(srv, summary);
            auto r = retention(srv, args, input);
            EXPECT_EQ(r.exit_code, 1) << summary;
            EXPECT_EQ(r.out, "") << summary;
            EXPECT_EQ(r.err, err) << summary;
            EXPECT_EQ(executions(srv), 0u) << summary;
        }
    }
}

TEST(RetentionApplyE2E, ExecutionThatDidNotRunInModeExecuteIsNotReportedAsOne) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {kDry, kSummary},  // the server hands back the dry run itself
        {kExec, R"({"mode":"","expired":4})"},
    };
    for (const auto& [answered, summary] : cases) {
        FakeServer srv;
        script(srv);
        // Replaces the POST route for both modes, so the execution request is answered with the id
        // of the dry run that has just finished.
        if (answered == kDry) srv.on("POST", kInvoke, Reply{202, R"({"task_job_id":")" + kDry + "\"}"});
        srv.on("GET", "/api/v1/admin/tasks/" + kExec, Reply{200, job(kExec, "completed", summary)});
        const std::string err =
            "tarn-cli: job " + answered + " answered the execution but did not run in mode execute\n";
        auto text = retention(srv, {"apply", "--yes"});
        EXPECT_EQ(text.exit_code, 1);
        EXPECT_EQ(text.err, err);
        EXPECT_EQ(text.out.find("RETENTION EXECUTED"), std::string::npos) << text.out;
        auto json = retention(srv, {"apply", "--yes", "--output", "json"});
        EXPECT_EQ(json.exit_code, 1);
        EXPECT_EQ(json.out, "");
        // In JSON mode the proposal precedes the error on stderr. Searching for the last line that
        // starts with the program name and stepping over its newline leaves the error alone.
        EXPECT_EQ(json.err.substr(json.err.rfind("\ntarn-cli: ") + 1), err);
        // The requests were sent in both runs; what is refused is reporting their answers as
        // executions.
        EXPECT_EQ(executions(srv), 2u);
    }
}

TEST(RetentionApplyE2E, ExecutionStartedThenUnreadableNamesTheJob) {
    const std::string id = "exec 1";
    const std::string notice =
        "The execution WAS started as job exec 1; read it with:\n    tarn-cli admin task get 'exec 1'\n";
    // err is matched as a beginning or a fragment, so the JSON parser's own wording after
    // "response body: " can change without breaking the test.
    struct Case {
        Reply reply;
        std::string err;
    };
    const std::vector<Case> cases = {
        {Reply{503, "busy", "text/plain"}, "tarn-cli: HTTP 503 Service Unavailable: busy\n"},
        {Reply{200, job(id, "failed")}, "tarn-cli: task job exec 1 finished as 'failed'\n"},
        {Reply{200, job(id, "completed")}, "tarn-cli: task job exec 1 completed without a result summary\n"},
        {Reply{200, job(id, "completed", "[1]")},
         "tarn-cli: reading the result summary of task job exec 1: invalid type: integer `1`, expected a string\n"},
        {Reply{200, "{"}, "tarn-cli: parsing JSON response body: "},
    };
    for (const auto& c : cases) {
        FakeServer srv;
        script(srv);
        // Takes over the POST route from script() so that executions get an id with a space in it,
        // which must show up encoded in the path and quoted in the advice.
        srv.on("POST", kInvoke, [](const RecordedRequest& r) {
            const bool dry = r.body == R"({"mode":"dry_run"})";
            return Reply{202, dry ? R"({"task_job_id":")" + kDry + "\"}" : std::string(R"({"task_job_id":"exec 1"})")};
        });
        srv.on("GET", "/api/v1/admin/tasks/exec%201", c.reply);
        auto text = retention(srv, {"apply"}, "yes\n");
        EXPECT_EQ(text.exit_code, 1);
        // The notice comes ahead of the error. Once the execution has been accepted, the user must
        // learn which job to look at even if reading it fails.
        EXPECT_EQ(text.err.rfind(kExecuteQuestion + notice + c.err, 0), 0u) << text.err;
        auto json = retention(srv, {"apply", "--yes", "--output", "json"});
        EXPECT_EQ(json.exit_code, 1);
        EXPECT_EQ(json.out, "");
        // --yes puts no question, so the notice is looked for after the proposal, at the start of
        // a line.
        EXPECT_NE(json.err.find("\n" + notice + c.err), std::string::npos) << json.err;
        EXPECT_EQ(executions(srv), 2u);
    }
}
