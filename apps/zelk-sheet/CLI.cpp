/*
 * Holds the table of subcommands and turns the command line into a call of one of them. The table
 * is built once, on first use, and the general usage, the help of a command and the dispatch all
 * read it, so a new row appears in each of them without further change. The entry point handles
 * help and version words first, then looks up the command, then hands it the remaining arguments.
 * Requested help goes to standard output with status 0, while a missing or unknown command puts
 * the usage on standard error with status 64.
 */
#include "CLI.hpp"

#include "Commands.hpp"
#include "LoadWorkbook.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace CLI {
namespace {

// The last line of the help of the subcommands that read a workbook: the option that opens a file refused
// for unfolding far past its size.
std::string expansionOption() {
    // There is no newline at the end because this closes a details text. The text joined in front
    // of it must end with its own newline, or the option would run on from the line before.
    return "  --allow-expansion  open a file that unfolds into far more than its size on disk (highly "
           "compressed or repeated content); the memory and cell limits still apply";
}

// The order of the rows is the order of the usage text. Name, synopsis and summary are string
// views, so they must point to storage that outlives the table, as string literals do; a temporary
// std::string there would dangle. Details is an owning string because some rows assemble it at run
// time. No row sets the last field, so each keeps the default built = true.
std::vector<Command> makeTable() {
    std::vector<Command> table;
    // The options are described here but parsed in convertCommand, which lists them again for its
    // Arguments. Nothing ties the two together, so an option added or renamed in one place must be
    // changed in the other as well. The adjacent literals are merged before the + is applied,
    // which therefore joins one long literal to the std::string from expansionOption().
    table.push_back(
        {"convert",
         "convert <in> <out> [--sheet N] [--fail-on-loss] [--recalc] [--neutralise-formulas] [--overwrite] "
         "[--json]",
         "Convert a workbook to another format (xlsx, xlsm, ods, csv, tsv, json, jsonl, zelksheet, pdf).",
         "Reads any supported format and writes the format given by the extension of <out>.\n"
         "The compatibility report (what the target format cannot keep) is printed.\n"
         "  --sheet N         sheet written by single-sheet formats and PDF (name or 1-based number; "
         "default: active sheet, PDF: all)\n"
         "  --fail-on-loss    write nothing and exit 2 when content would be lost\n"
         "  --recalc          recalculate every formula before writing (default: keep the values "
         "stored in the file)\n"
         "  --neutralise-formulas  CSV and TSV: prefix texts that start with =, +, -, @, a tab or a carriage "
         "return with an apostrophe, so that spreadsheet applications opening the file do not run them\n"
         "  --overwrite       replace <out> even when it is a file you may not write (read-only, or "
         "another user's)\n"
         "  --json            print one JSON object (issues, losses, what was written) instead of the "
         "report\n" +
             expansionOption(),
         convertCommand});
    table.push_back(
        {"recalc", "recalc <file> [--out file] [--overwrite] [--json]",
         "Recalculate every formula with the full function library and save.",
         "Saves in place (same format) unless --out is given. Prints the number of formulas and of error "
         "values.\n"
         "  --overwrite   replace the file saved even when you may not write it (read-only, or another "
         "user's)\n"
         "  --json   JSON output\n" +
             expansionOption(),
         recalcCommand});
    table.push_back(
        {"eval", "eval <file> <A1|range|formula> [--sheet N] [--json] [--recalc]",
         "Print the value of a cell, a range or a formula evaluated in the workbook.",
         "<A1|range|formula> is a reference (B2, Data!A1:C9) or a formula (=SUM(Data!C:C)).\n"
         "  --sheet N   sheet for references without a sheet name (default: active sheet)\n"
         "  --json      JSON output\n"
         "  --recalc    recalculate the workbook first (default: use the values stored in the file)\n" +
             expansionOption(),
         evalCommand});
    table.push_back(
        {"info", "info <file> [--json]",
         "Describe a workbook: sheets, dimensions, formulas, functions, compatibility.",
         "Lists sheets and their dimensions, the formula count, functions used, functions Zelk Vedur "
         "does not implement, compatibility issues, and whether the file holds macros or external "
         "links.\n" +
             expansionOption(),
         infoCommand});
    // The exit status 2 promised here is what auditCommand returns once a finding ranks at or
    // above the level: with --fail-on warning an error counts too. The level info is refused there
    // as a usage error, which is why only two levels are offered.
    table.push_back(
        {"audit", "audit <file> [--format md|json] [--json] [--fail-on warning|error] [--recalc]",
         "Run the model auditor and print its report.",
         "  --format md|json   report format (default md)\n"
         "  --json             same as --format json\n"
         "  --fail-on LEVEL    exit 2 when a finding of that severity or worse exists (warning or "
         "error)\n"
         "  --recalc           recalculate first (default: audit the values stored in the file)\n" +
             expansionOption(),
         auditCommand});
    // From this row on, no details text ends with expansionOption(), so each one closes with its
    // own last line and carries no newline after it.
    table.push_back(
        {"sql", "sql <data-file> \"<query>\" [--out file.csv|.parquet|.json] [--limit N] [--json]",
         "Query a CSV, Parquet or JSON file with SQL (the file is the table `data`).",
         "Runs one SELECT in the embedded, sandboxed DuckDB engine: it can read the given file only.\n"
         "  --out FILE   write the result as CSV, Parquet or JSON instead of printing it\n"
         "  --limit N    rows printed (default 1000)\n"
         "  --json       print rows as JSON",
         sqlCommand});
    // The exit statuses listed in this text are a contract with scripts and schedules. They are
    // plain text here, so a change to what runCommand returns has to be repeated in this row.
    table.push_back(
        {"run",
         "run <workflow.zelkflow> [--param name=value …] [--workbook file] [--base-dir dir] [--json] "
         "[--validate-only] [--no-history] [--restrict dir …] [--read path …] [--read-only] [--expect-sha256 "
         "hex]",
         "Run a Zelk Vedur workflow.",
         "Progress goes to standard error; the summary to standard output.\n"
         "  --param name=value   value of a workflow parameter (repeatable)\n"
         "  --workbook FILE      run the workflow on this workbook instead of letting it open or create one\n"
         "  --base-dir DIR       folder against which relative paths in the workflow are resolved (default: "
         "current directory)\n"
         "  --json               print the run summary as JSON\n"
         "  --validate-only      check the workflow and its parameters without running it\n"
         "  --no-history         do not record the run in the execution history\n"
         "By default the workflow may read and write every file your account can: run only workflows you "
         "trust,\n"
         "or limit one with the options below (a step that leaves the allowed locations fails and nothing is "
         "written).\n"
         "  --restrict DIR       the workflow may read and write inside DIR only (repeatable)\n"
         "  --read PATH          it may also read this file or folder, without writing to it (repeatable)\n"
         "  --read-only          it may write nowhere; with no --restrict/--read, reading stays unlimited\n"
         "Under these options nothing is granted implicitly: the --workbook file, the file and folder values "
         "of\n"
         "--param and the --base-dir folder must themselves lie inside a --restrict or --read location.\n"
         "  --expect-sha256 HEX  run only if the SHA-256 of the workflow file is HEX; otherwise run nothing "
         "and\n"
         "                       exit 3 (used by schedules: the file must be the one that was approved)\n"
         "Exit status: 0 succeeded, 1 failed or invalid, 2 finished with failed steps, 3 refused "
         "(--expect-sha256\n"
         "mismatch), 130 cancelled (Ctrl-C).\n"
         "A failed or cancelled run writes no file.",
         runCommand});
    table.push_back({"templates", "templates [--export NAME --out file.zelkflow] [--json]",
                     "List the built-in workflow templates, or write one to a file.",
                     "  --export NAME   template to write (name as listed)\n"
                     "  --out FILE      destination .zelkflow file\n"
                     "  --json          JSON output",
                     templatesCommand});
    table.push_back({"functions", "functions [--category X] [--json]",
                     "List the worksheet functions with their signatures.",
                     "  --category X   only this category (Math, Text, Financial, Lookup & Reference…)\n"
                     "  --json         JSON output",
                     functionsCommand});
    // mainEntry rewrites --version to the word "version" and looks it up here, so renaming this
    // row would turn --version into an unknown command.
    table.push_back(
        {"version", "version [--json]", "Print the version.", "  --json   JSON output", versionCommand});
    // This one text covers all the subcommands of app, because mainEntry answers --help before
    // appCommand sees its arguments: "app read --help" prints the whole of it. A new subcommand
    // therefore has to be described here. Defaults such as the port and the timeout are written
    // out as text and must be kept equal to the values the command applies.
    table.push_back(
        {"app", "app <status|workbooks|read|write|run|jobs|commands> [options]",
         "Drive a running Zelk Vedur through its local automation API (127.0.0.1).",
         "Talks to a running Zelk Vedur over its local automation API: HTTP on 127.0.0.1, never another "
         "host.\n"
         "The API must be enabled in the app, which also issues the tokens.\n"
         "\n"
         "Subcommands:\n"
         "  status                              is the API reachable; host application, open workbooks, "
         "pending "
         "jobs\n"
         "  workbooks                           open workbooks: identifier, name, revision, file\n"
         "  read <workbook> <range>             values of a range (tab-separated)\n"
         "        [--formulas] [--limit N]      formulas instead of values; cells per request (default "
         "2000)\n"
         "  write <workbook> <range>            write cells as one undoable step\n"
         "        --value V                     one cell: a number, true/false, or text (anything else)\n"
         "        --formula F                   one cell: a formula (“=A1*2”)\n"
         "        --values JSON|@file|-         a matrix [[1,2],[3,{\"formula\":\"=A1+B1\"}]] anchored at "
         "<range>, "
         "or a whole\n"
         "                                      range.write input object ({\"values\": …} / {\"changes\": "
         "…})\n"
         "        [--sheet S] [--preview] [--expect-revision N]\n"
         "  run <commandId>                     run any registered command (see “app commands”)\n"
         "        [--input JSON|@file|-]        the command input (default {})\n"
         "        [--preview]                   report what would change, change nothing\n"
         "        [--expect-revision N]         fail with a conflict unless the workbook is at revision N\n"
         "        [--async]                     start a job and return it at once (see “app jobs”)\n"
         "  jobs [id] [--cancel] [--state S]    your jobs, or one job; --cancel stops it\n"
         "  commands [id]                       registered commands, or the full description of one\n"
         "\n"
         "<workbook> is an identifier (wb_…), the name of an open workbook, or “.” for the only open one.\n"
         "\n"
         "Connection (every subcommand):\n"
         "  --port N              port of the API (default: $ZELK_DIDUZ_API_PORT, else 47821)\n"
         "  --token-file PATH     read the token from a file readable by you only (mode 600); also "
         "$ZELK_DIDUZ_API_TOKEN_FILE\n"
         "  --token-stdin         read the token from the first line of standard input\n"
         "  --token TOKEN         refused: command-line arguments are visible to every user of this computer "
         "(ps) and\n"
         "                        end up in shell history; use --token-file, --token-stdin or "
         "$ZELK_DIDUZ_API_TOKEN\n"
         "  --timeout SECONDS     give up after this long (default 130)\n"
         "  --json                machine-readable output on standard output, for success and for failure:\n"
         "                        {\"ok\": true, \"result\": …} or {\"ok\": false, \"error\": {\"code\", "
         "\"message\", \"details\"?}, \"status\": N}\n"
         "The token is taken from the first of: --token-file, --token-stdin, $ZELK_DIDUZ_API_TOKEN,\n"
         "$ZELK_DIDUZ_API_TOKEN_FILE. It is never printed, logged or written anywhere by this tool.\n"
         "\n"
         "Exit status: 0 done · 1 the command failed (invalid input, engine error, unexpected answer) · 3 "
         "refused\n"
         "(missing scope, approval denied, file not allowed) · 4 not found · 5 conflict (revision, undo) · "
         "64 usage ·\n"
         "69 Zelk Vedur is not reachable on the port · 75 try again (rate limit, timeout, job queue full) ·\n"
         "77 no token, unsafe token file, or token rejected · 130 cancelled.",
         appCommand});
    return table;
}

}  // namespace

// The static local is filled on the first call, and the language makes that safe when threads race
// for it. It is const and lives until the program ends, so references to it and pointers to its
// rows, such as those find returns, stay valid.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = makeTable();
    return table;
}

// Compares the whole name and minds the case: "Convert" or "conv" finds nothing. With two rows of
// the same name the first would win. The result is null for an unknown name, so callers must test
// it before use.
const Command* find(std::string_view name) {
    for (const auto& command : commands())
        if (command.name == name) return &command;
    return nullptr;
}

std::string usage() {
    std::string text = "zelk-sheet " + std::string(toolVersion) + " — Zelk Vedur from the command line\n\n";
    text += "Usage: zelk-sheet <command> [arguments]\n\nCommands:\n";
    std::vector<std::vector<std::string>> rows;
    // A command that is not built keeps its line and is only marked, so the list of names is the
    // same in every build. The two leading spaces are part of the first cell and indent the names
    // under "Commands:".
    for (const auto& command : commands())
        rows.push_back({"  " + std::string(command.name),
                        std::string(command.summary) + (command.built ? "" : " (not in this build)")});
    text += alignedTable(rows);
    text += "\n\nRun “zelk-sheet <command> --help” for the options of a command.\n";
    text +=
        "The tool works on local files only and never accesses the network; “app” alone connects, to a "
        "running Zelk Vedur on this computer (127.0.0.1).";
    return text;
}

// Builds the text from the row alone, with blank lines between synopsis, summary and details.
// Without details the text stops after the summary, so no blank lines are left hanging. For
// version it reads "Usage: zelk-sheet version [--json]", then "Print the version.", then the
// --json line.
std::string help(const Command& command) {
    std::string text =
        "Usage: zelk-sheet " + std::string(command.synopsis) + "\n\n" + std::string(command.summary);
    if (!command.details.empty()) text += "\n\n" + std::string(command.details);
    return text;
}

// The order of the checks matters: list[0] may be read only after the empty case has returned, and
// the words for help and version must be handled before the lookup, since "help", "-h" and
// "--version" are not rows of the table and would be reported as unknown commands.
int mainEntry(std::span<const std::string> args) {
    // An own copy, because the arguments arrive as a read-only span and --version replaces the
    // list.
    std::vector<std::string> list(args.begin(), args.end());
    if (list.empty()) {
        printError(usage());
        return 64;
    }
    if (list[0] == "help" || list[0] == "--help" || list[0] == "-h") {
        // "help convert" prints the help of convert. Without a second word, or with one that names
        // no command, the general usage is printed, still with status 0; further words are not
        // looked at.
        const Command* command = list.size() > 1 ? find(list[1]) : nullptr;
        printOut(command ? help(*command) : usage());
        return 0;
    }
    // The whole list is replaced, so whatever followed --version is dropped and the command runs
    // without arguments.
    if (list[0] == "--version") list = {"version"};
    const Command* command = find(list[0]);
    if (!command) {
        printError("Unknown command “" + list[0] + "”.\n\n" + usage());
        return 64;
    }
    // The command's own word is left out, so the first element is already its first argument:
    // "convert a.csv b.xlsx" passes a.csv and b.xlsx. The vector lives until runReported has
    // returned, which keeps a span over it valid while the command runs.
    std::vector<std::string> rest(list.begin() + 1, list.end());
    // The help words count at any position, even where an option expects its value: "eval
    // book.xlsx --sheet --help" prints the help of eval. This happens before the command is run,
    // so asking for help never reads or writes a workbook.
    if (std::any_of(rest.begin(), rest.end(),
                    [](const std::string& a) { return a == "--help" || a == "-h"; })) {
        printOut(help(*command));
        return 0;
    }
    // Commands report failure by throwing, for example CLIError with status 64 for wrong usage, so
    // they are called through runReported and not directly.
    return runReported(command->name, command->run, rest);
}

}  // namespace CLI
