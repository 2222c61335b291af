// The libFuzzer executable: TARN_FUZZ_TARGET names the entry point of targets.hpp that it
// fuzzes; `tarn-fuzz --list` prints the names, one a line.
#include "targets.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

tarn_fuzz::Target chosen = nullptr;

}  // namespace

// Runs before libFuzzer reads its own flags.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (*argc == 2 && std::strcmp((*argv)[1], "--list") == 0) {
        for (const auto& target : tarn_fuzz::kTargets)
            std::printf("%.*s\n", static_cast<int>(target.name.size()), target.name.data());
        std::exit(0);
    }
    const char* wanted = std::getenv("TARN_FUZZ_TARGET");
    for (const auto& target : tarn_fuzz::kTargets) {
        if (wanted != nullptr && target.name == wanted) chosen = target.run;
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "TARN_FUZZ_TARGET must name a target (tarn-fuzz --list)\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    chosen(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
