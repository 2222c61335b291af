// The network libraries are opened on first use, not by the loader: commands that stay
// offline must run even where those libraries cannot be loaded at all.
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarn_test::run_cli;

// A directory searched first by the loader, holding unloadable stand-ins of every library.
struct BrokenLibs {
    tarn_test::TempDir dir;
    BrokenLibs() {
        for (const char* soname : {"libcurl.so.4", "libssl.so.3", "libcrypto.so.3", "libidn2.so.0"}) {
            dir.write(soname, "");
        }
    }
};

TEST(LazyLibsTest, OfflineCommandsNeedNoNetworkLibraries) {
    BrokenLibs libs;
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    };
    const std::vector<Case> cases{{{"--version"}, 0}, {{"--help"}, 0}, {{"list-versions"}, 2}};
    for (const auto& c : cases) {
        auto r = run_cli(c.args, {.env = {{"LD_LIBRARY_PATH", libs.dir.path().string()}}});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err.find(".so"), std::string::npos) << c.args[0] << ": " << r.err;
    }
}

TEST(LazyLibsTest, NetworkCommandReportsTheLoadFailure) {
    BrokenLibs libs;
    auto r = run_cli({"list-versions", "npm-proxy", "left-pad"},
                     {.env = {{"LD_LIBRARY_PATH", libs.dir.path().string()},
                              {"TARN_SERVER", "http://127.0.0.1:1"},
                              {"TARN_TOKEN", "t"},
                              {"TARN_CONFIG_PATH", "/nonexistent/config.toml"}}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tarn-cli: failed to start async runtime: loading libcurl.so.4: " +
                         (libs.dir.path() / "libcurl.so.4").string() + ": file too short\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
