#include "util/dynlib.hpp"
#include "http/curl_api.hpp"
#include "http/openssl_api.hpp"
#include "url/idn2_api.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarn_cli::util {
namespace {

TEST(DynlibTest, MissingLibraryCarriesLoaderText) {
    auto lib = open_library("libtarn-no-such-library.so.0");
    ASSERT_FALSE(lib.has_value());
    const auto& chain = lib.error().chain();
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "loading libtarn-no-such-library.so.0");
    EXPECT_NE(chain[1].find("cannot open shared object file"), std::string::npos) << chain[1];
}

TEST(DynlibTest, BindsPresentSymbolAndReportsMissingOne) {
    auto lib = open_library("libm.so.6");
    ASSERT_TRUE(lib.has_value()) << lib.error().joined();

    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(bind_symbol(*lib, "libm.so.6", "cos", cosine).has_value());
    EXPECT_EQ(cosine(0.0), 1.0);

    double (*missing)(double) = nullptr;
    auto st = bind_symbol(*lib, "libm.so.6", "tarn_no_such_symbol", missing);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), "loading libm.so.6");
    EXPECT_NE(st.error().joined().find("tarn_no_such_symbol"), std::string::npos) << st.error().joined();
    EXPECT_EQ(missing, nullptr);
}

TEST(DynlibTest, EveryRuntimeTableLoads) {
    const std::vector<std::pair<std::string, std::function<Status()>>> loaders{
        {"curl", [] { return Status(http::curl_api().map([](auto) {})); }},
        {"crypto", [] { return Status(http::crypto_api().map([](auto) {})); }},
        {"ssl", [] { return Status(http::ssl_api().map([](auto) {})); }},
        {"idn2", [] { return Status(url::idn2_api().map([](auto) {})); }},
    };
    for (const auto& [name, load] : loaders) {
        auto st = load();
        EXPECT_TRUE(st.has_value()) << name << ": " << st.error().joined();
    }
}

}  // namespace
}  // namespace tarn_cli::util
