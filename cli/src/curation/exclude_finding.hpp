// `tarn-cli curation exclude-finding --policy <POLICY> --cve <CVE> --justification <J>`.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <string>
#include <string_view>

namespace tarn_cli::curation::exclude_finding {

// Holds the options as plain text; `run` checks the CVE and the justification, while the policy
// goes into the path without a check of its own.
struct ExcludeFindingArgs {
    std::string policy;
    std::string cve;
    std::string justification;

    static constexpr std::string_view command_name = "exclude-finding";
    static cli::CommandDecl declaration();
    static ExcludeFindingArgs from_matches(const cli::Matches& m);
};

// "/api/v1/admin/policies/{policy}/exclusions".
std::string build_path(std::string_view policy);

// Returns at the first failing step and writes to `io.out` only after the POST has succeeded.
Status run(client::VtClient& api, const ExcludeFindingArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::curation::exclude_finding
