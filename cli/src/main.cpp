#include "completions.hpp"
#include "lib.hpp"

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A write to a closed pipe must fail with EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string bin_name = argc > 0 ? argv[0] : "tarn-cli";
    if (auto slash = bin_name.rfind('/'); slash != std::string::npos) bin_name.erase(0, slash + 1);

    if (auto code = tarn_cli::completions::complete_env_hook(args, bin_name)) return *code;

    return tarn_cli::async_main(args, bin_name);
}
