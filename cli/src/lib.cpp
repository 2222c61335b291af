#include "lib.hpp"

#include "log.hpp"
#include "util/io.hpp"

namespace tarn_cli {

cli::CommandDecl Cli::command_decl() {
    cli::CommandDecl root;
    root.name = "tarn-cli";
    root.about = "Tarn CLI";
    root.version = kVersion;

    cli::OptionDecl server;
    server.id = "server";
    server.long_name = "server";
    server.value_name = "SERVER";
    server.help = "Server base URL (overrides TARN_SERVER and config file)";
    server.env = "TARN_SERVER";
    server.global = true;
    root.options.push_back(server);

    cli::OptionDecl token;
    token.id = "token";
    token.long_name = "token";
    token.value_name = "TOKEN";
    token.help = "Bearer token (overrides TARN_TOKEN and config file)";
    token.env = "TARN_TOKEN";
    token.hide_env_value = true;
    token.global = true;
    root.options.push_back(token);

    cli::OptionDecl output;
    output.id = "output";
    output.long_name = "output";
    output.value_name = "OUTPUT";
    output.help = "Output format";
    output.possible_values = {{"table", "Human-readable aligned-column table (default)"},
                              {"json", "Machine-readable pretty-printed JSON"}};
    output.default_value = "table";
    output.global = true;
    root.options.push_back(output);

    root.subcommands = {auth::command(),          admin::command(),      get::command(),
                        curation::command(),      list_versions::command(), prefetch::command(),
                        completions::command(),   license::command(),    attribution::command()};
    return root;
}

Cli Cli::from_matches(const cli::Matches& m) {
    Cli c;
    c.server = m.value("server");
    c.token = m.value("token");
    c.output = m.value("output") == "json" ? config::OutputFormat::Json : config::OutputFormat::Table;
    const cli::Matches* sub = m.subcommand();
    if (!sub) return c;
    const std::string& name = m.subcommand_name();
    if (name == "auth") c.command = auth::AuthArgs{};
    else if (name == "admin") c.command = admin::AdminArgs{};
    else if (name == "get") c.command = get::GetArgs::from_matches(*sub);
    else if (name == "curation") c.command = curation::CurationArgs{};
    else if (name == "list-versions") c.command = list_versions::ListVersionsArgs::from_matches(*sub);
    else if (name == "prefetch") c.command = prefetch::PrefetchArgs::from_matches(*sub);
    else if (name == "completions") c.command = completions::CompletionsArgs::from_matches(*sub);
    else if (name == "license") c.command = license::LicenseArgs::from_matches(*sub);
    else if (name == "attribution") c.command = attribution::AttributionArgs::from_matches(*sub);
    return c;
}

std::string render_cli_error(const Error& error) { return "tarn-cli: " + error.joined(); }

namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

Outcome dispatch(Commands& command, const GlobalArgs& globals) {
    return std::visit(
        Overloaded{
            // The groups cannot be reached without a subcommand of their own.
            [](auth::AuthArgs&) -> Outcome { return fail("`auth` needs a subcommand"); },
            [](admin::AdminArgs&) -> Outcome { return fail("`admin` needs a subcommand"); },
            [&](get::GetArgs& a) { return get::run(a, globals); },
            [](curation::CurationArgs&) -> Outcome { return fail("`curation` needs a subcommand"); },
            [&](list_versions::ListVersionsArgs& a) { return list_versions::run(a, globals); },
            [&](prefetch::PrefetchArgs& a) { return prefetch::run(a, globals); },
            [&](completions::CompletionsArgs& a) { return completions::run(a, globals); },
            [&](license::LicenseArgs& a) { return license::run(a, globals); },
            [&](attribution::AttributionArgs& a) { return attribution::run(a, globals); },
        },
        command);
}

}  // namespace

int async_main(std::span<const std::string> args, std::string_view bin_name) {
    cli::CommandDecl root = Cli::command_decl();
    cli::ParseResult parsed = cli::parse(root, args, bin_name);
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    Cli c = Cli::from_matches(std::get<cli::Matches>(parsed));

    log::init_tracing();

    if (!c.command) {
        (void)util::write_stderr("tarn-cli: no subcommand. Run `tarn-cli --help` for usage.\n");
        return 2;
    }

    GlobalArgs globals{std::move(c.server), std::move(c.token), c.output};
    Outcome outcome = dispatch(*c.command, globals);
    if (outcome) return *outcome;
    (void)util::write_stderr(render_cli_error(outcome.error()) + "\n");
    return 1;
}

}  // namespace tarn_cli
