/*
 * Turns a command line into linked Matches levels by following a tree of declarations, and renders
 * help from the same tree. parse first runs extract_globals, which lifts the root's global options
 * out of the arguments, then parse_levels, which walks the command levels and hands each one's
 * words to CLI11 through parse_level. settle_option applies environment, default and validation
 * rules; the globals are settled last, into the root level. Bad input travels as a thrown
 * UsageError or GroupHelp, which parse catches, prints and answers with 2. Finished levels are
 * linked to their parents, so a lookup in Matches can climb to a global option.
 */
#include "cli/grammar.hpp"

#include "cli/duration.hpp"
#include "command.hpp"
#include "url/url.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

namespace tarn_cli::cli {

// Exact, case-sensitive match; null when there is none. The pointer leads into the subcommands
// vector, and Chain keeps such pointers, so the declaration tree must not change while one is in
// use.
const CommandDecl* CommandDecl::find_subcommand(std::string_view n) const {
    for (const auto& s : subcommands)
        if (s.name == n) return &s;
    return nullptr;
}

// Derives the names left empty from the ids, in place: option id "dry_run" becomes "dry-run", and
// "delete_" becomes "delete" because one trailing underscore is dropped before the rest turn into
// hyphens. Positional "file_id" becomes "FILE_ID" and keeps its underscore. Subcommands are not
// visited; each declaration needs its own call.
void fill_defaults(CommandDecl& decl) {
    for (auto& o : decl.options) {
        if (!o.long_name.empty()) continue;
        o.long_name = o.id;
        if (!o.long_name.empty() && o.long_name.back() == '_') o.long_name.pop_back();
        std::replace(o.long_name.begin(), o.long_name.end(), '_', '-');
    }
    for (auto& p : decl.positionals) {
        if (!p.value_name.empty()) continue;
        p.value_name = p.id;
        for (char& c : p.value_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
}

// Finds the level whose maps hold the id. The search starts here, where options and positionals
// both count, and climbs through the parents, where only global options do; an option declared
// here therefore wins over a global one with the same id. An id that no level declares ends the
// process instead of reading as absent. A Matches without a declaration answers for itself.
const Matches& Matches::owner(std::string_view id) const {
    if (decl_ == nullptr) return *this;
    for (const Matches* m = this; m != nullptr; m = m->parent_) {
        if (m->decl_ == nullptr) return *this;
        for (const auto& o : m->decl_->options)
            if (o.id == id && (m == this || o.global)) return *m;
        if (m == this)
            for (const auto& p : m->decl_->positionals)
                if (p.id == id) return *m;
    }
    std::fprintf(stderr, "internal error: `%s` declares no argument `%.*s`\n", decl_->name.c_str(),
                 static_cast<int>(id.size()), id.data());
    std::abort();
}

// True for a flag that was typed, whose entry is an empty list, and also for a value that came
// from the environment or a default.
bool Matches::present(std::string_view id) const {
    const auto& values = owner(id).values_;
    return values.find(id) != values.end();
}

// Unlike present, false when the value came from the environment or a default.
bool Matches::given(std::string_view id) const {
    const Matches& m = owner(id);
    return m.values_.find(id) != m.values_.end() && m.implicit_.find(id) == m.implicit_.end();
}

// A flag has an entry but no value, so this returns nothing for it even when it was typed; use
// present or given for flags.
std::optional<std::string> Matches::value(std::string_view id) const {
    const auto& values = owner(id).values_;
    auto it = values.find(id);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second.front();
}

const std::vector<std::string>& Matches::values(std::string_view id) const {
    // Static, so that the reference returned for an absent option stays valid after the call.
    static const std::vector<std::string> none;
    const auto& values = owner(id).values_;
    auto it = values.find(id);
    return it == values.end() ? none : it->second;
}

// Nothing stands both for an absent option and for text that is not a plain decimal. The two are
// told apart only if the declared kind had check_kind refuse bad text during parsing.
std::optional<std::uint64_t> Matches::unsigned_value(std::string_view id) const {
    auto v = value(id);
    if (!v) return std::nullopt;
    return parse_decimal_u64(*v, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::int64_t> Matches::signed_value(std::string_view id) const {
    auto v = value(id);
    if (!v) return std::nullopt;
    return parse_decimal_i64(*v);
}

void Matches::set(std::string id, std::vector<std::string> v, bool implicit) {
    if (implicit) implicit_.insert(id);
    values_[std::move(id)] = std::move(v);
}

Matches::Matches(Matches&& other) noexcept { *this = std::move(other); }

// Subcommand levels point back at their parent by address. Moving a level changes its address, so
// the child's parent_ is set to the new one; without that, looking up a global option from the
// child would follow a pointer to the old object. Deeper levels live behind unique_ptr and stay
// where they are.
Matches& Matches::operator=(Matches&& other) noexcept {
    decl_ = other.decl_;
    parent_ = other.parent_;
    values_ = std::move(other.values_);
    implicit_ = std::move(other.implicit_);
    subcommand_name_ = std::move(other.subcommand_name_);
    subcommand_ = std::move(other.subcommand_);
    if (subcommand_) subcommand_->parent_ = this;
    return *this;
}

void Matches::set_subcommand(std::string name, std::unique_ptr<Matches> m) {
    m->parent_ = this;
    subcommand_name_ = std::move(name);
    subcommand_ = std::move(m);
}

// Plain digits only: no sign, space or empty text. The limit is tested before multiplying, so v
// never wraps. With max 65535, "65536" reaches v = 6553 and d = 6, and (65535 - 6) / 10 is 6552,
// so it is refused; "65535" has d = 5 and a bound of 6553, and passes. max must be at least 9, or
// max - d could wrap.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// The negative side reaches one further than the positive, so the magnitude may be max_pos + 1
// after a minus sign. That one magnitude has no positive int64 form to negate and is mapped
// straight to the minimum. "-" alone leaves an empty text and is refused, as is a leading plus.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    constexpr auto max_pos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    auto mag = parse_decimal_u64(text, negative ? max_pos + 1 : max_pos);
    if (!mag) return std::nullopt;
    if (negative)
        return *mag == max_pos + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(*mag);
    return static_cast<std::int64_t>(*mag);
}

namespace {

const char* const kHelpAbout = "Print this message or the help of the given subcommand(s)";

// Decides both whether help lists a "help" command and whether parse_levels treats the level as a
// group. extract_globals asks the same question, so that its walk takes the same path.
bool has_help_subcommand(const CommandDecl& d) { return !d.subcommands.empty() || d.subcommand_required; }

std::string option_display(const OptionDecl& o) {
    std::string s = "--" + o.long_name;
    if (o.takes_value()) s += " <" + o.value_name + ">";
    return s;
}

// The chain of declarations from the root down to the command being parsed or shown.
struct Chain {
    std::vector<const CommandDecl*> decls;
    const CommandDecl& leaf() const { return *decls.back(); }
};

// Leaves out the leaf, whose options help_text lists by themselves; for the root alone the result
// is empty.
std::vector<const OptionDecl*> global_options(const Chain& chain) {
    std::vector<const OptionDecl*> out;
    for (std::size_t i = 0; i + 1 < chain.decls.size(); ++i)
        for (const auto& o : chain.decls[i]->options)
            if (o.global) out.push_back(&o);
    return out;
}

// Starts at index 1 because bin_name stands in for the root's own name. Below the root "[OPTIONS]"
// is shown even when the command declares none. Required parts are in angle brackets, optional
// ones in square brackets.
std::string usage_line(const Chain& chain, std::string_view bin_name) {
    std::string s(bin_name);
    for (std::size_t i = 1; i < chain.decls.size(); ++i) s += " " + chain.decls[i]->name;
    const CommandDecl& d = chain.leaf();
    bool any_option = !d.options.empty() || chain.decls.size() > 1;
    if (any_option) s += " [OPTIONS]";
    for (const auto& p : d.positionals) s += p.required ? " <" + p.value_name + ">" : " [" + p.value_name + "]";
    if (!d.subcommands.empty() || d.subcommand_required) s += d.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return s;
}

// The leading space lets the text be appended straight to a help sentence. help_text searches for
// this exact opening to cut the list off again, so the two must change together.
std::string possible_values_text(const std::vector<PossibleValue>& values) {
    if (values.empty()) return {};
    std::string s = " [possible values: ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) s += ", ";
        s += values[i].name;
    }
    return s + "]";
}

std::string option_extras(const OptionDecl& o) {
    std::string s;
    if (o.env) {
        if (o.hide_env_value) {
            s += fmt::format(" [env: {}]", *o.env);
        } else {
            const char* v = std::getenv(o.env->c_str());
            // A URL's password stays out of help text.
            s += fmt::format(" [env: {}={}]", *o.env, url::redact_password(v ? v : ""));
        }
    }
    if (o.default_value) s += fmt::format(" [default: {}]", *o.default_value);
    s += possible_values_text(o.possible_values);
    return s;
}

void append_section(std::string& out, std::string_view title,
                    const std::vector<std::pair<std::string, std::string>>& rows) {
    if (rows.empty()) return;
    // The widest left column sets the width for the section, counted in bytes. Rows without help
    // are written unpadded, so they carry no trailing spaces.
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.first.size());
    out += fmt::format("\n{}:\n", title);
    for (const auto& r : rows) {
        if (r.second.empty())
            out += fmt::format("  {}\n", r.first);
        else
            out += fmt::format("  {:<{}}  {}\n", r.first, width, r.second);
    }
}

// Each entry on its own line, its help below it indented, paragraphs kept: the layout of a
// level whose options carry long help.
void append_long_section(std::string& out, std::string_view title,
                         const std::vector<std::pair<std::string, std::string>>& rows) {
    if (rows.empty()) return;
    out += fmt::format("\n{}:\n", title);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != 0) out += "\n";
        out += "  " + rows[i].first + "\n";
        std::string_view help = rows[i].second;
        // One turn per line of help. A blank line is written without indentation, and a newline at
        // the very end adds no further line, because the remaining text is then empty.
        while (!help.empty()) {
            const std::size_t end = help.find('\n');
            const std::string_view line = help.substr(0, end);
            out += line.empty() ? std::string("\n") : fmt::format("          {}\n", line);
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
        }
    }
}

bool values_have_help(const OptionDecl& o) {
    return std::any_of(o.possible_values.begin(), o.possible_values.end(),
                       [](const PossibleValue& v) { return !v.help.empty(); });
}

std::string long_possible_values(const std::vector<PossibleValue>& values) {
    std::string s = "\n\nPossible values:";
    for (const auto& v : values)
        s += v.help.empty() ? fmt::format("\n- {}", v.name) : fmt::format("\n- {}: {}", v.name, v.help);
    return s;
}

// Describes the last command of the chain; the earlier ones supply the usage path and the global
// options. The long form falls back to the short about text when there is no long one.
std::string help_text(const Chain& chain, std::string_view bin_name, bool long_form = false) {
    const CommandDecl& d = chain.leaf();
    std::string out;
    const std::string& about = long_form && !d.long_about.empty() ? d.long_about : d.about;
    if (!about.empty()) out += about + "\n\n";
    out += "Usage: " + usage_line(chain, bin_name) + "\n";

    std::vector<std::pair<std::string, std::string>> commands;
    for (const auto& s : d.subcommands) commands.emplace_back(s.name, s.about);
    if (has_help_subcommand(d)) commands.emplace_back("help", kHelpAbout);
    append_section(out, "Commands", commands);

    std::vector<std::pair<std::string, std::string>> args;
    for (const auto& p : d.positionals)
        args.emplace_back(p.required ? "<" + p.value_name + ">" : "[" + p.value_name + "]",
                          p.help + possible_values_text(p.possible_values));
    append_section(out, "Arguments", args);

    // A command's own option of a global option's name (`auth login --server`) is the one shown.
    std::vector<const OptionDecl*> shown;
    for (const auto& o : d.options) shown.push_back(&o);
    for (const auto* o : global_options(chain))
        if (std::none_of(d.options.begin(), d.options.end(),
                         [&](const OptionDecl& own) { return own.long_name == o->long_name; }))
            shown.push_back(o);
    // --help shows the long layout where an option carries long help or explains its values;
    // -h stays short.
    const bool long_layout = long_form && std::any_of(shown.begin(), shown.end(), [](const OptionDecl* o) {
                                 return !o->long_help.empty() || values_have_help(*o);
                             });
    std::vector<std::pair<std::string, std::string>> opts;
    auto add = [&](const OptionDecl& o) {
        std::string left = o.short_name ? fmt::format("-{}, ", o.short_name) : std::string("    ");
        if (!long_layout) {
            opts.emplace_back(left + option_display(o), o.help + option_extras(o));
            return;
        }
        std::string extras = option_extras(o);
        std::string text = o.long_help.empty() ? o.help : o.long_help;
        if (values_have_help(o)) {
            // The inline list is the last part of the extras, so cutting there keeps the
            // environment and default notes. long_possible_values then writes the values one to a
            // line with their help.
            extras = extras.substr(0, extras.find(" [possible values: "));
            text += extras + long_possible_values(o.possible_values);
        } else {
            text += extras;
        }
        opts.emplace_back(left + option_display(o), text);
    };
    for (const auto* o : shown) add(*o);
    opts.emplace_back("-h, --help", "Print help");
    if (d.version) opts.emplace_back("-V, --version", "Print version");
    if (long_layout)
        append_long_section(out, "Options", opts);
    else
        append_section(out, "Options", opts);
    return out;
}

// Thrown from any depth of the parser and caught in parse, which adds the "error:" prefix and the
// usage line. The message is therefore written without either.
struct UsageError {
    std::string message;
};

// A group given with nothing after it.
struct GroupHelp {};

// An argument with its index in the original command line.
struct Token {
    std::string text;
    // Lifting out the globals shifts positions in the token list, so parse_levels needs the
    // original index to tell whether anything at all followed a group's name.
    std::size_t index;
};

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string> split(const std::string& v, char delim) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : v) {
        if (c == delim) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Returns the reason for a refusal, or nothing when the value is accepted. The value itself is not
// converted: Matches stores the text, and callers convert it again when they read it.
std::optional<std::string> check_kind(ValueKind kind, const std::string& v) {
    std::uint64_t unsigned_max = std::numeric_limits<std::uint64_t>::max();
    if (kind == ValueKind::U16) unsigned_max = std::numeric_limits<std::uint16_t>::max();
    if (kind == ValueKind::U32) unsigned_max = std::numeric_limits<std::uint32_t>::max();
    auto digits_only = [&] {
        return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    switch (kind) {
        case ValueKind::Text: return std::nullopt;
        case ValueKind::U16:
        case ValueKind::U32:
        case ValueKind::U64:
            if (v.empty()) return "cannot parse integer from empty string";
            // Tested before the range, so a failure of the parse below can only mean that the
            // number is too large.
            if (!digits_only()) return "invalid digit found in string";
            if (!parse_decimal_u64(v, unsigned_max)) return "number too large to fit in target type";
            return std::nullopt;
        case ValueKind::I64:
            if (v.empty()) return "cannot parse integer from empty string";
            if (!parse_decimal_i64(v)) return "invalid digit found in string";
            return std::nullopt;
        case ValueKind::Duration: {
            auto parsed = parse_duration(v);
            if (!parsed) return parsed.error();
            return std::nullopt;
        }
        case ValueKind::Uuid: {
            std::string_view t = v;
            // Takes 32 hex digits, the 36-character hyphenated form, that form in braces (38
            // characters) or either unbraced form after "urn:uuid:". The fixed positions are read
            // only once the length is known to be 36, and a hyphen anywhere else stays in hex and
            // fails the digit test.
            if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
            if (t.rfind("urn:uuid:", 0) == 0) t.remove_prefix(9);
            bool hyphenated = t.size() == 36 && t[8] == '-' && t[13] == '-' && t[18] == '-' && t[23] == '-';
            std::string hex;
            for (std::size_t i = 0; i < t.size(); ++i) {
                if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) continue;
                hex += t[i];
            }
            bool ok = (hyphenated || t.size() == 32) && hex.size() == 32 &&
                      std::all_of(hex.begin(), hex.end(),
                                  [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
            if (!ok) return "invalid UUID";
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Turns the raw values of one option into its matches entry, or nothing when absent.
void settle_option(const OptionDecl& o, std::vector<std::string> vals, std::size_t count, Matches& m) {
    // Flags look at neither the environment nor a default. One that was typed gets an empty entry,
    // which is what present tests for.
    if (!o.takes_value()) {
        if (count > 1 && !o.multiple)
            throw UsageError{fmt::format("the argument '{}' cannot be used multiple times", option_display(o))};
        if (count > 0) m.set(o.id, {});
        return;
    }
    if (count > 1 && !o.multiple)
        throw UsageError{fmt::format("the argument '{}' cannot be used multiple times", option_display(o))};
    if (o.delimiter) {
        std::vector<std::string> parts;
        for (const auto& v : vals)
            for (auto& p : split(v, o.delimiter)) parts.push_back(std::move(p));
        vals = std::move(parts);
    }
    bool given = count > 0;
    // Taken before the fallbacks set given, so it records that nothing was typed; Matches::given
    // depends on it.
    const bool implicit = !given;
    if (!given && o.env) {
        // A variable set to the empty text is still a value.
        if (const char* e = std::getenv(o.env->c_str())) {
            vals = {e};
            given = true;
        }
    }
    // The order is command line, then environment, then default. Both fallbacks go through the
    // checks below, so a bad variable or default is refused like a typed value, and either one
    // satisfies a required option.
    if (!given && o.default_value) {
        vals = {*o.default_value};
        given = true;
    }
    if (!given) {
        if (o.required)
            throw UsageError{
                fmt::format("the following required arguments were not provided:\n  {}", option_display(o))};
        return;
    }
    // check_kind accepts digits only, so one leading plus is removed here where the option allows
    // it. A lone "+" is left alone and then refused.
    if (o.plus_sign && (o.kind == ValueKind::U16 || o.kind == ValueKind::U32 || o.kind == ValueKind::U64))
        for (auto& v : vals)
            if (v.size() > 1 && v.front() == '+') v.erase(0, 1);
    for (const auto& v : vals) {
        if (!o.possible_values.empty() && std::none_of(o.possible_values.begin(), o.possible_values.end(),
                                                       [&](const PossibleValue& p) { return p.name == v; })) {
            std::string names;
            for (const auto& p : o.possible_values) names += (names.empty() ? "" : ", ") + p.name;
            throw UsageError{
                fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", v, option_display(o), names)};
        }
        if (auto why = check_kind(o.kind, v))
            throw UsageError{fmt::format("invalid value '{}' for '{}': {}", v, option_display(o), *why)};
        if (o.validate)
            if (auto why = o.validate(v))
                throw UsageError{fmt::format("invalid value '{}' for '{}': {}", v, option_display(o), *why)};
    }
    m.set(o.id, std::move(vals), implicit);
}

// A lone "-" counts as a value. "-5" counts as an option, so a global option can take it only in
// the form "--name=-5", not as the following word.
bool is_option_like(const std::string& t) { return t.size() > 1 && t[0] == '-'; }

// The option of `level` spelt by `word` ("--name", "--name=value" or "-n"), global ones left out.
const OptionDecl* own_option(const CommandDecl& level, const std::string& word, bool& inline_value) {
    for (const auto& o : level.options) {
        if (o.global) continue;
        const std::string long_form = "--" + o.long_name;
        // Set afresh for each option, so on return it belongs to the option found, and it is false
        // when a plain spelling matched.
        inline_value = o.takes_value() && word.rfind(long_form + "=", 0) == 0;
        if (word == long_form || inline_value || (o.short_name && word == std::string("-") + o.short_name)) return &o;
    }
    return nullptr;
}

// Invalid UTF-8 would reach JSON bodies and output as it is; it is refused before anything runs.
void refuse_invalid_utf8(const std::string& word, std::size_t index, bool path = false) {
    // Paths are exempt because file names on POSIX systems may hold arbitrary bytes. The position
    // in the message counts from 1.
    if (!path && !util::is_valid_utf8(word)) throw UsageError{fmt::format("invalid UTF-8 in argument {}", index + 1)};
}

// Global options may stand anywhere before "--"; they are taken out before the levels are
// parsed so that no level has to know them. The walk follows the subcommand words as the
// levels will: an option a level declares itself under a global's name (`auth login
// --server`) stays that level's, and a refused word is shown with the usage of its level.
std::vector<Token> extract_globals(const CommandDecl& root, std::span<const std::string> args, Chain& chain,
                                   std::map<std::string, std::vector<std::string>>& found) {
    std::vector<Token> rest;
    bool descending = true;  // until a level's first word names no subcommand of it
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& t = args[i];
        // From here on nothing is a global option. The "--" itself is kept, because parse_level
        // needs it to see where the options end.
        if (t == "--") {
            for (std::size_t j = i; j < args.size(); ++j) {
                refuse_invalid_utf8(args[j], j);
                rest.push_back({args[j], j});
            }
            break;
        }
        const CommandDecl& level = chain.leaf();
        bool own_inline = false;
        // Asked before the globals are tried, which is what gives a level's own option priority
        // over a global one of the same name.
        if (const OptionDecl* own = own_option(level, t, own_inline)) {
            refuse_invalid_utf8(t, i, own_inline && own->takes_path());
            rest.push_back({t, i});
            // The value travels with its option, so that it is not taken for a subcommand name or
            // a global option on the next turn. A word that looks like an option is not taken as
            // the value and gets its own turn.
            if (own->takes_value() && !own_inline && i + 1 < args.size() && !is_option_like(args[i + 1])) {
                ++i;
                refuse_invalid_utf8(args[i], i, own->takes_path());
                rest.push_back({args[i], i});
            }
            continue;
        }
        refuse_invalid_utf8(t, i);
        const OptionDecl* hit = nullptr;
        std::optional<std::string> inline_value;
        for (const auto& o : root.options) {
            if (!o.global) continue;
            std::string long_form = "--" + o.long_name;
            if (t == long_form || (o.short_name && t == std::string("-") + o.short_name)) {
                hit = &o;
            } else if (o.takes_value() && t.rfind(long_form + "=", 0) == 0) {
                hit = &o;
                inline_value = t.substr(long_form.size() + 1);
            }
            if (hit) break;
        }
        if (!hit) {
            // The walk follows words only until one names no subcommand. After that a word equal
            // to a command's name is just a value, and it must not change the level used for later
            // lookups.
            if (descending && !is_option_like(t)) {
                const CommandDecl* next = has_help_subcommand(level) ? level.find_subcommand(t) : nullptr;
                if (next)
                    chain.decls.push_back(next);
                else
                    descending = false;
            }
            rest.push_back({t, i});
            continue;
        }
        // Repeats are collected, not judged; settle_option later uses the number of entries as the
        // count. That is why a flag adds an empty text below.
        auto& vals = found[hit->id];
        if (!hit->takes_value()) {
            vals.emplace_back();
        } else if (inline_value) {
            vals.push_back(*inline_value);
        } else if (i + 1 < args.size() && !is_option_like(args[i + 1])) {
            refuse_invalid_utf8(args[i + 1], i + 1);
            vals.push_back(args[++i]);
        } else {
            throw UsageError{fmt::format("a value is required for '{}' but none was supplied", option_display(*hit))};
        }
    }
    return rest;
}

// "--name=" with nothing after "=" is an explicit empty value, which CLI11 would refuse.
std::vector<std::string> expand_empty_values(const CommandDecl& decl, const std::vector<std::string>& args) {
    std::vector<std::string> out;
    bool after_dashes = false;
    for (const auto& a : args) {
        if (!after_dashes && a == "--") after_dashes = true;
        bool split_it = false;
        // "--name=" becomes the two words "--name" and "", but only for an option of this level
        // that takes a value. Words from "--" on are left as they are.
        if (!after_dashes && a.size() > 3 && a.back() == '=')
            for (const auto& o : decl.options)
                if (o.takes_value() && a == "--" + o.long_name + "=") split_it = true;
        if (split_it) {
            out.push_back(a.substr(0, a.size() - 1));
            out.emplace_back();
        } else {
            out.push_back(a);
        }
    }
    return out;
}

enum class Help { None, Short, Long };

// Parses the options and positionals of one command level (not its subcommands) with CLI11.
// Returns which help was asked for, if any.
Help parse_level(const CommandDecl& decl, const std::vector<std::string>& tokens, Matches& m) {
    CLI::App app{"", decl.name};
    // The two spellings are registered as different kinds of help so that CLI11 throws a different
    // exception for each, which tells short from long.
    app.set_help_flag("-h");
    app.set_help_all_flag("--help");
    // Leftover words are let through here and refused after the parse, with this parser's own
    // wording.
    app.allow_extras(true);
    std::vector<std::pair<const OptionDecl*, CLI::Option*>> options;
    std::vector<std::pair<const PositionalDecl*, CLI::Option*>> positionals;
    for (const auto& o : decl.options) {
        if (o.global) continue;
        std::string names = "--" + o.long_name;
        if (o.short_name) names = std::string("-") + o.short_name + "," + names;
        CLI::Option* opt = o.takes_value() ? app.add_option(names) : app.add_flag(names);
        if (o.takes_value()) opt->expected(1);
        // Keeps each occurrence instead of letting CLI11 refuse or drop repeats, so settle_option
        // can apply the declaration's own rule on repetition.
        opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        options.emplace_back(&o, opt);
    }
    for (const auto& p : decl.positionals) {
        auto* opt = app.add_option(p.id);
        opt->expected(1);
        positionals.emplace_back(&p, opt);
    }

    // CLI11 would read "--flag=yes" as a value for a flag; a flag takes none.
    for (const auto& t : tokens) {
        // Past the separator "--flag=yes" is positional text, so the check stops here.
        if (t == "--") break;
        for (const auto& o : decl.options)
            if (!o.takes_value() && t.rfind("--" + o.long_name + "=", 0) == 0)
                throw UsageError{fmt::format("unexpected value '{}' for '--{}' found; no more were expected",
                                             t.substr(o.long_name.size() + 3), o.long_name)};
    }
    std::vector<std::string> expanded = expand_empty_values(decl, tokens);
    // CLI11's parse for a vector consumes the words from the back, so it needs them in reverse
    // order.
    std::vector<std::string> reversed(expanded.rbegin(), expanded.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForAllHelp&) {
        // Help returns before options and positionals are settled, so it works even when required
        // ones are missing.
        return Help::Long;
    } catch (const CLI::CallForHelp&) {
        return Help::Short;
    } catch (const CLI::ArgumentMismatch& e) {
        std::string what = e.what();
        for (const auto& [o, opt] : options)
            if (what.rfind("--" + o->long_name + ":", 0) == 0)
                throw UsageError{fmt::format("a value is required for '{}' but none was supplied", option_display(*o))};
        throw UsageError{what};
    } catch (const CLI::ParseError& e) {
        // The help signals and ArgumentMismatch derive from ParseError too, so this handler has to
        // stay last or it would swallow them.
        throw UsageError{e.what()};
    }

    // CLI11 reports the "--" separator among the extras; it is no argument of its own.
    for (const auto& extra : app.remaining(false))
        if (extra != "--") throw UsageError{fmt::format("unexpected argument '{}' found", extra)};

    // Runs on what was typed, before settle_option adds anything, so a value from the environment
    // or a default does not cause a conflict. Declaring the conflict on one of the two options is
    // enough, since the outer loop visits both.
    for (const auto& [o, opt] : options) {
        if (opt->count() == 0) continue;
        for (const auto& [other, other_opt] : options)
            if (other_opt->count() > 0 &&
                std::find(o->conflicts_with.begin(), o->conflicts_with.end(), other->id) != o->conflicts_with.end())
                throw UsageError{fmt::format("the argument '{}' cannot be used with '{}'", option_display(*o),
                                             option_display(*other))};
    }
    // For flags only the count is passed on; CLI11's own result text for them is not used.
    for (const auto& [o, opt] : options)
        settle_option(*o, o->takes_value() ? opt->results() : std::vector<std::string>{}, opt->count(), m);
    for (const auto& [p, opt] : positionals) {
        if (opt->count() == 0) {
            if (p->required)
                throw UsageError{
                    fmt::format("the following required arguments were not provided:\n  <{}>", p->value_name)};
            continue;
        }
        const auto& v = opt->results().front();
        if (!p->possible_values.empty() && std::none_of(p->possible_values.begin(), p->possible_values.end(),
                                                        [&](const PossibleValue& pv) { return pv.name == v; })) {
            std::string names;
            for (const auto& pv : p->possible_values) names += (names.empty() ? "" : ", ") + pv.name;
            throw UsageError{
                fmt::format("invalid value '{}' for '<{}>'\n  [possible values: {}]", v, p->value_name, names)};
        }
        // Positionals get the same kind check as options but have no environment or default, so
        // their entries are not marked implicit.
        if (auto why = check_kind(p->kind, v))
            throw UsageError{fmt::format("invalid value '{}' for '<{}>': {}", v, p->value_name, *why)};
        m.set(p->id, {v});
    }
    return Help::None;
}

int usage_error(const std::string& message, const Chain& chain, std::string_view bin_name, Streams& io) {
    (void)io.err.write(fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                                   usage_line(chain, bin_name)));
    return 2;
}

// Strict: one unknown word makes the whole path fail. An empty path resolves to the root alone.
std::optional<Chain> resolve_path(const CommandDecl& root, std::span<const std::string> path) {
    Chain chain;
    chain.decls.push_back(&root);
    for (const auto& p : path) {
        const CommandDecl* next = chain.leaf().find_subcommand(p);
        if (!next) return std::nullopt;
        chain.decls.push_back(next);
    }
    return chain;
}

enum class Stop { None, Help, LongHelp, Version };

// Help::None would also come out as Stop::Help, so callers test for it first.
Stop stop_for(Help h) { return h == Help::Long ? Stop::LongHelp : Stop::Help; }

// Walks the command levels: a level with subcommands takes its own options up to the first
// word, which names the subcommand; the last level is parsed by CLI11 alone, so a positional
// value that happens to equal some command's name stays a value.
Stop parse_levels(const CommandDecl& root, const std::vector<Token>& tokens, std::size_t arg_count, Chain& chain,
                  std::vector<std::unique_ptr<Matches>>& levels, std::vector<std::string>& help_path) {
    std::size_t i = 0;
    chain.decls = {&root};
    levels.push_back(std::make_unique<Matches>(&root));
    std::size_t group_index = 0;  // index in the original arguments of the current level's name
    bool at_root = true;
    // Runs once per group level; i carries over from level to level, so each word is consumed
    // once. It ends at the first command without subcommands, whose words are parsed after the
    // loop.
    while (has_help_subcommand(chain.leaf())) {
        const CommandDecl& d = chain.leaf();
        std::vector<std::string> own;
        const CommandDecl* next = nullptr;
        for (; i < tokens.size(); ++i) {
            const std::string& t = tokens[i].text;
            // Checked while words are still being collected, so help is shown even after an option
            // that parse_level would refuse.
            if (t == "-h") return Stop::Help;
            if (t == "--help") return Stop::LongHelp;
            if (d.version && (t == "-V" || t == "--version")) return Stop::Version;
            if (t == "--") throw UsageError{"unexpected argument '--' found"};
            if (is_option_like(t)) {
                own.push_back(t);
                // Own options of a group take their value from the next word.
                for (const auto& o : d.options)
                    if (!o.global && o.takes_value() && t == "--" + o.long_name && i + 1 < tokens.size()) {
                        // Taken along here so that the next turn does not read the value as a
                        // subcommand name.
                        own.push_back(tokens[++i].text);
                        break;
                    }
                continue;
            }
            if (t == "help") {
                // Joins the levels already entered with the words that follow: both "help auth
                // login" and "auth help login" give the path "auth", "login". With neither, the
                // path stays empty and parse shows the root's help.
                for (std::size_t k = 1; k < chain.decls.size(); ++k) help_path.push_back(chain.decls[k]->name);
                for (std::size_t k = i + 1; k < tokens.size(); ++k) help_path.push_back(tokens[k].text);
                return Stop::LongHelp;
            }
            next = d.find_subcommand(t);
            if (!next) throw UsageError{fmt::format("unrecognized subcommand '{}'", t)};
            break;
        }
        // The group's own options are checked before the next level is entered and before a
        // missing subcommand is reported, so the outermost mistake is the one shown.
        if (Help h = parse_level(d, own, *levels.back()); h != Help::None) return stop_for(h);
        if (!next) {
            if (!d.subcommand_required) return Stop::None;
            // Compares with the original argument count. For "auth" alone, group_index is 0 and
            // arg_count 1, so the group's help is printed. With one more argument after it, even a
            // global option already lifted out, 0 + 1 no longer equals 2 and the error below is
            // thrown.
            bool nothing_after = at_root ? arg_count == 0 : group_index + 1 == arg_count;
            if (nothing_after) throw GroupHelp{};
            throw UsageError{"a subcommand is required but one was not provided"};
        }
        group_index = tokens[i].index;
        ++i;
        at_root = false;
        chain.decls.push_back(next);
        levels.push_back(std::make_unique<Matches>(next));
    }
    std::vector<std::string> rest;
    for (; i < tokens.size(); ++i) rest.push_back(tokens[i].text);
    if (Help h = parse_level(chain.leaf(), rest, *levels.back()); h != Help::None) return stop_for(h);
    return Stop::None;
}

}  // namespace

std::string render_help(const CommandDecl& root, std::span<const std::string> path, std::string_view bin_name,
                        bool long_form) {
    auto chain = resolve_path(root, path);
    // An unknown path yields an empty text, not an error.
    if (!chain) return {};
    return help_text(*chain, bin_name, long_form);
}

ParseResult parse(const CommandDecl& root, std::span<const std::string> args, std::string_view bin_name, Streams& io) {
    Chain chain;
    chain.decls = {&root};
    std::vector<std::unique_ptr<Matches>> levels;
    std::vector<std::string> help_path;
    std::map<std::string, std::vector<std::string>> globals;
    try {
        std::vector<Token> tokens = extract_globals(root, args, chain, globals);
        // If extract_globals throws, chain stays at the deepest level its walk reached, and the
        // usage line shows that level. Once it has returned, the walk starts again from the root.
        chain.decls = {&root};
        const Stop stop = parse_levels(root, tokens, args.size(), chain, levels, help_path);
        switch (stop) {
            case Stop::Help:
            case Stop::LongHelp: {
                const bool long_form = stop == Stop::LongHelp;
                // Empty after -h or --help, where chain already ends at the level they were typed
                // for. The help command fills it, and the path is then resolved from the root.
                if (help_path.empty()) {
                    (void)io.out.write(help_text(chain, bin_name, long_form));
                    return 0;
                }
                auto target = resolve_path(root, help_path);
                if (!target) throw UsageError{fmt::format("unrecognized subcommand '{}'", help_path.back())};
                (void)io.out.write(help_text(*target, bin_name, long_form));
                return 0;
            }
            case Stop::Version:
                (void)io.out.write(fmt::format("{} {}\n", root.name, root.version.value_or("")));
                return 0;
            case Stop::None: break;
        }
        // Reached only when neither help nor version was asked for, so a bad or missing global
        // value does not block those. chain is at its full depth by now, so an error here shows
        // the usage of the command that was called.
        for (const auto& o : root.options) {
            if (!o.global) continue;
            auto it = globals.find(o.id);
            std::vector<std::string> vals = it == globals.end() ? std::vector<std::string>{} : it->second;
            std::size_t count = vals.size();
            settle_option(o, std::move(vals), count, *levels.front());
        }
    } catch (const UsageError& e) {
        return usage_error(e.message, chain, bin_name, io);
    } catch (const GroupHelp&) {
        (void)io.err.write(help_text(chain, bin_name));
        return 2;
    }

    // Hang each level below its parent.
    for (std::size_t k = levels.size(); k-- > 1;)
        levels[k - 1]->set_subcommand(chain.decls[k]->name, std::move(levels[k]));
    // The move constructor points the first subcommand back at the returned object; the root level
    // held in levels is destroyed when this function ends.
    return std::move(*levels.front());
}

}  // namespace tarn_cli::cli
