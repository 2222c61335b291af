// Candidates for the word under the cursor, from the grammar (and the live key lookup).
#include "completions/completions.hpp"
#include "completions/model.hpp"
#include "util/utf8.hpp"

#include <dirent.h>
#include <sys/stat.h>

namespace tarn_cli::completions {

namespace {

using detail::Node;
using detail::OptionSpec;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A lone "-" counts as an operand, hence the length test.
bool option_like(std::string_view w) { return w.size() > 1 && w[0] == '-'; }

// Entries of the directory part of `cur` whose names continue it; directories end in "/".
std::vector<Candidate> file_candidates(std::string_view cur) {
    std::string dir_part;
    std::string base(cur);
    if (auto slash = cur.rfind('/'); slash != std::string_view::npos) {
        // "src/ma" splits into "src/" and "ma". The directory part goes back in front of each name
        // found, since the candidate stands for the whole word.
        dir_part = std::string(cur.substr(0, slash + 1));
        base = std::string(cur.substr(slash + 1));
    }
    std::vector<Candidate> out;
    DIR* dir = ::opendir(dir_part.empty() ? "." : dir_part.c_str());
    if (dir == nullptr) return out;
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || !starts_with(name, base)) continue;
        // Hidden entries show up once the typed name itself begins with a dot.
        if (base.empty() && name[0] == '.') continue;
        std::string full = dir_part + name;
        struct stat st {};
        // stat follows links, so a link to a directory gets the "/" too. If stat fails, the name
        // is still offered, without it.
        if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) full += "/";
        out.push_back({std::move(full), ""});
    }
    ::closedir(dir);
    return out;
}

// Enumerated values win over the hint. File names come back already narrowed to `cur`; the other
// lists come back whole and are filtered at the end of complete_words.
std::vector<Candidate> value_candidates(const OptionSpec& o, std::string_view cur,
                                        std::vector<Candidate> (*repository_keys)()) {
    if (!o.values.empty()) {
        std::vector<Candidate> out;
        for (const auto& v : o.values) out.push_back({v.name, v.help});
        return out;
    }
    if (o.hint == cli::ValueHint::RepositoryKey && repository_keys) return repository_keys();
    if (o.hint == cli::ValueHint::FilePath) return file_candidates(cur);
    return {};
}

}  // namespace

// Replays the words before the cursor to learn three things: the command level, an option still
// waiting for its value, and how many operands that level has received. These choose the source of
// candidates for the last word. The static scripts follow the same walk in shell code, so a change
// of rules here has to be made there too.
std::vector<Candidate> complete_words(const cli::CommandDecl& root, std::span<const std::string> words,
                                      std::vector<Candidate> (*repository_keys)()) {
    const Node tree = detail::build_tree(root, root.name);
    // Points into `tree`, as `pending` does, so the tree has to outlive the walk.
    const Node* node = &tree;
    const OptionSpec* pending = nullptr;  // an option still waiting for its value
    bool dashdash = false;
    std::size_t positional = 0;

    std::string cur = words.empty() ? std::string() : words.back();
    std::size_t before = words.empty() ? 0 : words.size() - 1;
    for (std::size_t i = 0; i < before; ++i) {
        const std::string& w = words[i];
        // This test comes first because a waiting option takes the next word whatever it looks
        // like, "--" or a subcommand's name included.
        if (pending) {
            // bash splits "--opt=value" into "--opt", "=", "value".
            if (w != "=") pending = nullptr;
            continue;
        }
        if (!dashdash && w == "--") {
            dashdash = true;
            continue;
        }
        if (!dashdash && option_like(w)) {
            // The value is already inside the word, so nothing is left pending.
            if (starts_with(w, "--") && w.find('=') != std::string::npos) continue;
            const OptionSpec* o = node->option(w);
            if (o && o->takes_value) pending = o;
            continue;
        }
        if (!dashdash) {
            // A subcommand's name opens a new level, whose operands count from zero again. After
            // "--" such a word is a plain operand.
            if (const Node* c = node->child(w)) {
                node = c;
                positional = 0;
                continue;
            }
        }
        ++positional;
    }

    // The parser refuses a word that is not UTF-8, a file name aside: nothing may continue it,
    // and no lookup is made for it.
    const bool inline_value = !dashdash && starts_with(cur, "--") && cur.find('=') != std::string::npos;
    // The option whose value is being typed, in either form; null when there is none or the
    // spelling is unknown at this level.
    const OptionSpec* valued = pending ? pending : inline_value ? node->option(cur.substr(0, cur.find('='))) : nullptr;
    if (!(valued && valued->hint == cli::ValueHint::FilePath) && !util::is_valid_utf8(cur)) return {};

    std::vector<Candidate> all;
    std::string prefix;  // put before each value, for "--opt=value"
    std::string match = cur;
    if (pending) {
        // With the cursor right behind "--opt=", bash reports "=" as the current word; the value
        // is still empty, so everything matches.
        if (cur == "=") match.clear();
        all = value_candidates(*pending, match, repository_keys);
    } else if (inline_value) {
        std::string name = cur.substr(0, cur.find('='));
        if (const OptionSpec* o = valued; o && o->takes_value) {
            // "--format=js" gives the prefix "--format=" and the match "js"; a value "json" is
            // then returned as "--format=json".
            prefix = name + "=";
            match = cur.substr(prefix.size());
            all = value_candidates(*o, match, repository_keys);
        }
    } else if (!dashdash && starts_with(cur, "-")) {
        for (const auto& o : node->options)
            for (const auto& s : o.spellings()) all.push_back({s, o.help});
    } else if (!dashdash && !node->children.empty()) {
        // Subcommands hide the values of positionals at the same level until "--" has been typed.
        for (const auto& c : node->children) all.push_back({c.name, c.about});
    } else if (positional < node->positionals.size()) {
        const auto& p = node->positionals[positional];
        for (const auto& v : p.possible_values) all.push_back({v.name, v.help});
        if (p.hint == cli::ValueHint::RepositoryKey && repository_keys) all = repository_keys();
        if (p.hint == cli::ValueHint::FilePath) all = file_candidates(match);
    }

    std::vector<Candidate> out;
    // The one filter for all sources. `match` lacks the option's name in the inline form, so the
    // prefix is added only after the comparison.
    for (auto& c : all)
        if (starts_with(c.value, match)) out.push_back({prefix + c.value, detail::one_line(c.help)});
    return out;
}

}  // namespace tarn_cli::completions
