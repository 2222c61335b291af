/*
 * Removes the stored token from the local configuration file and leaves its other settings in
 * place. The run function reads the file, checks that it is UTF-8 and takes one of two paths. A
 * file that parses as configuration has its token entries located by the TOML parser's source
 * positions, and is written only if the result still parses and holds no top-level token. One that
 * does not parse is filtered line by line, written, and then searched for a token the filter does
 * not recognise.
 */
#include "auth/logout.hpp"

#include "config.hpp"
#include "toml.hpp"
#include "util/fd.hpp"
#include "util/file.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"
#include "util/utf8.hpp"

#include <tarn/secret_file.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace tarn_cli::auth::logout {

namespace {

namespace fs = std::filesystem;

// Larger than any configuration file a login writes by far.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

std::string_view trim_start(std::string_view s) {
    const std::size_t i = s.find_first_not_of(" \t");
    return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

// Only blanks may stand between the key and the equals sign, so for the key token the line "
// token = 1" matches, while "token_id = 1" and "# token = 1" do not.
bool assigns_key(std::string_view line, std::string_view key) {
    std::string_view rest = trim_start(line);
    if (rest.substr(0, key.size()) != key) return false;
    rest = trim_start(rest.substr(key.size()));
    return !rest.empty() && rest.front() == '=';
}

// Splits at "\n" alone, so entry n - 1 is line n in the parser's numbering. The views point into
// the text, which must outlive them. A final line break adds no empty line: "a\nb\n" gives two.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A "\r" is cut only in front of a line break; at the end of an unterminated last line it
        // stays as content.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// The lines `keep` answers yes for, joined by "\n", with the text's final line break if any.
template <typename Keep>
std::string kept_lines(std::string_view text, Keep keep) {
    std::string out;
    bool first = true;
    std::size_t number = 0;
    for (std::string_view line : lines_of(text)) {
        if (!keep(++number, line)) continue;
        if (!first) out.push_back('\n');
        out.append(line);
        first = false;
    }
    if (!text.empty() && text.back() == '\n') out.push_back('\n');
    return out;
}

// Marks the lines (1-based) of each `token = ...` entry of `table` and the tables below it,
// from its key to the end of its value. A line that only looks like one inside a multi-line
// string is no entry and stays.
void mark_token_entries(const toml::table& table, const std::vector<std::string_view>& lines,
                        std::vector<bool>& dropped) {
    for (const auto& [key, node] : table) {
        const std::size_t line = key.source().begin.line;
        // The parser says that this is an entry, and the text check confirms that its key begins
        // the line. The token in `auth = { token = "x" }` is not marked, since dropping that line
        // would take all of auth with it.
        if (key.str() == "token" && line >= 1 && line <= lines.size() && assigns_key(lines[line - 1], "token")) {
            const std::size_t last = std::min<std::size_t>(node.source().end.line, lines.size());
            for (std::size_t n = line; n <= std::max(line, last); ++n) dropped[n - 1] = true;
        }
        if (const toml::table* sub = node.as_table()) {
            mark_token_entries(*sub, lines, dropped);
        } else if (const toml::array* array = node.as_array()) {
            for (const toml::node& element : *array) {
                if (const toml::table* element_table = element.as_table())
                    mark_token_entries(*element_table, lines, dropped);
            }
        }
    }
}

bool parses_as_config(std::string_view text, const fs::path& path) {
    return config::parse_config(text, path).has_value();
}

// Rewrites the file `path` names, wherever a link leads: atomically beside it, or in place
// when it has other names, since a new file under one name would leave the token under the rest.
Status rewrite(const fs::path& path, std::string_view text, const std::string& shown) {
    const auto writing = [&](std::string reason) -> Status {
        return tl::unexpected(Error(std::move(reason)).context(fmt::format("writing config file {}", shown)));
    };
    const auto os_failure = [&](int err) { return writing(util::os_error_text(err)); };
    char resolved_buf[PATH_MAX];
    // Links are followed first, so the new text lands on the real file and a linked configuration
    // file stays a link.
    if (::realpath(path.c_str(), resolved_buf) == nullptr) return os_failure(errno);
    const fs::path resolved(resolved_buf);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) return os_failure(errno);
    if (st.st_nlink <= 1) {
        auto written = tarn::secret_file::write_secret_file(resolved, text);
        if (!written) return writing(written.error().message());
        return {};
    }
    // The path is already resolved, so O_NOFOLLOW makes the open fail if its last part has become
    // a link since then.
    util::Fd fd(::open(resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (!fd) return os_failure(errno);
    if (::ftruncate(fd.get(), 0) != 0) return os_failure(errno);
    // Zero means that everything was written, a negative result that the write stopped short, and
    // a positive one is an errno value.
    if (const int err = util::write_fully(fd.get(), text); err != 0) {
        return err < 0 ? writing("failed to write whole buffer") : os_failure(err);
    }
    // A sync interrupted by a signal is repeated. Other failures are returned, so the caller does
    // not announce a cleared token that may not have reached the disk.
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return os_failure(errno);
    }
    if (::fchmod(fd.get(), 0600) != 0) {
        return tl::unexpected(
            Error(util::os_error_text(errno)).context(fmt::format("setting 0600 permissions on {}", shown)));
    }
    return {};
}

}  // namespace

// Judges each line by itself, which is what lets it work on a file the parser refuses.
std::string clear_token_from_toml(std::string_view text) {
    return kept_lines(text, [](std::size_t, std::string_view line) { return !assigns_key(line, "token"); });
}

std::optional<std::string> clear_token_entries(std::string_view text) {
    const fs::path label("config.toml");
    if (!parses_as_config(text, label)) return std::nullopt;
    const std::vector<std::string_view> lines = lines_of(text);
    std::vector<bool> dropped(lines.size(), false);
    try {
        mark_token_entries(toml::parse(text), lines, dropped);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string cleared = kept_lines(text, [&](std::size_t n, std::string_view) { return !dropped[n - 1]; });
    // Reading the result back catches a token the marking passed over. For `"token" = "x"` the
    // parsed key is token but the line starts with a quote, so it stays, and the answer here is
    // nothing.
    const auto reread = config::parse_config(cleared, label);
    if (!reread || reread->token) return std::nullopt;
    return cleared;
}

bool token_still_present(std::string_view text) {
    try {
        const toml::table root = toml::parse(text);
        const toml::node* token = root.get("token");
        // A table named token does not count, because only a plain value could be the stored
        // token.
        return token != nullptr && !token->is_table();
    } catch (const std::exception&) {
        // Without a parse only the quoted spellings are looked for; the bare ones are gone once
        // clear_token_from_toml has filtered the text.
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
        // Having no file is a success, so logging out twice or before the first login exits with
        // 0.
        if (text.error().not_found()) {
            TRY(io.out.write("No config file found \u2014 nothing to clear.\n"));
            return 0;
        }
        return failf("reading config file {}: {}", shown, text.error().reason);
    }
    if (!util::is_valid_utf8(*text)) return failf("reading config file {}: stream did not contain valid UTF-8", shown);

    const std::string still_present = fmt::format("a token is still present in {}; remove it by hand", path->string());
    std::string cleared;
    const bool parses = parses_as_config(*text, *path);
    if (parses) {
        // The whole entry goes, or nothing is written.
        auto entries = clear_token_entries(*text);
        if (!entries) return fail(still_present);
        cleared = std::move(*entries);
    } else {
        cleared = clear_token_from_toml(*text);
    }
    TRY(rewrite(*path, cleared, shown));
    // The filtered text is already on disk at this point, so a failure here still leaves the
    // recognised token lines removed.
    if (!parses && token_still_present(cleared)) return fail(still_present);
    TRY(
        io.out.write("Local token cleared. Server-side, the token remains valid until you revoke it via DELETE "
                     "/api/v1/users/me/tokens/:id.\n"));
    return 0;
}

}  // namespace tarn_cli::auth::logout
