#include "json/codec.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace tarn_cli::json::detail {

std::string format_double(double v) {
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // sci is "[-]d[.ddd]e(+|-)xx"; split it into digits and exponent.
    std::string out = sci.front() == '-' ? "-" : "";
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(out.size(), e_pos - out.size())) {
        if (c != '.') digits += c;
    }
    int exp10 = 0;
    const std::string_view exp_text = sci.substr(e_pos + 1);
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0),
                    exp_text.data() + exp_text.size(), exp10);
    // The value is 0.digits * 10^kk.
    const int kk = exp10 + 1;
    const int n = static_cast<int>(digits.size());
    if (kk > 0 && kk <= 16) {
        if (n <= kk) {
            out += digits;
            out.append(static_cast<std::size_t>(kk - n), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(kk));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(kk));
        }
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits.front();
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

void Writer::separate() {
    if (empty_.empty()) return;
    out_ += empty_.back() ? (pretty_ ? "\n" : "") : (pretty_ ? ",\n" : ",");
    empty_.back() = false;
    if (pretty_) out_.append(2 * empty_.size(), ' ');
}

void Writer::begin_object() {
    out_ += '{';
    empty_.push_back(true);
}

void Writer::key(std::string_view name) {
    separate();
    string(name);
    out_ += pretty_ ? ": " : ":";
}

void Writer::end_object() {
    const bool was_empty = empty_.back();
    empty_.pop_back();
    if (pretty_ && !was_empty) {
        out_ += '\n';
        out_.append(2 * empty_.size(), ' ');
    }
    out_ += '}';
}

void Writer::begin_array() {
    out_ += '[';
    empty_.push_back(true);
}

void Writer::element() { separate(); }

void Writer::end_array() {
    const bool was_empty = empty_.back();
    empty_.pop_back();
    if (pretty_ && !was_empty) {
        out_ += '\n';
        out_.append(2 * empty_.size(), ' ');
    }
    out_ += ']';
}

void Writer::null() { out_ += "null"; }

void Writer::boolean(bool v) { out_ += v ? "true" : "false"; }

void Writer::string(std::string_view v) {
    out_ += '"';
    for (const char ch : v) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\t': out_ += "\\t"; break;
            case '\n': out_ += "\\n"; break;
            case '\f': out_ += "\\f"; break;
            case '\r': out_ += "\\r"; break;
            default:
                if (c < 0x20) {
                    out_ += fmt::format("\\u{:04x}", c);
                } else {
                    out_ += ch;
                }
        }
    }
    out_ += '"';
}

void Writer::signed_integer(std::int64_t v) { out_ += std::to_string(v); }

void Writer::unsigned_integer(std::uint64_t v) { out_ += std::to_string(v); }

void Writer::floating(double v) {
    if (!std::isfinite(v)) {
        if (error_.empty()) error_ = "cannot write a non-finite number as JSON";
        out_ += "null";
        return;
    }
    out_ += format_double(v);
}

void Writer::any(const nlohmann::json& v) {
    using Type = nlohmann::json::value_t;
    switch (v.type()) {
        case Type::null: null(); return;
        case Type::boolean: boolean(v.get<bool>()); return;
        case Type::number_integer: signed_integer(v.get<std::int64_t>()); return;
        case Type::number_unsigned: unsigned_integer(v.get<std::uint64_t>()); return;
        case Type::number_float: floating(v.get<double>()); return;
        case Type::string: string(v.get_ref<const std::string&>()); return;
        case Type::array:
            begin_array();
            for (const auto& e : v) {
                element();
                any(e);
            }
            end_array();
            return;
        case Type::object:
            // std::map order: keys ascend bytewise.
            begin_object();
            for (auto it = v.begin(); it != v.end(); ++it) {
                key(it.key());
                any(it.value());
            }
            end_object();
            return;
        case Type::binary:
        case Type::discarded:
            break;
    }
    if (error_.empty()) error_ = "cannot write a binary or discarded value as JSON";
    null();
}

void Writer::refuse(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    null();
}

tl::expected<std::string, std::string> Writer::finish() && {
    if (!error_.empty()) return tl::unexpected(std::move(error_));
    return std::move(out_);
}

}  // namespace tarn_cli::json::detail
