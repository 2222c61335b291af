// The root grammar, the main body and the top-level error line.
#pragma once

#include "admin/mod.hpp"
#include "auth/mod.hpp"
#include "cli/grammar.hpp"
#include "cli/registry.hpp"
#include "command.hpp"
#include "completions/completions.hpp"
#include "curation/mod.hpp"
#include "repo/attribution.hpp"
#include "repo/get/mod.hpp"
#include "repo/license.hpp"
#include "repo/list_versions.hpp"
#include "repo/prefetch.hpp"

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace tarn_cli {

using Commands = std::variant<auth::AuthArgs, admin::AdminArgs, get::GetArgs, curation::CurationArgs,
                              list_versions::ListVersionsArgs, prefetch::PrefetchArgs, completions::CompletionsArgs,
                              license::LicenseArgs, attribution::AttributionArgs>;

struct Cli {
    std::optional<std::string> server;
    std::optional<std::string> token;
    config::OutputFormat output = config::OutputFormat::Table;
    std::optional<Commands> command;

    // The root grammar, shared by parsing, help and shell completion.
    static cli::CommandDecl command_decl();
    static Cli from_matches(const cli::Matches& m);
};

inline constexpr const char* kVersion = TARN_CLI_VERSION;

// "tarn-cli: " and the whole chain, outermost first, joined by ": " (no line feed).
std::string render_cli_error(const Error& error);

// Parses `args` (without the program name), sets up logging and runs the one command.
int async_main(std::span<const std::string> args, std::string_view bin_name);
int async_main(std::span<const std::string> args, std::string_view bin_name, Streams& io);

}  // namespace tarn_cli
