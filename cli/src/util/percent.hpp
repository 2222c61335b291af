// Percent-encoding of one path segment or query value, byte by byte over UTF-8, and the query
// strings of the listing commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::util {

// Keeps A-Z, a-z, 0-9, "-", "_", "~" (and "." when `keep_dot`); every other byte becomes
// "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, bool keep_dot);

inline std::string encode_path_segment(std::string_view text) { return percent_encode(text, false); }
inline std::string encode_query_value(std::string_view text) { return percent_encode(text, true); }

// One "key=value" pair per option given, in the order added, values encoded as query values
// and numbers in decimal; no "?" at all when no option was given.
class QueryBuilder {
public:
    explicit QueryBuilder(std::string path) : path_(std::move(path)) {}

    QueryBuilder& add(std::string_view key, const std::optional<std::string>& value);
    QueryBuilder& add(std::string_view key, std::optional<std::uint64_t> value);
    QueryBuilder& add(std::string_view key, std::optional<std::uint32_t> value) {
        return add(key, value ? std::optional<std::uint64_t>(*value) : std::nullopt);
    }
    // A flag adds "key=true" when set.
    QueryBuilder& add_flag(std::string_view key, bool set);

    std::string build() { return std::move(path_); }

private:
    void append(std::string_view key, std::string_view encoded);
    std::string path_;
    bool first_ = true;
};

}  // namespace tarn_cli::util
