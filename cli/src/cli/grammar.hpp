// The command grammar: one declaration per command, read by parsing, help and completion.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarn_cli {
struct Streams;
}

namespace tarn_cli::cli {

// How a value is checked after parsing; integers are strict decimal.
enum class ValueKind { Text, U16, U32, U64, I64, Uuid, Duration };

// What a shell may offer as candidates for a value.
enum class ValueHint { None, RepositoryKey, FilePath };

struct PossibleValue {
    std::string name;
    std::string help;
};

// Declared with designated initialisers; `id` is the argument record's field name and the
// one name the code reads the value by. `long_name` defaults to the id with "-" for "_" (a
// trailing "_", as in `type_`, dropped).
struct OptionDecl {
    std::string id{};
    std::string long_name{};
    char short_name = 0;
    std::string value_name{};  // empty: a flag without value
    std::string help{};
    std::string long_help{};  // shown by --help in place of `help`; "\n\n" between paragraphs
    std::optional<std::string> env{};
    bool hide_env_value = false;
    std::vector<PossibleValue> possible_values{};
    std::optional<std::string> default_value{};
    bool required = false;
    bool global = false;
    bool multiple = false;   // may repeat; values accumulate
    char delimiter = 0;      // split each value on this character
    bool plus_sign = false;  // an unsigned value may carry a leading "+", which is dropped
    ValueKind kind = ValueKind::Text;
    ValueHint hint = ValueHint::None;
    std::vector<std::string> conflicts_with{};  // ids of options that may not be given with this one
    // A further check of each value (defaults included): the reason it is refused, or nothing.
    std::function<std::optional<std::string>(std::string_view)> validate{};

    bool takes_value() const { return !value_name.empty(); }
    // A file name may hold any bytes; every other argument word must be UTF-8.
    bool takes_path() const { return hint == ValueHint::FilePath; }
};

// `value_name` defaults to the id in upper case.
struct PositionalDecl {
    std::string id{};
    std::string value_name{};
    std::string help{};
    bool required = true;
    ValueKind kind = ValueKind::Text;
    ValueHint hint = ValueHint::None;
    std::vector<PossibleValue> possible_values{};
};

struct CommandDecl {
    std::string name{};
    std::string about{};
    std::string long_about{};              // shown by --help and `help <command>` when set; -h shows `about`
    std::optional<std::string> version{};  // root only
    std::vector<OptionDecl> options{};
    std::vector<PositionalDecl> positionals{};
    std::vector<CommandDecl> subcommands{};
    bool subcommand_required = false;

    const CommandDecl* find_subcommand(std::string_view n) const;
};

// Fills the defaulted names of this level's options and positionals.
void fill_defaults(CommandDecl& decl);

// The parsed values of one command level; the chosen subcommand hangs below. A level reads
// its own ids and the global options of its ancestors; any other id is a programming error
// and aborts, so a misspelt id fails every test that reaches it instead of reading nothing.
class Matches {
public:
    Matches() = default;
    explicit Matches(const CommandDecl* decl) : decl_(decl) {}
    Matches(Matches&& other) noexcept;
    Matches& operator=(Matches&& other) noexcept;

    bool present(std::string_view id) const;
    // Typed on the command line, not filled from the environment or a default.
    bool given(std::string_view id) const;
    std::optional<std::string> value(std::string_view id) const;
    const std::vector<std::string>& values(std::string_view id) const;
    bool flag(std::string_view id) const { return present(id); }
    std::optional<std::uint64_t> unsigned_value(std::string_view id) const;
    // A value the parser has already checked to be a U32.
    std::optional<std::uint32_t> u32_value(std::string_view id) const {
        auto v = unsigned_value(id);
        return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
    }
    std::optional<std::int64_t> signed_value(std::string_view id) const;

    const std::string& subcommand_name() const { return subcommand_name_; }
    const Matches* subcommand() const { return subcommand_.get(); }

    // Used by the parser.
    void set(std::string id, std::vector<std::string> values, bool implicit = false);
    void set_subcommand(std::string name, std::unique_ptr<Matches> m);

private:
    // The level whose values hold `id`: this one, or the ancestor declaring it global.
    const Matches& owner(std::string_view id) const;

    const CommandDecl* decl_ = nullptr;
    const Matches* parent_ = nullptr;  // whose global options this level may read
    std::map<std::string, std::vector<std::string>, std::less<>> values_;
    std::set<std::string, std::less<>> implicit_;  // ids filled from the environment or a default
    std::string subcommand_name_;
    std::unique_ptr<Matches> subcommand_;
};

// Either the matches, or the exit code after help, version or a usage error was written.
using ParseResult = std::variant<Matches, int>;

// `bin_name` is the name the program was started under; it appears in usage lines only. Help
// and version go to `io.out`, usage errors to `io.err`; a failed write keeps the exit code.
ParseResult parse(const CommandDecl& root, std::span<const std::string> args, std::string_view bin_name, Streams& io);

// Help text of the command reached by `path` below the root (empty path: the root); the long
// form shows `long_about` where a command has one.
std::string render_help(const CommandDecl& root, std::span<const std::string> path, std::string_view bin_name,
                        bool long_form = false);

// Strict decimal parsing: digits only, no sign, no spaces, within the range.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text, std::uint64_t max);
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

}  // namespace tarn_cli::cli
