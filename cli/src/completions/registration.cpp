// Registration scripts of the dynamic protocol: each shell hands the words up to the cursor to
// the program (COMPLETE=<shell> <exe> -- <words>) and offers the lines it prints.
#include "completions/completions.hpp"
#include "completions/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::completions {

namespace {

constexpr std::string_view kBin = "tarn-cli";

std::string bash(std::string_view exe) {
    std::string fn = detail::function_name(kBin);
    return fmt::format(
        "{fn}() {{\n"
        "    local IFS=$'\\n'\n"
        "    COMPREPLY=()\n"
        "    mapfile -t COMPREPLY < <(COMPLETE=bash {exe} -- \"${{COMP_WORDS[@]:0:COMP_CWORD+1}}\")\n"
        // bash inserts replies as they are: a server's key must not be read as code.
        "    local i\n"
        "    for i in \"${{!COMPREPLY[@]}}\"; do printf -v 'COMPREPLY[i]' %q \"${{COMPREPLY[i]}}\"; done\n"
        "    return 0\n"
        "}}\n"
        "complete -F {fn} {bin}\n",
        fmt::arg("fn", fn), fmt::arg("exe", detail::sh_quote(exe)), fmt::arg("bin", detail::sh_quote(kBin)));
}

std::string zsh(std::string_view exe) {
    std::string fn = detail::function_name(kBin);
    // Each line is cut at its first tab. The part before it goes into `vals`, and a display text
    // goes into `descs`; both arrays must grow together, because compadd pairs them by index. The
    // last block covers both ways of loading: when the completion system autoloads the file as the
    // function, it runs at once; when the file is sourced, compdef registers it.
    return fmt::format(
        "#compdef {bin}\n"
        "{fn}() {{\n"
        "    local out line\n"
        "    local -a vals descs\n"
        "    out=\"$(COMPLETE=zsh {exe} -- \"${{(@)words[1,CURRENT]}}\")\" || return 1\n"
        "    for line in \"${{(@f)out}}\"; do\n"
        "        [[ -n \"$line\" ]] || continue\n"
        "        vals+=(\"${{line%%$'\\t'*}}\")\n"
        "        if [[ \"$line\" == *$'\\t'* ]]; then\n"
        "            descs+=(\"${{line%%$'\\t'*}}  -- ${{line#*$'\\t'}}\")\n"
        "        else\n"
        "            descs+=(\"$line\")\n"
        "        fi\n"
        "    done\n"
        "    (( ${{#vals}} )) && compadd -l -d descs -a vals\n"
        "    return 0\n"
        "}}\n"
        "if [[ \"${{funcstack[1]}}\" == {fn} ]]; then\n"
        "    {fn} \"$@\"\n"
        "else\n"
        "    compdef {fn} {qbin}\n"
        "fi\n",
        fmt::arg("fn", fn), fmt::arg("exe", detail::sh_quote(exe)), fmt::arg("bin", kBin),
        fmt::arg("qbin", detail::sh_quote(kBin)));
}

std::string fish(std::string_view exe) {
    // Gives "__tarn_cli_complete", a name apart from the helper functions of the static fish
    // script.
    std::string fn = "_" + detail::function_name(kBin) + "_complete";
    // `-opc` yields the words before the cursor and `-ct` the one being typed. Earlier rules are
    // erased first, so loading the script twice leaves one rule. fish itself splits the printed
    // lines at the tab into value and description.
    return fmt::format(
        "function {fn}\n"
        "    COMPLETE=fish {exe} -- (commandline -opc) (commandline -ct)\n"
        "end\n"
        "complete -c {bin} -e\n"
        "complete -c {bin} -f -a '({fn})'\n",
        fmt::arg("fn", fn), fmt::arg("exe", detail::fish_quote(exe)), fmt::arg("bin", detail::fish_quote(kBin)));
}

std::string elvish(std::string_view exe) {
    // `tmp` puts the variable back when the function ends. `&max=2` splits at the first tab alone,
    // so the rest of the line stays together as the description.
    return fmt::format(
        "use str\n"
        "set edit:completion:arg-completer[{bin}] = {{|@words|\n"
        "    tmp E:COMPLETE = elvish\n"
        "    {exe} -- $@words | from-lines | each {{|line|\n"
        "        var parts = [(str:split &max=2 \"\\t\" $line)]\n"
        "        if (== (count $parts) 2) {{\n"
        "            edit:complex-candidate $parts[0] &display=$parts[0]' ('$parts[1]')'\n"
        "        }} else {{\n"
        "            edit:complex-candidate $parts[0]\n"
        "        }}\n"
        "    }}\n"
        "}}\n",
        fmt::arg("bin", detail::elvish_quote(kBin)), fmt::arg("exe", detail::elvish_quote(exe)));
}

std::string powershell(std::string_view exe) {
    // $env:COMPLETE belongs to the whole session, so `finally` restores it even when the call
    // fails; left set, it would turn the next normal run of the program into a completion request.
    // The loop stops at the element the cursor touches and $wordToComplete is added after it, so
    // that word is sent once. The help falls back to the value because CompletionResult refuses an
    // empty tooltip. A value such as "a b" is inserted as 'a b'.
    return fmt::format(
        "Register-ArgumentCompleter -Native -CommandName {bin} -ScriptBlock {{\n"
        "    param($wordToComplete, $commandAst, $cursorPosition)\n"
        "    $words = @()\n"
        "    foreach ($element in $commandAst.CommandElements) {{\n"
        "        if ($element.Extent.EndOffset -ge $cursorPosition) {{ break }}\n"
        "        $words += \"$element\"\n"
        "    }}\n"
        "    $words += \"$wordToComplete\"\n"
        "    $previous = $env:COMPLETE\n"
        "    $env:COMPLETE = 'powershell'\n"
        "    try {{\n"
        "        $lines = @(& {exe} -- @words)\n"
        "    }} finally {{\n"
        "        $env:COMPLETE = $previous\n"
        "    }}\n"
        "    foreach ($line in $lines) {{\n"
        "        $parts = $line -split \"`t\", 2\n"
        "        $help = if ($parts.Count -gt 1 -and $parts[1]) {{ $parts[1] }} else {{ $parts[0] }}\n"
        // A native command's completion text is inserted as it is: quote what the line would read.
        "        $text = if ($parts[0] -match '[^\\w./:=+-]') {{ \"'\" + ($parts[0] -replace \"['\\u2018-\\u201B]\", "
        "'$0$0') + \"'\" }} else {{ $parts[0] }}\n"
        "        [System.Management.Automation.CompletionResult]::new($text, $parts[0], "
        "[System.Management.Automation.CompletionResultType]::ParameterValue, $help)\n"
        "    }}\n"
        "}}\n",
        fmt::arg("bin", detail::pwsh_quote(kBin)), fmt::arg("exe", detail::pwsh_quote(exe)));
}

}  // namespace

std::string registration_script(Shell shell, std::string_view executable) {
    switch (shell) {
        case Shell::Bash: return bash(executable);
        case Shell::Elvish: return elvish(executable);
        case Shell::Fish: return fish(executable);
        case Shell::PowerShell: return powershell(executable);
        case Shell::Zsh: return zsh(executable);
    }
    // Reached only by a value outside the enum; the cases cover all its names.
    return {};
}

}  // namespace tarn_cli::completions
