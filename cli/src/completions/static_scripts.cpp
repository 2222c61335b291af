// Static completion scripts: each shell gets the grammar as code or tables of its own syntax,
// walked at completion time without calling the program.
#include "completions/completions.hpp"
#include "completions/model.hpp"
#include "completions/quote.hpp"

#include <fmt/format.h>

namespace tarn_cli::completions {

namespace {

using detail::Node;
using detail::OptionSpec;

// Both spellings of each option that takes a value. The walks test words against this list to know
// that the next word is a value and not an operand or a subcommand.
std::vector<std::string> value_option_spellings(const Node& n) {
    std::vector<std::string> out;
    for (const auto& o : n.options)
        if (o.takes_value)
            for (auto& s : o.spellings()) out.push_back(std::move(s));
    return out;
}

// `quote` is applied to the items, not to the separator, so "|" stays shell syntax between quoted
// patterns.
template <class Q>
std::string joined(const std::vector<std::string>& items, std::string_view sep, Q quote) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += quote(items[i]);
    }
    return out;
}

struct Entry {
    std::string name;
    std::string help;
};

std::vector<Entry> option_entries(const Node& n) {
    std::vector<Entry> out;
    for (const auto& o : n.options)
        for (auto& s : o.spellings()) out.push_back({std::move(s), detail::one_line(o.help)});
    return out;
}

std::vector<Entry> child_entries(const Node& n) {
    std::vector<Entry> out;
    for (const auto& c : n.children) out.push_back({c.name, detail::one_line(c.about)});
    return out;
}

std::vector<Entry> value_entries(const std::vector<cli::PossibleValue>& values) {
    std::vector<Entry> out;
    for (const auto& v : values) out.push_back({v.name, detail::one_line(v.help)});
    return out;
}

// The index is stored because positionals without enumerated values are skipped: if only the
// second of two has values, the list holds one element, with index 1.
struct PositionalValues {
    std::size_t index;  // among the positionals of its command
    std::vector<Entry> values;
};

std::vector<PositionalValues> positional_values(const Node& n) {
    std::vector<PositionalValues> out;
    for (std::size_t i = 0; i < n.positionals.size(); ++i)
        if (!n.positionals[i].possible_values.empty())
            out.push_back({i, value_entries(n.positionals[i].possible_values)});
    return out;
}

std::vector<std::string> names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// ---- bash and zsh share the walk; they differ in how candidates are handed over.

std::string posix_walk(const Node& tree, bool zsh) {
    // The generated loop sets `cmd`, `pending`, `dashdash` and `pos`, which the rest of the script
    // reads. The calling generator has to declare them, with `w` and `i`, before this text.
    const auto q = [](const std::string& s) { return detail::sh_quote(s); };
    std::string opts_case, subs_case;
    // Builds two tables of case arms keyed by a node's path. With a value option "--config" at the
    // root, the first gets 'tarn-cli') case "$w" in '--config') pending="$w" ;; esac ;;. Quoting
    // makes the patterns match literally.
    for_each_node(tree, [&](const Node& n) {
        auto vo = value_option_spellings(n);
        if (!vo.empty())
            opts_case += fmt::format("                {}) case \"$w\" in {}) pending=\"$w\" ;; esac ;;\n", q(n.path),
                                     joined(vo, "|", q));
        auto subs = names(child_entries(n));
        // The new `cmd` is the old one, a space and the word, which is just how Node::path is
        // built; the arms match only while both agree. `continue` skips the operand count below,
        // since the word was a subcommand.
        if (!subs.empty())
            subs_case += fmt::format("            {}) case \"$w\" in {}) cmd=\"$cmd $w\"; pos=0; continue ;; esac ;;\n",
                                     q(n.path), joined(subs, "|", q));
    });
    std::string words = zsh ? "words[i]" : "COMP_WORDS[i]";
    // zsh counts array elements from 1 and bash from 0, so 2 and 1 both name the word after the
    // program. Both loops stop short of the cursor's word.
    std::string range = zsh ? "i = 2; i < CURRENT; i++" : "i = 1; i < COMP_CWORD; i++";
    std::string out;
    out += fmt::format("    for (({})); do\n", range);
    out += fmt::format("        w=\"${{{}}}\"\n", words);
    out += "        if [[ -n \"$pending\" ]]; then\n";
    // bash splits "--opt=value" into three words. The "=" leaves the option pending, so the word
    // behind it is still taken as the value.
    out += "            [[ \"$w\" == \"=\" ]] || pending=''\n";
    out += "            continue\n";
    out += "        fi\n";
    // Stands after the pending check, so that in "--opt --" the "--" is the option's value and
    // does not end the options.
    out += "        if (( ! dashdash )) && [[ \"$w\" == \"--\" ]]; then dashdash=1; continue; fi\n";
    out += "        if (( dashdash )); then pos=$((pos + 1)); continue; fi\n";
    // The pattern asks for one character after the dash, which leaves a lone "-" to count as an
    // operand.
    out += "        if [[ \"$w\" == -?* ]]; then\n";
    out += "            [[ \"$w\" == --*=* ]] && continue\n";
    if (!opts_case.empty()) out += "            case \"$cmd\" in\n" + opts_case + "            esac\n";
    out += "            continue\n";
    out += "        fi\n";
    if (!subs_case.empty()) out += "        case \"$cmd\" in\n" + subs_case + "        esac\n";
    // Reached by words that are neither option nor subcommand; `pos` thus holds the index of the
    // positional the cursor's word would fill.
    out += "        pos=$((pos + 1))\n";
    out += "    done\n";
    return out;
}

// A word that is no option: a subcommand where there are some (before "--"), else the
// enumerated values of the positional it fills. `offer` turns entries into shell code.
template <class F>
std::string posix_operand_arm(const Node& n, F offer) {
    // Collects arms such as `0) cands=('json' 'text') ;;`, one for each positional with enumerated
    // values.
    std::string by_pos;
    for (const auto& p : positional_values(n)) by_pos += fmt::format("{}) {} ;; ", p.index, offer(p.values));
    if (!by_pos.empty()) by_pos = fmt::format("case \"$pos\" in {}esac", by_pos);
    auto subs = child_entries(n);
    if (subs.empty()) return by_pos;
    // The `else` is left out when there is nothing to put in it, because bash rejects an empty
    // branch.
    if (by_pos.empty()) return fmt::format("if (( ! dashdash )); then {}; fi", offer(subs));
    return fmt::format("if (( ! dashdash )); then {}; else {}; fi", offer(subs), by_pos);
}

// One `case "$cmd"` over every node, each arm given by `arm` (empty: no arm).
template <class F>
std::string per_node_case(const Node& tree, std::string_view indent, F arm) {
    // Nodes whose arm is empty are skipped, and without arms the whole `case` disappears. The path
    // is quoted, so its spaces are part of the pattern.
    std::string body;
    for_each_node(tree, [&](const Node& n) {
        std::string a = arm(n);
        if (!a.empty()) body += fmt::format("{}    {}) {} ;;\n", indent, detail::sh_quote(n.path), a);
    });
    if (body.empty()) return "";
    return fmt::format("{}case \"$cmd\" in\n{}{}esac\n", indent, body, indent);
}

std::string bash_script(const Node& tree, std::string_view bin) {
    const auto q = [](const std::string& s) { return detail::sh_quote(s); };
    std::string fn = detail::function_name(bin);
    std::string out;
    out += fmt::format("# bash completion for {}\n", bin);
    out += fmt::format("{}() {{\n", fn);
    // `cmd` starts as the root's path, the key of the first level in the tables.
    out += fmt::format("    local cur=\"${{COMP_WORDS[COMP_CWORD]}}\" cmd={} pending='' dashdash=0 pos=0 w i c\n",
                       q(tree.path));
    out += "    local -a cands=()\n";
    out += "    COMPREPLY=()\n";
    out += posix_walk(tree, false);
    out += "    if [[ -n \"$pending\" ]]; then\n";
    // Right after "--opt=" the current word is "=" itself, which must not be used as a prefix of
    // the value.
    out += "        [[ \"$cur\" == \"=\" ]] && cur=''\n";
    // Picks by level first and by option second, as the same spelling may have other values in
    // another command. An option with neither values nor a file hint gets no arm, so nothing is
    // offered for it; repository keys are among these, since the script makes no call to the
    // program.
    out += per_node_case(tree, "        ", [&](const Node& n) {
        std::string arms;
        for (const auto& o : n.options) {
            if (!o.takes_value) continue;
            std::string action;
            if (!o.values.empty())
                action = fmt::format("cands=({})", joined(names(value_entries(o.values)), " ", q));
            else if (o.hint == cli::ValueHint::FilePath)
                action = "mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); return 0";
            if (!action.empty()) arms += fmt::format("{}) {} ;; ", joined(o.spellings(), "|", q), action);
        }
        return arms.empty() ? std::string() : fmt::format("case \"$pending\" in {}esac", arms);
    });
    out += "    elif (( ! dashdash )) && [[ \"$cur\" == -* ]]; then\n";
    // Nodes of the `help` command have no options and yield `cands=()`.
    out += per_node_case(tree, "        ", [&](const Node& n) {
        return fmt::format("cands=({})", joined(names(option_entries(n)), " ", q));
    });
    out += "    else\n";
    // The same `offer` serves subcommands and positional values; bash shows no descriptions, so
    // just the names are used.
    out += per_node_case(tree, "        ", [&](const Node& n) {
        return posix_operand_arm(
            n, [&](const std::vector<Entry>& e) { return fmt::format("cands=({})", joined(names(e), " ", q)); });
    });
    out += "    fi\n";
    out += "    for c in \"${cands[@]}\"; do\n";
    // "$cur" is quoted while the star is not, so characters like "*" in the typed word are
    // compared literally. A failed test on the last candidate would leave a non-zero status, which
    // the `return 0` below replaces.
    out += "        [[ \"$c\" == \"$cur\"* ]] && COMPREPLY+=(\"$c\")\n";
    out += "    done\n";
    out += "    return 0\n";
    out += "}\n";
    out += fmt::format("complete -F {} {}\n", fn, q(std::string(bin)));
    return out;
}

// Two arrays of equal length, matched by index. An entry "list" with help "List keys" gives
// vals=('list') and descs=('list  -- List keys'); without help the name stands alone.
std::string zsh_entries(const std::vector<Entry>& entries) {
    std::vector<std::string> vals, descs;
    for (const auto& e : entries) {
        vals.push_back(e.name);
        descs.push_back(e.help.empty() ? e.name : e.name + "  -- " + e.help);
    }
    const auto q = [](const std::string& s) { return detail::sh_quote(s); };
    return fmt::format("vals=({}); descs=({})", joined(vals, " ", q), joined(descs, " ", q));
}

std::string zsh_script(const Node& tree, std::string_view bin) {
    const auto q = [](const std::string& s) { return detail::sh_quote(s); };
    std::string fn = detail::function_name(bin);
    std::string out;
    out += fmt::format("#compdef {}\n\n", bin);
    out += fmt::format("{}() {{\n", fn);
    out += fmt::format("    local cur=\"${{words[CURRENT]}}\" cmd={} pending='' w\n", q(tree.path));
    out += "    integer i dashdash=0 pos=0\n";
    // `vals` and `descs` receive what an arm assigns; `mvals` and `mdescs` keep the part that fits
    // the typed word.
    out += "    local -a vals descs mvals mdescs\n";
    out += posix_walk(tree, true);
    out += "    if [[ -n \"$pending\" ]]; then\n";
    // The same choice as in the bash script, but file names are left to zsh's own _files, which
    // adds its matches itself; the `return` then skips the filter below.
    out += per_node_case(tree, "        ", [&](const Node& n) {
        std::string arms;
        for (const auto& o : n.options) {
            if (!o.takes_value) continue;
            std::string action;
            if (!o.values.empty())
                action = zsh_entries(value_entries(o.values));
            else if (o.hint == cli::ValueHint::FilePath)
                action = "_files; return";
            if (!action.empty()) arms += fmt::format("{}) {} ;; ", joined(o.spellings(), "|", q), action);
        }
        return arms.empty() ? std::string() : fmt::format("case \"$pending\" in {}esac", arms);
    });
    out += "    elif (( ! dashdash )) && [[ \"$cur\" == -* ]]; then\n";
    out += per_node_case(tree, "        ", [&](const Node& n) { return zsh_entries(option_entries(n)); });
    out += "    else\n";
    out += per_node_case(tree, "        ", [&](const Node& n) { return posix_operand_arm(n, zsh_entries); });
    out += "    fi\n";
    out += "    for (( i = 1; i <= ${#vals}; i++ )); do\n";
    out += "        if [[ \"${vals[i]}\" == \"$cur\"* ]]; then\n";
    // Both arrays are extended in the same step, or descriptions would slide to other values.
    out += "            mvals+=(\"${vals[i]}\"); mdescs+=(\"${descs[i]}\")\n";
    out += "        fi\n";
    out += "    done\n";
    out += "    (( ${#mvals} )) && compadd -l -d mdescs -a mvals\n";
    out += "    return 0\n";
    out += "}\n\n";
    // Autoloaded by the completion system, the file runs as the function's body, so the function
    // just defined must be called at once. Sourced from a start-up file, it only registers the
    // function.
    out += fmt::format("if [[ \"${{funcstack[1]}}\" == {} ]]; then\n    {} \"$@\"\nelse\n    compdef {} {}\nfi\n", fn,
                       fn, fn, q(std::string(bin)));
    return out;
}

// ---- fish: the walk finds the command level; fish's own `complete` rules do the rest.

// The argument of `complete -a`, which fish expands: quoted words, each with its description.
std::string fish_values(const std::vector<Entry>& entries) {
    std::string list;
    for (const auto& e : entries) {
        if (!list.empty()) list += ' ';
        list += detail::fish_quote(e.name);
        // The tab is written as \t outside the quotes, where fish expands it: the entry "json"
        // with help "As JSON" becomes 'json'\t'As JSON'. Inside single quotes it would stay a
        // backslash and a "t".
        if (!e.help.empty()) list += "\\t" + detail::fish_quote(e.help);
    }
    return list;
}

std::string fish_script(const Node& tree, std::string_view bin) {
    const auto q = [](const std::string& s) { return detail::fish_quote(s); };
    std::string fn = detail::function_name(bin);
    std::string bq = q(std::string(bin));
    std::string out;
    out += fmt::format("# fish completion for {}\n", bin);
    // Prints the command level, how many positionals it has been given, and whether "--" was seen.
    out += fmt::format("function _{}_state\n", fn);
    // Holds the words before the cursor, the program's name first; the loop starts at the second
    // word for that reason.
    out += "    set -l words (commandline -opc)\n";
    out += fmt::format("    set -l level {}\n", q(tree.path));
    out += "    set -l pending 0\n";
    out += "    set -l dashdash 0\n";
    out += "    set -l pos 0\n";
    out += "    for w in $words[2..-1]\n";
    out += "        if test $pending = 1\n            set pending 0\n            continue\n        end\n";
    out +=
        "        if test $dashdash = 0; and test \"$w\" = '--'\n            set dashdash 1\n            continue\n     "
        "   end\n";
    out += "        if test $dashdash = 1\n            set pos (math $pos + 1)\n            continue\n        end\n";
    out += "        switch $w\n";
    // Has to come before the general dash pattern, as fish runs the first case that matches.
    // Otherwise the word would go through the check for options awaiting a value.
    out += "            case '--*=*'\n                continue\n";
    out += "            case '-?*'\n";
    out += "                switch $level\n";
    for_each_node(tree, [&](const Node& n) {
        auto vo = value_option_spellings(n);
        if (vo.empty()) return;
        out += fmt::format("                    case {}\n", q(n.path));
        // Each level has its own list, so an option is taken to wait for a value only where it is
        // declared or inherited.
        out += fmt::format("                        contains -- $w {}; and set pending 1\n", joined(vo, " ", q));
    });
    out += "                end\n";
    out += "                continue\n";
    out += "        end\n";
    out += "        switch $level\n";
    for_each_node(tree, [&](const Node& n) {
        auto subs = names(child_entries(n));
        if (subs.empty()) return;
        out += fmt::format("            case {}\n", q(n.path));
        out += fmt::format("                if contains -- $w {}\n", joined(subs, " ", q));
        // Rebuilds Node::path word by word, as in the bash walk, and starts counting operands
        // afresh.
        out +=
            "                    set level \"$level $w\"\n                    set pos 0\n                    "
            "continue\n";
        out += "                end\n";
    });
    out += "        end\n";
    out += "        set pos (math $pos + 1)\n";
    out += "    end\n";
    // One item per line: command substitution splits at line feeds, so a level with spaces, such
    // as "tarn-cli repo", arrives whole in $state[1], with the count in $state[2] and the "--"
    // flag in $state[3].
    out += "    printf '%s\\n' $level $pos $dashdash\n";
    out += "end\n\n";
    out += fmt::format("function _{}_at\n    set -l state (_{}_state)\n    test \"$state[1]\" = $argv[1]\nend\n\n", fn,
                       fn);
    // LEVEL INDEX [--]: at the positional INDEX of LEVEL; with "--", only once "--" was seen.
    out += fmt::format("function _{}_at_pos\n    set -l state (_{}_state)\n", fn, fn);
    out += "    test \"$state[1]\" = $argv[1]; and test \"$state[2]\" = $argv[2]; or return 1\n";
    // With two arguments the first test succeeds and the flag is not looked at; a third argument
    // demands that "--" was seen.
    out += "    test (count $argv) -lt 3; or test \"$state[3]\" = 1\n";
    out += "end\n\n";
    // Drops rules loaded earlier, so that sourcing the script again does not pile them up. The
    // next line turns file names off in general; options that want them turn them on again with
    // -F.
    out += fmt::format("complete -c {} -e\n", bq);
    out += fmt::format("complete -c {} -f\n", bq);
    for_each_node(tree, [&](const Node& n) {
        // Quoted twice on purpose: the inner quotes keep a path with spaces one argument when fish
        // evaluates the condition, the outer ones hand the condition over as one word.
        std::string cond = q(fmt::format("_{}_at {}", fn, q(n.path)));
        for (const auto& c : n.children)
            out +=
                fmt::format("complete -c {} -n {} -f -a {} -d {}\n", bq, cond, q(c.name), q(detail::one_line(c.about)));
        // Inherited global options are part of each node's list, so they get a rule for each level
        // and no condition has to cover several levels.
        for (const auto& o : n.options) {
            std::string line = fmt::format("complete -c {} -n {} -l {}", bq, cond, q(o.long_name));
            if (o.short_name) line += " -s " + q(std::string(1, o.short_name));
            if (!o.help.empty()) line += " -d " + q(detail::one_line(o.help));
            if (o.takes_value) {
                // -r says that a value must follow. Then -f -a limits it to the enumerated values,
                // -F brings back file names, and -f alone offers nothing.
                line += " -r";
                if (!o.values.empty()) {
                    line += " -f -a " + q(fish_values(value_entries(o.values)));
                } else if (o.hint == cli::ValueHint::FilePath) {
                    line += " -F";
                } else {
                    line += " -f";
                }
            }
            out += line + "\n";
        }
        for (const auto& p : positional_values(n)) {
            // Where the command has subcommands, its positional values wait for "--", the same
            // rule as in complete_words. The result reads like _tarn_cli_at_pos 'tarn-cli repo' 0
            // --.
            std::string at = fmt::format("_{}_at_pos {} {}{}", fn, q(n.path), p.index, n.children.empty() ? "" : " --");
            out += fmt::format("complete -c {} -n {} -f -a {}\n", bq, q(at), q(fish_values(p.values)));
        }
    });
    return out;
}

// ---- elvish and PowerShell: the grammar as tables, walked by one generic function.

std::string elvish_entries(const std::vector<Entry>& entries) {
    std::string out = "[";
    for (const auto& e : entries) {
        std::string display = e.help.empty() ? e.name : e.name + " (" + e.help + ")";
        out += fmt::format("[&name={} &display={}] ", detail::elvish_quote(e.name), detail::elvish_quote(display));
    }
    // Removes the space after the last entry. An empty list leaves "[" untouched and ends up as
    // "[]".
    if (out.back() == ' ') out.pop_back();
    return out + "]";
}

std::string elvish_script(const Node& tree, std::string_view bin) {
    const auto q = [](const std::string& s) { return detail::elvish_quote(s); };
    std::string value_opts, subs, opts, values, file_keys, operands;
    for_each_node(tree, [&](const Node& n) {
        // This table, `subs` and `opts` get a row for each node, even an empty one, because the
        // script indexes them by level without asking first and elvish raises an exception on a
        // missing key.
        value_opts += fmt::format("        &{}=[{}]\n", q(n.path), joined(value_option_spellings(n), " ", q));
        // Keys join path and index, as in "tarn-cli export 0". Rows exist only where there are
        // values, so the script tests with has-key before reading.
        for (const auto& p : positional_values(n))
            operands +=
                fmt::format("        &{}={}\n", q(fmt::format("{} {}", n.path, p.index)), elvish_entries(p.values));
        subs += fmt::format("        &{}={}\n", q(n.path), elvish_entries(child_entries(n)));
        opts += fmt::format("        &{}={}\n", q(n.path), elvish_entries(option_entries(n)));
        for (const auto& o : n.options)
            for (const auto& s : o.spellings()) {
                // Long and short spelling each get a row, since the walk remembers the option as
                // it was typed.
                if (!o.values.empty())
                    values +=
                        fmt::format("        &{}={}\n", q(n.path + " " + s), elvish_entries(value_entries(o.values)));
                if (o.takes_value && o.hint == cli::ValueHint::FilePath) file_keys += " " + q(n.path + " " + s);
            }
    });
    std::string out;
    out += fmt::format("# elvish completion for {}\n", bin);
    out += "use str\n\n";
    out += fmt::format("set edit:completion:arg-completer[{}] = {{|@words|\n", q(std::string(bin)));
    out += "    var value-opts = [\n" + value_opts + "    ]\n";
    out += "    var subs = [\n" + subs + "    ]\n";
    out += "    var opts = [\n" + opts + "    ]\n";
    // In elvish [&] is the empty map while [] is an empty list, so a lone "&" fills in when there
    // are no rows.
    out += "    var values = [\n" + (values.empty() ? std::string("        &") : values) + "    ]\n";
    out += "    var file-keys = [" + file_keys + "]\n";
    out += "    var positionals = [\n" + (operands.empty() ? std::string("        &") : operands) + "    ]\n";
    out += "    var cur = $words[-1]\n";
    out += fmt::format("    var level = {}\n", q(tree.path));
    out += "    var pending = ''\n";
    out += "    var dashdash = $false\n";
    out += "    var pos = 0\n";
    // The slice leaves out the program's name and the last word, which is the one being completed.
    out += "    for w $words[1..-1] {\n";
    out += "        if (not-eq $pending '') { set pending = ''; continue }\n";
    out += "        if (and (not $dashdash) (eq $w '--')) { set dashdash = $true; continue }\n";
    out += "        if $dashdash { set pos = (+ $pos 1); continue }\n";
    out += "        if (and (> (count $w) 1) (str:has-prefix $w '-')) {\n";
    out += "            if (and (str:has-prefix $w '--') (str:contains $w '=')) { continue }\n";
    // `pending` keeps the spelling itself, not a flag: it becomes part of the key into $values and
    // $file-keys below.
    out += "            if (has-value $value-opts[$level] $w) { set pending = $w }\n";
    out += "            continue\n";
    out += "        }\n";
    out += "        var sub = $false\n";
    out += "        for s $subs[$level] {\n";
    out += "            if (eq $s[name] $w) { set sub = $true; break }\n";
    out += "        }\n";
    // The level is joined with one space to match the table keys; an unknown word counts as an
    // operand of the current level.
    out += "        if $sub { set level = $level' '$w; set pos = 0 } else { set pos = (+ $pos 1) }\n";
    out += "    }\n";
    out += "    var cands = []\n";
    out += "    if (not-eq $pending '') {\n";
    out += "        var key = $level' '$pending\n";
    // elvish's own file completer produces the candidates, so the prefix filter at the end is
    // skipped.
    out += "        if (has-value $file-keys $key) { edit:complete-filename $cur; return }\n";
    out += "        if (has-key $values $key) { set cands = $values[$key] }\n";
    out += "    } elif (and (not $dashdash) (str:has-prefix $cur '-')) {\n";
    out += "        set cands = $opts[$level]\n";
    // Same order as elsewhere: options, then subcommands unless "--" was seen, then positional
    // values. A level with subcommands therefore reaches the last branch only after "--".
    out += "    } elif (and (not $dashdash) (> (count $subs[$level]) 0)) {\n";
    out += "        set cands = $subs[$level]\n";
    out += "    } elif (has-key $positionals $level' '(to-string $pos)) {\n";
    out += "        set cands = $positionals[$level' '(to-string $pos)]\n";
    out += "    }\n";
    out += "    for c $cands {\n";
    // Filters by the bare name; the display text with its description in brackets is only shown.
    out += "        if (str:has-prefix $c[name] $cur) { edit:complex-candidate $c[name] &display=$c[display] }\n";
    out += "    }\n";
    out += "}\n";
    return out;
}

std::string pwsh_entries(const std::vector<Entry>& entries) {
    std::string out = "@(";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ", ";
        const auto& e = entries[i];
        // Help falls back to the name because it ends up as the tooltip of a CompletionResult,
        // which may not be empty.
        out += fmt::format("[pscustomobject]@{{ Name = {}; Help = {} }}", detail::pwsh_quote(e.name),
                           detail::pwsh_quote(e.help.empty() ? e.name : e.help));
    }
    return out + ")";
}

std::string powershell_script(const Node& tree, std::string_view bin) {
    const auto q = [](const std::string& s) { return detail::pwsh_quote(s); };
    std::string value_opts, subs, opts, values, operands;
    // Fills hashtables keyed like the elvish ones: by path, by path and index, or by path and
    // option spelling. The first kind has a row for each node, with @() for an empty list, so
    // reading by level finds an array.
    for_each_node(tree, [&](const Node& n) {
        value_opts += fmt::format("        {} = @({})\n", q(n.path), joined(value_option_spellings(n), ", ", q));
        for (const auto& p : positional_values(n))
            operands +=
                fmt::format("        {} = {}\n", q(fmt::format("{} {}", n.path, p.index)), pwsh_entries(p.values));
        subs += fmt::format("        {} = {}\n", q(n.path), pwsh_entries(child_entries(n)));
        opts += fmt::format("        {} = {}\n", q(n.path), pwsh_entries(option_entries(n)));
        for (const auto& o : n.options)
            for (const auto& s : o.spellings())
                if (!o.values.empty())
                    values +=
                        fmt::format("        {} = {}\n", q(n.path + " " + s), pwsh_entries(value_entries(o.values)));
    });
    std::string out;
    out += fmt::format("# PowerShell completion for {}\n", bin);
    out += fmt::format("Register-ArgumentCompleter -Native -CommandName {} -ScriptBlock {{\n", q(std::string(bin)));
    out += "    param($wordToComplete, $commandAst, $cursorPosition)\n";
    out += "    $valueOptions = @{\n" + value_opts + "    }\n";
    out += "    $subcommands = @{\n" + subs + "    }\n";
    out += "    $options = @{\n" + opts + "    }\n";
    out += "    $values = @{\n" + values + "    }\n";
    out += "    $positionals = @{\n" + operands + "    }\n";
    out += "    $cur = \"$wordToComplete\"\n";
    out += "    $words = @()\n";
    out += "    foreach ($element in $commandAst.CommandElements) {\n";
    // The element that reaches the cursor is the word being completed; it is held in $cur and must
    // not take part in the walk.
    out += "        if ($element.Extent.EndOffset -ge $cursorPosition) { break }\n";
    out += "        $words += \"$element\"\n";
    out += "    }\n";
    out += fmt::format("    $level = {}\n", q(tree.path));
    out += "    $pending = ''\n";
    out += "    $dashdash = $false\n";
    out += "    $pos = 0\n";
    // Skips the program's name, which is the first command element.
    out += "    foreach ($w in ($words | Select-Object -Skip 1)) {\n";
    out += "        if ($pending -ne '') { $pending = ''; continue }\n";
    // The operators with a "c" compare by case, unlike plain -eq, so "-v" and "-V" remain two
    // different options during the walk.
    out += "        if (-not $dashdash -and $w -ceq '--') { $dashdash = $true; continue }\n";
    out += "        if ($dashdash) { $pos++; continue }\n";
    out += "        if ($w.Length -gt 1 -and $w.StartsWith('-')) {\n";
    out += "            if ($w.StartsWith('--') -and $w.Contains('=')) { continue }\n";
    out += "            if ($valueOptions[$level] -ccontains $w) { $pending = $w }\n";
    out += "            continue\n";
    out += "        }\n";
    // Yields the matching entry or nothing, and the next line uses that as the condition for going
    // down a level.
    out += "        $sub = $subcommands[$level] | Where-Object { $_.Name -ceq $w }\n";
    out += "        if ($sub) { $level = \"$level $w\"; $pos = 0 } else { $pos++ }\n";
    out += "    }\n";
    out += "    $cands = @()\n";
    out += "    if ($pending -ne '') {\n";
    out += "        $key = \"$level $pending\"\n";
    // An option without enumerated values has no row, so $cands stays empty.
    out += "        if ($values.ContainsKey($key)) { $cands = $values[$key] }\n";
    out += "    } elseif (-not $dashdash -and $cur.StartsWith('-')) {\n";
    out += "        $cands = $options[$level]\n";
    out += "    } elseif (-not $dashdash -and $subcommands[$level].Count -gt 0) {\n";
    out += "        $cands = $subcommands[$level]\n";
    // The string must look just like the generated key: the level, one space and the index, for
    // example "tarn-cli export 0".
    out += "    } elseif ($positionals.ContainsKey(\"$level $pos\")) {\n";
    out += "        $cands = $positionals[\"$level $pos\"]\n";
    out += "    }\n";
    out += "    foreach ($c in $cands) {\n";
    // Ordinal makes the test byte-exact in case and independent of the user's culture, like the
    // prefix tests in the other scripts.
    out += "        if ($c.Name.StartsWith($cur, [System.StringComparison]::Ordinal)) {\n";
    out +=
        "            [System.Management.Automation.CompletionResult]::new($c.Name, $c.Name, "
        "[System.Management.Automation.CompletionResultType]::ParameterValue, $c.Help)\n";
    out += "        }\n";
    out += "    }\n";
    out += "}\n";
    return out;
}

}  // namespace

std::string static_script(const cli::CommandDecl& root, Shell shell, std::string_view bin_name) {
    // `bin_name` replaces the root's declared name, so the paths used as keys begin with the
    // command the script is registered for.
    const Node tree = detail::build_tree(root, bin_name);
    switch (shell) {
        case Shell::Bash: return bash_script(tree, bin_name);
        case Shell::Elvish: return elvish_script(tree, bin_name);
        case Shell::Fish: return fish_script(tree, bin_name);
        case Shell::PowerShell: return powershell_script(tree, bin_name);
        case Shell::Zsh: return zsh_script(tree, bin_name);
    }
    return {};
}

}  // namespace tarn_cli::completions
