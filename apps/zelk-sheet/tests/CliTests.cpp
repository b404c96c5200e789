// Runs the built zelk-sheet as a user would and checks its output channels and exit statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Status keeps its initial -1 when the child does not exit by itself, for instance when a signal
// kills it, so a test expecting 130 or 64 also proves that the tool chose that exit status. The
// two strings hold the raw bytes of standard output and standard error, read after the child has
// ended.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads in binary so that carriage returns, byte-order marks and zero bytes arrive unchanged;
// several tests compare files byte for byte. A path that cannot be opened gives an empty string
// rather than a failure, so a test that has to tell a missing file from an empty one needs
// filesystem::exists.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Runs the tool; `whileRunning`, when given, is called with the child's pid before the wait.
Outcome run(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = nullptr) {
    // The channels go to files and not to pipes because the parent reads them only after waitpid.
    // A child that filled a pipe would block on its write while the parent waited for it to end.
    // mkstemp writes the chosen name over the X's, which is why these are writable arrays.
    char outPath[] = "/tmp/zelk-cli-out-XXXXXX";
    char errPath[] = "/tmp/zelk-cli-err-XXXXXX";
    int outFd = mkstemp(outPath);
    int errFd = mkstemp(errPath);
    Outcome result;
    pid_t pid = fork();
    if (pid == 0) {
        // Replacing descriptors 1 and 2 before execv is enough, since open descriptors survive it.
        // Standard input is left as inherited from the test program.
        dup2(outFd, 1);
        dup2(errFd, 2);
        std::vector<char*> argv;
        // execv wants pointers to writable characters, while args is const, so the child makes its
        // own copies. The pointers stay valid because neither exe nor copy is changed after its
        // data() is taken, and the list must end with a null pointer.
        std::string exe = ZELK_SHEET_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered streams
        // inherited from the test program, which would otherwise run or be flushed a second time
        // from the child. The caller then sees status 127.
        _exit(127);
    }
    // Runs in the parent, right after the fork, so the child may not even have reached execv. A
    // callback that depends on the tool being under way has to allow for that itself, as the
    // Ctrl-C test does with its delay.
    if (whileRunning) whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1. The Ctrl-C test depends
    // on this: 130 means that the tool handled SIGINT and exited, whereas the default action of
    // the signal would show up here as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(outFd);
    close(errFd);
    // Opens the file afresh by its path instead of reading through outFd. That descriptor shares
    // its file offset with the child's standard output, so it stands at the end of what the child
    // wrote. The unlink calls have to come after both reads.
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    unlink(outPath);
    unlink(errPath);
    return result;
}

TEST(ZelkSheetEntry, NoArgumentsPrintsUsageToStandardErrorWithStatus64) {
    Outcome r = run({});
    EXPECT_EQ(r.status, 64);
    EXPECT_TRUE(r.out.empty());
    // rfind with position 0 can match only at index 0, so this idiom, used throughout the tests,
    // checks a prefix. It returns 0 on a match and npos otherwise, without searching the rest of
    // the text. Here it leaves the list of commands after the first line free to change.
    EXPECT_EQ(
        r.err.rfind("zelk-sheet 2.0.0 — Zelk Vedur from the command line\n\nUsage: zelk-sheet <command>", 0),
        0u);
}

TEST(ZelkSheetEntry, HelpForms) {
    for (const char* word : {"help", "--help", "-h"}) {
        Outcome r = run({word});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_NE(r.out.find("Commands:\n  convert    Convert a workbook"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  app        Drive a running"), std::string::npos) << r.out;
    }
    Outcome r = run({"help", "recalc"});
    EXPECT_EQ(r.status, 0);
    // The whole help text is compared, so a change of wording, wrapping or option list in the help
    // of recalc has to be repeated here.
    EXPECT_EQ(
        r.out,
        "Usage: zelk-sheet recalc <file> [--out file] [--json]\n\n"
        "Recalculate every formula with the full function library and save.\n\n"
        "Saves in place (same format) unless --out is given; a damaged file is never saved over. A CSV or "
        "TSV file saved in place keeps its delimiter, encoding and line ends, and its formulas as formula "
        "texts. Prints the number of formulas and of error values.\n  --json   JSON output\n");
    // --help anywhere after the subcommand shows its help and runs nothing.
    // "help" with a word that names no subcommand prints the usage, successfully.
    Outcome unknown = run({"help", "nosuch", "ignored"});
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.out.rfind("zelk-sheet 2.0.0 — Zelk Vedur from the command line\n", 0), 0u);
    // --help stands where the value of --sheet is expected and still wins over option parsing. The
    // test makes no x.csv, so status 0 also shows that the file was not needed.
    Outcome late = run({"eval", "x.csv", "--sheet", "--help"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.out.rfind("Usage: zelk-sheet eval <file>", 0), 0u);
}

TEST(ZelkSheetEntry, UnknownCommandIsAUsageError) {
    Outcome r = run({"frobnicate"});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err.rfind("Unknown command “frobnicate”.\n\nzelk-sheet 2.0.0", 0), 0u);
    // Lookup is case-sensitive.
    EXPECT_EQ(run({"Convert"}).status, 64);
}

TEST(ZelkSheetEntry, CommandsOfLaterSubsystemsSayTheyAreUnavailable) {
    for (const char* word : {"run", "app"}) {
        // The extra arguments and the file that this test does not create make no difference: the
        // answer is status 69, not a usage error (64) or a file error (1), and it goes to standard
        // error alone.
        Outcome r = run({word, "data.csv", "SELECT 1"});
        EXPECT_EQ(r.status, 69) << word;
        EXPECT_EQ(r.err,
                  std::string("zelk-sheet ") + word + ": this command is not available in this build.\n");
        EXPECT_TRUE(r.out.empty());
    }
}

// ---- helpers for the subcommands ----

std::string writeFile(const std::filesystem::path& path, const std::string& text) {
    // Binary mode keeps the line ends that the tests spell out, and an existing file is truncated,
    // which the damage tests use to overwrite a chunk. The stream is closed on return, so the
    // content is in the file before the caller starts the tool. Returning the path as a string
    // lets callers use it directly as an argument.
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path.string();
}

nlohmann::json parsed(const Outcome& r) {
    // The last argument turns off exceptions, so bad JSON gives a discarded value and a test
    // failure that shows the output. The expectation is not fatal and the function still returns;
    // indexing the discarded value by a member name then throws, which ends the test.
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j;
}

// ZELK_SAMPLES must be a string literal, because tests further down join it to other literals. The
// order of these two definitions matters: within one source file they are initialised from top to
// bottom, and sales is built from samples.
const std::string samples = ZELK_SAMPLES;
const std::string sales = samples + "/sales.csv";

// A folder of its own for every test that writes files.
class ZelkSheetFiles : public ::testing::Test {
  protected:
    // mkdtemp fills in the pattern in place and creates the folder, so dir is set only after it
    // succeeded. A failed ASSERT here makes GoogleTest skip the test body, which keeps the tests
    // from writing to paths relative to an empty dir.
    void SetUp() override {
        char pattern[] = "/tmp/zelk-cli-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Runs after failed tests too. remove_all deletes a symbolic link itself and does not follow
    // it, so links made by tests, such as the one to /dev/zero, cost nothing but the link.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // The files of a test belong in here, and some tests count the entries or reuse names, so a
    // helper that leaves extra files behind can break them.
    std::filesystem::path dir;
};

// ---- version ----

TEST(ZelkSheetVersion, TextAndJSON) {
    Outcome text = run({"version"});
    EXPECT_EQ(text.status, 0);
    // The number of functions between this prefix and the text searched for next is left open, so
    // adding worksheet functions does not break the test. The JSON form has just a lower bound of
    // 400 for the same reason; the functions tests compare the exact number with the list.
    EXPECT_EQ(text.out.rfind("zelk-sheet 2.0.0 (", 0), 0u) << text.out;
    EXPECT_NE(text.out.find(" worksheet functions, DuckDB v1.4.4, workflow schema 1)\n"), std::string::npos)
        << text.out;

    Outcome json = run({"version", "--json"});
    ASSERT_EQ(json.status, 0);
    nlohmann::json j = parsed(json);
    EXPECT_EQ(j["version"], "2.0.0");
    EXPECT_EQ(j["workflowSchema"], 1);
    EXPECT_EQ(j["duckdb"], "v1.4.4");
    EXPECT_GT(j["worksheetFunctions"].get<int>(), 400);
    // Members sorted by name, one per line.
    EXPECT_LT(json.out.find("\"duckdb\""), json.out.find("\"version\""));

    // --version drops whatever follows and prints the text form.
    Outcome dashed = run({"--version", "--json"});
    // --json would be honoured by the version subcommand, so equality with the plain text form
    // shows that it was dropped rather than applied or refused.
    EXPECT_EQ(dashed.status, 0);
    EXPECT_EQ(dashed.out, text.out);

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
    // The rows cover the ways parsing can fail. After "--" the word --json counts as a plain
    // argument, and functions takes none, hence the usage line. "-5" has a single dash and is
    // likewise treated as a plain argument, not as an unknown option. A missing argument, one too
    // many and an option without its value each have a row too.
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
    // None of a.csv, b.csv and missing.csv is created, yet the status is 64 and the message speaks
    // of the arguments: the command line is judged before a file is opened. The comparison with
    // standard error is exact, including the closing hint that names the subcommand.
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 64) << c.args[0] << " " << c.message;
        const std::string word = c.args[0];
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
    // The leading newline ties the match to the start of a row and the two spaces end the name, so
    // IFS or IFERROR cannot satisfy it.
    EXPECT_NE(inlineForm.out.find("\nIF  "), std::string::npos);
    // A value option takes the next argument whatever it looks like.
    Outcome dashed = run({"functions", "--category", "--json"});
    // The option consumed --json as its value, which the message proves by quoting it as the
    // category. Had it been read as a flag, the error would have been that --category needs a
    // value.
    EXPECT_EQ(dashed.status, 64);
    EXPECT_EQ(dashed.err.rfind("zelk-sheet functions: Unknown category “--json”.", 0), 0u) << dashed.err;
}

// ---- functions ----

std::vector<std::string> firstColumn(const std::string& out) {
    // Takes the text before the first space of each line: "IF       Logical  IF(…)" gives "IF". A
    // line without a space is kept whole, because find returns npos and substr then runs to the
    // end. A header or a count on standard output would therefore appear as a name, which the
    // tests comparing counts rely on.
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

TEST(ZelkSheetFunctions, CategoriesByNameAndPrefix) {
    struct Case {
        std::string wanted;
        std::string category;
    };
    // Case is ignored and a prefix is enough. "t" fits both Trigonometry and Text and gives
    // Trigonometry, which comes first in the category list quoted in the error message below.
    // Reordering the categories can therefore change what a short prefix means.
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
        // Without this the loop over the entries would have nothing to check for an empty list and
        // the case would pass.
        ASSERT_FALSE(list.empty()) << c.wanted;
        for (const auto& entry : list) EXPECT_EQ(entry["category"], c.category) << c.wanted;
    }
    Outcome lookup = run({"functions", "--category", "lookup"});
    std::vector<std::string> names = firstColumn(lookup.out);
    EXPECT_NE(std::find(names.begin(), names.end(), "CHOOSE"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    Outcome bad = run({"functions", "--category", "nope"});
    EXPECT_EQ(bad.status, 64);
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
    // A count of exactly one catches a special form that is missing as well as one that is listed
    // twice. CHOOSE must be absent here because it is listed under Lookup & Reference, as the
    // previous test checks.
    for (const char* form : {"IF", "IFS", "IFERROR", "IFNA", "SWITCH", "LET", "LAMBDA"})
        EXPECT_EQ(std::count(names.begin(), names.end(), form), 1) << form;
    EXPECT_EQ(std::count(names.begin(), names.end(), "CHOOSE"), 0);
    EXPECT_NE(r.out.find("IF       Logical  IF(…)\n"), std::string::npos) << r.out;
    // The count goes to standard error, so standard output holds nothing but rows. names has one
    // entry per output line, so the equality also shows that no other line was printed.
    EXPECT_EQ(r.err, std::to_string(names.size()) + " functions\n");
}

TEST(ZelkSheetFunctions, JSONHasEveryEntryAndNoCountLine) {
    Outcome text = run({"functions"});
    Outcome json = run({"functions", "--json"});
    ASSERT_EQ(json.status, 0);
    EXPECT_TRUE(json.err.empty());
    nlohmann::json list = parsed(json);
    // Compares two separate runs: the text form reports its count on standard error, the JSON form
    // says nothing there, and its array length must be the same number.
    EXPECT_EQ(text.err, std::to_string(list.size()) + " functions\n");
    bool sawNow = false;
    for (const auto& entry : list) {
        // The exact member count makes this fail when a member is added to or dropped from an
        // entry, so the JSON shape cannot change unnoticed.
        EXPECT_EQ(entry.size(), 5u);
        if (entry["name"] == "NOW") {
            sawNow = true;
            EXPECT_EQ(entry["volatile"], true);
        }
        if (entry["name"] == "IF") {
            EXPECT_EQ(entry["summary"], "Special form evaluated lazily.");
        }
    }
    // The check of the volatile member sits inside a condition, so without this flag it would be
    // skipped silently if NOW vanished from the list.
    EXPECT_TRUE(sawNow);
    // version counts the registry plus the eight special forms: the same number as the full list.
    EXPECT_EQ(parsed(run({"version", "--json"}))["worksheetFunctions"], list.size());
}

// ---- eval ----

TEST(ZelkSheetEval, CellsAndRangesAsTextAndJSON) {
    Outcome cell = run({"eval", sales, "C2"});
    EXPECT_EQ(cell.status, 0) << cell.err;
    EXPECT_EQ(cell.out, "5\n");
    nlohmann::json one = parsed(run({"eval", sales, "C2", "--json"}));
    // The expression comes back in resolved form: C2 was asked for and sales!C2 is reported, with
    // the sheet named after the file. A single cell gives "value", a range gives "values" as an
    // array of rows.
    EXPECT_EQ(one, (nlohmann::json{{"expression", "sales!C2"}, {"value", 5}}));

    Outcome range = run({"eval", sales, "sales!A1:C2"});
    EXPECT_EQ(range.out, "Region\tProduct\tUnits\nNorth\tWidget\t5\n");
    nlohmann::json rows = parsed(run({"eval", sales, "A1:C2", "--json"}));
    EXPECT_EQ(rows["expression"], "sales!A1:C2");
    EXPECT_EQ(rows["values"],
              nlohmann::json::parse(R"([["Region","Product","Units"],["North","Widget",5]])"));

    // A quoted field keeps its comma; a decimal prints in the General format.
    EXPECT_EQ(run({"eval", sales, "B7:D7"}).out, "Gadget, large\t17\t10\n");
    EXPECT_EQ(run({"eval", sales, "E15"}).out, "128.25\n");
}

TEST(ZelkSheetEval, WholeColumnsRowsAndSheets) {
    // Column C of a sheet whose content spans A1:E21: its 21 values.
    Outcome column = run({"eval", sales, "C:C"});
    ASSERT_EQ(column.status, 0) << column.err;
    // One line is printed for each used row, the heading included, so column C clipped to A1:E21
    // gives 21 newlines and not 1048576.
    EXPECT_EQ(std::count(column.out.begin(), column.out.end(), '\n'), 21);
    EXPECT_EQ(column.out.rfind("Units\n5\n12\n", 0), 0u);
    EXPECT_EQ(parsed(run({"eval", sales, "C:C", "--json"}))["expression"], "sales!C1:C21");
    // Whole rows clip to the used columns.
    EXPECT_EQ(parsed(run({"eval", sales, "2:3", "--json"}))["expression"], "sales!A2:E3");
    // The whole sheet, spelled three ways, and with the rows-and-columns range.
    const std::string whole = run({"eval", sales, "sales!*"}).out;
    // The output of the first spelling becomes the reference for the others, so this line is the
    // one that checks its size. The spelling with blanks around the star shows that the expression
    // is trimmed.
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 21);
    EXPECT_EQ(run({"eval", sales, "sales!"}).out, whole);
    EXPECT_EQ(run({"eval", sales, " * "}).out, whole);
    EXPECT_EQ(run({"eval", sales, "1:1048576"}).out, whole);
    // Whole columns beyond the content give the first cell of the request.
    EXPECT_EQ(parsed(run({"eval", sales, "H:J", "--json"})),
              (nlohmann::json{{"expression", "sales!H1"}, {"value", nullptr}}));
}

TEST_F(ZelkSheetFiles, WholeColumnsOfAnEmptySheet) {
    const std::string empty = writeFile(dir / "empty.csv", "");
    Outcome text = run({"eval", empty, "C:C"});
    EXPECT_EQ(text.status, 0) << text.err;
    // An empty sheet has no used range to clip to, so the request falls back to its first cell,
    // C1, and prints one blank line. JSON tells that blank cell apart with null.
    EXPECT_EQ(text.out, "\n");
    EXPECT_EQ(parsed(run({"eval", empty, "C:C", "--json"})),
              (nlohmann::json{{"expression", "empty!C1"}, {"value", nullptr}}));
    EXPECT_EQ(parsed(run({"eval", empty, "*", "--json"}))["expression"], "empty!A1");
    // Clipping applies to ranges that are to be printed, not to references inside a formula: ROWS
    // still sees the full column of 1048576 rows even though the sheet is empty.
    EXPECT_EQ(parsed(run({"eval", empty, "=ROWS(A:A)", "--json"}))["value"], 1048576);
}

TEST(ZelkSheetEval, Formulas) {
    struct Case {
        std::string expression;
        std::string out;
    };
    // The cases include a formula without its equals sign, an array constant printed as rows and
    // columns, and ROW() with no argument, which gives 1. A formula that refers to a blank cell,
    // here XFD1048576, gives 0, while asking for a blank cell directly prints an empty line.
    for (const Case& c : std::vector<Case>{{"=SUM(C2:C19)", "287\n"},
                                           {"SUM(C2:C19)", "287\n"},
                                           {"=ROW()", "1\n"},
                                           {"=C2*2", "10\n"},
                                           {"={1,2;3,4}", "1\t2\n3\t4\n"},
                                           {"=1/0", "#DIV/0!\n"},
                                           {"=\"a\"&\"b\"", "ab\n"},
                                           {"=C2>1", "TRUE\n"},
                                           {"=sales!C3", "12\n"},
                                           {"=XFD1048576", "0\n"}}) {
        Outcome r = run({"eval", sales, c.expression});
        // An error value is the one result with a status of its own.
        EXPECT_EQ(r.status, c.out.starts_with("#") ? 2 : 0) << c.expression << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.expression;
    }
    nlohmann::json sum = parsed(run({"eval", sales, "=SUM(C2:C19)", "--json"}));
    EXPECT_EQ(sum, (nlohmann::json{{"expression", "=SUM(C2:C19)"}, {"value", 287}}));
    nlohmann::json error = parsed(run({"eval", sales, "=NA()", "--json"}));
    EXPECT_EQ(error["value"], "#N/A");
}

TEST(ZelkSheetEval, RecalcAgainstStoredValues) {
    // The formulas of the CSV have no stored value until something recalculates them.
    EXPECT_EQ(run({"eval", sales, "C20"}).out, "\n");
    EXPECT_EQ(parsed(run({"eval", sales, "E20", "--json"}))["value"], nullptr);
    Outcome total = run({"eval", sales, "E20", "--recalc"});
    EXPECT_EQ(total.status, 0) << total.err;
    // E20 is a total over column E. The same cell gave null just above, so the 1545.5 can come
    // only from the recalculation that --recalc asks for.
    EXPECT_EQ(total.out, "1545.5\n");
    nlohmann::json row = parsed(run({"eval", sales, "C20:E21", "--recalc", "--json"}));
    // The range C20:E21 is indexed by row and then column from its own corner: values[0][0] is
    // C20, the sum 287, values[1][1] is D21 and values[1][2] is E21. E21 equals 1545.5 / 287,
    // about 5.385, and is compared with a tolerance because the division does not come out even.
    EXPECT_EQ(row["values"][0][0], 287);
    EXPECT_EQ(row["values"][1][1], 5.75);
    EXPECT_NEAR(row["values"][1][2].get<double>(), 1545.5 / 287, 1e-12);
    // A formula over formula cells sees the stored (blank) values without --recalc.
    EXPECT_EQ(run({"eval", sales, "=E20+1"}).out, "1\n");
    // With recalculation E20 is 1545.5 and the formula gives 1546.5. The line above gets 1,
    // because the blank stored value of E20 counts as 0.
    EXPECT_EQ(run({"eval", sales, "=E20+1", "--recalc"}).out, "1546.5\n");
}

TEST(ZelkSheetEval, Failures) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // These command lines are well formed but cannot be met by this workbook, so the status is 1
    // and not 64, and no help hint follows the message. The two oversized ranges hold 26 × 200000
    // = 5200000 and 5 × 1000001 = 5000005 cells. Sheet numbers start at 1, so 0 and -1 are looked
    // up in vain. The last row shows that a bad --sheet fails even when the expression names an
    // existing sheet.
    const std::vector<Case> cases = {
        {{"Nosheet!A1"}, "There is no sheet named “Nosheet”."},
        {{"'Nosheet'!A1:B2"}, "There is no sheet named “Nosheet”."},
        {{"1+"}, "“1+” is neither a reference nor a valid formula."},
        {{"=SUM("}, "“=SUM(” is neither a reference nor a valid formula."},
        {{"A1:Z200000"}, "A1:Z200000 holds too many cells to print."},
        {{"A1:E1000001"}, "A1:E1000001 holds too many cells to print."},
        {{"A1", "--sheet", "2"}, "There is no sheet “2”. Sheets: 1=sales."},
        {{"A1", "--sheet", "0"}, "There is no sheet “0”. Sheets: 1=sales."},
        {{"A1", "--sheet", "-1"}, "There is no sheet “-1”. Sheets: 1=sales."},
        {{"A1", "--sheet="}, "There is no sheet “”. Sheets: 1=sales."},
        {{"sales!A1", "--sheet", "Other"}, "There is no sheet “Other”. Sheets: 1=sales."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"eval", sales};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, "zelk-sheet eval: " + c.message + "\n");
        EXPECT_TRUE(r.out.empty()) << c.message;
    }
    Outcome missing = run({"eval", "/nonexistent/book.csv", "A1"});
    EXPECT_EQ(missing.status, 1);
    // Only the beginning is compared, because the reason after the path is left open here.
    EXPECT_EQ(missing.err.rfind("zelk-sheet eval: Cannot open /nonexistent/book.csv: ", 0), 0u)
        << missing.err;
    // Sheet names and numbers that do resolve.
    for (const char* sheet : {"SALES", "1", "+1"})
        EXPECT_EQ(run({"eval", sales, "C2", "--sheet", sheet}).out, "5\n");
}

TEST_F(ZelkSheetFiles, QuotedSheetNames) {
    // The sheet takes its name from the file name without the extension, so copying the sample to
    // a name with a space is enough to get a sheet whose name needs quotes.
    const std::string book = (dir / "My Sales.csv").string();
    std::filesystem::copy_file(sales, book);
    nlohmann::json j = parsed(run({"eval", book, "'my sales'!C2", "--json"}));
    // Sheet names match without regard to case, but the answer uses the workbook's own spelling
    // and puts quotes around it because of the space.
    EXPECT_EQ(j, (nlohmann::json{{"expression", "'My Sales'!C2"}, {"value", 5}}));
    EXPECT_EQ(run({"eval", book, "='My Sales'!C3*2"}).out, "24\n");
    EXPECT_EQ(run({"eval", book, "C2", "--sheet", "my sales"}).out, "5\n");
    Outcome unquoted = run({"eval", book, "My Sales!C2"});
    EXPECT_EQ(unquoted.status, 0) << unquoted.err;
    EXPECT_EQ(unquoted.out, "5\n");
}

// ---- info ----

TEST(ZelkSheetInfo, TextReport) {
    Outcome r = run({"info", sales});
    ASSERT_EQ(r.status, 0) << r.err;
    // The used range has 21 × 5 = 105 cells, of which 102 are filled. The functions are ordered by
    // falling count and then by name. Their uses add up to 6 in 5 formulas, as one formula may
    // call more than one function. The column widths belong to the comparison as well.
    EXPECT_EQ(r.out, "File: " + sales +
                         "\n"
                         "Format: Comma-separated values (.csv)\n"
                         "Sheets: 1\n"
                         "  Name   Used range  Rows  Columns  Cells  Formulas\n"
                         "  sales  A1:E21      21    5        102    5\n"
                         "Cells: 102\n"
                         "Formulas: 5\n"
                         "Defined names: 0\n"
                         "Functions used: 4 — AVERAGE×2, SUM×2, IFERROR×1, ROUND×1\n"
                         "Unsupported functions: none\n"
                         "Macros: no\n"
                         "External links: no\n"
                         "Compatibility issues: 0\n");
}

TEST_F(ZelkSheetFiles, InfoCountsFunctionsAndFindsUnsupportedOnes) {
    // The IF formula is a quoted field because its commas would otherwise split it. SUM stands
    // twice in one formula, so its count of 2 shows that calls are counted and not formulas. The
    // loop adds 22 invented names, ZZFNA to ZZFNV.
    std::string csv = "a,b\n=SUM(A1:A3)+SUM(B1),\"=IF(A1,1,2)\"\n=NOSUCHFN(1)+ANOTHERONE(2),\n";
    for (char letter = 'A'; letter < 'A' + 22; ++letter) csv += std::string("=ZZFN") + letter + "(1),\n";
    const std::string book = writeFile(dir / "funcs.csv", csv);
    Outcome text = run({"info", book});
    ASSERT_EQ(text.status, 0) << text.err;
    // 26 is SUM, IF, NOSUCHFN and ANOTHERONE plus the 22 invented names. SUM leads with two uses;
    // the rest follow by name.
    EXPECT_NE(text.out.find("Functions used: 26 — SUM×2, ANOTHERONE×1, IF×1, NOSUCHFN×1, ZZFNA×1,"),
              std::string::npos)
        << text.out;
    // The text report stops after 20 names: the four ordinary ones and the 16 from ZZFNA to ZZFNP,
    // then an ellipsis. The JSON form read next holds all 26.
    EXPECT_NE(text.out.find(", ZZFNP×1, …\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Unsupported functions: ANOTHERONE, NOSUCHFN, ZZFNA,"), std::string::npos);
    nlohmann::json j = parsed(run({"info", book, "--json"}));
    EXPECT_EQ(j["functionsUsed"].size(), 26u);
    EXPECT_EQ(j["functionsUsed"]["SUM"], 2);
    EXPECT_EQ(j["functionsUsed"]["IF"], 1);
    std::vector<std::string> unsupported = j["unsupportedFunctions"];
    // 22 invented names plus NOSUCHFN and ANOTHERONE. IF must not be among them although it is a
    // special form, so the test for support has to know those forms too.
    EXPECT_EQ(unsupported.size(), 24u);
    EXPECT_TRUE(std::is_sorted(unsupported.begin(), unsupported.end()));
    EXPECT_EQ(std::count(unsupported.begin(), unsupported.end(), "IF"), 0);
}

TEST_F(ZelkSheetFiles, InfoJSONAndEmptySheets) {
    const std::string empty = writeFile(dir / "empty.csv", "");
    Outcome text = run({"info", empty});
    ASSERT_EQ(text.status, 0) << text.err;
    // The text table writes the word "empty" for a sheet without content, in the column of the
    // used range; the first "empty" is the sheet name. JSON gives an empty string for the same
    // range, checked at the end of this test.
    EXPECT_NE(text.out.find("  empty  empty       0     0        0      0\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Functions used: 0\n"), std::string::npos);
    // The text report leaves out the line on workflows when there are none, while the JSON form
    // keeps the member with an empty array, so readers of the JSON need no test for its presence.
    EXPECT_EQ(text.out.find("Embedded workflows"), std::string::npos);

    Outcome json = run({"info", sales, "--json"});
    // Slashes are not escaped.
    EXPECT_NE(json.out.find("\"file\": \"" + sales + "\""), std::string::npos) << json.out;
    nlohmann::json j = parsed(json);
    EXPECT_EQ(j["file"], sales);
    EXPECT_EQ(j["format"], "csv");
    EXPECT_EQ(j["cells"], 102);
    EXPECT_EQ(j["formulas"], 5);
    EXPECT_EQ(j["definedNames"], 0);
    EXPECT_EQ(j["hasMacros"], false);
    EXPECT_EQ(j["hasExternalLinks"], false);
    EXPECT_EQ(j["workflows"], nlohmann::json::array());
    EXPECT_EQ(j["issues"], nlohmann::json::array());
    EXPECT_EQ(j["sheets"][0],
              nlohmann::json::parse(R"({"name":"sales","usedRange":"A1:E21","rows":21,"columns":5,
        "cells":102,"formulas":5,"hidden":false,"tables":0,"objects":0})"));
    EXPECT_EQ(parsed(run({"info", empty, "--json"}))["sheets"][0]["usedRange"], "");
}

// ---- recalc ----

TEST_F(ZelkSheetFiles, RecalcInPlaceAndToAnotherFile) {
    const std::string book = writeFile(dir / "book.csv", "a,b\r\n1,2\r\n3,4\r\n");
    Outcome inPlace = run({"recalc", book});
    ASSERT_EQ(inPlace.status, 0) << inPlace.err;
    // With no formulas to evaluate, the time is expected to print as 0.000 s, which makes it
    // possible to compare the complete output. Tests with formulas stop their comparison before
    // the seconds.
    EXPECT_EQ(inPlace.out, "Formulas: 0\nEvaluated: 0 in 0.000 s\nError values: 0\nSaved " + book + "\n");
    EXPECT_EQ(slurp(book), "a,b\r\n1,2\r\n3,4\r\n");  // rewritten with its own line ends

    const std::string source = writeFile(dir / "source.csv", "x\r\n5\r\n");
    const std::string other = (dir / "other.tsv").string();
    nlohmann::json j = parsed(run({"recalc", source, "--out", other, "--json"}));
    EXPECT_EQ(j["file"], source);
    EXPECT_EQ(j["saved"], other);
    EXPECT_EQ(j["format"], "tsv");
    EXPECT_EQ(j["formulas"], 0);
    EXPECT_EQ(j["errorValues"], 0);
    EXPECT_TRUE(j["seconds"].is_number());
    EXPECT_EQ(slurp(source), "x\r\n5\r\n");
    // The CRLF line ends of the source are not carried over: keeping the form of a file is a
    // matter of saving in place, and a new output is written with plain line feeds.
    EXPECT_EQ(slurp(other), "x\n5\n");
}

TEST_F(ZelkSheetFiles, RecalcListsErrorCells) {
    std::string csv;
    // The error names are typed as plain fields and read as error values, so the sheet has 150
    // errors without a single formula.
    for (int i = 0; i < 150; ++i) csv += "#DIV/0!,ok\n";
    const std::string book = writeFile(dir / "errors.csv", csv);
    Outcome text = run({"recalc", book});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Error values: 150\n  errors!A1  #DIV/0!\n  errors!A2  #DIV/0!\n"),
              std::string::npos)
        << text.out;
    // The text report names ten cells and then goes straight on to the closing line, while the
    // total stays 150. The JSON form below lists up to 100, so errors[99] is A100. The second run
    // reads the file that the first saved in place, so the errors also survived the rewrite.
    EXPECT_NE(text.out.find("  errors!A10  #DIV/0!\nSaved "), std::string::npos) << text.out;
    nlohmann::json j = parsed(run({"recalc", book, "--json"}));
    EXPECT_EQ(j["errorValues"], 150);
    ASSERT_EQ(j["errors"].size(), 100u);
    EXPECT_EQ(j["errors"][99], (nlohmann::json{{"location", "errors!A100"}, {"error", "#DIV/0!"}}));
}

// Ctrl-C during a recalculation stops it at once, even inside one long formula, and nothing is written.
TEST_F(ZelkSheetFiles, CtrlCStopsARecalculationAndWritesNothing) {
    std::string csv = "x\n";
    // The function receives itself as f and calls itself twice with the same n, so the calls reach
    // no base case and the work doubles at every level. The field is quoted because of its commas,
    // and doubled as a CSV rule only where it holds quotes, which it does not.
    for (int i = 0; i < 3; ++i) csv += "\"=LET(f,LAMBDA(f,n,f(f,n)+f(f,n)),f(f,1))\"\n";  // seconds each
    const std::string book = writeFile(dir / "slow.csv", csv);
    const std::string out = path("out.zelksheet");
    // Runs once with another output and once in place, since the two could leave different traces
    // behind: a partial new file, or a damaged source.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"recalc", book, "--out", out}, {"recalc", book}}) {
        Outcome r = run(args, [](pid_t pid) {
            // Gives the tool time to start, install its handler and get into the calculation. A
            // signal that came earlier would end the process by its default action, and run would
            // report -1 instead of 130.
            usleep(300'000);
            kill(pid, SIGINT);
        });
        // 130 is the shell convention for a program ended by Ctrl-C: 128 plus 2, the number of
        // SIGINT.
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_NE(r.err.find("zelk-sheet recalc: cancelled; nothing was written.\n"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(slurp(book), csv);
        // The folder holds slow.csv and nothing else, so a temporary file left over from an
        // interrupted save would be noticed too.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    }
}

TEST_F(ZelkSheetFiles, RecalcFailures) {
    const std::string book = writeFile(dir / "book.csv", "1\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Unknown, read-only and foreign formats are refused by the extension of the output. The last
    // message ends after the colon, because the reason that follows it is not pinned down; the
    // loop therefore compares prefixes.
    const std::vector<Case> cases = {
        {{"recalc", book, "--out", path("out.txt")},
         "Cannot tell the format of “out.txt”. Writable formats: xlsx, xlsm, ods, csv, tsv, json, jsonl, "
         "zelksheet."},
        {{"recalc", book, "--out", path("out.xls")},
         "Excel 97-2003 workbook (.xls) cannot be written. Use xlsx instead."},
        {{"recalc", book, "--out", path("out.numbers")},
         "Apple Numbers document cannot be written. Use xlsx instead."},
        {{"recalc", path("missing.csv")},
         "Cannot open " + path("missing.csv") + ": File not found: " + path("missing.csv")},
        {{"recalc", book, "--out", path("no/such/dir/out.csv")},
         "Cannot write " + path("no/such/dir/out.csv") + ": "},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err.rfind("zelk-sheet recalc: " + c.message, 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // The book was the input of most of these failed runs and must come out of them unchanged.
    EXPECT_EQ(slurp(book), "1\n");
}

// ---- convert ----

TEST_F(ZelkSheetFiles, ConvertWritesTheFormatOfTheExtension) {
    const std::string book = writeFile(dir / "book.csv", "name,n\r\nx,1\r\ny,2\r\n");
    const std::string out = path("out.csv");
    Outcome r = run({"convert", book, out});
    ASSERT_EQ(r.status, 0) << r.err;
    // Lines about issues may come before the closing line, so the comparison starts at the last
    // "Wrote ". If there is none, rfind gives npos and substr throws, which fails the test.
    EXPECT_EQ(r.out.substr(r.out.rfind("Wrote ")), "Wrote " + out + " (csv, 0 losses, 0 other notes)\n");
    EXPECT_EQ(slurp(out), "name,n\nx,1\ny,2\n");

    const std::string json = path("out.json");
    nlohmann::json j = parsed(run({"convert", book, json, "--json"}));
    EXPECT_EQ(j["input"], book);
    EXPECT_EQ(j["output"], json);
    EXPECT_EQ(j["format"], "json");
    EXPECT_EQ(j["written"], true);
    EXPECT_EQ(j["losses"], 0);
    EXPECT_TRUE(j["readIssues"].is_array());
    EXPECT_TRUE(j["writeIssues"].is_array());
    EXPECT_FALSE(j.contains("pages"));
    nlohmann::json written = nlohmann::json::parse(slurp(json));
    // The first row supplies the member names and each further row becomes one object; numbers
    // stay numbers instead of turning into strings.
    EXPECT_EQ(written, nlohmann::json::parse(R"([{"name":"x","n":1},{"name":"y","n":2}])"));

    // Aliased extensions, compared without regard to case.
    EXPECT_EQ(run({"convert", book, path("out.TAB")}).status, 0);
    // .TAB is taken as the tab-separated format. The result is tab-delimited with line feeds, so
    // the extension decides the form and not the CRLF source.
    EXPECT_EQ(slurp(path("out.TAB")), "name\tn\nx\t1\ny\t2\n");
    EXPECT_EQ(slurp(book), "name,n\r\nx,1\r\ny,2\r\n");
}

TEST_F(ZelkSheetFiles, ConvertFailures) {
    const std::string book = writeFile(dir / "book.csv", "1\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // PDF is a known format that this build cannot produce, so it answers with 69, whereas formats
    // that cannot be written at all give 1. The uppercase .PDF shows that case does not matter
    // here either.
    const std::vector<Case> cases = {
        {{book, path("out.txt")},
         1,
         "Cannot tell the format of “out.txt”. Writable formats: xlsx, xlsm, ods, csv, tsv, json, jsonl, "
         "zelksheet."},
        {{book, path("out.xlsb")}, 1, "Excel binary workbook (.xlsb) cannot be written. Use xlsx instead."},
        {{book, path("out.PDF")}, 69, "converting to PDF is not available in this build."},
        {{book, path("out.csv"), "--sheet", "2"}, 1, "There is no sheet “2”. Sheets: 1=book."},
        {{path("missing.csv"), path("out.csv")},
         1,
         "Cannot open " + path("missing.csv") + ": File not found: " + path("missing.csv")},
        {{book, path("no/dir/out.csv")}, 1, "Cannot write " + path("no/dir/out.csv") + ": "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = run(args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(r.err.rfind("zelk-sheet convert: " + c.message, 0), 0u) << r.err;
    }
    // The row with a wrong --sheet names out.csv as its output, as does the row with a missing
    // input. Neither may have created the file before failing.
    EXPECT_FALSE(std::filesystem::exists(path("out.csv")));
    EXPECT_FALSE(std::filesystem::exists(path("out.txt")));
}

TEST_F(ZelkSheetFiles, CSVFormulasAreComputedOnlyWhereTheSourceStaysIntact) {
    const std::string book = writeFile(dir / "f.csv", "1\n=A1+1\n\"=SUM(A1:A2)\"\n");
    // In place: the formulas are computed, and the file keeps them as formula texts.
    Outcome inPlace = run({"recalc", book});
    ASSERT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_EQ(inPlace.out.rfind("Formulas: 2\nEvaluated: 2 in ", 0), 0u) << inPlace.out;
    // The values are 1, 1+1 = 2 and 1+2 = 3, but the file still holds the formula texts. The
    // quotes around the SUM field are gone, as it contains no comma and does not need them; so an
    // in-place save keeps the dialect and not necessarily each pair of quotes.
    EXPECT_EQ(slurp(book), "1\n=A1+1\n=SUM(A1:A2)\n");
    // To another file: computed.
    nlohmann::json j = parsed(run({"recalc", book, "--out", path("values.csv"), "--json"}));
    EXPECT_EQ(j["formulas"], 2);
    EXPECT_EQ(j["evaluated"], 2);
    // Another output gets the results, and the check after it shows that the source kept its
    // formulas.
    EXPECT_EQ(slurp(path("values.csv")), "1\n2\n3\n");
    EXPECT_EQ(slurp(book), "1\n=A1+1\n=SUM(A1:A2)\n");
    // convert computes them with --recalc and passes the texts on without it.
    ASSERT_EQ(run({"convert", book, path("c1.csv")}).status, 0);
    EXPECT_EQ(slurp(path("c1.csv")), "1\n=A1+1\n=SUM(A1:A2)\n");
    ASSERT_EQ(run({"convert", book, path("c2.csv"), "--recalc"}).status, 0);
    EXPECT_EQ(slurp(path("c2.csv")), "1\n2\n3\n");
}

// Recalculating a text file in place reads its formulas, and the rewrite keeps the file as it was
// written: delimiter, encoding, byte-order mark, line ends, decimal commas, percentages and formulas.
TEST_F(ZelkSheetFiles, RecalcInPlaceKeepsTheDialectOfTheFile) {
    // The cases differ in delimiter, line ends, encoding, byte-order mark and decimal sign; é is
    // two bytes in the first file and one in the second. When editing, note that a hex escape
    // swallows any hex digits that follow it, so a letter from A to F right after one needs a new
    // string literal. A field is quoted only where it has to be, since the rewrite must match byte
    // for byte.
    const std::pair<const char*, std::string> cases[] = {
        {"bom-crlf-semicolon.csv",
         "\xEF\xBB\xBFName;Price;Share;Total\r\nCaf\xC3\xA9;2,5;12%;=B2*C2\r\n"
         "Tea;1,25;7,5%;=SUM(B2:B3)\r\n"},
        {"latin1-cr.csv", "Name;Price\rCaf\xE9;2,5\r=B2*2;x\r"},
        {"plain.csv", "a,b\n1.5,=A2*2\n\"x, y\",12.5%\n"},
        {"tabs.tsv", "a\tb\r\n1,5\t=A2+1\r\n"},
    };
    for (const auto& [name, bytes] : cases) {
        const std::string book = writeFile(dir / name, bytes);
        Outcome r = run({"recalc", book, "--json"});
        ASSERT_EQ(r.status, 0) << name << r.err;
        nlohmann::json j = parsed(r);
        // Counts the equals signs of the file as its formulas: 2, 1, 1 and 1. This holds because
        // each formula here has exactly one, so a new case must not use = in a comparison or in
        // plain text.
        EXPECT_EQ(j["formulas"], std::count(bytes.begin(), bytes.end(), '=')) << name;
        EXPECT_EQ(j["errorValues"], 0) << name;
        EXPECT_EQ(slurp(book), bytes) << name;
        // The values are not kept beside the formulas, and the rewrite says so before writing.
        EXPECT_NE(r.err.find("zelk-sheet recalc: warning: " + book + ": [info] Formulas: "),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(j["rewriteIssues"].is_array());
    }
    // Columns read in different decimal conventions are written in one, and the rewrite warns first.
    const std::string mixed = writeFile(dir / "mixed.csv", "a;b\n1,5;2.5\n2,25;3.5\n");
    Outcome m = run({"recalc", mixed});
    ASSERT_EQ(m.status, 0) << m.err;
    // Column a uses a decimal comma and column b a decimal point. One file can be rewritten in
    // just one of them, so the save goes ahead with status 0 and a warning.
    EXPECT_NE(m.err.find("[warning] Decimal separator: Columns were read with different decimal separators"),
              std::string::npos)
        << m.err;
}

TEST_F(ZelkSheetFiles, ConvertReadsFormulasForFormatsThatKeepThem) {
    const std::string out = path("sales.zelksheet");
    Outcome r = run({"convert", sales, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.rfind("Wrote ")),
              "Wrote " + out + " (zelksheet, 0 losses, 0 other notes)\n");
    nlohmann::json info = parsed(run({"info", out, "--json"}));
    // A plain CSV input is read with its five formulas as formulas here, without --recalc, because
    // the target format can hold them. The next check recalculates them from the package to show
    // that they still work.
    EXPECT_EQ(info["formulas"], 5);
    EXPECT_EQ(run({"eval", out, "E20", "--recalc"}).out, "1545.5\n");
    // A format that holds values only gets the formula texts as they stand, without a loss.
    Outcome text = run({"convert", sales, path("sales.json")});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(slurp(path("sales.json")).find("\"=SUM(C2:C19)\""), std::string::npos);
}

TEST_F(ZelkSheetFiles, ConvertFailOnLossRefusesWhenTheTargetLosesFormulas) {
    // With --recalc the formula is read as a formula; CSV keeps only its value.
    const std::string book = writeFile(dir / "formulas.csv", "1\n=A1+1\n");
    const std::string out = path("values.csv");
    const std::string lossLine =
        "write  [loss] Formulas: 1 formula is exported as its current value. (formulas)\n";

    // The source itself holds formula texts, which CSV passes on unharmed. It is --recalc that
    // turns them into formulas and so makes the export as values a loss.
    Outcome refused = run({"convert", book, out, "--recalc", "--fail-on-loss"});
    EXPECT_EQ(refused.status, 2);
    // The list of issues goes to standard output and the refusal to standard error, even though
    // nothing is written. With --json the same facts appear as one object with "written" false.
    EXPECT_EQ(refused.out, lossLine);
    EXPECT_EQ(refused.err,
              "zelk-sheet convert: 1 loss converting to csv; nothing was written (--fail-on-loss).\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    Outcome asJSON = run({"convert", book, out, "--recalc", "--fail-on-loss", "--json"});
    EXPECT_EQ(asJSON.status, 2);
    nlohmann::json j = nlohmann::json::parse(asJSON.out);
    EXPECT_EQ(j["written"], false);
    EXPECT_EQ(j["losses"], 1);
    EXPECT_EQ(j["writeIssues"],
              nlohmann::json::parse(R"([{"severity":"loss","feature":"Formulas",)"
                                    R"("detail":"1 formula is exported as its current value.",)"
                                    R"("location":"formulas"}])"));
    EXPECT_FALSE(std::filesystem::exists(out));

    // Without the flag the file is written and the loss is counted in the closing line.
    Outcome written = run({"convert", book, out, "--recalc"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, lossLine + "Wrote " + out + " (csv, 1 loss, 0 other notes)\n");
    // A2 is A1+1 = 2, so the value replaces the formula in the output while the source below keeps
    // its text.
    EXPECT_EQ(slurp(out), "1\n2\n");
    EXPECT_EQ(slurp(book), "1\n=A1+1\n");
}

TEST_F(ZelkSheetFiles, ConvertReportsReadIssuesAndSheetOption) {
    const std::string book = writeFile(dir / "issues.csv", "1\n=1+\n");
    Outcome text = run({"convert", book, path("out.csv"), "--recalc", "--sheet", "ISSUES", "--fail-on-loss"});
    ASSERT_EQ(text.status, 0) << text.err;
    // "=1+" cannot be parsed, so it stays as text, and on writing that text looks like a formula.
    // Both notes are warnings and not losses, so --fail-on-loss lets the conversion through. Both
    // are listed, while the closing line counts one note. The sheet is found although its name is
    // given in capitals.
    EXPECT_EQ(
        text.out,
        "read   [warning] Formulas: 1 field(s) starting with “=” are not valid formulas and were kept "
        "as text.\n"
        "write  [warning] Formula-like text: 1 text value(s) start with =, +, -, @, a tab or a carriage "
        "return. They are written unchanged; Excel or LibreOffice may run them as formulas when opening "
        "the file. Turn on “neutralise formulas” if the file is meant for a spreadsheet application and "
        "the content is not trusted. (issues)\n"
        "Wrote " +
            path("out.csv") + " (csv, 0 losses, 1 other note)\n");
    nlohmann::json j = parsed(run({"convert", book, path("out.json"), "--recalc", "--json", "--sheet", "1"}));
    ASSERT_EQ(j["readIssues"].size(), 1u);
    EXPECT_EQ(j["readIssues"][0],
              (nlohmann::json{
                  {"severity", "warning"},
                  {"feature", "Formulas"},
                  {"detail", "1 field(s) starting with “=” are not valid formulas and were kept as text."},
                  {"location", ""}}));
}

}  // namespace

// ---- damaged inputs and outputs that would destroy the input ----

// A package of the sample whose cell chunk is damaged in the way the case names.
class ZelkSheetDamage : public ZelkSheetFiles {
  protected:
    // Converts the sample anew on each call, then harms one aspect of the package. It returns a
    // value, so it has to use EXPECT: the ASSERT macros work only in functions returning void. A
    // description that matches none of the branches leaves the package intact, so a new case needs
    // its own branch here.
    std::string damagedPackage(const std::string& how) {
        const std::string pkg = path("d.zelksheet");
        EXPECT_EQ(run({"convert", sales, pkg}).status, 0);
        const std::filesystem::path cells = std::filesystem::path(pkg) / "sheets" / "1.cells";
        std::string bytes = slurp(cells.string());
        if (how == "flipped byte") {
            // Inverting the bits with 0xFF guarantees a changed byte whatever its value was, and
            // the length of the chunk stays the same, so the size alone does not give the damage
            // away.
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0xFF);
            writeFile(cells, bytes);
        } else if (how == "truncated chunk") {
            writeFile(cells, bytes.substr(0, bytes.size() / 2));
        } else if (how == "missing manifest") {
            std::filesystem::remove(std::filesystem::path(pkg) / "manifest.json");
        } else if (how == "linked sheets folder") {
            // Here no content is lost: the folder is moved aside and a link put in its place. The
            // tests expect the package to be reported all the same, so its folders have to be real
            // ones.
            const std::filesystem::path elsewhere = dir / "elsewhere";
            std::filesystem::rename(std::filesystem::path(pkg) / "sheets", elsewhere);
            std::filesystem::create_directory_symlink(elsewhere, std::filesystem::path(pkg) / "sheets");
        }
        return pkg;
    }
};

TEST_F(ZelkSheetDamage, EveryCommandReportsTheLossesOfReading) {
    for (const std::string how : {"flipped byte", "truncated chunk", "missing manifest", "linked sheets folder"}) {
        const std::string pkg = damagedPackage(how);
        Outcome eval = run({"eval", pkg, "=COUNTA(A1:F19)"});
        // Reading goes on with what could be recovered, so the command succeeds; the damage shows
        // in the warning and, with --json, in the "damaged" and "readIssues" members.
        EXPECT_EQ(eval.status, 0) << how;
        EXPECT_NE(eval.err.find("zelk-sheet eval: warning: " + pkg + ": ["), std::string::npos)
            << how << eval.err;
        Outcome json = run({"eval", pkg, "=COUNTA(A1:F19)", "--json"});
        nlohmann::json j = parsed(json);
        EXPECT_EQ(j["damaged"], true) << how;
        EXPECT_FALSE(j["readIssues"].empty()) << how;
        Outcome info = run({"info", pkg});
        EXPECT_NE(info.err.find("zelk-sheet info: warning: "), std::string::npos) << how;
        // Each round needs the names free again, as the last case renames the sheets folder to
        // "elsewhere". Removing the package deletes the link but not the folder behind it, hence
        // the second call. It does nothing in the rounds that made no such folder.
        std::filesystem::remove_all(pkg);
        std::filesystem::remove_all(dir / "elsewhere");
    }
    // A clean package says nothing on standard error and carries no mark.
    const std::string clean = path("c.zelksheet");
    ASSERT_EQ(run({"convert", sales, clean}).status, 0);
    Outcome ok = run({"eval", clean, "A1", "--json"});
    EXPECT_TRUE(ok.err.empty()) << ok.err;
    EXPECT_FALSE(parsed(ok).contains("damaged"));
}

TEST_F(ZelkSheetDamage, ADamagedFileIsNeverSavedOver) {
    const std::string pkg = damagedPackage("flipped byte");
    // Taken after the damage was done, so the later comparison shows that the refused save left
    // even the damaged bytes as they were.
    const std::string before = slurp((std::filesystem::path(pkg) / "sheets" / "1.cells").string());
    Outcome inPlace = run({"recalc", pkg});
    EXPECT_EQ(inPlace.status, 1);
    EXPECT_NE(inPlace.err.find("Not saving over " + pkg + ": it is damaged"), std::string::npos) << inPlace.err;
    EXPECT_NE(inPlace.err.find("Nothing was written; use --out"), std::string::npos);
    EXPECT_EQ(slurp((std::filesystem::path(pkg) / "sheets" / "1.cells").string()), before);

    // Another output is allowed, and says what the input lost.
    const std::string out = path("recovered.zelksheet");
    Outcome elsewhere = run({"recalc", pkg, "--out", out, "--json"});
    // The run succeeds because the damaged source stays untouched and the result goes elsewhere;
    // the JSON still carries the mark so that a script can notice.
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_EQ(parsed(elsewhere)["damaged"], true);
    EXPECT_TRUE(std::filesystem::exists(out));

    // convert --fail-on-loss counts what reading lost.
    Outcome strict = run({"convert", pkg, path("x.json"), "--fail-on-loss"});
    // Nothing is lost in writing JSON that the flag had to catch here; the message counts the
    // reading as well, so a damaged input is enough for status 2.
    EXPECT_EQ(strict.status, 2);
    EXPECT_NE(strict.err.find("reading the input and converting to json; nothing was written"),
              std::string::npos)
        << strict.err;
    EXPECT_FALSE(std::filesystem::exists(path("x.json")));
}

TEST_F(ZelkSheetFiles, AnOutputThatIsTheInputIsRefused) {
    const std::string input = writeFile(path("x.csv"), "a,b\n1,2\n");
    // The folder has to exist, or "sub/../x.csv" would not resolve to the input on disk.
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(input, dir / "link.csv");
    std::filesystem::create_hard_link(input, dir / "hard.csv");
    // The same file is named directly, through a parent folder, through a symbolic link, through a
    // hard link and with "./". Tidying the paths would not reveal the hard link, which has a name
    // of its own in the same folder; it takes a comparison of the files themselves.
    const std::vector<std::vector<std::string>> cases = {
        {"convert", input, input},
        {"convert", input, path("sub/../x.csv")},
        {"convert", input, path("link.csv")},
        {"convert", input, path("hard.csv")},
        {"recalc", input, "--out", path("./x.csv")},
    };
    for (const auto& args : cases) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 64) << args[2];
        EXPECT_NE(r.err.find("is the input file itself"), std::string::npos) << r.err;
        // Checked after each attempt, so a command that first truncated its output and then
        // complained would be caught.
        EXPECT_EQ(slurp(input), "a,b\n1,2\n");
    }
}

TEST_F(ZelkSheetFiles, WritingThroughASymbolicLinkReplacesTheFileItNames) {
    const std::string target = writeFile(path("target.csv"), "old\n");
    std::filesystem::create_symlink(target, dir / "link.csv");
    Outcome r = run({"convert", sales, path("link.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    // A save that renamed a finished file over the given path would put a plain file in the place
    // of the link. The link has to stay and its target has to get the new content.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
    EXPECT_NE(slurp(target).find("Region"), std::string::npos) << slurp(target);
}

TEST_F(ZelkSheetFiles, RangeOutputShowsDatesAsFormattedAndKeepsEveryCellInItsColumn) {
    const std::string file = writeFile(path("d.csv"), "Day,Note\n2024-01-05,\"two\tparts\"\n2024-01-06,\"line\nbreak\"\n");
    Outcome text = run({"eval", file, "A2:B3"});
    EXPECT_EQ(text.status, 0) << text.err;
    // The tab and the line break inside the cells are printed as \t and \n. Unescaped, the first
    // would add a column to its row and the second would split a row in two, so a reader could no
    // longer match fields to cells.
    EXPECT_EQ(text.out, "2024-01-05\ttwo\\tparts\n2024-01-06\tline\\nbreak\n");
    // JSON keeps the serial and the text as it is.
    nlohmann::json j = parsed(run({"eval", file, "A2:B2", "--json"}));
    // 45296 is the serial number of 2024-01-05, counted in days, where 2024-01-01 is 45292.
    EXPECT_EQ(j["values"][0][0], 45296);
    EXPECT_EQ(j["values"][0][1], "two\tparts");
    // A range holding an error value exits with status 2.
    const std::string errors = writeFile(path("e.csv"), "a\n#N/A\n");
    EXPECT_EQ(run({"eval", errors, "A1:A2"}).status, 2);
}

TEST(ZelkSheetEntry, WhatThisBuildLacksIsMarkedAndAnswersWithOneStatus) {
    Outcome usage = run({"help"});
    EXPECT_NE(usage.out.find("xlsx, xlsm, ods; pdf: not in this build"), std::string::npos) << usage.out;
    for (const char* word : {"  run ", "  app "}) {
        const std::size_t at = usage.out.find(word);
        // Must be fatal: with npos as its start the substr below would throw instead of reporting
        // which command is missing. The two spaces before the name tie the search to a row of the
        // command list.
        ASSERT_NE(at, std::string::npos) << word;
        // Cuts out the text from the command name to the end of its line, so a mark on a
        // neighbouring row cannot satisfy or spoil the check.
        EXPECT_NE(usage.out.substr(at, usage.out.find('\n', at) - at).find("(not in this build)"),
                  std::string::npos)
            << word;
    }
    for (const char* built : {"  audit ", "  sql ", "  templates "}) {
        const std::size_t at = usage.out.find(built);
        ASSERT_NE(at, std::string::npos) << built;
        EXPECT_EQ(usage.out.substr(at, usage.out.find('\n', at) - at).find("(not in this build)"),
                  std::string::npos)
            << built;
    }
    // Searches for the bare letters, so a word such as "Macros" in the usage text would fail this
    // too.
    EXPECT_EQ(usage.out.find("Mac"), std::string::npos);
    // A command that is not available still explains itself through help; running it is what gives
    // status 69.
    EXPECT_NE(run({"help", "run"}).out.find("Run a Zelk Vedur workflow."), std::string::npos);
}

TEST_F(ZelkSheetFiles, UnavailableFormatsAnswerWithTheUnavailableStatus) {
    Outcome pdf = run({"convert", sales, path("x.pdf")});
    EXPECT_EQ(pdf.status, 69);
}

TEST_F(ZelkSheetFiles, NeutralisedFormulasOnCSVOutput) {
    const std::string input = writeFile(path("in.json"), R"([["=1+2", "plain"]])");
    const std::string out = path("out.csv");
    Outcome r = run({"convert", input, out, "--neutralise-formulas"});
    ASSERT_EQ(r.status, 0) << r.err;
    // An apostrophe is put before the text so that a spreadsheet reads it as text. The issue is
    // then reported as mere information, whereas the plain export below gives a warning under the
    // same heading.
    EXPECT_EQ(slurp(out).rfind("'=1+2,plain", 0), 0u) << slurp(out);
    EXPECT_NE(r.out.find("[info] Formula-like text"), std::string::npos) << r.out;
    // Without the option the text is written as it is, with a warning.
    Outcome kept = run({"convert", input, path("kept.csv"), "--neutralize-formulas=no"});
    EXPECT_EQ(kept.status, 64);
    Outcome plain = run({"convert", input, path("kept.csv")});
    EXPECT_NE(plain.out.find("[warning] Formula-like text"), std::string::npos) << plain.out;
}

TEST_F(ZelkSheetFiles, ACSVThatLostContentInReadingIsNeverSavedOver) {
    // The quote opened in row 2 is not closed, so the rest of the file runs into that one field.
    // Saving what was read would change the rows for good, which is why the save in place is
    // refused and the bytes are compared afterwards.
    const std::string text = "a,b\n1,\"open\n2,3\n";
    const std::string file = writeFile(path("q.csv"), text);
    Outcome r = run({"recalc", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Not saving over " + file + ": reading it lost content (Quotes: "), std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(file), text);
}

TEST_F(ZelkSheetFiles, APipeOrADeviceIsRefusedAsAnErrorOfTheFile) {
    // Opening a pipe for reading blocks until someone writes to it, and /dev/zero has no end. A
    // tool that tried to read them would hang this test, so passing means the kind of file was
    // checked first.
    ASSERT_EQ(::mkfifo(path("pipe.csv").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.csv");
    for (const char* name : {"pipe.csv", "zero.csv"}) {
        Outcome r = run({"info", path(name)});
        EXPECT_EQ(r.status, 1) << name << r.err;
        EXPECT_NE(r.err.find("not a file; only files and document packages can be opened."), std::string::npos)
            << r.err;
    }
}

// ---- OpenDocument spreadsheets ----

TEST_F(ZelkSheetFiles, ODSConvertsBothWaysAndKeepsFormulas) {
    const std::string csv = writeFile(path("in.csv"), "a,b,c\n1,2,=A2+B2\nhello,3.5,=SUM(A2:B3)\n");
    const std::string ods = path("book.ods");
    Outcome w = run({"convert", csv, ods, "--recalc"});
    // The conversion stores computed results: C2 is 1+2 = 3, and C3 is 1+2+3.5 = 6.5, because SUM
    // skips the text in A3.
    ASSERT_EQ(w.status, 0) << w.err << w.out;
    Outcome info = run({"info", ods});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Format: OpenDocument spreadsheet (.ods)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Formulas: 2"), std::string::npos) << info.out;
    Outcome e = run({"eval", ods, "C3"});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, "6.5\n");
    Outcome formula = run({"eval", ods, "=C2*10"});
    // Asked without --recalc, so the 3 in C2 has to come from the value stored in the file; 3 × 10
    // gives 30.
    EXPECT_EQ(formula.out, "30\n") << formula.err;
    Outcome back = run({"convert", ods, path("out.csv")});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(slurp(path("out.csv")), "a,b,c\n1,2,3\nhello,3.5,6.5\n");
}

TEST_F(ZelkSheetFiles, ODSRecalcSavesInPlace) {
    const std::string csv = writeFile(path("in.csv"), "1,=A1*2\n");
    const std::string ods = path("r.ods");
    ASSERT_EQ(run({"convert", csv, ods}).status, 0);
    Outcome r = run({"recalc", ods});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // The conversion did not recalculate, so this value, again read without --recalc, shows that
    // the recalc run stored 1 × 2 in the file.
    EXPECT_EQ(run({"eval", ods, "B1"}).out, "2\n");
}

TEST_F(ZelkSheetFiles, ODSFilesMadeByAnotherProgramOpen) {
    const std::string fixture = ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/ods/peer-values.ods";
    Outcome e = run({"eval", fixture, "B2"});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, "42\n");
}

// LibreOffice computed the cached values of 70 formulas across the function library; recalculating
// here gives the same values, formula by formula.
TEST_F(ZelkSheetFiles, ODSValuesCachedByAnotherProgramRecalculateTheSame) {
    const std::string fixture = ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/ods/peer-functions.ods";
    const nlohmann::json cached = parsed(run({"eval", fixture, "B1:B70", "--json"}))["values"];
    const nlohmann::json recalculated = parsed(run({"eval", fixture, "B1:B70", "--json", "--recalc"}))["values"];
    // The sizes are checked first because indexing a const JSON array beyond its end is undefined.
    ASSERT_EQ(cached.size(), 70u);
    ASSERT_EQ(recalculated.size(), 70u);
    for (std::size_t i = 0; i < 70; ++i) {
        const auto& a = cached[i][0];
        const auto& b = recalculated[i][0];
        // A missing cached value would leave nothing from the other program to compare with, so it
        // ends the test instead of counting as a match.
        ASSERT_FALSE(a.is_null()) << "row " << i + 1 << " has no cached value";
        // Numbers may differ by 1e-9 relative to the cached value, with a floor of 1e-9 for values
        // below 1: at 1000000 the tolerance is 0.001. Text, booleans and error values must be
        // equal, and so must the kind of value.
        if (a.is_number() && b.is_number())
            EXPECT_NEAR(a.get<double>(), b.get<double>(), 1e-9 * std::max(1.0, std::abs(a.get<double>()))) << "row " << i + 1;
        else
            EXPECT_EQ(a, b) << "row " << i + 1;
    }
}

TEST_F(ZelkSheetFiles, DamagedAndFlatODSAreRefused) {
    // An empty ZIP archive: its end record alone.
    const std::string ods = writeFile(path("y.ods"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    Outcome damaged = run({"eval", ods, "A1"});
    // The archive is complete but has no parts in it, so the tool must look for the parts it needs
    // and not take a readable ZIP as a workbook.
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("The file is damaged"), std::string::npos) << damaged.err;
    const std::string flat = writeFile(path("f.fods"), "<?xml version=\"1.0\"?><office:document/>");
    Outcome f = run({"eval", flat, "A1"});
    EXPECT_NE(f.status, 0);
    EXPECT_NE(f.err.find("Flat OpenDocument files (.fods) are not supported"), std::string::npos) << f.err;
    const std::string csv = writeFile(path("in.csv"), "1\n");
    Outcome target = run({"convert", csv, path("out.fods")});
    EXPECT_NE(target.status, 0);
    // The flat format is refused as an output too, and before a file is created.
    EXPECT_FALSE(std::filesystem::exists(path("out.fods")));
}

TEST_F(ZelkSheetFiles, ExcelWorkbooksAreReadWrittenAndRecalculated) {
    const std::string input = writeFile(path("in.csv"), "a,b\n1,2\n3,=A2+B2\n");
    const std::string book = path("book.xlsx");
    Outcome write = run({"convert", input, book, "--recalc"});
    ASSERT_EQ(write.status, 0) << write.err;
    Outcome info = run({"info", book});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Excel workbook (.xlsx)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Formulas: 1"), std::string::npos) << info.out;
    // Read without --recalc, so the 3 is the stored result of A2+B2. The range A2:B3 in the next
    // check then adds 1+2+3+3 = 9.
    EXPECT_EQ(run({"eval", book, "B3"}).out, "3\n");
    EXPECT_EQ(run({"eval", book, "=SUM(A2:B3)"}).out, "9\n");
    const std::string macro = path("book.xlsm");
    // With --out, recalc may also change the format. The CSV made from this file in the next step
    // shows that the result 3 went along.
    ASSERT_EQ(run({"recalc", book, "--out", macro}).status, 0);
    const std::string back = path("back.csv");
    ASSERT_EQ(run({"convert", macro, back}).status, 0);
    EXPECT_EQ(slurp(back), "a,b\n1,2\n3,3\n");
}

// Workbooks that LibreOffice and Gnumeric saved with their own results recalculate here to the same
// values, formula by formula.
TEST(ZelkSheetInterop, PeerResultsRecalculateToTheSameValues) {
    for (const char* name : {"libreoffice.xlsx", "gnumeric.xlsx"}) {
        const std::string file = std::string(ZELK_SAMPLES) + "/../src/DiduzIO/tests/fixtures/xlsx/" + name;
        // One run reads the results that the other program stored and the other run computes them
        // anew, from the same 115 cells. Nothing is written back, so the fixture stays as it is.
        const Outcome stored = run({"eval", file, "Calc!B1:B115", "--json"});
        const Outcome mine = run({"eval", file, "Calc!B1:B115", "--json", "--recalc"});
        ASSERT_EQ(stored.status, 0) << stored.err;
        ASSERT_EQ(mine.status, 0) << mine.err;
        const auto a = nlohmann::json::parse(stored.out)["values"];
        const auto b = nlohmann::json::parse(mine.out)["values"];
        ASSERT_EQ(a.size(), 115u);
        // Has to hold before the loop, which indexes b with positions taken from a.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto& x = a[i][0];
            const auto& y = b[i][0];
            // The same tolerance as for the OpenDocument values: relative above 1, absolute below.
            if (x.is_number() && y.is_number())
                EXPECT_NEAR(x.get<double>(), y.get<double>(), 1e-9 * std::max(1.0, std::abs(x.get<double>()))) << name << " row " << i + 1;
            else
                EXPECT_EQ(x, y) << name << " row " << i + 1;
        }
    }
}

// ---- audit ----

TEST_F(ZelkSheetFiles, AuditUsageErrorsComeBeforeTheFile) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"audit"}, "Usage: zelk-sheet audit <file> [--format md|json] [--fail-on warning|error] [--recalc]"},
        {{"audit", "missing.csv", "--json", "--format", "md"}, "--json and --format md disagree."},
        {{"audit", "missing.csv", "--format", "JSON"}, "--format must be md or json."},
        {{"audit", "missing.csv", "--fail-on", "info"}, "--fail-on must be warning or error."},
    };
    // missing.csv is not created, so status 64 shows that the options are judged before the file
    // is looked for. --format takes its values in lower case only, and --json beside --format md
    // is a contradiction, while --json with --format json is accepted in the next test.
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        Outcome r = run(args);
        EXPECT_EQ(r.status, 64) << c.message;
        EXPECT_EQ(r.err.rfind(std::string("zelk-sheet audit: ") + c.message + "\n", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(ZelkSheetFiles, AuditReportsAndFailsOnThreshold) {
    const std::string csv = writeFile(dir / "model.csv", "a,b\n1,=A2/0\n2,=B2+1\n");
    const std::string book = path("model.zelksheet");
    ASSERT_EQ(run({"convert", csv, book, "--recalc"}).status, 0);
    Outcome md = run({"audit", book});
    // Findings alone do not make the command fail; an exit status of 2 needs --fail-on with a
    // threshold that a finding reaches.
    EXPECT_EQ(md.status, 0) << md.err;
    EXPECT_EQ(md.out.rfind("# Model audit\n\n", 0), 0u);
    EXPECT_NE(md.out.find("## Errors (1)"), std::string::npos) << md.out;
    nlohmann::json j = parsed(run({"audit", book, "--json", "--format", "json"}));
    // B2 divides by zero and B3 passes that error on. There are two formulas with an error value
    // but a single finding, so the report names the cause and not the cells that inherit it.
    ASSERT_EQ(j["findings"].size(), 1u);
    EXPECT_EQ(j["findings"][0]["rule"], "errorValue");
    EXPECT_EQ(j["statistics"]["formulas"], 2);
    // The finding is an error, so a threshold of warning catches it as well. The report still goes
    // to standard output; the reason for the status goes to standard error.
    Outcome failing = run({"audit", book, "--fail-on", "warning"});
    EXPECT_EQ(failing.status, 2);
    EXPECT_NE(failing.err.find("zelk-sheet audit: 1 finding of severity warning or worse.\n"), std::string::npos);
    EXPECT_EQ(run({"audit", book, "--fail-on", "error", "--recalc"}).status, 2);
    const std::string clean = writeFile(dir / "clean.csv", "a\n1\n2\n");
    Outcome none = run({"audit", clean, "--fail-on", "error"});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("No findings."), std::string::npos);
}

// The report covers every rule, the pattern rules among them.
TEST_F(ZelkSheetFiles, AuditRunsEveryRule) {
    // B2 to B5 each double the cell to their left and B6 triples it, so B6 is the one that breaks
    // the pattern.
    const std::string csv = writeFile(dir / "pattern.csv", "a,b\n1,=A2*2\n2,=A3*2\n3,=A4*2\n4,=A5*2\n5,=A6*3\n");
    const std::string book = path("pattern.zelksheet");
    ASSERT_EQ(run({"convert", csv, book, "--recalc"}).status, 0);
    nlohmann::json j = parsed(run({"audit", book, "--json"}));
    // Holds the number of rules, whether or not they found something, so adding a rule means
    // changing this number.
    EXPECT_EQ(j["rules"].size(), 21u);
    bool found = false;
    // The identifier joins the rule and the cell, and the sheet is called pattern after the CSV
    // file. Renaming the file would change it.
    for (const auto& f : j["findings"]) found = found || f["id"] == "inconsistentFormula:pattern!B6";
    EXPECT_TRUE(found) << j.dump();
}

// ---- sql ----

TEST_F(ZelkSheetFiles, SqlPrintsTablesAndJSONRows) {
    const std::string csv = writeFile(path("d.csv"), "n,s\n1,a\n2,\n3,c\n");
    Outcome table = run({"sql", csv, "SELECT n, s FROM data ORDER BY n"});
    EXPECT_EQ(table.status, 0) << table.err;
    // The first line is the heading row, and it must begin with the first selected column.
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')).find("n"), 0u);
    EXPECT_NE(table.out.find("NULL"), std::string::npos);
    EXPECT_TRUE(table.err.empty());

    Outcome json = run({"sql", csv, "SELECT n, s, 'nan'::DOUBLE AS z FROM data ORDER BY n", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json rows = parsed(json);
    // The empty field of row 2 arrives as NULL, printed as a word in the table and as null in
    // JSON. NaN has no form in JSON and becomes null too, which keeps the output parseable.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["n"], 1);
    EXPECT_TRUE(rows[1]["s"].is_null());
    EXPECT_TRUE(rows[0]["z"].is_null());
    EXPECT_EQ(run({"sql", csv, "SELECT * FROM data WHERE false", "--json"}).out, "[]\n");
}

TEST_F(ZelkSheetFiles, SqlLimitsAndTheirNotice) {
    const std::string csv = writeFile(path("d.csv"), "n\n1\n2\n3\n");
    // A limit equal to the number of rows cuts nothing off, so there is no notice. The next run
    // holds back two of the three rows and says so on standard error, which keeps standard output
    // free for data.
    EXPECT_TRUE(run({"sql", csv, "SELECT * FROM data", "--limit", "3"}).err.empty());
    Outcome one = run({"sql", csv, "SELECT * FROM data", "--limit", "1"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, "(first 1 rows; use --limit or --out for more)\n");
    for (const char* bad : {"0", "-5", "ten"}) {
        Outcome r = run({"sql", csv, "SELECT 1", "--limit", bad});
        EXPECT_EQ(r.status, 64) << bad;
        EXPECT_NE(r.err.find("--limit must be a positive number."), std::string::npos);
    }
}

TEST_F(ZelkSheetFiles, SqlExportsAndRefusesASecondStatement) {
    const std::string csv = writeFile(path("d.csv"), "n\n1\n2\n");
    Outcome wrote = run({"sql", csv, "SELECT * FROM data", "--out", path("r.CSV"), "--json"});
    EXPECT_EQ(wrote.status, 0) << wrote.err;
    // --json has no effect on this line when --out is given. The uppercase .CSV is accepted as the
    // CSV format.
    EXPECT_EQ(wrote.out, "Wrote 2 rows to " + path("r.CSV") + "\n");
    std::ifstream in(path("r.CSV"));
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "n\n1\n2\n");
    // An unknown export extension is a usage error (64), whereas a faulty query or a missing input
    // file gives 1.
    EXPECT_EQ(run({"sql", csv, "SELECT 1", "--out", path("r.txt")}).status, 64);
    Outcome two = run({"sql", csv, "SELECT 1; SELECT 2", "--out", path("r.csv")});
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.err.find("Exactly one SELECT statement is expected."), std::string::npos);
    Outcome missing = run({"sql", path("none.csv"), "SELECT 1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("File not found: " + path("none.csv")), std::string::npos);
    EXPECT_EQ(run({"sql", csv}).status, 64);
    // The engine reads the given file only.
    const std::string other = writeFile(path("other.csv"), "x\n1\n");
    Outcome escape = run({"sql", csv, "SELECT * FROM read_csv('" + other + "')"});
    // other.csv exists and was just written, so a failure here comes from the limit on file access
    // and not from a missing file.
    EXPECT_EQ(escape.status, 1);
}

TEST_F(ZelkSheetFiles, SqlImportsDatabaseFilesAndRefusesUnknownOnes) {
    const std::string unknown = writeFile(path("blob.bin"), "nothing known");
    EXPECT_EQ(run({"sql", unknown, "SELECT 1"}).status, 1);
    // The extension names a table format, but the file holds six characters and no table, so it
    // has to fail on its content.
    const std::string arrow = writeFile(path("x.arrow"), "ARROW1");
    EXPECT_EQ(run({"sql", arrow, "SELECT 1"}).status, 1);
    const std::string csv = writeFile(path("d.csv"), "n\n5\n");
    // The tool makes its own Parquet input here, which saves a binary fixture. Reading it back
    // gives 5 × 2 = 10, under the same table name, data, that a CSV gets.
    ASSERT_EQ(run({"sql", csv, "SELECT * FROM data", "--out", path("d.parquet")}).status, 0);
    Outcome parquet = run({"sql", path("d.parquet"), "SELECT n * 2 AS m FROM data", "--json"});
    EXPECT_EQ(parsed(parquet)[0]["m"], 10);
}

// ---- templates ----

TEST(ZelkSheetTemplates, ListsEveryTemplateAsTextAndJSON) {
    Outcome text = run({"templates"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("CSV report\n  Import a CSV file, clean it,", 0), 0u) << text.out;
    // Square brackets mark the parameters that may be left out; source stands without them, which
    // agrees with "required": true in the JSON entry below.
    EXPECT_NE(text.out.find("  parameters: source [category] [value] [output]\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Convert CSV folder to Excel\n"), std::string::npos);

    Outcome json = run({"templates", "--json"});
    ASSERT_EQ(json.status, 0);
    const nlohmann::json j = parsed(json);
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0]["name"], "CSV report");
    EXPECT_EQ(j[0]["steps"], 9);
    EXPECT_EQ(j[2]["steps"], 3);  // the loop and its two nested steps
    EXPECT_EQ(j[0]["parameters"][0], nlohmann::json({{"name", "source"}, {"label", "CSV file"}, {"kind", "file"}, {"required", true}, {"default", nullptr}}));
    EXPECT_EQ(j[0]["parameters"][1]["default"], "category");
}

TEST_F(ZelkSheetFiles, TemplatesExportFreshCopiesAndRefuseBadRequests) {
    const std::string out = path("report.json");
    // The template is found although the case differs, and the answer below gives its proper name,
    // not the spelling on the command line.
    Outcome json = run({"templates", "--export", "monthly REPORT", "--out", out, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(parsed(json), nlohmann::json({{"template", "Monthly report"}, {"written", out}}));
    const nlohmann::json first = nlohmann::json::parse(slurp(out));
    EXPECT_EQ(first["name"], "Monthly report");
    EXPECT_EQ(first["steps"].size(), 14u);
    EXPECT_NE(first["id"], "0A1B0000-0000-4000-8000-000000000004");  // a copy with identifiers of its own
    Outcome again = run({"templates", "--export", "Monthly report", "--out", out});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "Wrote " + out + "\n");
    // The second export overwrote the same file, so the first one had to be parsed before it.
    // Steps get new identifiers as well as the workflow, which lets two copies exist side by side.
    EXPECT_NE(nlohmann::json::parse(slurp(out))["steps"][0]["id"], first["steps"][0]["id"]);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // A template that is not found gives 1 and lists the names; a known name without --out is a
    // usage error. In the last row the folder does not exist, so the message is compared up to the
    // reason that follows the colon.
    const std::vector<Case> cases = {
        {{"templates", "extra"}, 64, "Usage: zelk-sheet templates [--export NAME --out file.zelkflow]"},
        {{"templates", "--export", "nope"}, 1,
         "There is no template named \u201Cnope\u201D. Templates: CSV report, Refresh Excel workbook, Convert CSV folder to Excel, Monthly report."},
        {{"templates", "--export", "csv report"}, 64, "--export needs --out FILE."},
        {{"templates", "--export", "CSV report", "--out", path("missing/x.zelkflow")}, 1, "Cannot write " + path("missing/x.zelkflow") + ": "},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}
