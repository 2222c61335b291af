// The `auth` command group; its subcommands are the alternatives of `AuthCommand`.
#pragma once

#include "auth/login.hpp"
#include "auth/logout.hpp"
#include "auth/status.hpp"
#include "cli/registry.hpp"
#include "command.hpp"

#include <variant>

namespace tarn_cli::auth {

using AuthCommand = std::variant<login::LoginArgs, status::StatusArgs, logout::LogoutArgs>;

// Carries the one subcommand that was chosen. Declaring, parsing and running all go by the
// AuthCommand variant, so a new subcommand has to be added there.
struct AuthArgs {
    AuthCommand command;

    static cli::CommandDecl augment_args() { return cli::group<AuthCommand>("Authenticate with the server (login, status, logout)"); }
    static AuthCommand from_arg_matches_mut(const cli::Matches& m) { return cli::select<AuthCommand>(m); }

    static constexpr std::string_view command_name = "auth";
    static cli::CommandDecl declaration() { return augment_args(); }
    static AuthArgs from_matches(const cli::Matches& m) { return {from_arg_matches_mut(m)}; }
};

// Hands over to whichever alternative the variant holds and returns its outcome unchanged; the
// group does no work of its own.
inline Outcome run(AuthArgs& args, const GlobalArgs& globals, Streams& io) {
    return run_subcommand(args.command, globals, io);
}

}  // namespace tarn_cli::auth
