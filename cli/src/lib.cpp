/*
 * Declares the root command line, parses the arguments against it and turns the outcome of the
 * chosen subcommand into an exit code. Parsing may already settle that code; otherwise the matches
 * become a Cli, logging is set up and the global options are handed to the subcommand. A failed
 * run gives one line on the error stream and code 1, a missing subcommand code 2.
 */
#include "lib.hpp"

#include "log.hpp"

namespace tarn_cli {

cli::CommandDecl Cli::command_decl() {
    cli::CommandDecl root{
        .name = "tarn-cli",
        .about = "Tarn CLI",
        .version = kVersion,
        .options =
            {
                {.id = "server",
                 .value_name = "SERVER",
                 .help = "Server base URL (overrides TARN_SERVER and config file)",
                 .env = "TARN_SERVER",
                 .global = true},
                {.id = "token",
                 .value_name = "TOKEN",
                 .help = "Bearer token (overrides TARN_TOKEN and config file)",
                 .env = "TARN_TOKEN",
                 .hide_env_value = true,
                 .global = true},
                {.id = "output",
                 .value_name = "OUTPUT",
                 .help = "Output format",
                 .possible_values = {{"table", "Human-readable aligned-column table (default)"},
                                     {"json", "Machine-readable pretty-printed JSON"}},
                 .default_value = "table",
                 .global = true},
            },
        .subcommands = cli::subcommands_of<Commands>(),
    };
    cli::fill_defaults(root);
    return root;
}

Cli Cli::from_matches(const cli::Matches& m) {
    Cli c;
    c.server = m.value("server");
    c.token = m.value("token");
    // Anything other than "json", a missing value included, selects the table.
    c.output = m.value("output") == "json" ? config::OutputFormat::Json : config::OutputFormat::Table;
    if (m.subcommand() != nullptr) c.command = cli::select<Commands>(m);
    return c;
}

std::string render_cli_error(const Error& error) { return "tarn-cli: " + error.joined(); }

int async_main(std::span<const std::string> args, std::string_view bin_name) {
    Streams io = Streams::standard();
    return async_main(args, bin_name, io);
}

int async_main(std::span<const std::string> args, std::string_view bin_name, Streams& io) {
    cli::CommandDecl root = Cli::command_decl();
    cli::ParseResult parsed = cli::parse(root, args, bin_name, io);
    // An int in place of matches means the run ends here with that code, before logging is set up.
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    Cli c = Cli::from_matches(std::get<cli::Matches>(parsed));

    log::init_tracing();

    if (!c.command) {
        (void)io.err.write("tarn-cli: no subcommand. Run `tarn-cli --help` for usage.\n");
        return 2;
    }

    // Moves server and token out of `c`, so from here on they are to be read from `globals`; the
    // command stays in `c`.
    GlobalArgs globals{std::move(c.server), std::move(c.token), c.output};
    Outcome outcome = run_subcommand(*c.command, globals, io);
    if (outcome) return *outcome;
    (void)io.err.write(render_cli_error(outcome.error()) + "\n");
    return 1;
}

}  // namespace tarn_cli
