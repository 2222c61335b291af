// Atomic writes of files readable only by their owner (temp file, mode 0600, fsync, rename).
#pragma once

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tarn::secret_file {

enum class SecretFileStage { DeriveTempPath, CreateTemp, Write, Sync, Replace };

// "deriving a temp file name for secret file", "creating temp secret file", ...
std::string_view stage_text(SecretFileStage stage);

// Error codes of this library that have no errno equivalent.
enum class SecretFileErrc {
    PathNamesNoFile = 1,  // "path names no file" (invalid input)
    WriteZero,            // "failed to write whole buffer"
};
const std::error_category& secret_file_category();
std::error_code make_error_code(SecretFileErrc e);

struct SecretFileError {
    SecretFileStage step;
    std::filesystem::path path;  // the target for DeriveTempPath/Replace, else the temp file
    std::error_code source;

    // "{stage text} {quoted path}: {error text}", a system error as "... (os error N)"
    std::string message() const;
    // "SecretFileError { step: CreateTemp, path: \"...\", source: ... }"
    std::string debug() const;
};

// Writes `contents` exactly. On failure the target is unchanged (or, for a failed directory
// sync after the rename, already replaced but not yet durable) and no temp file remains.
tl::expected<void, SecretFileError> write_secret_file(const std::filesystem::path& target,
                                                      std::span<const std::byte> contents);
tl::expected<void, SecretFileError> write_secret_file(const std::filesystem::path& target, std::string_view contents);

// The temp-name counter's current value (the number the next write will use).
std::uint64_t temp_name_counter_for_tests();

}  // namespace tarn::secret_file

template <>
struct std::is_error_code_enum<tarn::secret_file::SecretFileErrc> : std::true_type {};
