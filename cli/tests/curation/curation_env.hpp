// What the end-to-end tests of the curation subcommands share.
#pragma once

#include "support/cli_env.hpp"
#include "support/fake_server.hpp"
#include "support/run_cli.hpp"

#include <string>
#include <vector>

namespace tarn_test {

// The arguments come in by value, so the leading word goes into a private copy. networked_env(srv)
// builds the environment from srv, which must outlive the call.
inline RunResult run_curation(const FakeServer& srv, std::vector<std::string> args) {
    args.insert(args.begin(), "curation");
    return run_cli(args, networked_env(srv));
}

// Spelled in lower case with hyphens, the form the commands print.
inline const std::string kUuidA = "67e55044-10b1-426f-9247-bb680e5fe0c8";
inline const std::string kUuidB = "00000000-0000-0000-0000-00000000000b";
inline const std::string kUuidC = "c0000000-0000-4000-8000-00000000000c";

}  // namespace tarn_test
