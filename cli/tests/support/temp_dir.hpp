// A scratch directory that is removed, contents and all, when it goes away.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarn_test {

struct TempDir {
public:
    // Creates a fresh directory under the system temporary directory ($TMPDIR).
    TempDir();
    // Removes it recursively, even where tests took permissions away.
    ~TempDir();

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;

    // Absolute path of the directory.
    const std::filesystem::path& path() const { return path_; }

    // Writes `contents` to path()/rel, creating parent directories, sets its
    // permissions to exactly `perms` and returns the absolute path. `rel` must
    // be relative (std::invalid_argument otherwise), as for mkdir().
    std::filesystem::path write(std::string_view rel, std::string_view contents,
                                std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write) const;

    // Creates path()/rel and its parents; returns the absolute path.
    std::filesystem::path mkdir(std::string_view rel) const;

    // Contents of path()/rel (or of an absolute path); throws if unreadable.
    std::string read(std::string_view rel) const;

private:
    std::filesystem::path path_;
};

// Whole contents of a file; throws std::runtime_error if it cannot be read.
std::string read_file(const std::filesystem::path& file);

}  // namespace tarn_test
