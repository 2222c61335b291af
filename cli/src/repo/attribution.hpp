// `tarn-cli attribution`.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

namespace tarn_cli::attribution {

enum class AttributionFormatArg { Text, Json };

struct AttributionArgs {
    AttributionFormatArg format = AttributionFormatArg::Text;

    static constexpr std::string_view command_name = "attribution";
    static cli::CommandDecl declaration();
    static AttributionArgs from_matches(const cli::Matches& m);
};

// Prints the attribution document compiled into the executable; always exit code 0.
Outcome run(AttributionArgs& args, const GlobalArgs& globals, Streams& io);

}  // namespace tarn_cli::attribution
