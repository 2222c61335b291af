/*
 * Creates a uniquely named directory, writes and reads files below it, and deletes the whole tree
 * when the object is destroyed. The constructor fills path_, against which the other methods
 * resolve relative names. An empty path_ marks a moved-from object that owns nothing.
 */
#include "support/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace tarn_test {

namespace {

// Tests take permissions away to provoke errors; give them back so that
// removal cannot fail halfway.
void restore_access(const fs::path& dir) {
    std::error_code ec;
    // The directory's own bits come first: without them the owner could not list it in the loop
    // below.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Links are not followed, so permissions outside the tree stay as they are and a link
        // cycle cannot recurse forever.
        if (it->is_directory(ec) && !it->is_symlink(ec)) restore_access(it->path());
    }
}

// Guards against a test scribbling outside its directory by mistake.
fs::path inside(const fs::path& root, std::string_view rel) {
    fs::path p(rel);
    if (p.is_absolute()) throw std::invalid_argument("TempDir: not a relative path: " + p.string());
    return root / p;
}

}  // namespace

TempDir::TempDir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "tarn-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp in " + base.string() + ": " + std::strerror(errno));
    }
    // Canonical, so paths compare equal to what a child process reports.
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    restore_access(path_);
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Emptying the source leaves one owner, so the directory is removed once.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        // The old directory moves into a temporary, whose destructor removes it at the end of this
        // block.
        TempDir old(std::move(*this));
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

fs::path TempDir::write(std::string_view rel, std::string_view contents, fs::perms perms) const {
    fs::path file = inside(path_, rel);
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + file.string());
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    // Comes after the stream is closed, so a mode without write permission cannot block the
    // writing; replace makes the result independent of the umask.
    fs::permissions(file, perms, fs::perm_options::replace);
    return file;
}

fs::path TempDir::mkdir(std::string_view rel) const {
    fs::path dir = inside(path_, rel);
    fs::create_directories(dir);
    return dir;
}

std::string TempDir::read(std::string_view rel) const { return read_file(path_ / fs::path(rel)); }

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

}  // namespace tarn_test
