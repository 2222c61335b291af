/*
 * Prints one of two ready-made attribution documents. The parsed format option becomes an enum in
 * from_matches, and run uses that enum to choose between the JSON and the Markdown text.
 */
#include "repo/attribution.hpp"

#include <tarn/attribution.hpp>

namespace tarn_cli::attribution {

AttributionArgs AttributionArgs::from_matches(const cli::Matches& m) {
    // An absent value compares unequal to "json", so it leaves the member at Text, as "text" does.
    AttributionArgs a;
    // The parser admits only the declared values.
    if (m.value("format") == "json") a.format = AttributionFormatArg::Json;
    return a;
}

cli::CommandDecl AttributionArgs::declaration() {
    return {
        .about = "Print the generated third-party attribution document",
        .options = {{.id = "format",
                     .value_name = "FORMAT",
                     .help = "Output format",
                     .possible_values = {{"text", "Human-readable Markdown (default)"},
                                         {"json", "Machine-readable JSON array"}},
                     .default_value = "text"}},
    };
}

// The document goes out through the attribution library's own writer, so `Streams` has no part in
// it and stays unnamed.
Outcome run(AttributionArgs& args, const GlobalArgs&, Streams&) {
    return tarn_attribution::write_to_stdout(args.format == AttributionFormatArg::Json
                                                 ? tarn_attribution::json_document()
                                                 : tarn_attribution::markdown_document());
}

}  // namespace tarn_cli::attribution
