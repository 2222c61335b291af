/*
 * Finds out whether the stored credentials work and renders the answer as text or JSON. run loads
 * the configuration, asks the server whom the token belongs to and folds each expected outcome
 * into one StatusReport alternative; render_status turns that into output and an exit code.
 * Expected outcomes, even a rejected token, are reports on standard output, while other request
 * failures leave run as errors. The two visitors and exit_code_of each interpret the alternatives
 * and must stay in step.
 */
#include "auth/status.hpp"

#include "client.hpp"
#include "config.hpp"
#include "output.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>

namespace tarn_cli::auth::status {

namespace {

// Keeps the key with a null value, so the authenticated object has the same keys for each
// principal.
nlohmann::json optional_text(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json json_of(const StatusReport& report) {
    struct Visitor {
        nlohmann::json operator()(const Authenticated& a) const {
            // nlohmann reads a list of string-led pairs as an object, and its default object type
            // sorts the keys, so the order written here does not reach the output.
            return {{"authenticated", true},
                    {"permissions", a.whoami.permissions},
                    {"server", a.server},
                    {"token_kind", optional_text(a.whoami.token_kind)},
                    {"user_id", optional_text(a.whoami.user_id)},
                    {"username", optional_text(a.whoami.username)}};
        }
        nlohmann::json operator()(const NotConfigured&) const {
            return {{"authenticated", false}, {"reason", "not_configured"}};
        }
        nlohmann::json operator()(const NoToken& n) const {
            return {{"authenticated", false}, {"reason", "no_token"}, {"server", n.server}};
        }
        nlohmann::json operator()(const TokenRejected& t) const {
            return {{"authenticated", false},
                    {"http_status", t.http_status},
                    {"reason", "token_rejected"},
                    {"server", t.server}};
        }
        nlohmann::json operator()(const ConfigProblem& c) const {
            return {{"authenticated", false}, {"message", c.message}, {"reason", "config_error"}};
        }
    };
    return std::visit(Visitor{}, report);
}

std::string text_of(const StatusReport& report) {
    struct Visitor {
        std::string operator()(const Authenticated& a) const {
            // Text from the server passes through untrusted_cell; the bracketed placeholders for
            // absent values are added as they are.
            const auto cell = [](const std::optional<std::string>& v, std::string_view none) {
                return v ? util::untrusted_cell(*v) : std::string(none);
            };
            std::string permissions;
            for (const auto& p : a.whoami.permissions) {
                if (!permissions.empty()) permissions += ", ";
                permissions += util::untrusted_cell(p);
            }
            return output::format_table_rows({"FIELD", "VALUE"}, {{"user_id", cell(a.whoami.user_id, "<null>")},
                                                                  {"username", cell(a.whoami.username, "<null>")},
                                                                  {"token_kind", cell(a.whoami.token_kind, "<oidc>")},
                                                                  {"permissions", permissions}});
        }
        std::string operator()(const NotConfigured&) const {
            return "tarn-cli: not configured. Run `tarn-cli auth login --server <URL>` to set up credentials.\n";
        }
        std::string operator()(const NoToken& n) const {
            return fmt::format("tarn-cli: not authenticated to {}. Run `tarn-cli auth login` to authenticate.\n",
                               n.server);
        }
        std::string operator()(const TokenRejected& t) const {
            return fmt::format(
                "tarn-cli: token rejected by {} ({}). Run `tarn-cli auth login` to refresh credentials.\n", t.server,
                t.http_status);
        }
        std::string operator()(const ConfigProblem& c) const {
            return fmt::format("tarn-cli: config error: {}\nHint: run `tarn-cli auth login` to set up credentials.\n",
                               c.message);
        }
    };
    return std::visit(Visitor{}, report);
}

// 0 for a working login, 2 for a configuration that could not be used, 1 for the rest. A new
// alternative would get 1 without a compile error, whereas the visitors would stop compiling.
int exit_code_of(const StatusReport& report) {
    if (std::holds_alternative<Authenticated>(report)) return 0;
    if (std::holds_alternative<ConfigProblem>(report)) return 2;
    return 1;
}

}  // namespace

Result<std::pair<std::string, int>> render_status(const StatusReport& report, bool json) {
    std::string text;
    if (json) {
        TRY_ASSIGN(text, output::pretty_json(json_of(report)));
        // Adds the final newline only if pretty_json left it out.
        if (text.empty() || text.back() != '\n') text.push_back('\n');
    } else {
        text = text_of(report);
    }
    return std::pair<std::string, int>(std::move(text), exit_code_of(report));
}

// Reads the code back out of the message text, so it depends on how the HTTP errors are worded.
// "HTTP 401 Unauthorized" gives 401; "HTTP 401: no" gives nothing, since the word "401:" is not
// all digits.
std::optional<std::uint16_t> parse_http_status(const Error& error) {
    std::string_view message = error.message();
    if (message.substr(0, 5) != "HTTP ") return std::nullopt;
    message.remove_prefix(5);
    const std::size_t start = message.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string_view::npos) return std::nullopt;
    message.remove_prefix(start);
    std::string_view word = message.substr(0, message.find_first_of(" \t\r\n\f\v"));
    // std::from_chars takes no plus sign, so one is dropped first; "+" alone leaves an empty word,
    // which is refused below.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    std::uint16_t status = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), status);
    // from_chars stops at the first non-digit without an error, hence the test of end. A number
    // above 65535 sets ec.
    if (word.empty() || ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return status;
}

Outcome run(StatusArgs&, const GlobalArgs& globals, Streams& io) {
    const auto report = [&]() -> Result<StatusReport> {
        auto config = config::load_effective_config(std::nullopt, std::nullopt);
        if (!config) {
            const config::ConfigError& error = config.error();
            if (const auto* missing = error.get_if<config::ConfigError::MissingField>()) {
                if (missing->name == "token") {
                    // The token is what is missing, so the server is loaded on its own to name it
                    // in the report. If that fails too, the result is NotConfigured.
                    if (auto server = config::load_server_only(std::nullopt)) return NoToken{server->href()};
                }
                return NotConfigured{};
            }
            // Problems other than a missing field keep their message and end with exit code 2.
            return ConfigProblem{error.message()};
        }
        const std::string server = config->server.href();
        TRY_ASSIGN(auto api, client::VtClient::create(*config));
        auto whoami = api.get<WhoamiResponse>("/api/v1/auth/whoami");
        if (whoami) return Authenticated{server, std::move(*whoami)};
        // An error without a readable status gives an empty optional, which never equals 401 and
        // so falls through to the plain error.
        if (parse_http_status(whoami.error()) == 401) return TokenRejected{server, 401};
        return tl::unexpected(std::move(whoami.error()));
    }();
    TRY(report);
    TRY_ASSIGN(auto rendered, render_status(*report, globals.output == config::OutputFormat::Json));
    auto& [text, code] = rendered;
    TRY(io.out.write(text));
    return code;
}

}  // namespace tarn_cli::auth::status
