#include "completions.hpp"
#include "http/http.hpp"
#include "lib.hpp"
#include "util/io.hpp"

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

    if (auto st = tarn_cli::http::global_init(); !st) {
        (void)tarn_cli::util::write_stderr("tarn-cli: failed to start async runtime: " + st.error().joined() + "\n");
        return 1;
    }
    return tarn_cli::async_main(args, bin_name);
}
