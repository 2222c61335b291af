#include "get/mod.hpp"

namespace tarn_cli::get {

GetArgs GetArgs::from_matches(const cli::Matches& m) {
    // The parser refuses `get` without a subcommand, and `repo-score` is the only one.
    const cli::Matches* sub = m.subcommand();
    return {sub ? repo_score::RepoScoreArgs::from_matches(*sub) : repo_score::RepoScoreArgs{}};
}

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "get";
    d.about = "Get repository security scores";
    d.subcommand_required = true;
    d.subcommands = {repo_score::command()};
    return d;
}

Outcome run(const GetArgs& args, const GlobalArgs& globals) {
    return std::visit([&](const repo_score::RepoScoreArgs& a) { return repo_score::run(a, globals); },
                      args.command);
}

}  // namespace tarn_cli::get
