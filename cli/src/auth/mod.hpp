// The `auth` command group.
#pragma once

#include "auth/login.hpp"
#include "auth/logout.hpp"
#include "auth/status.hpp"
#include "cli/registry.hpp"

#include <string_view>

namespace tarn_cli::auth {

struct Auth {
    static constexpr std::string_view command_name = "auth";
    static constexpr std::string_view about = "Authenticate with the server (login, status, logout)";
};

using AuthArgs = cli::Group<Auth, login::LoginArgs, status::StatusArgs, logout::LogoutArgs>;

}  // namespace tarn_cli::auth
