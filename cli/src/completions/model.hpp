// The grammar flattened into what a completer needs at each command level.
#pragma once

#include "cli/grammar.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::completions::detail {

struct OptionSpec {
    std::string long_name;  // without dashes
    char short_name = 0;
    bool takes_value = false;
    std::string help;
    std::vector<cli::PossibleValue> values;
    cli::ValueHint hint = cli::ValueHint::None;

    // "--name" and, when there is one, "-n".
    std::vector<std::string> spellings() const;
};

struct Node {
    std::string name;
    std::string about;
    std::string path;  // names from the root down, joined by " "
    // Own options, the inherited global ones, help, and version at the root.
    std::vector<OptionSpec> options;
    std::vector<cli::PositionalDecl> positionals;
    std::vector<Node> children;  // the `help` command included where there are subcommands

    const Node* child(std::string_view n) const;
    const OptionSpec* option(std::string_view spelling) const;
};

Node build_tree(const cli::CommandDecl& root, std::string_view bin_name);

// Depth first, parents before children.
template <class F>
void for_each_node(const Node& node, F&& f) {
    f(node);
    for (const auto& c : node.children) for_each_node(c, f);
}

// Help texts on one line: control characters become spaces.
std::string one_line(std::string_view text);

}  // namespace tarn_cli::completions::detail
