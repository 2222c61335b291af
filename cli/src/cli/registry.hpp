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
// `std::monostate` stands for a group whose subcommands are not there yet.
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

template <class Args>
void append_declaration(std::vector<CommandDecl>& out) {
    if constexpr (!std::is_same_v<Args, std::monostate>) out.push_back(declaration_of<Args>());
}

template <class Variant, std::size_t... I>
std::vector<CommandDecl> subcommands_of(std::index_sequence<I...>) {
    std::vector<CommandDecl> out;
    (append_declaration<std::variant_alternative_t<I, Variant>>(out), ...);
    return out;
}

template <class Args, class Variant>
bool select_one(std::string_view name, const Matches& sub, Variant& out) {
    if constexpr (std::is_same_v<Args, std::monostate>) {
        return false;
    } else {
        if (name != Args::command_name) return false;
        out = Args::from_matches(sub);
        return true;
    }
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

}  // namespace tarn_cli::cli
