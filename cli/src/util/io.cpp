#include "util/io.hpp"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tarn_cli::util {

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

int write_fully(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return -1;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

Status write_all(int fd, std::string_view text) {
    const int err = write_fully(fd, text);
    if (err == 0) return {};
    if (err < 0) return fail("failed to write whole buffer");
    return fail(os_error_text(err));
}

Writer Writer::to_string(std::string& out) {
    return to_sink([&out](std::string_view text) -> Status {
        out.append(text);
        return {};
    });
}

Status Writer::write(std::string_view text) const {
    if (sink_) return sink_(text);
    return write_all(fd_, text);
}

Result<std::optional<std::string>> LineReader::read_line(std::size_t max_bytes) {
    for (;;) {
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return std::optional<std::string>(std::move(line));
        }
        if (buffer_.size() > max_bytes) return fail("input line too long");
        if (eof_) {
            if (buffer_.empty()) return std::optional<std::string>();
            return std::optional<std::string>(std::exchange(buffer_, {}));
        }
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0)
            eof_ = true;
        else
            buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace tarn_cli::util
