/*
 * Assembles the built-in workflows from small helpers that each fill a complete settings object
 * for one kind of step. A build function combines these steps with parameters through make, which
 * adds the fixed id. References in double braces remain plain text here; nothing in this code
 * substitutes them. The public accessors keep each result in a static and hand out a reference to
 * it, while all returns copies. Steps depend on their order and on cell positions chosen by
 * earlier steps, so the two must be changed together.
 */
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"

namespace DiduzAutomation::WorkflowTemplates {
namespace {

using O = JSONValue::Object;
using P = WorkflowParameter;

WorkflowStep step(StepKind kind, O settings) { return WorkflowStep(kind, JSONValue(std::move(settings))); }

// Without a fallback the parameter has no default, as with the input files the templates ask for.
// A fallback may itself refer to another parameter, as the output paths do.
P param(const char* name, const char* label, P::Kind kind, std::optional<std::string> fallback = std::nullopt) {
    return P::make(name, label, kind, std::move(fallback), true, {});
}

// The literal ends one digit short and n completes it, so 1 gives a last group of 000000000001. n
// must stay within 0 to 9: two digits would make the group too long, and the parsed result is
// dereferenced without a check.
Platform::Uuid fixedID(int n) { return *Platform::Uuid::fromString("0A1B0000-0000-4000-8000-00000000000" + std::to_string(n)); }

// Fields not set here keep the defaults of Workflow. Each template needs its own n, since the id
// is derived from it alone.
Workflow make(int n, const char* name, const char* summary, std::vector<P> parameters, std::vector<WorkflowItem> items) {
    Workflow w;
    w.id = fixedID(n);
    w.name = name;
    w.summary = summary;
    w.parameters = std::move(parameters);
    w.steps = std::move(items);
    return w;
}

// Italic, alignment and wrap are fixed at "unchanged" and the colours are empty, so a template
// varies just the number format, bold, font size and column width.
O format(const char* range, const char* numberFormat, const char* bold, double fontSize, double columnWidth) {
    return O{{"range", range}, {"numberFormat", numberFormat}, {"bold", bold}, {"italic", "unchanged"}, {"fill", ""},
             {"textColor", ""}, {"alignment", "unchanged"}, {"wrap", "unchanged"}, {"fontSize", fontSize}, {"columnWidth", columnWidth}};
}

// Every template import starts at A1 and sets replaceExisting, which the refresh template relies
// on to put new data into a sheet the workbook already has.
O importInto(const char* path, const char* sheet) {
    return O{{"path", path}, {"format", ""}, {"sourceDiduz", ""}, {"diduz", sheet}, {"cell", "A1"}, {"replaceExisting", true},
             {"delimiter", ""}, {"decimalComma", false}, {"inferTypes", true}};
}

// The format may be left empty, as the batch and monthly templates do with paths that end in
// ".xlsx".
O exportTo(const char* path, const char* fmt) { return O{{"path", path}, {"format", fmt}, {"diduz", ""}, {"failOnLoss", false}}; }

// The check for error values is on in every template; callers choose the audit level and the cells
// that must be filled, and the latter list may be empty.
O validation(const char* audit, std::vector<std::string> required) {
    return O{{"noErrorValues", true}, {"errorRange", ""}, {"auditFailOn", audit}, {"requiredCells", JSONValue::strings(required)},
             {"mustBeTrue", JSONValue::Array{}}};
}

O pdf(const char* path, const char* sheet) {
    return O{{"path", path}, {"sheets", JSONValue::strings({sheet})}, {"orientation", "asSet"}, {"fitToWidth", true}};
}

O chart(const char* range, const char* kind, const char* title, const char* name, const char* sheet, const char* anchor, double w, double h) {
    return O{{"range", range}, {"kind", kind}, {"title", title}, {"name", name}, {"diduz", sheet}, {"anchor", anchor}, {"width", w}, {"height", h}};
}

// Data flows from the sheet "Data" to "Summary" and from there into the PDF. With the default
// parameters the pivot groups by "category" and computes "sum(amount)", and the chart is titled
// "amount by category".
Workflow buildCSVReport() {
    using K = StepKind;
    // Cleaning precedes the pivot so that blank rows, duplicates and numbers held as text do not
    // distort the sums. Grand totals are off because the chart takes all of "Summary!*", where a
    // total would appear as one more column. The pivot starts at A1 and fills A and B, so the
    // check on A2:B2 asks for at least one result row, and the chart at D2 stays clear of the
    // table.
    return make(1, "CSV report",
                "Import a CSV file, clean it, summarise one column by another in a pivot table, chart the result and export a PDF report.",
                {param("source", "CSV file", P::Kind::file), param("category", "Group by (column name)", P::Kind::text, "category"),
                 param("value", "Summarise (column name)", P::Kind::text, "amount"),
                 param("output", "PDF report", P::Kind::file, "{{source.folder}}/{{source.basename}}-report.pdf")},
                Workflow::itemsOf({
                    step(K::newWorkbook, {{"diduzName", "Data"}}),
                    step(K::importFile, importInto("{{source}}", "Data")),
                    step(K::cleanRange, {{"range", "Data!*"}, {"hasHeader", true}, {"trim", true}, {"changeCase", "none"},
                                         {"parseNumbers", true}, {"parseDates", false}, {"fillMissing", "none"}, {"fillValue", ""},
                                         {"removeEmptyRows", true}, {"removeDuplicates", true}, {"duplicateColumns", JSONValue::Array{}}}),
                    step(K::createPivot, {{"source", "range"}, {"range", "Data!*"}, {"hasHeader", true}, {"dataset", "data"},
                                          {"rows", JSONValue::strings({"{{category}}"})}, {"columns", JSONValue::Array{}},
                                          {"values", JSONValue::strings({"sum({{value}})"})}, {"diduz", "Summary"}, {"cell", "A1"},
                                          {"grandTotals", false}, {"name", "Summary"}}),
                    step(K::formatRange, format("Summary!A:B", "", "unchanged", 0, 120)),
                    step(K::formatRange, format("Summary!B:B", "#,##0.00", "unchanged", 0, 0)),
                    step(K::createChart, chart("Summary!*", "column", "{{value}} by {{category}}", "Summary chart", "Summary", "D2", 400, 260)),
                    step(K::validate, validation("off", {"Summary!A2:B2"})),
                    step(K::exportPDF, pdf("{{output}}", "Summary")),
                }));
}

Workflow buildRefresh() {
    using K = StepKind;
    // The order carries the meaning: formulas are recalculated after the new data is in, checked
    // after that, and exported last. Recalculation has failOnErrors off, which leaves the verdict
    // to the validate step with its audit level "error". The data sheet's name must match the one
    // the workbook's formulas refer to, hence the parameter. The default output has its own
    // "-refreshed" name, apart from the opened workbook.
    return make(2, "Refresh Excel workbook",
                "Open an Excel workbook, replace the data sheet with a fresh file, recalculate every formula, check that no error "
                "remains and save the result.",
                {param("file", "Excel workbook", P::Kind::file), param("data", "New data file", P::Kind::file),
                 param("dataSheet", "Data sheet", P::Kind::text, "Data"),
                 param("output", "Save as", P::Kind::file, "{{file.folder}}/{{file.basename}}-refreshed.xlsx")},
                Workflow::itemsOf({
                    step(K::openWorkbook, {{"path", "{{file}}"}}),
                    step(K::importFile, importInto("{{data}}", "{{dataSheet}}")),
                    step(K::recalculate, {{"failOnErrors", false}}),
                    step(K::validate, validation("error", {})),
                    step(K::exportFile, exportTo("{{output}}", "xlsx")),
                }));
}

Workflow buildBatch() {
    using K = StepKind;
    // The body is attached afterwards, since step takes settings only. "input" in the body is not
    // a declared parameter; it stands for the file the loop is working on.
    WorkflowStep loop = step(K::forEachFile, {{"folder", "{{folder}}"}, {"pattern", "*.csv"}, {"isolated", true}});
    loop.items() = Workflow::itemsOf({step(K::openWorkbook, {{"path", "{{input}}"}}),
                                      step(K::exportFile, exportTo("{{outputFolder}}/{{input.basename}}.xlsx", ""))});
    auto items = Workflow::itemsOf({std::move(loop)});
    // The error policy belongs to the item that wraps a step, so it can be set only after itemsOf
    // has wrapped the loop. It is what lets the run go on past a file that fails, as the summary
    // promises.
    items[0].onError = ErrorPolicy::continue_;
    return make(3, "Convert CSV folder to Excel",
                "Convert every CSV file of a folder to an Excel workbook. A file that cannot be converted is skipped and reported.",
                {param("folder", "Folder of CSV files", P::Kind::folder), param("outputFolder", "Destination folder", P::Kind::folder, "{{folder}}/xlsx")},
                std::move(items));
}

// Loads the file as the dataset "data", which is the table name in the query, so the two names
// must stay equal. The query compares the date formatted as year and month with the period as
// text, so the period must be written in exactly that form. Grouping by 1 means the first selected
// column, the category, and the largest total comes first.
Workflow buildMonthly() {
    using K = StepKind;
    // Column names enter as quoted identifiers and the period as a string literal.
    const std::string sql =
        "SELECT {{categoryColumn.sqlIdentifier}} AS category, sum({{amountColumn.sqlIdentifier}}) AS total\n"
        "FROM data\n"
        "WHERE strftime(CAST({{dateColumn.sqlIdentifier}} AS DATE), '%Y-%m') = {{period.sqlString}}\n"
        "GROUP BY 1 ORDER BY total DESC";
    // The layout hangs on the query output at A3: headers in row 3, categories from A4 and totals
    // from B4. So the sum starts at B4, leaving out the header, and reaches B10000, which covers
    // 9,997 categories. It sits in E3, outside column B, and so does not include itself. The check
    // on A4:B4 asks for at least one result row, which a month without transactions does not give.
    // Moving the output cell means changing the sum, the formats and the check too.
    return make(4, "Monthly report",
                "Summarise one month of a transactions file (CSV or Parquet) by category with a total and a chart, then export the "
                "report as PDF and Excel.",
                {param("data", "Data file", P::Kind::file), param("period", "Month (YYYY-MM)", P::Kind::text, "{{month}}"),
                 param("dateColumn", "Date column", P::Kind::text, "date"),
                 param("categoryColumn", "Category column", P::Kind::text, "category"),
                 param("amountColumn", "Amount column", P::Kind::text, "amount"),
                 param("outputFolder", "Destination folder", P::Kind::folder, "{{data.folder}}")},
                Workflow::itemsOf({
                    step(K::newWorkbook, {{"diduzName", "Report"}}),
                    step(K::importDataset, {{"path", "{{data}}"}, {"name", "data"}, {"lazy", false}}),
                    step(K::setCell, {{"diduz", "Report"}, {"cell", "A1"}, {"input", "Monthly report {{period}}"}}),
                    step(K::runSQL, {{"sql", sql}, {"output", O{{"kind", "diduz"}, {"dataset", "result"}, {"diduz", "Report"}, {"cell", "A3"}}}}),
                    step(K::setCell, {{"diduz", "Report"}, {"cell", "D3"}, {"input", "Total"}}),
                    step(K::setCell, {{"diduz", "Report"}, {"cell", "E3"}, {"input", "=SUM(B4:B10000)"}}),
                    step(K::formatRange, format("Report!A1", "", "on", 16, 0)),
                    step(K::formatRange, format("Report!A3:E3", "", "on", 0, 0)),
                    step(K::formatRange, format("Report!B:B", "#,##0.00", "unchanged", 0, 110)),
                    step(K::formatRange, format("Report!E3", "#,##0.00", "unchanged", 0, 110)),
                    step(K::validate, validation("off", {"Report!A4:B4"})),
                    step(K::createChart, chart("{{last.range}}", "bar", "Total by category, {{period}}", "Monthly chart", "Report", "D5", 480, 300)),
                    step(K::exportPDF, pdf("{{outputFolder}}/report-{{period}}.pdf", "Report")),
                    step(K::exportFile, exportTo("{{outputFolder}}/report-{{period}}.xlsx", "")),
                }));
}

}  // namespace

// Function-local statics: the first caller builds, a concurrent one waits.
const Workflow& csvReport() {
    // The reference stays valid until the process ends, and since the object is const, a caller
    // that wants to adapt the template has to copy it first.
    static const Workflow w = buildCSVReport();
    return w;
}
const Workflow& refreshWorkbook() {
    static const Workflow w = buildRefresh();
    return w;
}
const Workflow& batchConvert() {
    static const Workflow w = buildBatch();
    return w;
}
const Workflow& monthlyReport() {
    static const Workflow w = buildMonthly();
    return w;
}
// Returns copies, so changing the list does not affect the shared templates. They keep the fixed
// workflow ids, so two copies of one template saved to the same workbook or library would share
// one key. The call also builds those templates that nobody has asked for yet.
std::vector<Workflow> all() { return {csvReport(), refreshWorkbook(), batchConvert(), monthlyReport()}; }

}  // namespace DiduzAutomation::WorkflowTemplates
