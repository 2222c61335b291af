// `tarn-cli admin users effective-permissions USER_ID`: what the server knows about a user
// without the user's token.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::admin::users::effective_permissions {

struct EffectiveGrantDto;
struct EffectivePermissionsResponseDto;

struct EffectivePermissionsArgs {
    std::string user_id;

    static constexpr std::string_view command_name = "effective-permissions";
    static cli::CommandDecl declaration();
    static EffectivePermissionsArgs from_matches(const cli::Matches& m);
};

// "/api/v1/admin/users/{}/effective-permissions" with the id encoded as a query value (dots
// kept), except that an id of "." or ".." is encoded whole so that it cannot climb out of its
// segment.
std::string build_path(std::string_view user_id);

std::vector<std::string> row_cells(const EffectiveGrantDto& grant);
std::string render_table(const std::vector<EffectiveGrantDto>& grants);

// The text report; stops at the first failed write.
Status render_effective_permissions(const EffectivePermissionsResponseDto& answer, const util::Writer& out);

Status run(client::VtClient& api, const EffectivePermissionsArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::admin::users::effective_permissions
