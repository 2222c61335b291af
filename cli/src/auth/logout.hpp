// `tarn-cli auth logout`: forgets the stored token; the server is not asked.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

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

// Whether the text still assigns a top-level token, e.g. as `"token" = ...`.
bool token_still_present(std::string_view text);

Outcome run(LogoutArgs& args, const GlobalArgs& globals, Streams& io);

}  // namespace tarn_cli::auth::logout
