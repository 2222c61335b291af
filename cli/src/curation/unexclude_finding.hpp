// `tarn-cli curation unexclude-finding --policy <POLICY> --cve <CVE> [--exclusion-id <ID>] --justification <J>`.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"
#include "json/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::client {
struct HttpFailure;
}

namespace tarn_cli::curation::unexclude_finding {

struct UnexcludeFindingArgs {
    std::string policy;
    std::string cve;
    std::optional<json::Uuid> exclusion_id;
    std::string justification;

    static constexpr std::string_view command_name = "unexclude-finding";
    static cli::CommandDecl declaration();
    static UnexcludeFindingArgs from_matches(const cli::Matches& m);
};

// "/api/v1/admin/policies/{policy}/exclusions/{cve}", the CVE untrimmed.
std::string build_path(std::string_view policy, std::string_view cve);

// For a 409 whose body lists the exclusions the CVE matches: the message naming each
// candidate's --exclusion-id. Nothing for any other answer.
std::optional<std::string> render_ambiguity(std::string_view policy, const client::HttpFailure& failure);

Status run(client::VtClient& api, const UnexcludeFindingArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::curation::unexclude_finding
