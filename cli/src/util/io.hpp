// Whole writes to descriptors, and the writer and line reader that commands are handed.
#pragma once

#include "util/error.hpp"

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::util {

// Writes all of `text`, retrying short and interrupted writes. Returns 0, the errno of the
// failure, or -1 when the system accepted nothing without saying why.
int write_fully(int fd, std::string_view text);

// The same as an error value carrying the system's error text (a closed pipe included, since
// SIGPIPE is ignored).
Status write_all(int fd, std::string_view text);

inline Status write_stdout(std::string_view text) { return write_all(1, text); }
inline Status write_stderr(std::string_view text) { return write_all(2, text); }

// The system's error text for an errno value, e.g. "Broken pipe (os error 32)".
std::string os_error_text(int err);

// Where a command writes: a descriptor, or a string (tests render in-process through it).
// Each write goes out whole and unbuffered, so output interleaves as it was written.
class Writer {
public:
    using Sink = std::function<Status(std::string_view)>;

    static Writer to_fd(int fd) { return Writer(fd, {}); }
    static Writer to_string(std::string& out);
    // Every write handed to `sink`, which may fail it (tests of partial output).
    static Writer to_sink(Sink sink) { return Writer(-1, std::move(sink)); }

    Status write(std::string_view text) const;

private:
    Writer(int fd, Sink sink) : fd_(fd), sink_(std::move(sink)) {}
    int fd_;
    Sink sink_;
};

// Small writes gathered in one buffer of bounded size that goes to the writer whenever it
// fills: a large text leaves in pieces, a small one in a single write. After a failed write
// nothing more is written and finish() reports that failure.
class BufferedWriter {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    explicit BufferedWriter(const Writer& out, std::size_t capacity = kCapacity);
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    void append(std::string_view text) {
        if (text.size() <= room()) {
            if (text.empty()) return;  // an empty view may hold no pointer, which memcpy refuses
            std::memcpy(buffer_.get() + used_, text.data(), text.size());
            used_ += text.size();
        } else {
            append_slow(text);
        }
    }
    void append(char c) {
        if (room() == 0) flush();
        buffer_[used_++] = c;
    }
    void append_fill(std::size_t count, char c) {
        if (count <= room()) {
            std::memset(buffer_.get() + used_, c, count);
            used_ += count;
        } else {
            append_fill_slow(count, c);
        }
    }
    // What is left, and the first failure.
    Status finish();

private:
    std::size_t room() const { return capacity_ - used_; }
    void append_slow(std::string_view text);
    void append_fill_slow(std::size_t count, char c);
    void flush();

    const Writer& out_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;  // the first used_ bytes are pending
    std::size_t used_ = 0;
    Status status_;
};

// Lines from a descriptor, read through one buffer so that piped answers to several
// questions are not lost between them; or from a fixed text.
class LineReader {
public:
    static LineReader from_fd(int fd) { return LineReader(fd, {}); }
    static LineReader from_string(std::string text) { return LineReader(-1, std::move(text)); }

    // The next line without its "\n" (and without a "\r" before it); nothing at the end of
    // input. A line longer than `max_bytes` is an error.
    Result<std::optional<std::string>> read_line(std::size_t max_bytes = 64 * 1024);

private:
    LineReader(int fd, std::string buffered) : fd_(fd), buffer_(std::move(buffered)), eof_(fd < 0) {}
    int fd_;
    std::string buffer_;
    bool eof_;
};

}  // namespace tarn_cli::util
