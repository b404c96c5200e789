// Runs the built zelk-sheet as a user would: The entry point, help, version, option parsing and the function list.
#include "CliHarness.hpp"

using namespace zelk_cli;

namespace {

TEST(ZelkSheetEntry, NoArgumentsPrintsUsageToStandardErrorWithStatus64) {
    Outcome r = run({});
    EXPECT_EQ(r.status, 64);
    EXPECT_TRUE(r.out.empty());
    // rfind with position 0 can match at the start only, so this is a prefix test. The usage that
    // help prints to standard output goes to standard error here, because no command was given.
    EXPECT_EQ(
        r.err.rfind("zelk-sheet 2.0.0 — Zelk Vedur from the command line\n\nUsage: zelk-sheet <command>", 0),
        0u);
}

TEST(ZelkSheetEntry, HelpForms) {
    // All three spellings count as a request that succeeded: status 0, with the text on standard
    // output.
    for (const char* word : {"help", "--help", "-h"}) {
        Outcome r = run({word});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_NE(r.out.find("Commands:\n  convert    Convert a workbook"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  app        Drive a running"), std::string::npos) << r.out;
    }
    Outcome r = run({"help", "recalc"});
    EXPECT_EQ(r.status, 0);
    // Compared to the last character, so any new wording in the help of recalc has to be repeated
    // here. The paragraph on --allow-expansion also ends the help of eval below, and a change to
    // it touches both.
    EXPECT_EQ(r.out,
              "Usage: zelk-sheet recalc <file> [--out file] [--overwrite] [--json]\n\n"
              "Recalculate every formula with the full function library and save.\n\n"
              "Saves in place (same format) unless --out is given. Prints the number of formulas and of "
              "error values.\n"
              "  --overwrite   replace the file saved even when you may not write it (read-only, or another "
              "user's)\n"
              "  --json   JSON output\n"
              "  --allow-expansion  open a file that unfolds into far more than its size on disk (highly "
              "compressed or repeated content); the memory and cell limits still apply\n");
    EXPECT_EQ(run({"help", "eval"}).out,
              "Usage: zelk-sheet eval <file> <A1|range|formula> [--sheet N] [--json] [--recalc]\n\n"
              "Print the value of a cell, a range or a formula evaluated in the workbook.\n\n"
              "<A1|range|formula> is a reference (B2, Data!A1:C9) or a formula (=SUM(Data!C:C)).\n"
              "  --sheet N   sheet for references without a sheet name (default: active sheet)\n"
              "  --json      JSON output\n"
              "  --recalc    recalculate the workbook first (default: use the values stored in the file)\n"
              "  --allow-expansion  open a file that unfolds into far more than its size on disk (highly "
              "compressed or repeated content); the memory and cell limits still apply\n");
    // Only the part on the token and the exit statuses is pinned down. Scripts branch on these
    // numbers, so a status that changes its meaning has to change in this text as well.
    const std::string app = run({"help", "app"}).out;
    EXPECT_NE(
        app.find(
            "\nThe token is taken from the first of: --token-file, --token-stdin, $ZELK_DIDUZ_API_TOKEN,\n"
            "$ZELK_DIDUZ_API_TOKEN_FILE. It is never printed, logged or written anywhere by this tool.\n\n"
            "Exit status: 0 done · 1 the command failed (invalid input, engine error, unexpected answer) · "
            "3 refused\n(missing scope, approval denied, file not allowed) · 4 not found · 5 conflict "
            "(revision, undo) · 64 usage ·\n69 Zelk Vedur is not reachable on the port · 75 try again "
            "(rate limit, timeout, job queue full) ·\n77 no token, unsafe token file, or token rejected "
            "· 130 cancelled.\n"),
        std::string::npos)
        << app;
    // --help anywhere after the subcommand shows its help and runs nothing.
    // "help" with a word that names no subcommand prints the usage, successfully.
    Outcome unknown = run({"help", "nosuch", "ignored"});
    // The extra word after the unknown one is dropped without complaint, and the general usage
    // goes to standard output, unlike for an unknown command.
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.out.rfind("zelk-sheet 2.0.0 — Zelk Vedur from the command line\n", 0), 0u);
    // --help stands where the value of --sheet belongs and the formula is missing, yet neither is
    // reported. The search for --help must therefore come before the options are parsed.
    Outcome late = run({"eval", "x.csv", "--sheet", "--help"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.out.rfind("Usage: zelk-sheet eval <file>", 0), 0u);
}

TEST(ZelkSheetEntry, UnknownCommandIsAUsageError) {
    Outcome r = run({"frobnicate"});
    EXPECT_EQ(r.status, 64);
    // The error comes first and the usage after it, so that the reason is not lost below a long
    // text.
    EXPECT_EQ(r.err.rfind("Unknown command “frobnicate”.\n\nzelk-sheet 2.0.0", 0), 0u);
    // Lookup is case-sensitive.
    EXPECT_EQ(run({"Convert"}).status, 64);
}

TEST(ZelkSheetEntry, TheAppClientsWordsAreCheckedBeforeAnythingIsSent) {
    // Shared by the first cases, which fail with it, and by the help check at the end, which must
    // begin with it.
    const std::string usage = "Usage: zelk-sheet app <status|workbooks|read|write|run|jobs|commands> [options]";
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    // The subcommand must follow app directly: with --json in between, only the usage is shown.
    // 65536 is one more than the highest port, 65535, and a timeout of 0 is refused just like one
    // that is not a number.
    const std::vector<Case> cases = {
        {{"app"}, usage},
        {{"app", "--json", "status"}, usage},
        {{"app", "Status"}, "Unknown subcommand \u201Capp Status\u201D (status, workbooks, read, write, run, jobs, commands)."},
        {{"app", "status", "extra"}, "Usage: zelk-sheet app status"},
        {{"app", "jobs", "a", "b"}, "Usage: zelk-sheet app jobs [id] [--cancel] [--state queued|running|succeeded|failed|cancelled]"},
        {{"app", "write", ".", "A1", "--value", "1", "--formula", "2"}, "Give exactly one of --value, --formula and --values."},
        {{"app", "status", "--port", "65536"}, "The port must be a number between 1 and 65535 (got \u201C65536\u201D)."},
        {{"app", "status", "--port", "1", "--timeout", "0"}, "--timeout must be a number of seconds."},
        {{"app", "status", "--token-stdin", "--token-file", "x"}, "Give only one of --token-file, --token-stdin and --token."},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.words);
        // The help of app gives 69 for a port where nothing answers, so 64 shows that the words
        // were judged before any connection was tried.
        EXPECT_EQ(r.status, 64) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // A secret on the command line is refused, and the refusal does not repeat it.
    Outcome token = run({"app", "status", "--token", "s3cret-token"});
    EXPECT_EQ(token.status, 64);
    // The refusal has to name the ways that are accepted, so that the user knows how to go on.
    EXPECT_NE(token.err.find("--token-file PATH, --token-stdin"), std::string::npos) << token.err;
    // Looks for the first part of the token only, so an answer that repeats it shortened would
    // fail too.
    EXPECT_EQ(token.err.find("s3cret"), std::string::npos);
    // Help asked for behind a second word still gives the text for app as a whole.
    Outcome help = run({"app", "read", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usage + "\n\n", 0), 0u) << help.out;
}

// ---- version ----

TEST(ZelkSheetVersion, TextAndJSON) {
    Outcome text = run({"version"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out.rfind("zelk-sheet 2.0.0 (", 0), 0u) << text.out;
    EXPECT_NE(text.out.find(" worksheet functions, DuckDB v1.4.4, workflow schema 1)\n"), std::string::npos)
        << text.out;

    Outcome json = run({"version", "--json"});
    ASSERT_EQ(json.status, 0);
    nlohmann::json j = parsed(json);
    // The versions are compared exactly and have to be raised here together with the program, the
    // schema or DuckDB. The number of functions has only a lower bound, so adding one breaks
    // nothing.
    EXPECT_EQ(j["version"], "2.0.0");
    EXPECT_EQ(j["workflowSchema"], 1);
    EXPECT_EQ(j["duckdb"], "v1.4.4");
    EXPECT_GT(j["worksheetFunctions"].get<int>(), 400);
    // Members sorted by name, one per line.
    EXPECT_LT(json.out.find("\"duckdb\""), json.out.find("\"version\""));

    // --version drops whatever follows and prints the text form.
    Outcome dashed = run({"--version", "--json"});
    EXPECT_EQ(dashed.status, 0);
    EXPECT_EQ(dashed.out, text.out);

    // As a subcommand, version checks its arguments and refuses a stray word, whereas --version
    // above ignores what follows it.
    Outcome extra = run({"version", "extra"});
    EXPECT_EQ(extra.status, 64);
    EXPECT_EQ(extra.err,
              "zelk-sheet version: Usage: zelk-sheet version [--json]\n"
              "Run “zelk-sheet version --help” for details.\n");
}

// ---- option parsing, through subcommands ----

TEST(ZelkSheetOptions, ParserFailuresAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // “--x=1” is reported by its name alone, cut at the equals sign. After “--” everything is a
    // plain word, so --json there is one argument too many, and so is “-5”, which does not count
    // as an option. The misspelt --fail-on-los is reported although missing.csv is named too:
    // options are checked before any file is opened.
    const std::vector<Case> cases = {
        {{"functions", "--x"}, "Unknown option --x."},
        {{"functions", "--x=1"}, "Unknown option --x."},
        {{"functions", "--json=yes"}, "--json takes no value."},
        {{"functions", "--category"}, "--category needs a value."},
        {{"functions", "--", "--json"}, "Usage: zelk-sheet functions [--category X] [--json]"},
        {{"functions", "-5"}, "Usage: zelk-sheet functions [--category X] [--json]"},
        {{"eval", sales}, "Usage: zelk-sheet eval <file> <A1|range|formula> [--sheet N] [--json] [--recalc]"},
        {{"eval", sales, "A1", "--sheet"}, "--sheet needs a value."},
        {{"info"}, "Usage: zelk-sheet info <file> [--json]"},
        {{"recalc", "a.csv", "b.csv"}, "Usage: zelk-sheet recalc <file> [--out file]"},
        {{"convert", "a.csv"},
         "Usage: zelk-sheet convert <in> <out> [--sheet N] [--fail-on-loss] [--recalc]"},
        {{"convert", "missing.csv", "out.csv", "--fail-on-los"}, "Unknown option --fail-on-los."},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 64) << c.args[0] << " " << c.message;
        const std::string word = c.args[0];
        // Every usage error has this frame: the subcommand, the message, then a line that points
        // to its help. Comparing all of it also shows that nothing else is printed.
        EXPECT_EQ(r.err, "zelk-sheet " + word + ": " + c.message + "\nRun “zelk-sheet " + word +
                             " --help” for details.\n");
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(ZelkSheetOptions, ValueFormsAndRepeats) {
    // --name=value, and the last of two values wins.
    Outcome inlineForm = run({"functions", "--category=Logical"});
    Outcome repeated = run({"functions", "--category", "Text", "--category", "Logical"});
    EXPECT_EQ(inlineForm.status, 0);
    EXPECT_EQ(inlineForm.out, repeated.out);
    // Two outputs that were both empty would be equal as well; finding IF proves that the category
    // was really listed.
    EXPECT_NE(inlineForm.out.find("\nIF  "), std::string::npos);
    // A value option takes the next argument whatever it looks like.
    Outcome dashed = run({"functions", "--category", "--json"});
    // --json is used up as the category, so the error is about an unknown category and not about a
    // missing value. --help is the exception: it wins even in the place of a value.
    EXPECT_EQ(dashed.status, 64);
    EXPECT_EQ(dashed.err.rfind("zelk-sheet functions: Unknown category “--json”.", 0), 0u) << dashed.err;
}

// ---- functions ----

std::vector<std::string> firstColumn(const std::string& out) {
    std::vector<std::string> names;
    std::istringstream lines(out);
    // A line without a space is kept whole, because find then returns npos and substr takes
    // everything. A blank line would add an empty name.
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

TEST(ZelkSheetFunctions, CategoriesByNameAndPrefix) {
    struct Case {
        std::string wanted;
        std::string category;
    };
    // Case is ignored and the start of a name is enough. “t” fits both Trigonometry and Text;
    // Trigonometry wins, being the earlier of the two in the list of categories that the error
    // below prints.
    for (const Case& c : std::vector<Case>{{"lookup & reference", "Lookup & Reference"},
                                           {"LOOKUP & REFERENCE", "Lookup & Reference"},
                                           {"look", "Lookup & Reference"},
                                           {"t", "Trigonometry"},
                                           {"date", "Date & Time"},
                                           {"dyn", "Dynamic Array"},
                                           {"Text", "Text"}}) {
        Outcome r = run({"functions", "--category", c.wanted, "--json"});
        ASSERT_EQ(r.status, 0) << c.wanted;
        nlohmann::json list = parsed(r);
        // Without this check an empty list would pass, since the loop after it would have nothing
        // to compare.
        ASSERT_FALSE(list.empty()) << c.wanted;
        for (const auto& entry : list) EXPECT_EQ(entry["category"], c.category) << c.wanted;
    }
    Outcome lookup = run({"functions", "--category", "lookup"});
    std::vector<std::string> names = firstColumn(lookup.out);
    EXPECT_NE(std::find(names.begin(), names.end(), "CHOOSE"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    Outcome bad = run({"functions", "--category", "nope"});
    EXPECT_EQ(bad.status, 64);
    // Spells out all categories in their order, so a new or moved one has to be entered here.
    // Moving one may also change which category a short prefix picks.
    EXPECT_EQ(
        bad.err,
        "zelk-sheet functions: Unknown category “nope”. Categories: Math, Trigonometry, Statistical, "
        "Financial, Logical, Text, Date & Time, Lookup & Reference, Dynamic Array, Database, Engineering, "
        "Information.\nRun “zelk-sheet functions --help” for details.\n");
}

TEST(ZelkSheetFunctions, LogicalListsSpecialFormsOnceAndSorted) {
    Outcome r = run({"functions", "--category", "Logical"});
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> names = firstColumn(r.out);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char* form : {"IF", "IFS", "IFERROR", "IFNA", "SWITCH", "LET", "LAMBDA"})
        EXPECT_EQ(std::count(names.begin(), names.end(), form), 1) << form;
    // CHOOSE belongs to Lookup & Reference, where the test before this one expects it.
    EXPECT_EQ(std::count(names.begin(), names.end(), "CHOOSE"), 0);
    // Fixes the spacing of the columns: IF and its seven spaces take nine places, which leaves two
    // spaces after the seven letters of IFERROR.
    EXPECT_NE(r.out.find("IF       Logical  IF(…)\n"), std::string::npos) << r.out;
    // The count goes to standard error, so each line on standard output is a function and
    // firstColumn needs no filter. That is why names.size() must equal the number printed.
    EXPECT_EQ(r.err, std::to_string(names.size()) + " functions\n");
}

TEST(ZelkSheetFunctions, JSONHasEveryEntryAndNoCountLine) {
    Outcome text = run({"functions"});
    Outcome json = run({"functions", "--json"});
    ASSERT_EQ(json.status, 0);
    EXPECT_TRUE(json.err.empty());
    nlohmann::json list = parsed(json);
    // Ties the two forms together: the count printed for the text list must be the number of
    // entries in the JSON one.
    EXPECT_EQ(text.err, std::to_string(list.size()) + " functions\n");
    // The check on NOW sits inside an if and would be skipped silently were NOW not listed; this
    // flag turns that into a failure.
    bool sawNow = false;
    for (const auto& entry : list) {
        // An entry has exactly five members, so adding one to the JSON means changing this number.
        EXPECT_EQ(entry.size(), 5u);
        if (entry["name"] == "NOW") {
            sawNow = true;
            EXPECT_EQ(entry["volatile"], true);
        }
        if (entry["name"] == "IF") {
            EXPECT_EQ(entry["summary"], "Special form evaluated lazily.");
        }
    }
    EXPECT_TRUE(sawNow);
    // version counts the registry plus the eight special forms: the same number as the full list.
    EXPECT_EQ(parsed(run({"version", "--json"}))["worksheetFunctions"], list.size());
}

TEST(ZelkSheetEntry, EverySubcommandIsInThisBuild) {
    Outcome usage = run({"help"});
    EXPECT_NE(usage.out.find("(xlsx, xlsm, ods, csv, tsv, json, jsonl, zelksheet, pdf)"), std::string::npos) << usage.out;
    // The spaces around each word make it match the command's own line in the list rather than a
    // mention inside a sentence.
    for (const char* built : {"  audit ", "  sql ", "  templates ", "  run ", "  app "}) {
        const std::size_t at = usage.out.find(built);
        // Has to stop the test, because substr below throws when it is given npos as its start.
        ASSERT_NE(at, std::string::npos) << built;
        // Looks from the command to the end of its line only, so a note behind some other command
        // does not count.
        EXPECT_EQ(usage.out.substr(at, usage.out.find('\n', at) - at).find("(not in this build)"),
                  std::string::npos)
            << built;
    }
    // Any text with these three letters in this case fails, so a sentence that began with
    // “Machine” would too.
    EXPECT_EQ(run({"help", "app"}).out.find("Mac"), std::string::npos);
    EXPECT_EQ(usage.out.find("Mac"), std::string::npos);
    EXPECT_NE(run({"help", "run"}).out.find("Run a Zelk Vedur workflow."), std::string::npos);
}

TEST_F(ZelkSheetFiles, PDFIsAmongTheFormatsThisBuildWrites) {
    // The test before this one only reads the list of formats in the usage. This one converts a
    // workbook, so a format that is listed but cannot be written is noticed.
    Outcome pdf = run({"convert", sales, path("x.pdf")});
    EXPECT_EQ(pdf.status, 0) << pdf.err;
}

}  // namespace
