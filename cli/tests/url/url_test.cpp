#include "url/url.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>

namespace tarn_cli::url {
namespace {

using namespace std::string_literals;

// Either the expected href or, with `ok` false, the expected error reason.
struct ParseCase {
    std::string input;
    std::string expected;
    bool ok = true;
};

std::string describe(const tl::expected<Url, std::string>& r) { return r ? "href " + r->href() : "error " + r.error(); }

void expect_result(const tl::expected<Url, std::string>& r, const std::string& expected, bool ok,
                   const std::string& label) {
    if (ok) {
        EXPECT_TRUE(r.has_value()) << label << " -> " << describe(r);
        if (r) {
            EXPECT_EQ(r->href(), expected) << label;
        }
    } else {
        EXPECT_FALSE(r.has_value()) << label << " -> " << describe(r);
        if (!r) {
            EXPECT_EQ(r.error(), expected) << label;
        }
    }
}

ParseCase err(std::string input, std::string reason) { return {std::move(input), std::move(reason), false}; }

TEST(UrlParse, Table) {
    const ParseCase cases[] = {
        // Case, root path, ports.
        {"https://Example.COM", "https://example.com/"},
        {"HTTP://EXAMPLE.com:80/a", "http://example.com/a"},
        {"https://h:443/", "https://h/"},
        {"ws://h:80/x", "ws://h/x"},
        {"ftp://h:21/", "ftp://h/"},
        {"https://h:80/", "https://h:80/"},
        {"https://h:8443/x", "https://h:8443/x"},
        {"http://h:000080/", "http://h/"},
        {"http://h:/", "http://h/"},
        err("http://h:65536/", "invalid port number"),
        err("http://h:8a/", "invalid port number"),
        err("http://h:-1/", "invalid port number"),
        err("http://h:99999999999999999999/", "invalid port number"),
        // Userinfo.
        {"http://user:pa ss@h/", "http://user:pa%20ss@h/"},
        {"http://a@b@h/", "http://a%40b@h/"},
        {"http://us:er:pw@h/", "http://us:er%3Apw@h/"},
        {"http://:@h/", "http://h/"},
        {"http://user:@h/", "http://user@h/"},
        err("http://user@/", "empty host"),
        // IPv4.
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://0300.0250.1.1/", "http://192.168.1.1/"},
        {"http://1.2.3.4./", "http://1.2.3.4/"},
        {"http://0x/", "http://0.0.0.0/"},
        {"http://1.2.65535/", "http://1.2.255.255/"},
        {"http://foo.1.2a/", "http://foo.1.2a/"},
        err("http://1.2.3.4.5/", "invalid IPv4 address"),
        err("http://256.0.0.1", "invalid IPv4 address"),
        err("http://1.2.3.256/", "invalid IPv4 address"),
        err("http://4294967296/", "invalid IPv4 address"),
        err("http://foo.09/", "invalid IPv4 address"),
        err("http://1..2/", "invalid IPv4 address"),
        err("http://0x1g.2/x", "invalid IPv4 address"),
        // IPv6.
        {"http://[2001:DB8:0:0:0:0:0:1]/", "http://[2001:db8::1]/"},
        {"http://[1:0:0:2:0:0:0:3]:8080/", "http://[1:0:0:2::3]:8080/"},
        {"http://[0:0:1:0:0:0:0:0]/", "http://[0:0:1::]/"},
        {"http://[::]/", "http://[::]/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
        err("http://[1::2::3]/", "invalid IPv6 address"),
        err("http://[::1/", "invalid IPv6 address"),
        err("http://[g::1]/", "invalid IPv6 address"),
        err("http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"),
        err("http://[1:2:3]/", "invalid IPv6 address"),
        err("http://[::1.2.3]/", "invalid IPv6 address"),
        err("http://[::01.2.3.4]/", "invalid IPv6 address"),
        // Domains.
        {"http://bücher.example/", "http://xn--bcher-kva.example/"},
        {"http://BÜCHER.Example/", "http://xn--bcher-kva.example/"},
        {"http://XN--BCHER-KVA.example/", "http://xn--bcher-kva.example/"},
        {"http://faß.de/", "http://xn--fa-hia.de/"},
        {"http://ex%41mple.com/", "http://example.com/"},
        {"http://a_b.example./", "http://a_b.example./"},
        err("http://xn--/", "invalid international domain name"),
        err("http://%ff/", "invalid international domain name"),
        err("http://exa\xffmple/", "invalid international domain name"),
        err("http://a<b/", "invalid domain character"),
        err("http://a b/", "invalid domain character"),
        err("http://a%25b/", "invalid domain character"),
        err("http://a%00b/", "invalid domain character"),
        err("http://b\xc3\xbc<cher/", "invalid domain character"),
        err("http://a|b/", "invalid domain character"),
        // Missing host or scheme.
        err("http://", "empty host"),
        err("http:///", "empty host"),
        err("https://:443/", "empty host"),
        err("http://?q", "empty host"),
        {"http:///x", "http://x/"},
        err("", "relative URL without a base"),
        err("   ", "relative URL without a base"),
        err("example.com", "relative URL without a base"),
        err("/path", "relative URL without a base"),
        err("//host/p", "relative URL without a base"),
        err("1http://h/", "relative URL without a base"),
        {"localhost:8080", "localhost:8080"},
        // Whitespace, encoding, backslashes.
        {"  \x01http://h/\t\nx\r  ", "http://h/x"},
        {"http://h/a b?c d#e f", "http://h/a%20b?c%20d#e%20f"},
        {"http://h/ü?ü#ü", "http://h/%C3%BC?%C3%BC#%C3%BC"},
        {"http://h/a\0b"s, "http://h/a%00b"},
        {"http://h/a\xff", "http://h/a%EF%BF%BD"},
        {"http://h/\"<>`{}^?\"<>'`{}", "http://h/%22%3C%3E%60%7B%7D%5E?%22%3C%3E%27`{}"},
        {"foo://h/?'", "foo://h/?'"},
        {"http://h/%zz%41", "http://h/%zz%41"},
        {"http:\\\\h\\a\\b", "http://h/a/b"},
        err("foo://h\\a", "invalid domain character"),
        // Dot segments: only the literal ones.
        {"http://h/a/./b/../c", "http://h/a/c"},
        {"http://h/a/..", "http://h/"},
        {"http://h/a/.", "http://h/a/"},
        {"http://h/../../x", "http://h/x"},
        {"http://h/a/%2e%2E/c", "http://h/a/%2e%2E/c"},
        {"https://h/api/v1/repositories/%2E%2E/x", "https://h/api/v1/repositories/%2E%2E/x"},
        {"http://h/a/.%2e/%2e./%2e", "http://h/a/.%2e/%2e./%2e"},
        // File and non-special schemes.
        {"file:///C:/x/../..", "file:///C:/"},
        {"file://localhost/etc", "file:///etc"},
        {"FILE://Host/x", "file://host/x"},
        {"file:c:\\x", "file:///c:/x"},
        {"mailto:a@b", "mailto:a@b"},
        {"foo://H/x", "foo://H/x"},
        {"foo://", "foo://"},
        {"foo:/.//a", "foo:/.//a"},
        {"foo:/a/../..//b", "foo:/.//b"},
        {"data:text/plain,a b  #x", "data:text/plain,a b %20#x"},
        err("foo://a b/", "invalid domain character"),
    };
    for (const auto& c : cases) expect_result(parse(c.input), c.expected, c.ok, c.input);
}

TEST(UrlParse, Accessors) {
    auto u = parse("https://u:p@Example.com:8443/a/b?q=1#frag");
    ASSERT_TRUE(u) << u.error();
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_EQ(u->username(), "u");
    EXPECT_EQ(u->password(), "p");
    EXPECT_EQ(u->host(), "example.com");
    EXPECT_EQ(u->port(), std::optional<std::uint16_t>(8443));
    EXPECT_EQ(u->port_or_default(), 8443);
    EXPECT_EQ(u->path(), "/a/b");
    EXPECT_EQ(u->query(), std::optional<std::string_view>("q=1"));
    EXPECT_EQ(u->fragment(), std::optional<std::string_view>("frag"));
    EXPECT_TRUE(u->is_special());
    EXPECT_EQ(u->origin(), "https://example.com:8443");

    auto v6 = parse("http://[::1]:80/x");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host(), "[::1]");
    EXPECT_EQ(v6->port(), std::nullopt);
    EXPECT_EQ(v6->port_or_default(), 80);
    EXPECT_EQ(v6->origin(), "http://[::1]");
    EXPECT_EQ(v6->username(), "");
    EXPECT_EQ(v6->query(), std::nullopt);
    EXPECT_EQ(v6->fragment(), std::nullopt);

    auto empty = parse("http://h/?#");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->query(), std::optional<std::string_view>(""));
    EXPECT_EQ(empty->fragment(), std::optional<std::string_view>(""));
    EXPECT_EQ(empty->path(), "/");

    auto file = parse("file:///tmp/x");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->host(), "");
    EXPECT_EQ(file->port_or_default(), 0);
    EXPECT_EQ(file->origin(), "null");
    EXPECT_TRUE(file->is_special());

    auto opaque = parse("mailto:a@b?subject=x");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->is_special());
    EXPECT_EQ(opaque->host(), "");
    EXPECT_EQ(opaque->path(), "a@b");
    EXPECT_EQ(opaque->query(), std::optional<std::string_view>("subject=x"));
    EXPECT_EQ(opaque->origin(), "null");

    auto other = parse("foo://h:99/p");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->port(), std::optional<std::uint16_t>(99));
    EXPECT_EQ(other->origin(), "null");

    auto slashes = parse("foo:/.//a");
    ASSERT_TRUE(slashes);
    EXPECT_EQ(slashes->path(), "//a");

    const Url blank{};
    EXPECT_EQ(blank.href(), "");
    EXPECT_EQ(blank.origin(), "null");
    EXPECT_EQ(parse("https://A/x"), parse("https://a:443/x"));
}

struct JoinCase {
    std::string base;
    std::string reference;
    std::string expected;
    bool ok = true;
};

TEST(UrlJoin, Table) {
    const JoinCase cases[] = {
        {"https://h/prefix/", "/api/v1/x", "https://h/api/v1/x"},
        {"https://h/a/b?x=1", "/api/v1/x?q=1", "https://h/api/v1/x?q=1"},
        {"https://h/a/b?x=1", "?q=2", "https://h/a/b?q=2"},
        {"https://h/a/b?x=1#f", "", "https://h/a/b?x=1"},
        {"https://h/a/b?x=1", "#frag", "https://h/a/b?x=1#frag"},
        {"https://h/a/b/c", "d", "https://h/a/b/d"},
        {"https://h/a/b/c?x", "d?y", "https://h/a/b/d?y"},
        {"https://h/a/b/c", "../d", "https://h/a/d"},
        {"https://h/a/b/", "../../../../d", "https://h/d"},
        {"https://h/a/b/", "./d", "https://h/a/b/d"},
        {"https://h/a/b/", "..", "https://h/a/"},
        {"https://h/a/b/", "\\x", "https://h/x"},
        {"https://h/a", "  /b\t ", "https://h/b"},
        {"https://user:pw@h:8443/a/b", "c", "https://user:pw@h:8443/a/c"},
        {"https://h:8443/a", "//other/p", "https://other/p"},
        {"https://h/a", "///other/p", "https://other/p"},
        {"https://h/a", "https:b", "https://h/b"},
        {"https://h/a", "http://x/y", "http://x/y"},
        {"https://h/a", "HTTPS://X:443", "https://x/"},
        {"foo://h/a/b", "c", "foo://h/a/c"},
        {"foo://h/a/b", "//g", "foo://g"},
        {"file:///C:/a/b", "/d", "file:///C:/d"},
        {"mailto:a@b", "#x", "mailto:a@b#x"},
        // Encoded dots are path data, never navigation.
        {"https://h/a/b/", "%2E%2E/c", "https://h/a/b/%2E%2E/c"},
        {"https://h/a/b/", ".%2e/c", "https://h/a/b/.%2e/c"},
        {"https://h/a/b/", "%2e", "https://h/a/b/%2e"},
        {"https://h/x/", "https://h/api/v1/repositories/%2E%2E/x", "https://h/api/v1/repositories/%2E%2E/x"},
        {"https://h/", "http://", "empty host", false},
        {"https://h/", "http://h:x/", "invalid port number", false},
        {"https://h/", "//[::1", "invalid IPv6 address", false},
        {"mailto:a@b", "c", "relative URL with a cannot-be-a-base base", false},
    };
    for (const auto& c : cases) {
        auto base = parse(c.base);
        ASSERT_TRUE(base) << c.base << ": " << base.error();
        expect_result(join(*base, c.reference), c.expected, c.ok, c.base + " + " + c.reference);
    }
    expect_result(join(Url{}, "x"), "relative URL without a base", false, "blank base");
}

// Hostile input must never crash, and whatever parses must come back unchanged when parsed
// again: a normalised URL that re-normalises differently is a fault.
TEST(UrlRobustness, HostileInputIsStable) {
    const std::string alphabet = "aZ09:/\\?#@[]%.2eEfFxX \t\x01\x7f\xc3\xbc\xff\0"s;
    const std::string prefixes[] = {"", "http://", "https://h", "file:", "foo:", "foo://", "http:"};
    std::mt19937 rng(12345);
    auto base = parse("https://u:p@h:8443/a/b?q#f");
    ASSERT_TRUE(base);
    for (int i = 0; i < 20000; ++i) {
        std::string s = prefixes[rng() % std::size(prefixes)];
        const auto len = rng() % 24;
        for (std::uint32_t k = 0; k < len; ++k) s += alphabet[rng() % alphabet.size()];
        for (const auto& r : {parse(s), join(*base, s)}) {
            if (!r) continue;
            auto again = parse(r->href());
            ASSERT_TRUE(again) << "from " << testing::PrintToString(s) << ": " << again.error();
            ASSERT_EQ(again->href(), r->href()) << "from " << testing::PrintToString(s);
        }
    }

    const std::string huge = "http://h/" + std::string(1 << 20, 'a') + std::string(1 << 16, '/');
    EXPECT_TRUE(parse(huge));
    std::string climbing = "http://h/";
    for (int i = 0; i < 100000; ++i) climbing += "a/../";
    expect_result(parse(climbing), "http://h/", true, "climbing");
    EXPECT_FALSE(parse("http://" + std::string(100000, '\xff') + "/"));
    EXPECT_FALSE(parse("http://" + std::string(70000, '9') + "/"));
    EXPECT_FALSE(parse("http://[" + std::string(70000, ':') + "]/"));
}

}  // namespace
}  // namespace tarn_cli::url

TEST(UrlRedaction, PasswordsBecomeStars) {
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"https://u:p@h.example/a?b#c", "https://u:***@h.example/a?b#c"},
        {"https://u@h.example/", "https://u@h.example/"},
        {"https://:p@h.example", "https://:***@h.example"},
        {"https://u:p:q@x@h.example/p@q", "https://u:***@h.example/p@q"},
        {"https://h.example/a:b@c", "https://h.example/a:b@c"},
        {"not a url u:p@h", "not a url u:p@h"},
        {"", ""},
    };
    for (const auto& [in, out] : texts) EXPECT_EQ(tarn_cli::url::redact_password(in), out) << in;
    auto u = tarn_cli::url::parse("https://us%20er:p%40ss@h.example:8443/x");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->redacted_href(), "https://us%20er:***@h.example:8443/x");
    EXPECT_EQ(tarn_cli::url::parse("https://h.example/")->redacted_href(), "https://h.example/");
}
