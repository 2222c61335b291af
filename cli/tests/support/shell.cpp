/*
 * Generates small shell programs as text, runs them as child processes in a scratch directory and
 * reads back the files they redirect their results into. For candidates, complete_in_shell passes
 * the text from harness to run_code, which writes it to a file and picks the flags that start the
 * shell. line_after_tab instead runs a zsh driver that types into an interactive shell on a
 * pseudo-terminal. Results are read after the child has ended and while the TempDir still exists.
 * Quoting differs by shell, so each path and word must go through the helper for the shell that
 * parses it.
 */
#include "support/shell.hpp"

#include "support/temp_dir.hpp"
#include "util/quote.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;

namespace tarn_test {

namespace {

std::string sq(const std::string& s) { return tarn_cli::util::shell_single_quote(s); }

// Elvish escapes a quote inside single quotes by doubling it: it's becomes 'it''s'.
std::string elvish_sq(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Inside fish single quotes a backslash escapes a quote or another backslash, so both need one in
// front: a'b becomes 'a\'b'.
std::string fish_sq(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

// A shell that failed before reaching its redirection leaves no file; that counts as no output
// instead of ending the test with an exception.
std::string read_or_empty(const fs::path& p) {
    try {
        return read_file(p);
    } catch (...) {
        return {};
    }
}

// fish prints a candidate, a tab and its description: "login\tSign in" yields "login". Without a
// tab, find returns npos and substr keeps the whole line. Empty lines are skipped because bash's
// printf prints one even when COMPREPLY is empty.
std::vector<std::string> lines_before_tab(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        out.push_back(line.substr(0, line.find('\t')));
    }
    return out;
}

// `words` must hold at least the command name, since bash's index is computed as size() - 1. An
// unknown shell name yields an empty program.
std::string harness(const std::string& shell, const fs::path& script, const std::vector<std::string>& words,
                    const fs::path& out, const fs::path& err) {
    std::string code;
    if (shell == "bash") {
        code += "source " + sq(script) + "\n";
        code += "COMP_WORDS=(";
        for (const auto& w : words) code += sq(w) + " ";
        // COMP_CWORD counts from 0 and zsh's CURRENT from 1: for {"tarn-cli", "lo"} they are 1 and
        // 2.
        code += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\n";
        code += "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n";
        // Finds the function the script registered: "complete -F _f tarn-cli" loses everything up
        // to "-F ", then everything from the next space, leaving "_f".
        code += "reg=$(complete -p tarn-cli); fn=${reg#*-F }; fn=${fn%% *}\n";
        // Bash passes a completion function the command, the current word and the previous word,
        // so the same three are given here.
        code += "\"$fn\" tarn-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\" 2>" + sq(err) + "\n";
        code += "printf '%s\\n' \"${COMPREPLY[@]}\" > " + sq(out) + "\n";
    } else if (shell == "zsh") {
        // compdef and compadd exist only inside the completion system: stand-ins record what the
        // script registers and offers.
        code += "compdef() { REG=$1 }\n";
        // With -a the argument names an array, whose elements are added through the P flag. The
        // options listed next take an argument, which is skipped too; other options are dropped
        // and the rest are candidates. Output is appended because one completion may call compadd
        // several times.
        code +=
            "compadd() { local -a v; while (( $# )); do case $1 in (-a) shift; v+=(\"${(@P)1}\");; "
            "(-d|-J|-X|-V|-o|-M) shift;; (-*) ;; (*) v+=(\"$1\");; esac; shift; done; "
            "print -rl -- $v >> " +
            sq(out) + " }\n";
        code += "source " + sq(script) + "\n";
        code += "words=(";
        for (const auto& w : words) code += sq(w) + " ";
        code += ")\nCURRENT=" + std::to_string(words.size()) + "\n";
        // Creates the file even if nothing is offered, and discards anything recorded while the
        // script was being sourced.
        code += ": > " + sq(out) + "\n";
        code += "$REG 2>" + sq(err) + "\n";
    } else if (shell == "fish") {
        // fish takes the whole command line as one string. An empty last word leaves a trailing
        // space, {"tarn-cli", ""} giving "tarn-cli ", which tells fish that a new word begins.
        std::string line;
        for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
        code += "source " + fish_sq(script.string()) + "\n";
        code += "complete -C " + fish_sq(line) + " > " + fish_sq(out.string()) + " 2> " + fish_sq(err.string()) + "\n";
    } else if (shell == "elvish") {
        code += "eval (slurp < " + elvish_sq(script.string()) + ")\n";
        code += "$edit:completion:arg-completer[tarn-cli]";
        for (const auto& w : words) code.append(" ").append(elvish_sq(w));
        code += " 2> " + elvish_sq(err.string()) + " | each {|c| echo $c[stem] } > " + elvish_sq(out.string()) + "\n";
        // The harness is elvish's rc file, so without this the shell would go on to its
        // interactive prompt and wait.
        code += "exit 0\n";
    }
    return code;
}

RunResult run_code(const std::string& shell, const TempDir& dir, const std::string& code, const RunOptions& options) {
    auto file = dir.write("harness", code);
    auto exe = find_shell(shell);
    if (!exe) {
        RunResult missing;
        missing.exit_code = 127;
        missing.err = shell + " is not installed";
        return missing;
    }
    // The flags here and below keep startup files from changing what the shell completes.
    if (shell == "bash") return run_program(*exe, {"--norc", "--noprofile", file.string()}, options);
    if (shell == "zsh") return run_program(*exe, {"-f", file.string()}, options);
    if (shell == "fish") return run_program(*exe, {"--no-config", file.string()}, options);
    // script(1) supplies the terminal; the rc file is the harness.
    return run_program("/usr/bin/script", {"-qec", exe->string() + " -rc " + sq(file.string()), "/dev/null"}, options);
}

}  // namespace

// Searches the PATH of the test process, not one set in RunOptions. Empty entries are skipped, and
// an unset PATH finds nothing.
std::optional<fs::path> find_shell(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');) {
        fs::path p = fs::path(d) / name;
        if (!d.empty() && ::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
}

ShellCompletion complete_in_shell(const std::string& shell, const std::string& script,
                                  const std::vector<std::string>& words, const RunOptions& options) {
    TempDir dir;
    auto script_file = dir.write("script", script);
    fs::path out = dir.path() / "out";
    fs::path err = dir.path() / "err";
    ShellCompletion result;
    result.run = run_code(shell, dir, harness(shell, script_file, words, out, err), options);
    result.candidates = lines_before_tab(read_or_empty(out));
    result.err = read_or_empty(err);
    return result;
}

std::string line_after_tab(const std::string& shell, const std::string& script, const std::string& typed,
                           const RunOptions& options) {
    TempDir dir;
    const auto script_file = dir.write("script", script);
    const fs::path out = dir.path() / "line";
    std::string start, setup;
    if (shell == "bash") {
        start = "bash --norc --noprofile -i";
        setup = "source " + sq(script_file) + "; bind -x '\"\\C-x\": printf %s \"$READLINE_LINE\" > \"" + out.string() +
                "\"'";
    } else if (shell == "zsh") {
        start = "zsh -f -i";
        // The real compdef exists only after compinit, so that must run before the script is
        // sourced. -u avoids a question about directory ownership that would swallow the typed
        // keys, and -D writes no dump file.
        setup = "autoload -U compinit; compinit -u -D; source " + sq(script_file) +
                "; dump() { print -rn -- \"$BUFFER\" > " + sq(out) + " }; zle -N dump; bindkey '^X' dump";
    } else if (shell == "fish") {
        start = "fish --no-config -i";
        setup = "source " + fish_sq(script_file.string()) + "; bind \\cx \"commandline > '" + out.string() + "'\"";
    }
    // Typed ahead: the shell reads the keys in order, completing before it sees Ctrl-X.
    std::string driver = "zmodload zsh/zpty\n";
    driver += "zpty -b sh " + sq(start) + "\n";
    driver += "zpty -w sh " + sq(setup) + "\n";
    // zpty -w ends its text with a newline unless -n is given: the setup line above is executed,
    // while this text stays on the command line for Tab to complete.
    driver += "zpty -w -n sh " + sq(typed) + "$'\\t'\n";
    driver += "zpty -w -n sh $'\\x18'\n";
    // Waits up to 100 times 0.1 s, about ten seconds, for the bound key to write a non-empty file.
    driver += "for i in {1..100}; do [[ -s " + sq(out) + " ]] && break; sleep 0.1; done\n";
    driver += "zpty -d sh\n";
    auto file = dir.write("driver", driver);
    auto zsh = find_shell("zsh");
    if (!zsh || !find_shell(shell)) return {};
    RunOptions o = options;
    o.cwd = dir.path();
    (void)run_program(*zsh, {"-f", file.string()}, o);
    std::string line = read_or_empty(out);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// `literal` goes into the command unquoted, because the shell's own parsing of it is what gets
// measured.
RunResult echo_in_shell(const std::string& shell, const std::string& literal) {
    TempDir dir;
    fs::path out = dir.path() / "out";
    std::string code;
    if (shell == "bash" || shell == "zsh") code = "printf '%s' " + literal + " > " + sq(out) + "\n";
    if (shell == "fish") code = "printf '%s' " + literal + " > " + fish_sq(out.string()) + "\n";
    if (shell == "elvish") code = "print " + literal + " > " + elvish_sq(out.string()) + "\nexit 0\n";
    RunResult r = run_code(shell, dir, code, {});
    // Replaces the captured output: elvish runs on a terminal, where prompts and control sequences
    // could mix with the text.
    r.out = read_or_empty(out);
    return r;
}

}  // namespace tarn_test
