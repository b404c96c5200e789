/*
 * Builds a fixed list of ready-made console scripts and decides which of them can be offered. Each
 * script is a text of commands, some with {{name}} placeholders whose parameters may supply
 * defaults. The list is made once, on the first call of all(), and the other lookups read that
 * same list. To filter it, available() fills the placeholders, parses the result and looks up each
 * command in the registry. The first script also carries a sheet of formulas, which modelMatrix
 * derives from one pair of templates per row.
 */
#include "AutomationConsole/BuiltInScripts.hpp"

#include <cstdio>

#include "AutomationConsole/ScriptRunner.hpp"

namespace AutomationConsole::BuiltInScripts {

namespace {

using Kind = ScriptParameter::Kind;

// In both formulas a capital C stands for the column of the year being written and a capital P for
// the column of the year before. modelMatrix replaces each such letter, so a function or sheet
// name with a capital C or P cannot be used here.
struct Row {
    const char* label;
    // Year 1 has no year before it: P would become A, the column of labels. So this formula starts
    // from the assumptions.
    const char* first;
    const char* later;
};

// The order is part of the formulas, since they name fixed rows: the header takes row 1, so
// Revenue is row 2 and Net margin row 8. $B$2 to $B$7 are the cells the first script fills on its
// Assumptions sheet; revenue in year 1 comes to 1200000 * 1.08 = 1296000.
constexpr Row modelRows[] = {
    {"Revenue", "=Assumptions!$B$2*(1+Assumptions!$B$3)", "=P2*(1+Assumptions!$B$3)"},
    {"Gross profit", "=C2*Assumptions!$B$4", "=C2*Assumptions!$B$4"},
    {"Operating expenses", "=Assumptions!$B$5", "=P4*(1+Assumptions!$B$6)"},
    {"EBIT", "=C3-C4", "=C3-C4"},
    {"Taxes", "=MAX(0,C5)*Assumptions!$B$7", "=MAX(0,C5)*Assumptions!$B$7"},
    {"Net income", "=C5-C6", "=C5-C6"},
    {"Net margin", "=C7/C2", "=C7/C2"},
};

// The break goes in front of a line, so the text does not end with one. The test is on the text so
// far, not on the position: an empty first line would add no break after it.
std::string join(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
    return out;
}

CommandScript make(int n, std::string name, std::string summary, std::string source, std::vector<ScriptParameter> parameters) {
    CommandScript s;
    s.id = idOf(n);
    s.name = std::move(name);
    s.summary = std::move(summary);
    s.source = std::move(source);
    s.parameters = std::move(parameters);
    s.mode = CommandScript::RunMode::stepByStep;
    s.updatedAt = epoch();
    return s;
}

// A change of the five years must reach the ranges too: modelMatrix(5) fills columns B to F, and
// the format lines name A1:F1, B2:F7 and B8:F8 literally.
std::vector<CommandScript> build() {
    const std::string wb = "range.format workbook=$wb.workbook ";
    // The sheet of every command is its "diduz" member, and the destination parameters are named "sheet"
    // as the lines use them, so that their defaults apply.
    return {
        make(1, "Create a financial model",
             "Creates a workbook with an Assumptions sheet and a five-year operating model made of live formulas.",
             join({"# A new workbook: assumptions on one sheet, a five-year model of formulas on the other.",
                   "$wb = workbook.create name=\"{{name}}\" sheets=[\"Assumptions\",\"Model\"]",
                   "range.write workbook=$wb.workbook diduz=Assumptions range=A1 values=[[\"Assumption\",\"Value\"],[\"Revenue, year 0\",1200000],"
                   "[\"Revenue growth\",0.08],[\"Gross margin\",0.62],[\"Operating expenses, year 1\",420000],"
                   "[\"Growth of operating expenses\",0.04],[\"Tax rate\",0.26]]",
                   "range.write workbook=$wb.workbook diduz=Model range=A1 parseInput=true values=" + modelMatrix(5),
                   wb + "range=Assumptions!A1:B1 style.bold=true", wb + "range=Assumptions!B3:B4 style.numberFormat=0.0%",
                   wb + "range=Assumptions!B6:B7 style.numberFormat=0.0%", wb + "range=Model!A1:F1 style.bold=true",
                   wb + "range=Model!B2:F7 style.numberFormat='#,##0'", wb + "range=Model!B8:F8 style.numberFormat=0.0%",
                   wb + "range=Model!A1:A8 columnWidth=150", "workbook.recalculate workbook=$wb.workbook"}),
             {ScriptParameter::make("name", "Workbook name", Kind::text, "Financial model")}),
        make(2, "Import a CSV", "Reads a CSV file (types are inferred) and writes its rows into a new sheet of the front workbook.",
             "data.import path=\"{{file}}\" output.diduz=\"{{sheet}}\" output.createDiduz=true",
             {ScriptParameter::make("file", "CSV file", Kind::file), ScriptParameter::make("sheet", "Destination sheet", Kind::text, "Imported")}),
        make(3, "Clean missing values",
             "Drops the rows of the selection that have an empty cell, removes duplicate rows and writes the result into a new sheet.",
             join({"# The selection must start with a header row.",
                   "data.transform source.range=@selection steps=[{\"dropMissing\":{\"columns\":[],\"mode\":\"any\"}},"
                   "{\"removeDuplicates\":{\"columns\":[]}}] output.diduz=\"{{sheet}}\" output.createDiduz=true"}),
             {ScriptParameter::make("sheet", "Destination sheet", Kind::text, "Cleaned")}),
        make(4, "Run a regression", "Ordinary least squares with robust standard errors; the result table is written into a new sheet.",
             "statistics.regression y=\"{{y}}\" x=\"{{x}}\" covariance=hc1 output.diduz=\"{{sheet}}\" output.createDiduz=true",
             {ScriptParameter::make("y", "Dependent variable (one column, with its header)", Kind::text, "B1:B25"),
              ScriptParameter::make("x", "Regressors (same rows)", Kind::text, "A1:A25"),
              ScriptParameter::make("sheet", "Destination sheet", Kind::text, "Regression")}),
        make(5, "Generate a dashboard", "Totals the selection by a category, writes the summary into a Dashboard sheet and charts it.",
             join({"# The selection must start with a header row holding the two column names.",
                   "$summary = data.transform source.range=@selection steps=[{\"groupBy\":{\"keys\":[\"{{category}}\"],\"aggregations\":"
                   "[{\"function\":\"sum\",\"column\":\"{{value}}\",\"name\":\"total\"}]}},{\"sort\":{\"_0\":[{\"column\":\"total\","
                   "\"ascending\":false}]}}] output.diduz=Dashboard output.createDiduz=true",
                   "range.format range=Dashboard!A1:B1 style.bold=true", "range.format range=Dashboard!B:B style.numberFormat='#,##0.00'",
                   "chart.create range=$summary.written kind=column title=\"{{value}} by {{category}}\" targetDiduz=Dashboard anchor=D2"}),
             {ScriptParameter::make("category", "Category column", Kind::text, "category"),
              ScriptParameter::make("value", "Value column", Kind::text, "amount")}),
        make(6, "Recalculate a workbook", "Recalculates every formula of the front workbook and reports how many evaluate to an error.",
             "workbook.recalculate force=true", {}),
        make(7, "Export a PDF report", "Prints the sheets of the front workbook that have content to a PDF file.",
             "document.exportPDF path=\"{{file}}\" fitToWidth=true", {ScriptParameter::make("file", "PDF file", Kind::file)}),
        make(8, "Audit formulas",
             "Runs the model auditor on the front workbook: error values, broken references, inconsistent formulas, hardcoded constants and more.",
             "workbook.audit minimumSeverity=warning maxFindings=100", {}),
        make(9, "Build a DCF model", "Builds a discounted cash-flow valuation as a live model of formulas in a new sheet.",
             "finance.dcf baseRevenue={{revenue}} years=5 revenueGrowth=0.08 ebitMargin=0.22 depreciationPercentOfRevenue=0.03 "
             "capexPercentOfRevenue=0.04 nwcPercentOfRevenue=0.1 taxRate=0.26 discountRate={{discount}} "
             "terminal={\"method\":\"gordonGrowth\",\"value\":0.025} debt=250000 cash=90000 dilutedShares=100000 layout=model "
             "output.diduz=\"{{sheet}}\" output.createDiduz=true",
             {ScriptParameter::make("sheet", "Destination sheet", Kind::text, "DCF"),
              ScriptParameter::make("revenue", "Revenue of the last year", Kind::number, "1200000"),
              ScriptParameter::make("discount", "Discount rate (0.09 = 9 %)", Kind::number, "0.09")}),
        make(10, "Process multiple workbooks", "Recalculates every open workbook, then audits each of them for errors.",
             join({"$open = workbook.list", "for $w in $open.workbooks: workbook.recalculate workbook=$w.workbook force=true",
                   "for $w in $open.workbooks: workbook.audit workbook=$w.workbook minimumSeverity=error"}),
             {}),
    };
}

}  // namespace

WallTime epoch() { return WallTime(std::chrono::seconds(1'795'000'000)); }

// The prefix has 24 characters and the number fills 12, so the 36 and the final zero fit in 40.
// Decimal digits are valid hex digits: 10 gives the last group 000000000010. The parse result is
// dereferenced directly, so n must not be negative.
Platform::Uuid idOf(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "0A11C0DE-0000-4000-8000-%012d", n);
    return *Platform::Uuid::fromString(text);
}

// A local static is initialised once even when several threads call first, and the reference stays
// valid until the program ends.
const std::vector<CommandScript>& all() {
    static const std::vector<CommandScript> scripts = build();
    return scripts;
}

std::vector<CommandScript> available(const DiduzCommands::DiduzCommandRegistry& registry) {
    std::vector<CommandScript> out;
    for (const auto& s : all()) {
        try {
            // No values are passed, so the defaults apply, and the lenient flag fills in for an
            // empty default. Without it such a parameter would throw and drop its script from the
            // list.
            const auto lines = ScriptRunner::parse(s.substituted({}, true));
            bool known = true;
            // One unknown command leaves the script out. The catch below does the same for a text
            // that cannot be filled or parsed, and the loop goes on with the next script.
            for (const auto& l : lines) known = known && registry.command(l.line.command) != nullptr;
            if (known) out.push_back(s);
        } catch (const ConsoleError&) {
        }
    }
    return out;
}

bool supportsPDFExport(const DiduzCommands::DiduzCommandRegistry& registry) {
    return registry.command("document.exportPDF") != nullptr;
}

bool isBuiltIn(const Platform::Uuid& id) {
    for (const auto& s : all())
        if (s.id == id) return true;
    return false;
}

// Columns are single letters, so years can be at most 25: year 25 lands in Z. With 0 years only
// the empty corner cell and the labels remain.
std::string modelMatrix(int years) {
    JSONValue::Array rows;
    JSONValue::Array header{JSONValue("")};
    for (int y = 1; y <= years; ++y) header.emplace_back("Year " + std::to_string(y));
    rows.emplace_back(std::move(header));
    for (const auto& r : modelRows) {
        JSONValue::Array row{JSONValue(r.label)};
        for (int y = 1; y <= years; ++y) {
            std::string f = y == 1 ? r.first : r.later;
            for (char& c : f) {
                // 65 is “A”, so year 1 lands in B, beside the labels. For year 3, =P2 becomes =C2
                // and =C3-C4 becomes =D3-D4. One pass must handle both letters: replacing P first
                // and C afterwards would turn that =C2 into =D2, a cell that refers to itself.
                if (c == 'C') c = static_cast<char>(65 + y);
                else if (c == 'P') c = static_cast<char>(64 + y);
            }
            row.emplace_back(std::move(f));
        }
        rows.emplace_back(std::move(row));
    }
    return JSONValue(std::move(rows)).text(false);
}

}  // namespace AutomationConsole::BuiltInScripts
