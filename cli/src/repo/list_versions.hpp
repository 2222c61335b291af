// `tarn-cli list-versions <REPO> <PACKAGE>`: the versions of a package and their status.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"
#include "util/percent.hpp"

#include <string>
#include <string_view>

namespace tarn_cli::list_versions {

struct DiscoveryListingDto;

struct ListVersionsArgs {
    std::string repo;
    std::string package;

    static constexpr std::string_view command_name = "list-versions";
    static cli::CommandDecl declaration();
    static ListVersionsArgs from_matches(const cli::Matches& m);
};

// One URL path segment.
inline std::string encode_path_segment(std::string_view text) { return util::encode_path_segment(text); }

std::string build_path(std::string_view repo, std::string_view package);

Status render(const DiscoveryListingDto& listing, config::OutputFormat format, const util::Writer& out);

Status run(client::VtClient& api, const ListVersionsArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::list_versions
