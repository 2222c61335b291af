#include "util/io.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tarn_cli::util {

std::string os_error_text(int err) {
    return fmt::format("{} (os error {})", std::strerror(err), err);
}

Status write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) return fail("failed to write whole buffer");
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace tarn_cli::util
