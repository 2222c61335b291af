#include "util/io.hpp"
#include "util/file.hpp"
#include "util/percent.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

using namespace tarn_cli::util;

namespace {

std::vector<std::optional<std::string>> all_lines(LineReader& in) {
    std::vector<std::optional<std::string>> out;
    for (;;) {
        auto line = in.read_line();
        EXPECT_TRUE(line) << line.error().joined();
        if (!line || !*line) break;
        out.push_back(*line);
    }
    return out;
}

}  // namespace

TEST(LineReader, SplitsLinesAcrossReadsAndKeepsTheRestForTheNextQuestion) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // One write holding two answers: the second must still be there for the second question.
    std::thread writer([w = fds[1]] {
        const std::string text = "yes\r\nno\nlast without newline";
        (void)!::write(w, text.data(), text.size());
        ::close(w);
    });
    LineReader in = LineReader::from_fd(fds[0]);
    auto lines = all_lines(in);
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(lines, (std::vector<std::optional<std::string>>{"yes", "no", "last without newline"}));
    auto after = in.read_line();
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
}

TEST(LineReader, RefusesAnEndlessLine) {
    LineReader in = LineReader::from_string(std::string(100, 'x'));
    auto line = in.read_line(10);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().joined(), "input line too long");
}

TEST(Writer, FailureCarriesTheSystemText) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    std::signal(SIGPIPE, SIG_IGN);
    auto st = Writer::to_fd(fds[1]).write("x");
    ::close(fds[1]);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().joined(), "Broken pipe (os error 32)");
}

TEST(QueryBuilder, OnePairPerGivenValueAndNoQuestionMarkWithout) {
    EXPECT_EQ(
        QueryBuilder("/p").add("a", std::optional<std::string>()).add("n", std::optional<std::uint32_t>()).build(),
        "/p");
    EXPECT_EQ(QueryBuilder("/p")
                  .add("repository", std::optional<std::string>("a b/c.d"))
                  .add("limit", std::optional<std::uint32_t>(5))
                  .add_flag("by_correlation", false)
                  .add("since", std::optional<std::string>(""))
                  .add_flag("x", true)
                  .build(),
              "/p?repository=a%20b%2Fc.d&limit=5&since=&x=true");
    EXPECT_EQ(encode_path_segment("1.2"), "1%2E2");
    EXPECT_EQ(encode_query_value("1.2"), "1.2");
}

TEST(ReadFile, OnlyBoundedRegularFiles) {
    tarn_test::TempDir dir;
    const auto small = dir.write("small", "abc");
    const auto big = dir.write("big", std::string(2048, 'x'));
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_EQ(read_file(small, {.max_bytes = 16}).value(), "abc");
    EXPECT_EQ(read_file("/dev/null", {.max_bytes = 16}).value(), "");

    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    const std::vector<Case> refusals = {
        {big, "larger than 1 KiB"},
        {fifo, "not a regular file"},  // without blocking on the absent writer
        {dir.path(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir.path() / "missing", "No such file or directory (os error 2)"},
    };
    for (const auto& c : refusals) {
        auto r = read_file(c.path, {.max_bytes = 1024});
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().reason, c.reason) << c.path;
    }
    EXPECT_TRUE(read_file(dir.path() / "missing", {.max_bytes = 1}).error().not_found());
    EXPECT_EQ(size_text(16 * 1024 * 1024), "16 MiB");
}

TEST(ReadFile, PipeWhenAllowedIsReadToItsEndWithinTheBound) {
    for (std::size_t bound : {std::size_t{64}, std::size_t{4}}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([w = fds[1]] {
            (void)!::write(w, "params", 6);
            ::close(w);
        });
        auto r = read_file("/proc/self/fd/" + std::to_string(fds[0]), {.max_bytes = bound, .allow_pipe = true});
        writer.join();
        ::close(fds[0]);
        if (bound == 64)
            EXPECT_EQ(r.value(), "params");
        else
            EXPECT_EQ(r.error().reason, "larger than 4 bytes");
    }
}
