// `tarn-cli curation waive <ARTIFACT_ID> --justification <JUSTIFICATION>`: release a held artifact.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

#include <string>
#include <string_view>

namespace tarn_cli::curation::waive {

struct WaiveArgs {
    // Held as plain text and not parsed as a UUID on this side.
    std::string artifact_id;
    std::string justification;

    static constexpr std::string_view command_name = "waive";
    static cli::CommandDecl declaration();
    static WaiveArgs from_matches(const cli::Matches& m);
};

// "/api/v1/admin/curation/quarantine/{id}/waive".
std::string build_path(std::string_view artifact_id);

// Returns the first failure of the justification check, the request or the write. The confirmation
// is written only once the request has succeeded.
Status run(client::VtClient& api, const WaiveArgs& args, config::OutputFormat format, Streams& io);

}  // namespace tarn_cli::curation::waive
