/*
 * Runs an OpenID provider under Node as a child process and connects a fake API server to it.
 * TestIdp starts the child, polls its log for the issuer line and stops the process group on
 * destruction; a failed start is recorded in error_. IdpBackedServer answers client configuration,
 * token exchange and whoami. The exchange asks the provider whose token it received and puts that
 * subject into the token it issues, and whoami reads it back from there, so the handlers share no
 * session state.
 */
#include "support/test_idp.hpp"

#include "support/run_cli.hpp"
#include "util/fd.hpp"

#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace tarn_test {

namespace {

using tarn_cli::util::Fd;

// Returns the decoded value of a form field; a missing field and an empty one look the same to the
// caller.
std::string form_value(const std::string& body, const std::string& name) {
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

}  // namespace

std::filesystem::path TestIdp::package_dir() { return TARN_TEST_IDP_DIR; }
std::filesystem::path TestIdp::browser_script() { return package_dir() / "browse.sh"; }

TestIdp::TestIdp(const TestCa& ca, std::map<std::string, std::string> env) : ca_(ca) {
    ::signal(SIGPIPE, SIG_IGN);
    if (!std::filesystem::exists(package_dir() / "node_modules" / "oidc-provider")) {
        error_ = "the provider is not installed: run scripts/setup (npm ci in " + package_dir().string() + ")";
        return;
    }
    RunOptions options;
    options.env = std::move(env);
    // Set after the caller's variables are taken over, so these two win over entries of the same
    // name.
    options.env["IDP_CERT"] = ca.leaf_cert_pem().string();
    options.env["IDP_KEY"] = ca.leaf_key_pem().string();
    std::shared_ptr<TempDir> home;
    std::vector<std::string> child_env = child_environment(options, home);

    // Its output goes to a file: a pipe nobody reads any more would end it at its next line.
    const std::filesystem::path log = log_dir_.path() / "idp.log";
    // Standard output and error both use this one open file and so share its offset, which keeps
    // them from overwriting each other. The parent's copy closes when the constructor ends.
    Fd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    Fd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // env is started by absolute path and finds node through the child's PATH.
    const int rc = spawn_child("/usr/bin/env", "env", {"node", (package_dir() / "server.js").string()}, child_env,
                               package_dir(), null.get(), out.get(), out.get(), pid_);
    if (rc != 0) {
        // Tells the destructor that there is no process to stop.
        pid_ = -1;
        error_ = std::string("starting node: ") + std::strerror(rc);
        return;
    }
    std::string text, line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        text = read_file(log);
        const std::size_t at = text.find("issuer ");
        // The log may be read while a line is half written, so the issuer counts only once its
        // newline is there.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            line = text.substr(at);
            break;
        }
        int status = 0;
        // The child has already exited and is reaped here. Its pid may be reused from now on, so
        // it is forgotten lest the destructor signal an unrelated process.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reached after an early exit or when the 30 seconds are up; in the latter case the child
    // keeps running until the destructor stops it.
    if (line.empty()) {
        error_ = "the provider did not start: " + text;
        return;
    }
    issuer_ = line.substr(7, line.find('\n') - 7);
}

TestIdp::~TestIdp() {
    // The guard matters because the pid is negated to signal the whole group: 0 would hit the
    // test's own group, and -1 would become process 1.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    int status = 0;
    // Retries when a signal interrupts the wait, so the child is reaped before the object is gone.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string TestIdp::log() const {
    try {
        return read_file(log_dir_.path() / "idp.log");
    } catch (const std::exception&) {
        return {};
    }
}

std::string TestIdp::subject_of(const std::string& access_token) const {
    const std::string hostport = issuer_.substr(std::string("https://").size());
    const std::size_t colon = hostport.rfind(':');
    httplib::SSLClient client(hostport.substr(0, colon), std::stoi(hostport.substr(colon + 1)));
    client.set_ca_cert_path(ca_.ca_pem().string());
    client.set_connection_timeout(5);
    auto res = client.Get("/me", {{"Authorization", "Bearer " + access_token}});
    if (!res || res->status != 200) return {};
    // A plain text search that expects JSON without spaces around the colon. In {"sub":"alice"}
    // the key is found at 1 and is 7 long, so the value runs from 8 to the quote at 13.
    const std::string key = "\"sub\":\"";
    const std::size_t at = res->body.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    return res->body.substr(start, res->body.find('"', start) - start);
}

IdpBackedServer::IdpBackedServer(const TestCa& ca, const TestIdp& idp) : server_(ca) {
    const std::string exchange = server_.url() + "/api/v1/auth/exchange";
    server_.on(
        "GET", "/.well-known/tarn-client-config",
        Reply{200, R"({"version":1,"idp":{"issuer":")" + idp.issuer() +
                       R"(","client_id":"tarn-cli"},)"
                       R"("exchange":{"endpoint":")" +
                       exchange +
                       R"(","grant_type":"urn:ietf:params:oauth:grant-type:token-exchange",)"
                       R"("subject_token_types_supported":["urn:ietf:params:oauth:token-type:access_token"]}})"});
    // The handler keeps a reference to `idp` and calls it during requests, so the provider must
    // outlive this server. An empty subject means the provider did not accept the token, and the
    // client gets a 401.
    server_.on("POST", "/api/v1/auth/exchange", FakeServer::Handler([&idp](const RecordedRequest& req) {
                   const std::string sub = idp.subject_of(form_value(req.body, "subject_token"));
                   if (sub.empty()) {
                       return Reply{401, R"({"error":"invalid_grant","error_description":"subject token refused"})"};
                   }
                   return Reply{200, R"({"access_token":"tarn_cli_)" + sub + R"(","expires_in":3600})"};
               }));
    server_.on("GET", "/api/v1/auth/whoami", FakeServer::Handler([](const RecordedRequest& req) {
                   const auto auth = req.header("Authorization").value_or("");
                   // rfind with position 0 tests for a prefix. That prefix is 16 characters long,
                   // so substr(16) turns "Bearer tarn_cli_alice" into "alice".
                   if (auth.rfind("Bearer tarn_cli_", 0) != 0) return Reply{401, "{}"};
                   return Reply{200, R"({"username":")" + auth.substr(16) + R"(","permissions":["read"]})"};
               }));
}

}  // namespace tarn_test
