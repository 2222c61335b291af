// `tarn-cli auth logout`: forgets the stored token; the server is not asked.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::auth::logout {

struct LogoutArgs {
    static constexpr std::string_view command_name = "logout";
    static cli::CommandDecl declaration() {
        return {.about = "Clear the locally stored token (server-side token remains valid)"};
    }
    static LogoutArgs from_matches(const cli::Matches&) { return {}; }
};

// The text without its `token = ...` lines (in any table); "\r\n" becomes "\n".
std::string clear_token_from_toml(std::string_view text);

// For a text that parses as the configuration file: the text without the whole of each
// `token` entry a line of its own begins, however many lines its value spans. Nothing when
// the result would not parse or would still hold a top-level token.
std::optional<std::string> clear_token_entries(std::string_view text);

// Whether the text still assigns a top-level token, e.g. as `"token" = ...`.
bool token_still_present(std::string_view text);

Outcome run(LogoutArgs& args, const GlobalArgs& globals, Streams& io);

}  // namespace tarn_cli::auth::logout
