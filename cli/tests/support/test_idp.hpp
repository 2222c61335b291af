// A real OpenID Connect provider (the pinned npm package under tests/idp) on 127.0.0.1 over
// https, and a tarn server double whose discovery document names it and whose exchange endpoint
// checks the subject token at the provider's userinfo endpoint.
#pragma once

#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace tarn_test {

class TestIdp {
public:
    // `env` goes to the provider, e.g. IDP_DEVICE_TTL.
    explicit TestIdp(const TestCa& ca, std::map<std::string, std::string> env = {});
    ~TestIdp();
    TestIdp(const TestIdp&) = delete;
    TestIdp& operator=(const TestIdp&) = delete;

    // Empty when the provider did not start; `error()` says why.
    const std::string& issuer() const { return issuer_; }
    const std::string& error() const { return error_; }
    // What the provider wrote so far.
    std::string log() const;

    // The subject the provider's userinfo endpoint names for the token, or "" when it refuses it.
    std::string subject_of(const std::string& access_token) const;

    // The browser script and the directory of the provider's package.
    static std::filesystem::path browser_script();
    static std::filesystem::path package_dir();

private:
    const TestCa& ca_;
    TempDir log_dir_;
    pid_t pid_ = -1;
    std::string issuer_, error_;
};

// A tarn server (https, same CA) that advertises `idp` and mints "tarn_cli_<sub>" sessions
// for provider tokens its userinfo endpoint accepts; every exchange form is recorded.
class IdpBackedServer {
public:
    IdpBackedServer(const TestCa& ca, const TestIdp& idp);
    FakeServer& server() { return server_; }
    std::string url() const { return server_.url(); }

private:
    FakeServer server_;
};

}  // namespace tarn_test
