// What the end-to-end tests of networked commands share.
#pragma once

#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace tarn_test {

// A run against `srv` with a token, no configuration file, and `extra` on top.
inline RunOptions networked_env(const FakeServer& srv, std::map<std::string, std::string> extra = {},
                                const std::string& token = "tok-1") {
    RunOptions o;
    o.env = {{"TARN_SERVER", srv.url()}, {"TARN_TOKEN", token}, {"TARN_CONFIG_PATH", "/nonexistent/config.toml"}};
    for (auto& [k, v] : extra) o.env[k] = v;
    return o;
}

// An expected error: a text starting with "tarn-cli: " is the whole of standard error (its
// final line feed may be left out); anything else is a fragment of the error line, which
// must then start with `prefix`.
inline ::testing::AssertionResult error_is(
    const std::string& err, const std::string& expected,
    std::string_view prefix = "tarn-cli: parsing JSON response body: error decoding response body") {
    if (expected.rfind("tarn-cli: ", 0) == 0) {
        const std::string line = expected.back() == '\n' ? expected : expected + "\n";
        if (err == line) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "stderr is\n  " << err << "expected\n  " << line;
    }
    if (err.rfind(prefix, 0) != 0)
        return ::testing::AssertionFailure() << "stderr does not start with \"" << prefix << "\": " << err;
    if (err.find(expected) == std::string::npos)
        return ::testing::AssertionFailure() << "stderr lacks \"" << expected << "\": " << err;
    return ::testing::AssertionSuccess();
}

}  // namespace tarn_test
