#include "tarn/attribution.hpp"

#include "embedded.hpp"
#include "util/io.hpp"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarn_attribution {

std::string_view mit_text() { return detail::mit_license(); }
std::string_view apache_text() { return detail::apache_license(); }
std::string_view markdown_document() { return detail::markdown_document(); }
std::string_view json_document() { return detail::json_document(); }

std::string render_license(bool full) {
    std::string out = "tarn-cli is dual-licensed under ";
    out += kLicenseExpression;
    out += ".\n\nSee LICENSE-MIT and LICENSE-APACHE for the full license texts, or run `tarn-cli license --full`.\n";
    if (full) {
        out += "\n=== LICENSE-MIT ===\n\n";
        out += mit_text();
        out += "\n=== LICENSE-APACHE ===\n\n";
        out += apache_text();
    }
    return out;
}

namespace {

[[noreturn]] void fatal(int err) {
    std::string msg = "tarn-cli: failed printing to stdout: ";
    msg += std::strerror(err);
    msg += '\n';
    // Best effort: there is nobody left to tell if standard error fails too.
    (void)tarn_cli::util::write_fully(STDERR_FILENO, msg);
    std::_Exit(101);
}

}  // namespace

int write_to_stdout(std::string_view bytes) {
    // The bytes go to the descriptor unbuffered, so nothing is left to flush after them; what
    // stdio may still hold is flushed first, under its lock, to keep the order of the output.
    flockfile(stdout);
    int err = std::fflush(stdout) == 0 ? 0 : errno;
    if (err == 0) err = tarn_cli::util::write_fully(STDOUT_FILENO, bytes);
    if (err < 0) err = EIO;
    funlockfile(stdout);
    if (err == 0 || err == EPIPE) return 0;
    fatal(err);
}

}  // namespace tarn_attribution
