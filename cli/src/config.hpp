// Configuration file and effective configuration (server URL and bearer token).
#pragma once

#include "url/url.hpp"
#include "util/io.hpp"

#include <tl/expected.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarn_cli::config {

enum class OutputFormat { Table, Json };

struct OutputSection {
    std::optional<std::string> default_format;  // accepted, selects nothing
};

struct ConfigFile {
    std::optional<std::string> server;
    std::optional<std::string> token;
    std::optional<OutputSection> output;
};

struct EffectiveConfig {
    url::Url server;    // normalised absolute URL
    std::string token;  // possibly empty
};

class ConfigError {
public:
    struct MissingField {
        std::string name;    // "server"
        std::string option;  // without dashes: "server"
        std::string env;     // "TARN_SERVER"
        std::string key;     // file key: "server"
    };
    struct Malformed {
        std::string message;  // "TOML parse error at line L, column C\n..."; secrets redacted
        std::filesystem::path path;
    };
    struct InvalidServerUrl {
        std::string text;
        std::string reason;  // the URL parser's error
    };
    struct Read {
        std::filesystem::path path;
        std::string os_error;  // e.g. "Permission denied"
    };
    using Kind = std::variant<MissingField, Malformed, InvalidServerUrl, Read>;

    explicit ConfigError(Kind kind) : kind_(std::move(kind)) {}
    static ConfigError missing_server();
    static ConfigError missing_token();

    const Kind& kind() const { return kind_; }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind_);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&kind_);
    }

    // The error's text form, e.g. "required config field missing: server — set --server, ...".
    std::string message() const;

private:
    Kind kind_;
};

// $TARN_CONFIG_PATH when set and non-empty, else {home}/.tarn/config.toml; none without a home.
std::optional<std::filesystem::path> config_file_path();

// A missing file (or no path) yields an empty ConfigFile. Errors: Malformed or Read.
tl::expected<ConfigFile, ConfigError> read_config_file();

// The file's text parsed (no file is read); `path` only names it in the Malformed error.
tl::expected<ConfigFile, ConfigError> parse_config(std::string_view text, const std::filesystem::path& path);

// Precedence for server and token alike: flag (even empty), then the non-empty environment
// variable, then the file. The server is resolved (and reported missing) before the token.
tl::expected<EffectiveConfig, ConfigError> load_effective_config(const std::optional<std::string>& server_flag,
                                                                 const std::optional<std::string>& token_flag);

// The server URL alone; every problem yields nullopt.
std::optional<url::Url> load_server_only(const std::optional<std::string>& server_flag);

// "tarn-cli: config error: {message}" and the login hint, on stderr. Caller exits with 2.
void report_config_error(const ConfigError& error, util::Writer& err);

}  // namespace tarn_cli::config
