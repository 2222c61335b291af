// Absolute URLs in the normalised form of the WHATWG URL standard.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::url {

class Url {
public:
    // The normalised text form ("https://example.com/").
    const std::string& href() const { return href_; }

    std::string_view scheme() const;    // lower case, without ":"
    std::string_view username() const;  // percent-encoded as serialised
    std::string_view password() const;
    std::string_view host() const;                     // serialised host; IPv6 in brackets; empty if none
    std::optional<std::uint16_t> port() const;         // absent when none or the scheme's default
    std::uint16_t port_or_default() const;             // 0 when the scheme has no default
    std::string_view path() const;                     // serialised path, starting with "/" for special schemes
    std::optional<std::string_view> query() const;     // without "?"
    std::optional<std::string_view> fragment() const;  // without "#"
    bool is_special() const;

    // href() with a password shown as "***": the form for logs and error texts.
    std::string redacted_href() const;

    // scheme://host[:port], or "null" for schemes without a tuple origin.
    std::string origin() const;

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    friend tl::expected<Url, std::string> parse_impl(std::string_view, const Url*);
    std::string href_;
    // Offsets into href_.
    std::size_t scheme_end_ = 0;  // index of ':'
    std::size_t username_begin_ = 0, username_end_ = 0;
    std::size_t password_begin_ = 0, password_end_ = 0;
    std::size_t host_begin_ = 0, host_end_ = 0;
    std::size_t path_begin_ = 0, path_end_ = 0;
    std::optional<std::size_t> query_begin_;     // index after '?'
    std::optional<std::size_t> fragment_begin_;  // index after '#'
    std::optional<std::uint16_t> port_;
    bool has_authority_ = false;
};

// Parses an absolute URL. The error is the reason text, e.g. "relative URL without a base",
// "empty host", "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
// "invalid international domain name", "invalid domain character".
tl::expected<Url, std::string> parse(std::string_view input);

// `text` with the password of a "scheme://user:password@host" prefix replaced by "***"; any
// other text unchanged. For URL texts that were never parsed (an environment value, curl's).
std::string redact_password(std::string_view text);

// Resolves a reference against a base URL. Only the literal segments "." and ".." are dot
// segments; "%2E" stays as sent so an encoded segment cannot climb out of its place.
tl::expected<Url, std::string> join(const Url& base, std::string_view reference);

}  // namespace tarn_cli::url
