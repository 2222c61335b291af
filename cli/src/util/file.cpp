#include "util/file.hpp"

#include "util/fd.hpp"
#include "util/io.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <new>

namespace tarn_cli::util {

namespace {

bool is_dev_null(const struct stat& st) {
    struct stat null_st {};
    return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null_st) == 0 && null_st.st_rdev == st.st_rdev;
}

FileError os_failure(int err) { return FileError{os_error_text(err), err}; }

}  // namespace

bool FileError::not_found() const { return os_error == ENOENT; }

std::string size_text(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
    return fmt::format("{} bytes", bytes);
}

tl::expected<std::string, FileError> read_file(const std::filesystem::path& path, ReadLimits limits) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return tl::unexpected(os_failure(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return tl::unexpected(os_failure(errno));
    if (is_dev_null(st)) return std::string();
    const bool pipe = S_ISFIFO(st.st_mode);
    if (!S_ISREG(st.st_mode) && !(pipe && limits.allow_pipe)) return tl::unexpected(FileError{"not a regular file"});
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > limits.max_bytes)
        return tl::unexpected(FileError{"larger than " + size_text(limits.max_bytes)});
    if (pipe) {
        // A pipe has no size to check up front; wait for its writer like any reader would.
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return tl::unexpected(os_failure(errno));
    }
    std::string out;
    try {
        if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return tl::unexpected(os_failure(errno));
            }
            if (n == 0) break;
            // The file may grow between fstat and read.
            if (out.size() + static_cast<std::size_t>(n) > limits.max_bytes)
                return tl::unexpected(FileError{"larger than " + size_text(limits.max_bytes)});
            out.append(buf, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return tl::unexpected(FileError{"out of memory"});
    }
    return out;
}

}  // namespace tarn_cli::util
