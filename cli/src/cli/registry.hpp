// A command group's variant is its registry: each alternative is an argument record that
// names its subcommand and declares and reads its own arguments,
//
//     struct WaiveArgs {
//         static constexpr std::string_view command_name = "waive";
//         static cli::CommandDecl declaration();
//         static WaiveArgs from_matches(const cli::Matches& m);
//     };
//
// so the group's list of subcommands and the choice among them come from the variant alone.
#pragma once

#include "cli/grammar.hpp"

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarn_cli::cli {

// The declaration of one subcommand, its name and defaulted names filled in.
template <class Args>
CommandDecl declaration_of() {
    CommandDecl decl = Args::declaration();
    decl.name = std::string(Args::command_name);
    fill_defaults(decl);
    return decl;
}

namespace detail {

template <class Variant, std::size_t... I>
std::vector<CommandDecl> subcommands_of(std::index_sequence<I...>) {
    std::vector<CommandDecl> out;
    (out.push_back(declaration_of<std::variant_alternative_t<I, Variant>>()), ...);
    return out;
}

template <class Args, class Variant>
bool select_one(std::string_view name, const Matches& sub, Variant& out) {
    if (name != Args::command_name) return false;
    out = Args::from_matches(sub);
    return true;
}

template <class Variant, std::size_t... I>
void select(std::string_view name, const Matches& sub, Variant& out, std::index_sequence<I...>) {
    (select_one<std::variant_alternative_t<I, Variant>>(name, sub, out) || ...);
}

}  // namespace detail

// The subcommands of a group, in the variant's order.
template <class Variant>
std::vector<CommandDecl> subcommands_of() {
    return detail::subcommands_of<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// A group that requires one of the subcommands of `Variant`.
template <class Variant>
CommandDecl group(std::string about) {
    CommandDecl decl;
    decl.about = std::move(about);
    decl.subcommand_required = true;
    decl.subcommands = subcommands_of<Variant>();
    return decl;
}

// The alternative named by the subcommand parsed below `m`, read from its own matches. The
// parser accepts only declared subcommand names, so a miss leaves the first alternative.
template <class Variant>
Variant select(const Matches& m) {
    Variant out;
    if (const Matches* sub = m.subcommand())
        detail::select(m.subcommand_name(), *sub, out, std::make_index_sequence<std::variant_size_v<Variant>>{});
    return out;
}

// The record of a group: the subcommand chosen, one of `Subcommands`. `Name` gives the
// group's `command_name` and `about`, and its `long_about` if it has one:
//
//     struct Rbac {
//         static constexpr std::string_view command_name = "rbac";
//         static constexpr std::string_view about = "RBAC introspection reads";
//     };
//     using RbacArgs = cli::Group<Rbac, resolve::ResolveArgs>;
//
// The frame runs the chosen subcommand (`run_subcommand` in command.hpp).
template <class Name, class... Subcommands>
struct Group {
    using Command = std::variant<Subcommands...>;
    Command command;

    static constexpr std::string_view command_name = Name::command_name;
    static CommandDecl declaration() {
        CommandDecl decl = group<Command>(std::string(Name::about));
        if constexpr (requires { Name::long_about; }) decl.long_about = std::string(Name::long_about);
        return decl;
    }
    static Group from_matches(const Matches& m) { return {select<Command>(m)}; }
};

}  // namespace tarn_cli::cli
