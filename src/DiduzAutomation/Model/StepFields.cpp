/*
 * Lists the editable fields of each step kind and moves their values between a step's settings and
 * the form. The lists are built once into a table indexed by kind. Reading looks up the field's
 * dotted key and picks the value type by the field's kind. Writing goes the other way: it turns
 * typed or textual input into the JSON type for that kind, then swaps the member in place or,
 * failing that, builds a new step from edited settings.
 */
#include "DiduzAutomation/Model/StepFields.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <unicode/uchar.h>

#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation {
namespace {

using F = StepField::Kind;

StepField field(const char* key, const char* label, F kind, const char* placeholder = "", bool optional = false) {
    return StepField{key, label, kind, {}, placeholder, optional};
}
StepField choice(const char* key, const char* label, std::vector<std::string> options, bool optional = false) {
    return StepField{key, label, F::choice, std::move(options), "", optional};
}

// Three states rather than a boolean, so that a format step can leave an attribute as it is as
// well as turn it on or off.
const std::vector<std::string> toggle = {"unchanged", "on", "off"};

// Shared by the transform and SQL steps. The dotted keys address members of a nested "output"
// object, which is why reading and writing a field must handle paths and not just plain names.
std::vector<StepField> outputFields() {
    return {choice("output.kind", "Send result to", {"dataset", "diduz"}), field("output.dataset", "Dataset name", F::text, "result", true),
            field("output.diduz", "Sheet", F::sheet, "Result", true), field("output.cell", "Cell", F::cell, "A1", true)};
}

}  // namespace

std::string optionLabel(const std::string& option) { return option == "diduz" ? "sheet" : option; }

namespace {

// Covers the Unicode line and paragraph separators and the next-line control besides the ASCII
// breaks. CR and LF count separately, so CRLF makes an empty line in between, which lines drops.
bool isBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}
// The space separator category includes the no-break space and the wide spaces, but not the tab,
// which is a control character and so is tested on its own.
bool isBlank(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// Turns the text of a list field into its items: one per line, trimmed, with blank lines left out.
// " a \r\n\r\nb" gives {"a", "b"}, and text of blanks alone gives an empty list.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::vector<char32_t> current;
    const auto flush = [&] {
        // Trims on decoded code points, since a blank such as the no-break space takes several
        // bytes in UTF-8. For a blank line b meets e and nothing is added.
        std::size_t b = 0, e = current.size();
        while (b < e && isBlank(current[b])) ++b;
        while (e > b && isBlank(current[e - 1])) --e;
        if (e > b) {
            std::string piece;
            for (std::size_t i = b; i < e; ++i) Platform::appendUTF8(piece, current[i]);
            out.push_back(std::move(piece));
        }
        current.clear();
    };
    // The loop header has no increment: decodeUTF8 moves i past the character it reads.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = Platform::decodeUTF8(text, i);
        if (isBreak(c)) flush();
        else current.push_back(c);
    }
    // The last line has no break after it, so it is flushed here.
    flush();
    return out;
}

// Reads a number typed with either decimal sign, whatever the locale. A comma is always taken as
// the decimal sign, never as a grouping mark: "1,5" gives 1.5 and "1,234" gives 1.234. Text that
// cannot be read gives 0 instead of an error.
double numberFrom(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    // from_chars stops at the first character it cannot use, so the end must be checked as well:
    // "12px" parses 12 but gives 0, and so does "1,234.5", which has become "1.234.5".
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return d;
}

}  // namespace

std::string fieldText(const FieldValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (const auto* d = std::get_if<double>(&v)) {
        // The bound keeps the cast within the range of int64_t, whose maximum is about 9.22e18.
        // 3.0 gives "3". NaN fails the first test and infinity the second, so both go on to
        // to_chars.
        if (std::trunc(*d) == *d && std::fabs(*d) < 9.2e18) return std::to_string(static_cast<std::int64_t>(*d));
        char buffer[64];
        // Without a format or precision, to_chars writes the shortest text that reads back as the
        // same double: 0.1 gives "0.1".
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
    }
    std::string out;
    // The break goes before an item once there is text, so none trails: {"a", "b"} gives "a\nb",
    // which lines splits into the same two items.
    for (const auto& s : std::get<std::vector<std::string>>(v)) out += (out.empty() ? "" : "\n") + s;
    return out;
}

const std::vector<std::string>& chartKinds() {
    static const std::vector<std::string> v = {"auto", "column", "bar", "line", "area", "pie", "donut", "scatter",
                                               "timeSeries", "histogram", "boxPlot", "heatmap", "radar", "treemap", "waterfall"};
    return v;
}
// Differs from the writable list: "zelksheet" is offered for reading but not for writing.
const std::vector<std::string>& readableFormats() {
    static const std::vector<std::string> v = {"", "csv", "tsv", "xlsx", "xlsm", "ods", "json", "jsonl", "zelksheet"};
    return v;
}
const std::vector<std::string>& writableFormats() {
    static const std::vector<std::string> v = {"", "xlsx", "xlsm", "ods", "csv", "tsv", "json", "jsonl"};
    return v;
}

namespace {

// Keys must match the member names in the step's settings, because valueOf and setting look them
// up as they stand. A misspelt key would read as the kind's empty value. The order within a list
// is the order callers receive.
std::vector<StepField> makeFields(StepKind kind) {
    using K = StepKind;
    switch (kind) {
        case K::openWorkbook: return {field("path", "Workbook", F::inputFile, "report.xlsx")};
        case K::newWorkbook: return {field("diduzName", "First sheet", F::sheet, "Sheet1")};
        case K::importFile:
            return {field("path", "File", F::inputFile, "data.csv"), choice("format", "Format", readableFormats(), true),
                    field("sourceDiduz", "Sheet in the file", F::text, "first sheet", true),
                    field("diduz", "Into sheet", F::sheet, "new sheet", true), field("cell", "At cell", F::cell, "A1"),
                    field("replaceExisting", "Replace existing data", F::boolean), field("delimiter", "CSV delimiter", F::text, "detect", true),
                    field("decimalComma", "Decimal comma", F::boolean), field("inferTypes", "Detect numbers and dates", F::boolean)};
        case K::importDataset:
            return {field("path", "Data file", F::inputFile, "data.parquet"), field("name", "Dataset name", F::text, "data"),
                    field("lazy", "Scan the file instead of copying it", F::boolean)};
        case K::rangeToDataset:
            return {field("range", "Range", F::range, "Data!*"), field("name", "Dataset name", F::text, "data"),
                    field("hasHeader", "First row is a header", F::boolean)};
        case K::runTransform: {
            // The step's own field comes first, then the four output fields, five in all. They are
            // moved, since outputFields returns a fresh list on each call.
            std::vector<StepField> out = {field("pipelineID", "Transform (name or identifier)", F::text, "Clean orders", true)};
            for (auto& f : outputFields()) out.push_back(std::move(f));
            return out;
        }
        case K::runSQL: {
            std::vector<StepField> out = {field("sql", "SQL", F::multiline, "SELECT region, sum(amount) AS total FROM data GROUP BY 1")};
            for (auto& f : outputFields()) out.push_back(std::move(f));
            return out;
        }
        case K::cleanRange:
            return {field("range", "Range", F::range, "Data!*"), field("hasHeader", "First row is a header", F::boolean),
                    field("trim", "Trim spaces", F::boolean), choice("changeCase", "Change case", {"none", "upper", "lower", "title"}),
                    field("parseNumbers", "Convert text to numbers", F::boolean), field("parseDates", "Convert text to dates", F::boolean),
                    choice("fillMissing", "Fill empty cells", {"none", "previous", "constant"}), field("fillValue", "Fill value", F::text, "", true),
                    field("removeEmptyRows", "Remove empty rows", F::boolean), field("removeDuplicates", "Remove duplicate rows", F::boolean),
                    field("duplicateColumns", "Columns compared", F::list, "all columns", true)};
        case K::setCell:
            return {field("diduz", "Sheet", F::sheet, "current sheet", true), field("cell", "Cell", F::cell, "A1"),
                    field("input", "Value or formula", F::text, "=SUM(B2:B10)", true)};
        case K::setFormulaRange: return {field("range", "Range", F::range, "Data!D2:D100"), field("formula", "Formula", F::text, "=B2*C2")};
        case K::sort:
            return {field("range", "Range", F::range, "Data!*"), field("keys", "Sort by", F::list, "amount desc"),
                    field("hasHeader", "First row is a header", F::boolean)};
        case K::formatRange:
            return {field("range", "Range", F::range, "Summary!A1:D1"), field("numberFormat", "Number format", F::text, "#,##0.00", true),
                    choice("bold", "Bold", toggle), choice("italic", "Italic", toggle), field("fill", "Fill colour", F::text, "RRGGBB", true),
                    field("textColor", "Text colour", F::text, "RRGGBB", true),
                    choice("alignment", "Alignment", {"unchanged", "left", "center", "right"}), choice("wrap", "Wrap text", toggle),
                    field("fontSize", "Font size", F::number, "unchanged", true), field("columnWidth", "Column width", F::number, "unchanged", true)};
        case K::renameSheet: return {field("from", "Sheet", F::sheet, "Sheet1"), field("to", "New name", F::text, "Data")};
        case K::addSheet:
        case K::deleteSheet: return {field("name", "Sheet", F::sheet, "Summary")};
        case K::recalculate: return {field("failOnErrors", "Fail when error values remain", F::boolean)};
        case K::runPython: return {field("script", "Script name", F::text, "Monthly forecast")};
        case K::createPivot:
            // The source chooses between a range and a dataset, so the fields for both are
            // optional and either can stay empty.
            return {choice("source", "Source", {"range", "dataset"}), field("range", "Source range", F::range, "Data!*", true),
                    field("hasHeader", "First row is a header", F::boolean), field("dataset", "Source dataset", F::text, "data", true),
                    field("rows", "Row fields", F::list, "region", true), field("columns", "Column fields", F::list, "year", true),
                    field("values", "Values", F::list, "sum(amount)"), field("diduz", "Into sheet", F::sheet, "Summary"),
                    field("cell", "At cell", F::cell, "A1"), field("grandTotals", "Grand totals", F::boolean),
                    field("name", "Name", F::text, "PivotTable")};
        case K::createChart:
            return {field("range", "Data range", F::range, "Summary!A1:B8"), choice("kind", "Chart type", chartKinds()),
                    field("title", "Title", F::text, "", true), field("name", "Name", F::text, "Chart 1"),
                    field("diduz", "On sheet", F::sheet, "sheet of the data", true), field("anchor", "Top-left cell", F::cell, "E2"),
                    field("width", "Width", F::number), field("height", "Height", F::number)};
        case K::validate:
            return {field("noErrorValues", "No error values", F::boolean), field("errorRange", "Look for errors in", F::range, "every sheet", true),
                    choice("auditFailOn", "Model audit fails on", {"off", "error", "warning"}),
                    field("requiredCells", "Cells that must not be empty", F::list, "Summary!B2", true),
                    field("mustBeTrue", "Formulas that must be TRUE", F::list, "=Summary!B9>0", true)};
        case K::exportFile:
            return {field("path", "Save as", F::outputFile, "report.xlsx"), choice("format", "Format", writableFormats(), true),
                    field("diduz", "Sheet (single-sheet formats)", F::sheet, "current sheet", true),
                    field("failOnLoss", "Fail if content would be lost", F::boolean)};
        case K::exportPDF:
            return {field("path", "Save as", F::outputFile, "report.pdf"), field("sheets", "Sheets", F::list, "every sheet", true),
                    choice("orientation", "Orientation", {"asSet", "portrait", "landscape"}), field("fitToWidth", "Fit columns on one page", F::boolean)};
        case K::exportChart:
            return {field("chart", "Chart name", F::text, "Chart 1"), field("path", "Save as", F::outputFile, "chart.png"),
                    choice("format", "Format", {"png", "pdf", "svg"}), field("scale", "PNG scale", F::number)};
        // Optional here, unlike the paths of the three export kinds, which have to be filled in.
        case K::saveWorkbook: return {field("path", "Save as", F::outputFile, "the opened document", true)};
        case K::forEachFile:
            return {field("folder", "Folder", F::folder, "~/Documents/exports"), field("pattern", "File name pattern", F::text, "*.csv"),
                    field("isolated", "Start each file from a clean state", F::boolean)};
    }
    // Reached for a value with no case above, which then has no fields to edit. As the switch has
    // no default, a compiler can warn about an enumerator left out.
    return {};
}

}  // namespace

// The reference stays valid for the rest of the program, so callers may hold on to it. The first
// call builds the table, and the language makes that initialization happen once even when threads
// call together.
const std::vector<StepField>& fields(StepKind kind) {
    // Built once: validation and the step forms ask for a kind's fields for every step they look at.
    static const auto table = [] {
        std::array<std::vector<StepField>, stepKindCount> t;
        for (const StepKind k : allStepKinds()) t[static_cast<std::size_t>(k)] = makeFields(k);
        return t;
    }();
    // The kind is used as an index without a check, so its value must be below stepKindCount.
    return table[static_cast<std::size_t>(kind)];
}

namespace {
// The member at a dotted key, read in place: building the whole settings object per field would cost more
// than the check it serves.
std::optional<JSONValue> memberAt(const WorkflowStep& step, std::string_view key) {
    const auto dot = key.find('.');
    // For "output.kind" this looks up "output" and leaves "kind" for the nested lookup. Without a
    // dot, substr receives npos as its length and yields the whole key.
    const JSONValue* head = step.member(key.substr(0, dot));
    if (!head) return std::nullopt;
    // Must come before the next line: npos + 1 wraps to 0, and the full key would be looked up
    // inside its own member.
    if (dot == std::string_view::npos) return *head;
    return head->at(key.substr(dot + 1));
}
}  // namespace

// The alternative returned depends on f.kind alone, not on what is stored: bool for boolean,
// double for number, a list for list and a string for the rest. Callers can therefore pick the
// alternative from the kind.
FieldValue valueOf(const WorkflowStep& step, const StepField& f) {
    const auto member = memberAt(step, f.key);
    switch (f.kind) {
        // Types are not converted when reading: a stored text "true" reads as false here, though
        // setting accepts that text as input.
        case F::boolean: return member && member->boolValue() ? *member->boolValue() : false;
        case F::number: return member && member->numberValue() ? *member->numberValue() : 0.0;
        case F::list: {
            std::vector<std::string> out;
            // Entries that are not strings are skipped, so the list may be shorter than the stored
            // array. Writing it back would store just the strings.
            if (member && member->arrayValue())
                for (const auto& e : *member->arrayValue())
                    if (e.stringValue()) out.push_back(*e.stringValue());
            return out;
        }
        // Choices are read here too; the stored text is returned even when it is not among the
        // field's options.
        default: return member && member->stringValue() ? *member->stringValue() : std::string();
    }
}

// Text is accepted for every kind of field and parsed to suit it, so a form or prompt can pass on
// what was typed. A value that fits neither its field's kind nor text, such as a double for a
// boolean field, is stored as its fieldText.
WorkflowStep setting(const WorkflowStep& step, const StepField& f, const FieldValue& value) {
    JSONValue stored;
    const auto* text = std::get_if<std::string>(&value);
    if (f.kind == F::list && std::holds_alternative<std::vector<std::string>>(value)) stored = JSONValue::strings(std::get<std::vector<std::string>>(value));
    else if (f.kind == F::list && text) stored = JSONValue::strings(lines(*text));
    else if (f.kind == F::number && text) stored = numberFrom(*text);
    else if (f.kind == F::number && std::holds_alternative<double>(value)) stored = std::get<double>(value);
    else if (f.kind == F::boolean && text) {
        // Lowercased first, so "Yes" and "ON" count as true. Any text other than the four words,
        // the empty one included, stores false.
        const std::string lower = Platform::toLower(*text);
        stored = lower == "true" || lower == "yes" || lower == "1" || lower == "on";
    } else if (f.kind == F::boolean && std::holds_alternative<bool>(value)) stored = std::get<bool>(value);
    else stored = fieldText(value);
    // A member of its own is replaced where it is; a nested one goes through the whole step's building.
    if (auto replaced = step.replacing(f.key, stored)) return std::move(*replaced);
    // Reached when replacing gave no step. The edit is made on a local settings value, and set
    // keeps the neighbours: changing "output.dataset" leaves "output.kind" as it was. The
    // constructor then builds the new step from the result.
    JSONValue settings = step.settings();
    settings.set(f.key, stored);
    return WorkflowStep(step.kind(), settings);
}

}  // namespace DiduzAutomation
