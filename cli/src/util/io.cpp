#include "util/io.hpp"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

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

// Left uninitialised: pages never written cost no memory, so a small text pays for what it uses.
BufferedWriter::BufferedWriter(const Writer& out, std::size_t capacity)
    : out_(out), capacity_(std::max<std::size_t>(capacity, 1)), buffer_(new char[capacity_]) {}

void BufferedWriter::flush() {
    if (used_ != 0 && status_) status_ = out_.write(std::string_view(buffer_.get(), used_));
    used_ = 0;
}

void BufferedWriter::append_slow(std::string_view text) {
    while (!text.empty()) {
        if (room() == 0) flush();
        const std::size_t n = std::min(room(), text.size());
        std::memcpy(buffer_.get() + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
    }
}

void BufferedWriter::append_fill_slow(std::size_t count, char c) {
    while (count != 0) {
        if (room() == 0) flush();
        const std::size_t n = std::min(room(), count);
        std::memset(buffer_.get() + used_, c, n);
        used_ += n;
        count -= n;
    }
}

Status BufferedWriter::finish() {
    flush();
    return std::exchange(status_, Status{});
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
