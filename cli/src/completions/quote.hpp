// Literal strings in each shell's syntax.
#pragma once

#include <string>
#include <string_view>

namespace tarn_cli::completions::detail {

std::string sh_quote(std::string_view s);  // bash and zsh
std::string fish_quote(std::string_view s);
std::string elvish_quote(std::string_view s);
std::string pwsh_quote(std::string_view s);

// A shell function name made of the command's name: other characters become "_".
std::string function_name(std::string_view bin_name);

}  // namespace tarn_cli::completions::detail
