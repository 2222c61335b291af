// The fuzz targets' committed inputs, replayed on every test run: the seed corpus and each
// input that once crashed a target (fuzz/regressions/<target>/).
#include "targets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as committed. A file that cannot be opened yields an empty
// string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FuzzInputs, EveryCommittedInputRunsClean) {
    const fs::path root = TARN_FUZZ_DIR;
    // Counted over all targets together, while seeds are counted per target: a target may have no
    // regressions, but not an empty corpus.
    std::size_t regressions = 0;
    for (const auto& target : tarn_fuzz::kTargets) {
        std::size_t seeds = 0;
        for (const char* kind : {"corpus", "regressions"}) {
            const fs::path dir = root / kind / target.name;
            // Both directories must exist for each target, even if empty; stopping here also
            // avoids a throwing directory_iterator.
            ASSERT_TRUE(fs::is_directory(dir)) << dir;
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (!entry.is_regular_file() || entry.path().filename() == ".keep") continue;
                // Adds the input's path to an assertion that fails inside the run.
                SCOPED_TRACE(entry.path().string());
                target.run(slurp(entry.path()));
                (std::string_view(kind) == "corpus" ? seeds : regressions) += 1;
            }
        }
        EXPECT_GT(seeds, 0u) << target.name << " has no seed corpus";
    }
    EXPECT_GT(regressions, 0u);
}

}  // namespace
