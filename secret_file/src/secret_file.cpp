/*
 * Replaces a file in one step: the contents go to a new temp file beside the target, are synced,
 * and are then renamed over it, after which the directory is synced. The order matters, because a
 * rename before the first sync could leave a name whose contents do not survive a crash. Each
 * failing step becomes a SecretFileError with its stage, path and error code, from which message
 * and debug build their text. Calls in one process share an atomic counter that keeps their temp
 * names apart.
 */
#include "tarn/secret_file.hpp"

#include "util/fd.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <vector>

namespace tarn::secret_file {
namespace {

// Threads may write at the same time: fetch_add hands each call its own number. A number stays
// spent even when the write then fails.
std::atomic<std::uint64_t> temp_name_counter{0};

// The codes start at 1 because an error_code with value 0 tests as no error.
class SecretFileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tarn.secret_file"; }
    std::string message(int code) const override {
        switch (static_cast<SecretFileErrc>(code)) {
            case SecretFileErrc::PathNamesNoFile: return "path names no file";
            case SecretFileErrc::WriteZero: return "failed to write whole buffer";
        }
        return "unknown error";
    }
};

// Call this straight after the failing call, before anything else can change errno.
std::error_code last_os_error() { return {errno, std::system_category()}; }

std::string quote_path(const std::filesystem::path& path) { return tarn_cli::util::quoted(path.native()); }

// The system's errors in the program's one form; this library's own by their text alone.
std::string source_text(const std::error_code& source) {
    // Codes from last_os_error and write_all carry the system category and get the \"(os error
    // N)\" form; codes of this library carry their own category and have no such number.
    if (source.category() == std::system_category()) return tarn_cli::util::os_error_text(source.value());
    return source.message();
}

tl::unexpected<SecretFileError> failure(SecretFileStage step, std::filesystem::path path, std::error_code source) {
    return tl::unexpected<SecretFileError>(SecretFileError{step, std::move(path), source});
}

std::error_code write_all(int fd, std::span<const std::byte> contents) {
    const int err = tarn_cli::util::write_fully(
        fd, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
    // write_fully answers in one int: negative becomes WriteZero, 0 makes an error_code that tests
    // false and so means success, and a positive value is taken as an errno.
    if (err < 0) return make_error_code(SecretFileErrc::WriteZero);
    return {err, std::system_category()};
}

std::error_code fsync_retrying(int fd) {
    while (::fsync(fd) != 0) {
        // A signal can interrupt the sync before it is done, so EINTR means try again. Any other
        // error goes back to the caller.
        if (errno != EINTR) return last_os_error();
    }
    return {};
}

}  // namespace

const std::error_category& secret_file_category() {
    // Error categories compare by address, so every code has to refer to this one object.
    static const SecretFileCategory category;
    return category;
}

std::error_code make_error_code(SecretFileErrc e) { return {static_cast<int>(e), secret_file_category()}; }

std::string_view stage_text(SecretFileStage stage) {
    switch (stage) {
        case SecretFileStage::DeriveTempPath: return "deriving a temp file name for secret file";
        case SecretFileStage::CreateTemp: return "creating temp secret file";
        case SecretFileStage::Write: return "writing temp secret file";
        case SecretFileStage::Sync: return "syncing temp secret file";
        case SecretFileStage::Replace: return "atomically replacing secret file";
    }
    return "writing secret file";
}

static std::string_view stage_name(SecretFileStage stage) {
    switch (stage) {
        case SecretFileStage::DeriveTempPath: return "DeriveTempPath";
        case SecretFileStage::CreateTemp: return "CreateTemp";
        case SecretFileStage::Write: return "Write";
        case SecretFileStage::Sync: return "Sync";
        case SecretFileStage::Replace: return "Replace";
    }
    return "Unknown";
}

std::string SecretFileError::message() const {
    return fmt::format("{} {}: {}", stage_text(step), quote_path(path), source_text(source));
}

std::string SecretFileError::debug() const {
    return fmt::format("SecretFileError {{ step: {}, path: {}, source: {{ category: {}, code: {}, message: {} }} }}",
                       stage_name(step), quote_path(path), source.category().name(), source.value(),
                       quote_path(std::filesystem::path(source.message())));
}

std::uint64_t temp_name_counter_for_tests() { return temp_name_counter.load(); }

tl::expected<void, SecretFileError> write_secret_file(const std::filesystem::path& target, std::string_view contents) {
    return write_secret_file(
        target, std::span<const std::byte>(reinterpret_cast<const std::byte*>(contents.data()), contents.size()));
}

tl::expected<void, SecretFileError> write_secret_file(const std::filesystem::path& target,
                                                      std::span<const std::byte> contents) {
    namespace fs = std::filesystem;

    // Lexical components without "." parts, so "dir/./config.toml" names config.toml in dir.
    // A trailing "/" is dropped here too, but the rename then fails (stage Replace): a name
    // ending in "/" must be a directory.
    std::vector<fs::path> parts;
    for (const fs::path& part : target) {
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    // Refuses \"\", \".\", \"/\" and anything ending in \"..\", such as \"a/..\", which name no
    // file to create. This comes before the counter is touched, so a refused path uses up no
    // number.
    if (parts.empty() || parts.back() == ".." || parts.back() == target.root_directory() ||
        parts.back() == target.root_name()) {
        return failure(SecretFileStage::DeriveTempPath, target, make_error_code(SecretFileErrc::PathNamesNoFile));
    }
    fs::path dir;  // empty for a bare file name: the working directory
    // Joins all parts but the last: \"a/./b/f\" has the parts a, b and f, so dir becomes \"a/b\".
    // The temp file must live there because rename cannot move a file to another filesystem.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir /= parts[i];

    // fetch_add returns the value before the addition, so the first write in a process uses 0.
    const std::uint64_t counter = temp_name_counter.fetch_add(1);
    const fs::path temp = dir / fmt::format(".{}.{}.{}.tmp", tarn_cli::util::lossy_utf8(parts.back().native()),
                                            static_cast<long long>(::getpid()), counter);

    {
        // O_EXCL makes an existing name an error instead of opening a file that someone else made.
        // The mode is given at creation, so there is no moment when group or others could open the
        // file, as there would be with a later chmod.
        tarn_cli::util::Fd fd(
            ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
        // Nothing is unlinked here: this call created no file, and one that already has the name
        // belongs to someone else.
        if (fd.get() < 0) return failure(SecretFileStage::CreateTemp, temp, last_os_error());

        std::error_code ec = write_all(fd.get(), contents);
        SecretFileStage stage = SecretFileStage::Write;
        // The sync runs only after a complete write, and stage moves on with it, so the error
        // names the step that failed.
        if (!ec) {
            ec = fsync_retrying(fd.get());
            stage = SecretFileStage::Sync;
        }
        fd.reset();
        if (ec) {
            ::unlink(temp.c_str());
            return failure(stage, temp, ec);
        }
    }

    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // Taken before the unlink, which may set errno itself.
        const std::error_code ec = last_os_error();
        ::unlink(temp.c_str());
        return failure(SecretFileStage::Replace, target, ec);
    }

    // The new file is in place now; without syncing its directory the rename itself may not
    // survive a crash. A failure here means "replaced but not durable", reported as Replace.
    const fs::path sync_dir = dir.empty() ? fs::path(".") : dir;
    // A bare file name leaves dir empty, and opening an empty path fails, hence \".\" above. The
    // temp name is already gone by now, so the failures below have nothing to remove.
    tarn_cli::util::Fd dir_fd(::open(sync_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0) return failure(SecretFileStage::Replace, target, last_os_error());
    if (const std::error_code ec = fsync_retrying(dir_fd.get())) return failure(SecretFileStage::Replace, target, ec);
    return {};
}

}  // namespace tarn::secret_file
