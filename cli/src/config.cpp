#include "config.hpp"

#include "util/quote.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tarn_cli::config {
namespace {

namespace fs = std::filesystem;

// A variable that is set, valid UTF-8 and not empty; anything else counts as unset.
std::optional<std::string> env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0' || !util::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

std::optional<fs::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == ERANGE &&
           buf.size() < (1u << 20)) {
        buf.resize(buf.size() * 2);
    }
    if (result == nullptr || result->pw_dir == nullptr || *result->pw_dir == '\0') {
        return std::nullopt;
    }
    return fs::path(result->pw_dir);
}

// ---- reading ----------------------------------------------------------------------------

struct ReadOutcome {
    bool found = false;
    std::string text;
    std::string error;  // non-empty on failure
};

ReadOutcome read_whole_file(const fs::path& path) {
    ReadOutcome out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) out.error = std::strerror(errno);
        return out;
    }
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.error = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        out.text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (out.error.empty() && !util::is_valid_utf8(out.text)) {
        out.error = "stream did not contain valid UTF-8";
    }
    out.found = out.error.empty();
    return out;
}

// ---- error rendering ---------------------------------------------------------------------

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

std::size_t utf8_chars(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    return n;
}

// Byte offset of the value of `token = ...` in `line`, if the line assigns the token.
std::optional<std::size_t> token_value_offset(std::string_view line) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(i);
    std::size_t key_len = 0;
    for (std::string_view key : {"token", "\"token\"", "'token'"}) {
        if (rest.substr(0, key.size()) == key) key_len = key.size();
    }
    if (key_len == 0) return std::nullopt;
    i += key_len;
    i = line.find_first_not_of(" \t", i);
    if (i == std::string_view::npos || line[i] != '=') return std::nullopt;
    i = line.find_first_not_of(" \t", i + 1);
    return i == std::string_view::npos ? line.size() : i;
}

// Lines that hold (part of) the token's value: its `token =` lines and the continuation
// lines of a multi-line string value.
std::vector<bool> secret_lines(const std::vector<std::string_view>& lines) {
    std::vector<bool> secret(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto off = token_value_offset(lines[i]);
        if (!off) continue;
        secret[i] = true;
        const std::string_view value = lines[i].substr(*off);
        for (std::string_view delim : {"\"\"\"", "'''"}) {
            if (value.substr(0, 3) != delim || value.find(delim, 3) != std::string_view::npos) {
                continue;
            }
            for (std::size_t j = i + 1; j < lines.size(); ++j) {
                secret[j] = true;
                if (lines[j].find(delim) != std::string_view::npos) break;
            }
        }
    }
    return secret;
}

// "TOML parse error at line L, column C", the quoted line with a caret, then the reason.
// The token's value never appears, nor anything that gives away its length.
std::string render_toml_error(std::string_view text, std::size_t line, std::size_t column,
                              std::string reason) {
    const auto lines = split_lines(text);
    if (line == 0) line = 1;
    if (column == 0) column = 1;
    std::string content;
    if (line <= lines.size()) {
        const std::string_view src = lines[line - 1];
        if (secret_lines(lines)[line - 1]) {
            const auto off = token_value_offset(src);
            const std::size_t keep = off ? *off : 0;  // continuation lines go entirely
            content = std::string(src.substr(0, keep)) + "<redacted>";
            column = utf8_chars(src.substr(0, keep)) + 1;
            if (const std::size_t saw = reason.find(", saw '"); saw != std::string::npos) {
                reason.erase(saw);
            }
            if (off) {
                std::string_view value = src.substr(*off);
                if (value.size() >= 4) {
                    constexpr std::string_view kRedacted = "<redacted>";
                    for (std::size_t p = 0; (p = reason.find(value, p)) != std::string::npos;
                         p += kRedacted.size()) {
                        reason.replace(p, value.size(), kRedacted);
                    }
                }
            }
        } else {
            content = std::string(src);
        }
    }
    const std::string line_no = std::to_string(line);
    const std::string gutter(line_no.size(), ' ');
    return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}^\n{}", line,
                       column, gutter, line_no, content, gutter, std::string(column - 1, ' '),
                       reason);
}

// `redact` hides the value itself: a token written without quotes is still the token.
std::string describe_found(const toml::node& node, bool redact) {
    const auto shown = [redact](std::string text) { return redact ? "<redacted>" : text; };
    switch (node.type()) {
        case toml::node_type::string:
            return "string " + (redact ? "\"<redacted>\"" : util::quoted(node.as_string()->get()));
        case toml::node_type::integer:
            return fmt::format("integer `{}`", shown(fmt::format("{}", node.as_integer()->get())));
        case toml::node_type::floating_point: {
            std::string f = fmt::format("{}", node.as_floating_point()->get());
            if (f.find_first_of(".eEin") == std::string::npos) f += ".0";
            return fmt::format("float `{}`", shown(f));
        }
        case toml::node_type::boolean:
            return fmt::format("boolean `{}`", shown(node.as_boolean()->get() ? "true" : "false"));
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "datetime";
        case toml::node_type::none: break;
    }
    return "unknown";
}

struct TypeError {
    toml::source_position where;
    std::string reason;
};

// Keeps the error that comes first in the document, as a reader going top to bottom would.
void note(std::optional<TypeError>& first, const toml::node& node, std::string_view expected,
          bool secret = false) {
    const toml::source_position pos = node.source().begin;
    if (first && !(pos < first->where)) return;
    first = TypeError{pos, fmt::format("invalid type: {}, expected {}",
                                       describe_found(node, secret), expected)};
}

std::optional<std::string> string_field(const toml::table& table, std::string_view key,
                                        std::optional<TypeError>& error) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* s = node->as_string()) return s->get();
    note(error, *node, "a string", key == "token");
    return std::nullopt;
}

struct Parsed {
    ConfigFile file;
    std::optional<std::string> error;  // rendered reader message
};

Parsed parse_config_text(std::string_view text, const fs::path& path) {
    Parsed out;
    toml::table root;
    try {
        root = toml::parse(text, path.string());
    } catch (const toml::parse_error& e) {
        out.error = render_toml_error(text, e.source().begin.line, e.source().begin.column,
                                      std::string(e.description()));
        return out;
    } catch (const std::exception& e) {
        out.error = render_toml_error(text, 1, 1, e.what());
        return out;
    }

    std::optional<TypeError> type_error;
    out.file.server = string_field(root, "server", type_error);
    out.file.token = string_field(root, "token", type_error);
    if (const toml::node* output = root.get("output")) {
        if (const toml::table* table = output->as_table()) {
            out.file.output = OutputSection{string_field(*table, "default_format", type_error)};
        } else {
            note(type_error, *output, "struct OutputSection");
        }
    }
    if (type_error) {
        out.error = render_toml_error(text, type_error->where.line, type_error->where.column,
                                      type_error->reason);
        out.file = ConfigFile{};
    }
    return out;
}

// Server text by precedence: flag (even empty), non-empty environment, file.
std::optional<std::string> pick(const std::optional<std::string>& flag, const char* env,
                                const std::optional<std::string>& from_file) {
    if (flag) return flag;
    if (auto v = env_nonempty(env)) return v;
    return from_file;
}

}  // namespace

ConfigError ConfigError::missing_server() {
    return ConfigError(MissingField{"server", "server", "TARN_SERVER", "server"});
}

ConfigError ConfigError::missing_token() {
    return ConfigError(MissingField{"token", "token", "TARN_TOKEN", "token"});
}

std::string ConfigError::message() const {
    struct Visitor {
        std::string operator()(const MissingField& m) const {
            return fmt::format(
                "required config field missing: {} \u2014 set --{}, ${}, or {} in config file",
                m.name, m.option, m.env, m.key);
        }
        std::string operator()(const Malformed& m) const {
            return fmt::format("malformed config file at {}: {}", m.path.string(), m.message);
        }
        std::string operator()(const InvalidServerUrl& m) const {
            return fmt::format("invalid server URL {}: {}", util::quoted(m.text), m.reason);
        }
        std::string operator()(const Read& m) const {
            return fmt::format("reading config file at {}: {}", m.path.string(), m.os_error);
        }
    };
    return std::visit(Visitor{}, kind_);
}

std::optional<fs::path> config_file_path() {
    if (auto explicit_path = env_nonempty("TARN_CONFIG_PATH")) return fs::path(*explicit_path);
    if (auto home = home_dir()) return *home / ".tarn" / "config.toml";
    return std::nullopt;
}

tl::expected<ConfigFile, ConfigError> read_config_file() {
    const auto path = config_file_path();
    if (!path) return ConfigFile{};
    try {
        ReadOutcome read = read_whole_file(*path);
        if (!read.error.empty()) {
            return tl::unexpected(ConfigError(ConfigError::Read{*path, std::move(read.error)}));
        }
        if (!read.found) return ConfigFile{};
        Parsed parsed = parse_config_text(read.text, *path);
        if (parsed.error) {
            return tl::unexpected(
                ConfigError(ConfigError::Malformed{std::move(*parsed.error), *path}));
        }
        return std::move(parsed.file);
    } catch (const std::exception& e) {
        return tl::unexpected(ConfigError(ConfigError::Read{*path, e.what()}));
    }
}

tl::expected<EffectiveConfig, ConfigError> load_effective_config(
    const std::optional<std::string>& server_flag, const std::optional<std::string>& token_flag) {
    auto file = read_config_file();
    if (!file) return tl::unexpected(std::move(file.error()));

    const auto server_text = pick(server_flag, "TARN_SERVER", file->server);
    if (!server_text) return tl::unexpected(ConfigError::missing_server());
    auto server = url::parse(*server_text);
    if (!server) {
        return tl::unexpected(
            ConfigError(ConfigError::InvalidServerUrl{*server_text, std::move(server.error())}));
    }

    auto token = pick(token_flag, "TARN_TOKEN", file->token);
    if (!token) return tl::unexpected(ConfigError::missing_token());
    return EffectiveConfig{std::move(*server), std::move(*token)};
}

std::optional<url::Url> load_server_only(const std::optional<std::string>& server_flag) {
    auto file = read_config_file();
    if (!file) return std::nullopt;
    const auto server_text = pick(server_flag, "TARN_SERVER", file->server);
    if (!server_text) return std::nullopt;
    auto server = url::parse(*server_text);
    if (!server) return std::nullopt;
    return std::move(*server);
}

void report_config_error(const ConfigError& error, util::Writer& err) {
    // Nobody is left to tell when standard error fails.
    (void)err.write(fmt::format(
        "tarn-cli: config error: {}\nHint: run `tarn-cli auth login` to set up credentials.\n",
        error.message()));
}

}  // namespace tarn_cli::config
