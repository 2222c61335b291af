// `tarn-cli admin rbac resolve --group G...`: what identity-provider groups would be granted.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::admin::rbac::resolve {

struct ResolvedGrantDto;
struct RbacResolveResponseDto;

struct ResolveArgs {
    std::vector<std::string> group;  // in command-line order, duplicates and empty texts kept

    static constexpr std::string_view command_name = "resolve";
    static cli::CommandDecl declaration();
    static ResolveArgs from_matches(const cli::Matches& m);
};

std::vector<std::string> row_cells(const ResolvedGrantDto& grant);
std::string render_table(const std::vector<ResolvedGrantDto>& grants);

// The text report; stops at the first failed write.
Status render_resolve(const RbacResolveResponseDto& answer, const util::Writer& out);

Status run(client::VtClient& api, const ResolveArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::admin::rbac::resolve
