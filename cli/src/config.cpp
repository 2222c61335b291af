#include "config.hpp"

#include "toml.hpp"
#include "util/file.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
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
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == ERANGE && buf.size() < (1u << 20)) {
        buf.resize(buf.size() * 2);
    }
    if (result == nullptr || result->pw_dir == nullptr || *result->pw_dir == '\0') {
        return std::nullopt;
    }
    return fs::path(result->pw_dir);
}

// ---- reading ----------------------------------------------------------------------------

// A configuration is a few lines; the limit keeps a device or a huge file out.
constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;
// The TOML library parses dotted keys recursively: a long one overflows the stack.
constexpr std::size_t kMaxDottedParts = 64;
// The quoted line of a parse error, in characters.
constexpr std::size_t kMaxExcerptChars = 200;

bool is_ws(char c) { return c == ' ' || c == '\t'; }
bool is_bare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string_view triple(char q) { return q == '"' ? std::string_view("\"\"\"") : std::string_view("'''"); }

// End of the quoted string opening at text[i]: one past its closing delimiter, or where it
// breaks off (the end of the line for a one-line string, of the text for a multi-line one).
std::size_t skip_string(std::string_view text, std::size_t i) {
    const char q = text[i];
    const bool multi = text.substr(i, 3) == triple(q);
    i += multi ? 3 : 1;
    while (i < text.size()) {
        const char c = text[i];
        if (q == '"' && c == '\\') {
            i += 2;
            continue;
        }
        if (!multi && c == '\n') return i;
        if (c == q) {
            if (!multi) return i + 1;
            if (text.substr(i, 3) == triple(q)) {
                i += 3;
                // Up to two more quotes belong to the content.
                for (int extra = 0; extra < 2 && i < text.size() && text[i] == q; ++extra) ++i;
                return i;
            }
        }
        ++i;
    }
    return text.size();
}

bool ends_part(char c) { return is_ws(c) || std::string_view(".=[]{},#\n\r\"'").find(c) != std::string_view::npos; }

// Whether some run of parts joined by dots ("a.b.c", "'a'.\"b\"") has more than `limit` parts.
// Values make runs of two at most (1.5, a time's fraction), so only a key can pass the limit.
bool has_long_dotted_run(std::string_view text, std::size_t limit) {
    std::size_t parts = 0;
    bool after_dot = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (is_ws(c)) {
            ++i;
        } else if (c == '"' || c == '\'' || !ends_part(c)) {
            if (c == '"' || c == '\'') {
                i = skip_string(text, i);
            } else {
                while (i < text.size() && !ends_part(text[i])) ++i;
            }
            parts = after_dot ? parts + 1 : 1;
            after_dot = false;
            if (parts > limit) return true;
        } else if (c == '.') {
            after_dot = parts > 0 && !after_dot;
            if (!after_dot) parts = 0;
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            parts = 0;
            after_dot = false;
        } else {
            parts = 0;
            after_dot = false;
            ++i;
        }
    }
    return false;
}

// What one line of the file is, as far as showing it in an error goes.
struct LineShape {
    enum Kind { Plain, KeyValue, Hidden } kind = Hidden;
    std::size_t value_begin = 0;  // KeyValue: byte offset of the value in the line
};

// Skips a key (parts and dots) from text[i]: the index after it, or npos when none is there.
std::size_t skip_key(std::string_view text, std::size_t i) {
    bool want_part = true;
    for (;;) {
        while (i < text.size() && is_ws(text[i])) ++i;
        if (i >= text.size()) return std::string_view::npos;
        const char c = text[i];
        if (want_part) {
            if (c == '"' || c == '\'') {
                if (text.substr(i, 3) == triple(c)) return std::string_view::npos;
                const std::size_t end = skip_string(text, i);
                if (end - i < 2 || text[end - 1] != c) return std::string_view::npos;
                i = end;
            } else if (is_bare(c)) {
                while (i < text.size() && is_bare(text[i])) ++i;
            } else {
                return std::string_view::npos;
            }
            want_part = false;
        } else if (c == '.') {
            ++i;
            want_part = true;
        } else {
            return i;
        }
    }
}

// Index of the newline that ends the value starting at text[v] (or the text's end): a value
// may run over several lines inside a multi-line string or brackets.
std::size_t skip_value(std::string_view text, std::size_t v) {
    std::size_t depth = 0;
    while (v < text.size()) {
        const char c = text[v];
        if (c == '"' || c == '\'') {
            v = skip_string(text, v);
        } else if (c == '#') {
            while (v < text.size() && text[v] != '\n') ++v;
        } else if (c == '[' || c == '{') {
            ++depth;
            ++v;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
            ++v;
        } else if (c == '\n' && depth == 0) {
            return v;
        } else {
            ++v;
        }
    }
    return v;
}

// Each line's shape. A line that begins inside a value (a multi-line string or array) is
// Hidden, and so is a line whose form is not recognised.
std::vector<LineShape> line_shapes(std::string_view text) {
    std::vector<LineShape> shapes;
    std::size_t line_begin = 0;
    for (;;) {
        LineShape shape;
        std::size_t j = line_begin;
        // A byte-order mark is not part of the first line.
        if (j == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") j = 3;
        while (j < text.size() && is_ws(text[j])) ++j;
        std::size_t end = j;
        if (j >= text.size() || text[j] == '\n' || text[j] == '#' || text.substr(j, 2) == "\r\n") {
            shape.kind = LineShape::Plain;
        } else if (text[j] == '[') {
            const std::size_t k = skip_key(text, j + 1 + (text.substr(j, 2) == "[["));
            if (k != std::string_view::npos && text[k] == ']') shape.kind = LineShape::Plain;
        } else {
            const std::size_t k = skip_key(text, j);
            if (k != std::string_view::npos && text[k] == '=') {
                shape.kind = LineShape::KeyValue;
                std::size_t v = k + 1;
                while (v < text.size() && is_ws(text[v])) ++v;
                shape.value_begin = v - line_begin;
                end = skip_value(text, v);
            }
        }
        end = std::min(text.find('\n', end), text.size());
        shapes.push_back(shape);
        // The lines a value ran over.
        for (std::size_t nl = text.find('\n', line_begin); nl < end; nl = text.find('\n', nl + 1))
            shapes.push_back(LineShape{});
        if (end >= text.size()) break;
        line_begin = end + 1;
    }
    return shapes;
}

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

// Byte offset of character number `chars` of `s` (its size when shorter).
std::size_t char_offset(std::string_view s, std::size_t chars) {
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0u) != 0x80u) {
            if (chars == 0) return i;
            --chars;
        }
    }
    return i;
}

// The first `max` characters of `s`, "…" marking a cut.
std::string bounded(std::string s, std::size_t max) {
    if (utf8_chars(s) <= max) return s;
    s.erase(char_offset(s, max));
    return s + "\u2026";
}

// The reader quotes the input it choked on ('...'): inside a value, that is the value.
std::string redact_quoted_fragments(const std::string& reason) {
    std::string out;
    bool inside = false;
    for (char c : reason) {
        if (c == '\'') {
            out += inside ? "<redacted>'" : "'";
            inside = !inside;
        } else if (!inside) {
            out += c;
        }
    }
    if (inside) out += "<redacted>";
    return out;
}

// "TOML parse error at line L, column C", the line with a caret, then the reason. No byte of
// a value is shown: on the quoted line every value reads <redacted>, a line that is not a
// key, a table header, a comment or blank is not quoted, and for an error inside a value the
// reason's quotes of the input go too.
std::string render_toml_error(std::string_view text, std::size_t line, std::size_t column, std::string reason) {
    const auto lines = split_lines(text);
    const auto shapes = line_shapes(text);
    if (line == 0) line = 1;
    if (column == 0) column = 1;
    const LineShape shape = line <= shapes.size() ? shapes[line - 1] : LineShape{};
    const std::string_view src = line <= lines.size() ? lines[line - 1] : std::string_view();
    const std::size_t bom = line == 1 && src.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const std::size_t at = std::min(char_offset(src.substr(bom), column - 1) + bom, src.size());

    std::string content;
    std::size_t caret = 1;
    bool in_value = true;
    if (shape.kind == LineShape::Plain) {
        content = util::untrusted_cell(src.substr(bom));
        caret = utf8_chars(util::untrusted_cell(src.substr(bom, at - bom))) + 1;
        in_value = false;
    } else if (shape.kind == LineShape::KeyValue) {
        const std::size_t value_begin = std::min(shape.value_begin, src.size());
        const std::string key = util::untrusted_cell(src.substr(bom, value_begin - std::min(bom, value_begin)));
        content = key + "<redacted>";
        in_value = at >= value_begin;
        caret = (in_value ? utf8_chars(key) : utf8_chars(util::untrusted_cell(src.substr(bom, at - bom)))) + 1;
    }
    if (in_value) reason = redact_quoted_fragments(reason);
    if (shape.kind == LineShape::Hidden) {
        return fmt::format("TOML parse error at line {}, column {}\n{}", line, column, reason);
    }
    content = bounded(std::move(content), kMaxExcerptChars);
    caret = std::min(caret, kMaxExcerptChars + 1);
    const std::string line_no = std::to_string(line);
    const std::string gutter(line_no.size(), ' ');
    return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}^\n{}", line, column, gutter,
                       line_no, content, gutter, std::string(caret - 1, ' '), reason);
}

// Only the value's type: no byte of a value from the file is shown.
std::string describe_found(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "string \"<redacted>\"";
        case toml::node_type::integer: return "integer `<redacted>`";
        case toml::node_type::floating_point: return "float `<redacted>`";
        case toml::node_type::boolean: return "boolean `<redacted>`";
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
void note(std::optional<TypeError>& first, const toml::node& node, std::string_view expected) {
    const toml::source_position pos = node.source().begin;
    if (first && !(pos < first->where)) return;
    first = TypeError{pos, fmt::format("invalid type: {}, expected {}", describe_found(node), expected)};
}

std::optional<std::string> string_field(const toml::table& table, std::string_view key,
                                        std::optional<TypeError>& error) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* s = node->as_string()) return s->get();
    note(error, *node, "a string");
    return std::nullopt;
}

struct Parsed {
    ConfigFile file;
    std::optional<std::string> error;  // rendered reader message
};

Parsed parse_config_text(std::string_view text, const fs::path& path) {
    Parsed out;
    if (has_long_dotted_run(text, kMaxDottedParts)) {
        out.error = fmt::format("key has more than {} dotted parts", kMaxDottedParts);
        return out;
    }
    toml::table root;
    try {
        root = toml::parse(text, path.string());
    } catch (const toml::parse_error& e) {
        out.error =
            render_toml_error(text, e.source().begin.line, e.source().begin.column, std::string(e.description()));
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
        out.error = render_toml_error(text, type_error->where.line, type_error->where.column, type_error->reason);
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

ConfigError ConfigError::missing_token() { return ConfigError(MissingField{"token", "token", "TARN_TOKEN", "token"}); }

std::string ConfigError::message() const {
    struct Visitor {
        std::string operator()(const MissingField& m) const {
            return fmt::format("required config field missing: {} \u2014 set --{}, ${}, or {} in config file", m.name,
                               m.option, m.env, m.key);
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

tl::expected<ConfigFile, ConfigError> parse_config(std::string_view text, const fs::path& path) {
    Parsed parsed = parse_config_text(text, path);
    if (parsed.error) return tl::unexpected(ConfigError(ConfigError::Malformed{std::move(*parsed.error), path}));
    return std::move(parsed.file);
}

tl::expected<ConfigFile, ConfigError> read_config_file() {
    const auto path = config_file_path();
    if (!path) return ConfigFile{};
    try {
        auto text = util::read_file(*path, {.max_bytes = kMaxConfigBytes});
        if (!text) {
            if (text.error().not_found()) return ConfigFile{};
            return tl::unexpected(ConfigError(ConfigError::Read{*path, std::move(text.error().reason)}));
        }
        if (!util::is_valid_utf8(*text)) {
            return tl::unexpected(ConfigError(ConfigError::Read{*path, "stream did not contain valid UTF-8"}));
        }
        return parse_config(*text, *path);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(ConfigError(ConfigError::Read{*path, "out of memory"}));
    } catch (const std::exception& e) {
        return tl::unexpected(ConfigError(ConfigError::Read{*path, e.what()}));
    }
}

tl::expected<EffectiveConfig, ConfigError> load_effective_config(const std::optional<std::string>& server_flag,
                                                                 const std::optional<std::string>& token_flag) {
    TRY_ASSIGN(auto file, read_config_file());

    const auto server_text = pick(server_flag, "TARN_SERVER", file.server);
    if (!server_text) return tl::unexpected(ConfigError::missing_server());
    auto server = url::parse(*server_text);
    if (!server) {
        return tl::unexpected(ConfigError(ConfigError::InvalidServerUrl{*server_text, std::move(server.error())}));
    }

    auto token = pick(token_flag, "TARN_TOKEN", file.token);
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
    (void)err.write(fmt::format("tarn-cli: config error: {}\nHint: run `tarn-cli auth login` to set up credentials.\n",
                                error.message()));
}

}  // namespace tarn_cli::config
