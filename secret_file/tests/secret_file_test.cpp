/*
 * Exercises the secret file writer on a real filesystem, in a new directory for each fixture test.
 * Failures are provoked with real obstacles, such as an occupied temp name or a directory in the
 * target's place, and then checked for stage, path and leftover files. Several tests predict the
 * next temp name from the process id and the counter, so they rely on no other write running in
 * this process meanwhile. The error texts are also tested alone, on errors built by hand.
 */
#include "tarn/secret_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tarn::secret_file::SecretFileError;
using tarn::secret_file::SecretFileStage;
using tarn::secret_file::temp_name_counter_for_tests;
using tarn::secret_file::write_secret_file;

namespace {

class SecretFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "secret-file-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so templ must be writable and holds the real
        // name only after this call.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw on a filesystem error, so a failed cleanup does
        // not fail the test.
        fs::remove_all(dir_, ec);
    }

    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        // Keeps the permission, set-id and sticky bits and drops the file type: a regular file's
        // 0100600 becomes 0600.
        return st.st_mode & 07777u;
    }
    // Directory entries other than `keep`: leftover temp files show up here.
    std::vector<std::string> others(const std::string& keep) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.path().filename() != keep) out.push_back(e.path().filename().string());
        }
        return out;
    }
    // Must stay in step with the name built in write_secret_file: for config.toml, process 4242
    // and counter 3 it gives \".config.toml.4242.3.tmp\".
    static std::string temp_name(const std::string& file, std::uint64_t counter) {
        return "." + file + "." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp";
    }

    fs::path dir_;
};

TEST_F(SecretFileTest, PathWithoutFileNameFailsBeforeTakingACounterValue) {
    const std::uint64_t before = temp_name_counter_for_tests();
    for (const char* target : {"/", "", "a/.."}) {
        auto r = write_secret_file(target, "x");
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error().step, SecretFileStage::DeriveTempPath);
        EXPECT_EQ(r.error().path, fs::path(target));
        EXPECT_EQ(r.error().source.message(), "path names no file");
    }
    EXPECT_EQ(write_secret_file("/", "x").error().message(),
              "deriving a temp file name for secret file \"/\": path names no file");
    // Four refused writes, three in the loop and one above, have left the counter where it was.
    EXPECT_EQ(temp_name_counter_for_tests(), before);

    ASSERT_TRUE(write_secret_file(dir_ / "after", "x"));
    EXPECT_EQ(temp_name_counter_for_tests(), before + 1);
}

TEST_F(SecretFileTest, BareFileNameUsesWorkingDirectoryAndCountedTempNames) {
    const fs::path old_cwd = fs::current_path();
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    // The destructor also runs when an ASSERT leaves the test early, and it runs before TearDown,
    // so the process is not left in a removed directory.
    struct Restore {
        fs::path cwd;
        ~Restore() { (void)::chdir(cwd.c_str()); }
    } restore{old_cwd};

    // Occupy the temp name the next write will use: the failure reveals name and location.
    const std::uint64_t n = temp_name_counter_for_tests();
    const std::string blocked = temp_name("config.toml", n);
    std::ofstream(dir_ / blocked) << "someone else's";
    auto r = write_secret_file("config.toml", "a = 1\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, SecretFileStage::CreateTemp);
    // The path has no directory part, which shows that a bare name is resolved against the working
    // directory.
    EXPECT_EQ(r.error().path, fs::path(blocked));
    EXPECT_EQ(r.error().source, std::error_code(EEXIST, std::system_category()));
    EXPECT_EQ(slurp(dir_ / blocked), "someone else's");  // not ours to remove
    EXPECT_FALSE(fs::exists(dir_ / "config.toml"));

    // The failed write spent n, so the next one takes n + 1 and meets this file.
    const std::string blocked_next = temp_name("config.toml", n + 1);
    std::ofstream(dir_ / blocked_next) << "";
    EXPECT_EQ(write_secret_file("config.toml", "x").error().path, fs::path(blocked_next));
    fs::remove(dir_ / blocked);
    fs::remove(dir_ / blocked_next);

    ASSERT_TRUE(write_secret_file("config.toml", "a = 1\n"));
    EXPECT_EQ(slurp(dir_ / "config.toml"), "a = 1\n");
    EXPECT_TRUE(others("config.toml").empty());
}

TEST_F(SecretFileTest, UncreatableTempFileNamesTheTempPath) {
    std::ofstream(dir_ / "somefile") << "not a directory";
    // A regular file stands where a directory is needed, so open fails with ENOTDIR, which is 20
    // on Linux. The path in the error is the temp file's, not the target's.
    const fs::path target = dir_ / "somefile" / "config.toml";
    const std::uint64_t n = temp_name_counter_for_tests();
    auto r = write_secret_file(target, "x");
    ASSERT_FALSE(r);
    const fs::path temp = dir_ / "somefile" / temp_name("config.toml", n);
    EXPECT_EQ(r.error().step, SecretFileStage::CreateTemp);
    EXPECT_EQ(r.error().path, temp);
    EXPECT_EQ(r.error().message(),
              "creating temp secret file \"" + temp.string() + "\": Not a directory (os error 20)");
}

TEST_F(SecretFileTest, DirectoryAtTargetFailsAtReplaceAndLeavesNoTemp) {
    fs::create_directory(dir_ / "config.toml");
    // A file cannot be renamed over a directory, so this fails only after the temp file has been
    // written and synced. That makes it a test of the cleanup after a failed rename.
    auto r = write_secret_file(dir_ / "config.toml", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, SecretFileStage::Replace);
    EXPECT_EQ(r.error().path, dir_ / "config.toml");
    EXPECT_TRUE(fs::is_directory(dir_ / "config.toml"));
    EXPECT_TRUE(others("config.toml").empty());
}

TEST_F(SecretFileTest, ReplacesExistingFileWithPrivateMode) {
    const fs::path target = dir_ / "config.toml";
    // The old contents are longer than the new, so writing over them in place without truncation
    // would leave a tail behind.
    std::ofstream(target) << "old contents that are longer\n";
    // Starting from 0644 shows that the final mode comes from the new file and is not inherited
    // from the old one.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);

    ASSERT_TRUE(write_secret_file(target, "token = \"new\"\n"));
    EXPECT_EQ(slurp(target), "token = \"new\"\n");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_TRUE(others("config.toml").empty());
}

TEST_F(SecretFileTest, WritesContentsExactly) {
    const fs::path target = dir_ / "f";
    // A default string_view has a null data pointer and length 0. The write must still create the
    // file, empty and with its private mode.
    ASSERT_TRUE(write_secret_file(target, std::string_view{}));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(mode_of(target), 0600u);

    // The zero bytes would cut the contents short if they were handled as a C string, and 0xFF
    // occurs nowhere in valid UTF-8.
    const std::array<std::byte, 4> bytes{std::byte{0}, std::byte{0xFF}, std::byte{'\n'}, std::byte{0}};
    ASSERT_TRUE(write_secret_file(target, std::span<const std::byte>(bytes)));
    // The length is passed because the string would otherwise end at the first zero byte and be
    // empty.
    EXPECT_EQ(slurp(target), std::string("\0\xFF\n\0", 4));
}

TEST(SecretFileErrorTest, MessageQuotesPathAndNamesStage) {
    const std::error_code eacces(EACCES, std::system_category());
    struct Case {
        SecretFileStage step;
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {SecretFileStage::Write, "/tmp/.c.1.0.tmp",
         "writing temp secret file \"/tmp/.c.1.0.tmp\": Permission denied (os error 13)"},
        {SecretFileStage::Sync, "a \"b\"\\c\n\td",
         "syncing temp secret file \"a \\\"b\\\"\\\\c\\n\\td\": Permission denied (os error 13)"},
        {SecretFileStage::Replace, std::string("x\x01\xFFy\xC3\xA9"),
         "atomically replacing secret file \"x\\u{1}\\xFFy\xC3\xA9\": Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((SecretFileError{c.step, c.path, eacces}).message(), c.expected);
    }
    // debug prints the enumerator's name and the bare system text; the number appears as code, not
    // as an \"(os error 13)\" suffix.
    EXPECT_EQ((SecretFileError{SecretFileStage::CreateTemp, "/p", eacces}).debug(),
              "SecretFileError { step: CreateTemp, path: \"/p\", source: { category: system, "
              "code: 13, message: \"Permission denied\" } }");
}

}  // namespace
