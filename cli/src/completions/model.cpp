/*
 * Turns the declared grammar into a tree in which each node carries its complete list of options,
 * so completers need not look at parent levels. Global options travel down the recursion by value,
 * which keeps siblings from affecting one another. The lookups compare exact spellings and return
 * pointers into the node, valid while the tree stays alive and unchanged.
 */
#include "completions/model.hpp"

namespace tarn_cli::completions::detail {

std::vector<std::string> OptionSpec::spellings() const {
    std::vector<std::string> out{"--" + long_name};
    if (short_name) out.push_back(std::string("-") + short_name);
    return out;
}

const Node* Node::child(std::string_view n) const {
    for (const auto& c : children)
        if (c.name == n) return &c;
    return nullptr;
}

const OptionSpec* Node::option(std::string_view spelling) const {
    for (const auto& o : options)
        for (const auto& s : o.spellings())
            if (s == spelling) return &o;
    return nullptr;
}

namespace {

OptionSpec spec_of(const cli::OptionDecl& o) {
    return {o.long_name, o.short_name, o.takes_value(), o.help, o.possible_values, o.hint};
}

OptionSpec flag(std::string name, char short_name, std::string help) {
    OptionSpec s;
    s.long_name = std::move(name);
    s.short_name = short_name;
    s.help = std::move(help);
    return s;
}

// The `help` command: its words name the subcommands, at any depth, of the command it hangs on.
Node help_mirror(const cli::CommandDecl& d, const std::string& path) {
    // Copies names and descriptions only: these nodes have no options or positionals, and no
    // `help` child of their own.
    Node n;
    n.name = d.name;
    n.about = d.about;
    n.path = path;
    for (const auto& s : d.subcommands) n.children.push_back(help_mirror(s, path + " " + s.name));
    return n;
}

// `path` grows on the way down, "tarn-cli" and then "tarn-cli repo"; the static scripts use it as
// the key of a level.
Node build(const cli::CommandDecl& d, std::string name, const std::string& path, std::vector<OptionSpec> inherited) {
    Node n;
    n.name = std::move(name);
    n.about = d.about;
    n.path = path;
    for (const auto& o : d.options) n.options.push_back(spec_of(o));
    for (const auto& o : d.options)
        if (o.global) inherited.push_back(spec_of(o));
    for (const auto& o : inherited) {
        bool own = false;
        // A command's own global options are in both lists by now, so this check keeps them from
        // appearing twice. It also lets a command redeclare an inherited long name.
        for (const auto& mine : n.options) own = own || mine.long_name == o.long_name;
        if (!own) n.options.push_back(o);
    }
    n.options.push_back(flag("help", 'h', "Print help"));
    if (d.version) n.options.push_back(flag("version", 'V', "Print version"));
    n.positionals = d.positionals;
    for (const auto& s : d.subcommands) n.children.push_back(build(s, s.name, path + " " + s.name, inherited));
    if (!d.subcommands.empty() || d.subcommand_required) {
        Node help;
        help.name = "help";
        help.about = "Print this message or the help of the given subcommand(s)";
        help.path = path + " help";
        for (const auto& s : d.subcommands) help.children.push_back(help_mirror(s, help.path + " " + s.name));
        n.children.push_back(std::move(help));
    }
    return n;
}

}  // namespace

Node build_tree(const cli::CommandDecl& root, std::string_view bin_name) {
    return build(root, std::string(bin_name), std::string(bin_name), {});
}

// Replaces byte for byte, so the length stays the same: "a\tb" becomes "a b". The cast matters
// where char is signed: UTF-8 bytes from 0x80 up would compare as negative and be blanked.
std::string one_line(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

}  // namespace tarn_cli::completions::detail
