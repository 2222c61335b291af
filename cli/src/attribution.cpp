#include "attribution.hpp"

#include <tarn/attribution.hpp>

namespace tarn_cli::attribution {

AttributionArgs AttributionArgs::from_matches(const cli::Matches& m) {
    // Starts out as Text, so only "json" needs a test; "text" and a missing value both leave the
    // default.
    AttributionArgs a;
    // The parser admits only the declared values.
    if (m.value("format") == "json") a.format = AttributionFormatArg::Json;
    return a;
}

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "attribution";
    d.about = "Print the generated third-party attribution document";

    cli::OptionDecl format;
    format.id = "format";
    format.long_name = "format";
    format.value_name = "FORMAT";
    format.help = "Output format";
    format.possible_values = {{"text", "Human-readable Markdown (default)"},
                              {"json", "Machine-readable JSON array"}};
    format.default_value = "text";
    d.options.push_back(format);
    return d;
}

Outcome run(const AttributionArgs& args, const GlobalArgs&) {
    return tarn_attribution::write_to_stdout(args.format == AttributionFormatArg::Json
                                                 ? tarn_attribution::json_document()
                                                 : tarn_attribution::markdown_document());
}

}  // namespace tarn_cli::attribution
