/*
 * Writes text as single-quoted literals, escaping what would end the literal in the target shell:
 * fish takes a backslash, elvish and PowerShell a doubled quote. The generators pass names and
 * help texts through these functions before placing them in a script.
 */
#include "completions/quote.hpp"

#include "util/quote.hpp"

namespace tarn_cli::completions::detail {

std::string sh_quote(std::string_view s) { return util::shell_single_quote(s); }

std::string fish_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        // The backslash needs escaping as well, or one before a quote would swallow its escape.
        // "it's" becomes 'it\'s'.
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string elvish_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string pwsh_quote(std::string_view s) {
    // PowerShell also closes a single-quoted string at the typographic single quotes.
    static constexpr std::string_view kQuotes[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};
    std::string out = "'";
    for (std::size_t i = 0; i < s.size();) {
        bool doubled = false;
        for (auto q : kQuotes) {
            // Typographic quotes are three bytes long, so whole sequences are compared and
            // skipped; the quote is doubled as the same character.
            if (s.substr(i, q.size()) == q) {
                out += q;
                out += q;
                i += q.size();
                doubled = true;
                break;
            }
        }
        if (!doubled) out += s[i++];
    }
    return out + "'";
}

// The leading "_" also keeps a name that starts with a digit valid: "tarn-cli" gives "_tarn_cli".
std::string function_name(std::string_view bin_name) {
    std::string out = "_";
    for (char c : bin_name) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        out += word ? c : '_';
    }
    return out;
}

}  // namespace tarn_cli::completions::detail
