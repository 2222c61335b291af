#include "util/percent.hpp"

namespace tarn_cli::util {

std::string percent_encode(std::string_view text, bool keep_dot) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '~' || (keep_dot && c == '.');
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace tarn_cli::util

namespace tarn_cli::util {

void QueryBuilder::append(std::string_view key, std::string_view encoded) {
    path_ += first_ ? '?' : '&';
    first_ = false;
    path_.append(key);
    path_ += '=';
    path_.append(encoded);
}

QueryBuilder& QueryBuilder::add(std::string_view key, const std::optional<std::string>& value) {
    if (value) append(key, encode_query_value(*value));
    return *this;
}

QueryBuilder& QueryBuilder::add(std::string_view key, std::optional<std::uint64_t> value) {
    if (value) append(key, std::to_string(*value));
    return *this;
}

QueryBuilder& QueryBuilder::add_flag(std::string_view key, bool set) {
    if (set) append(key, "true");
    return *this;
}

}  // namespace tarn_cli::util
