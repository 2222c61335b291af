// `tarn-cli attribution`.
#pragma once

#include "cli/grammar.hpp"
#include "command.hpp"

namespace tarn_cli::attribution {

enum class AttributionFormatArg { Text, Json };

struct AttributionArgs {
    AttributionFormatArg format = AttributionFormatArg::Text;

    static AttributionArgs from_matches(const cli::Matches& m);
};

cli::CommandDecl command();

// Prints the attribution document compiled into the executable; always exit code 0.
Outcome run(const AttributionArgs& args, const GlobalArgs& globals);

}  // namespace tarn_cli::attribution
