/*
 * Forgets the token kept in the configuration file by editing the file's text, so that comments
 * and other settings stay as written apart from line endings. run reads the file,
 * clear_token_from_toml drops the assignment lines, and the result replaces the file. A last look
 * with the TOML parser then finds spellings the line filter does not match and turns them into a
 * failure.
 */
#include "auth/logout.hpp"

#include "config.hpp"
#include "toml.hpp"
#include "util/file.hpp"
#include "util/quote.hpp"
#include "util/utf8.hpp"

#include <tarn/secret_file.hpp>

#include <fmt/format.h>

#include <vector>

namespace tarn_cli::auth::logout {

namespace {

// Larger than any configuration file a login writes by far.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

std::string_view trim_start(std::string_view s) {
    const std::size_t i = s.find_first_not_of(" \t");
    return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

// Wants "=" straight after the key, blanks aside, so "token = 1" matches and "token_ttl = 1" does
// not.
bool assigns_key(std::string_view line, std::string_view key) {
    std::string_view rest = trim_start(line);
    if (rest.substr(0, key.size()) != key) return false;
    rest = trim_start(rest.substr(key.size()));
    return !rest.empty() && rest.front() == '=';
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Only a line that ended in "\n" loses its "\r"; a last line without a newline is kept
        // byte for byte.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

}  // namespace

std::string clear_token_from_toml(std::string_view text) {
    std::string out;
    bool first = true;
    for (std::string_view line : lines_of(text)) {
        if (assigns_key(line, "token")) continue;
        // The flag decides on the separator, not out.empty(), so a blank first line keeps its
        // newline.
        if (!first) out.push_back('\n');
        out.append(line);
        first = false;
    }
    // lines_of gives no empty last line for a final "\n", so the join above has lost it.
    if (!text.empty() && text.back() == '\n') out.push_back('\n');
    return out;
}

bool token_still_present(std::string_view text) {
    try {
        const toml::table root = toml::parse(text);
        const toml::node* token = root.get("token");
        return token != nullptr && !token->is_table();
    } catch (const std::exception&) {
        // Text that does not parse gets a plain line search. run passes text whose bare token
        // lines are already gone, so only the quoted spellings are looked for.
        for (std::string_view line : lines_of(text)) {
            if (assigns_key(line, "\"token\"") || assigns_key(line, "'token'")) return true;
        }
        return false;
    }
}

Outcome run(LogoutArgs&, const GlobalArgs&, Streams& io) {
    const auto path = config::config_file_path();
    if (!path) {
        (void)io.err.write("tarn-cli: cannot determine config file path (HOME not set)\n");
        return 1;
    }
    const std::string shown = util::quoted(path->string());
    auto text = util::read_file(*path, {.max_bytes = kMaxConfigBytes});
    if (!text) {
        if (text.error().not_found()) {
            TRY(io.out.write("No config file found \u2014 nothing to clear.\n"));
            return 0;
        }
        return failf("reading config file {}: {}", shown, text.error().reason);
    }
    if (!util::is_valid_utf8(*text)) return failf("reading config file {}: stream did not contain valid UTF-8", shown);

    const std::string cleared = clear_token_from_toml(*text);
    // A new private file in one step: a reader never sees half of it, nobody else ever can.
    auto written = tarn::secret_file::write_secret_file(*path, cleared);
    if (!written) {
        return tl::unexpected(Error(written.error().message()).context(fmt::format("writing config file {}", shown)));
    }
    // Comes after the write, so the bare token lines are gone from disk even when this reports a
    // failure.
    if (token_still_present(cleared)) return failf("a token is still present in {}; remove it by hand", path->string());
    TRY(io.out.write(
        "Local token cleared. Server-side, the token remains valid until you revoke it via DELETE "
        "/api/v1/users/me/tokens/:id.\n"));
    return 0;
}

}  // namespace tarn_cli::auth::logout
