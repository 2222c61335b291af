// Bounded reads of local files: a setting or bundle that is a FIFO, a device or a huge file
// must fail fast instead of blocking or exhausting memory.
#pragma once

#include "util/error.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace tarn_cli::util {

struct ReadLimits {
    std::size_t max_bytes = 0;
    // Pipes and FIFOs too (e.g. /dev/stdin), read to the end up to max_bytes.
    bool allow_pipe = false;
};

struct FileError {
    std::string reason;  // the system's error text ("... (os error 2)"), "not a regular file" or "larger than 1 MiB"
    int os_error = 0;    // errno when the system refused, e.g. ENOENT

    bool not_found() const;
};

// The whole file. Only regular files are read (and /dev/null, as empty), opened without
// blocking, so a FIFO or a device fails at once.
tl::expected<std::string, FileError> read_file(const std::filesystem::path& path, ReadLimits limits);

// "1 MiB", "16 MiB", "4096 bytes": how a size limit reads in messages.
std::string size_text(std::size_t bytes);

}  // namespace tarn_cli::util
