/*
 * Walks byte strings one UTF-8 step at a time, leaving the decoding rules to the header's inline
 * steppers. The check stops at the first ill-formed step, the lossy copy writes a replacement and
 * goes on, and the trim keeps such bytes as content. Each loop advances by at least one byte, so
 * all three end on any input.
 */
#include "util/utf8.hpp"

namespace tarn_cli::util {

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII stays out of the full step: most text is nothing else.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step step = utf8_step(text, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text, i);
        if (step.valid)
            out.append(text.substr(i, step.length));
        else
            out += "\xEF\xBF\xBD";
        i += step.length;
    }
    return out;
}

namespace {

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    // begin == text.size() means that no character other than white space was found yet. For " a b
    // " the walk sets begin to 1 once and moves end to 2, then 4.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        std::size_t len = utf8_sequence(text, i, cp);
        const bool space = len != 0 && is_white_space(cp);
        if (len == 0) len = 1;
        if (!space) {
            if (begin == text.size()) begin = i;
            end = i + len;
        }
        i += len;
    }
    if (begin == text.size()) return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

}  // namespace tarn_cli::util
