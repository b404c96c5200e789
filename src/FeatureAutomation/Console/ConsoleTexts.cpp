/*
 * Turns command results into the strings and tables the console draws, and holds its fixed texts.
 * A command's output goes through matrix, which cuts it to the table limits and passes each cell
 * to cellText. A change set is split between changeHeading, cellLines, moreCells and otherLines,
 * with showsChanges deciding whether that section appears. Nothing here keeps state between calls
 * except the constant lists, which are built on first use and live until the program ends, so
 * callers may hold references to them.
 */
#include "FeatureAutomation/Console/ConsoleTexts.hpp"

#include <charconv>
#include <algorithm>
#include <cmath>

#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation::ConsoleTexts {

using DiduzCommands::JSONValue;

namespace {

// Without a precision argument, to_chars writes the fewest digits that read back to the same
// double. That never comes near 64 characters, so the error code is not examined.
std::string shortest(double x) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
    // The buffer is not null-terminated, so the string has to be built from the end pointer.
    return std::string(buffer, end);
}

// A value that is not an array gives an empty row. Rows are not padded, so the rows of one table
// may differ in length.
std::vector<std::string> rowOf(const JSONValue& row) {
    std::vector<std::string> cells;
    if (const auto* items = row.arrayValue())
        for (std::size_t i = 0; i < items->size() && i < maxTableCells; ++i) cells.push_back(cellText((*items)[i]));
    return cells;
}

}  // namespace

// The order of the tests decides the text: scalars come first, then the members of a composite,
// where "error" wins over "formula" if both are strings.
std::string cellText(const JSONValue& value) {
    if (const auto b = value.boolValue()) return *b ? "TRUE" : "FALSE";
    if (const auto x = value.doubleValue()) {
        const double whole = std::round(*x);
        // The bound also protects the cast, since converting a double outside the int64 range is
        // undefined. So 3.0 gives "3" and -0.0 gives "0", while 2.5, 1e15, infinity and NaN go on
        // to shortest. Infinity passes the first test and is stopped by the second.
        if (whole == *x && std::fabs(*x) < 1e15) return std::to_string(static_cast<std::int64_t>(whole));
        return shortest(*x);
    }
    if (const auto* s = value.stringValue()) return *s;
    if (value.isNull()) return {};
    if (const auto* e = value["error"].stringValue()) return *e;
    if (const auto* f = value["formula"].stringValue()) return *f;
    return value.text(false);
}

// Keys are tried in a fixed order and the first usable one wins. With values=[1,2] and
// rows=[[1,2]], "values" is skipped because its items are not arrays, and the table comes from
// "rows".
std::optional<Matrix> matrix(const JSONValue& output) {
    for (const std::string_view key : {"values", "rows", "table"}) {
        const auto* rows = output[key].arrayValue();
        // The emptiness test is needed because all_of is true for an empty list. A single item
        // that is not an array rules out the whole key.
        if (!rows || rows->empty() || !std::ranges::all_of(*rows, [](const JSONValue& r) { return r.isArray(); })) continue;
        Matrix m{std::string(key), {}};
        if (key == "rows")
            if (const auto* columns = output["columns"].arrayValue()) {
                std::vector<std::string> heading;
                for (std::size_t i = 0; i < columns->size() && i < maxTableCells; ++i) {
                    const auto* name = (*columns)[i]["name"].stringValue();
                    // A column without a name still takes an empty cell, so the headings after it
                    // stay above their own data.
                    heading.push_back(name ? *name : std::string());
                }
                m.rows.push_back(std::move(heading));
            }
        // The limit counts data rows only, so a heading comes on top of it, for 61 rows at most.
        for (std::size_t i = 0; i < rows->size() && i < maxTableRows; ++i) m.rows.push_back(rowOf((*rows)[i]));
        return m;
    }
    return std::nullopt;
}

std::string outputText(const JSONValue& output) { return output.text(true); }

std::string changeHeading(const DiduzCommands::ChangeSet& changes, bool preview) {
    if (changes.isEmpty()) return AT("No change");
    return AT(preview ? "Would change: %@" : "Changed: %@", {changes.summary()});
}

// Follows the order of changes.cells and stops at maxCellRows; moreCells words the remainder.
// Typing 5 into the empty A1 of Sheet1 gives "Sheet1!A1", "∅" and "5".
std::vector<CellLine> cellLines(const DiduzCommands::ChangeSet& changes) {
    std::vector<CellLine> lines;
    for (std::size_t i = 0; i < changes.cells.size() && i < maxCellRows; ++i) {
        const auto& c = changes.cells[i];
        // The last field is true only when the style alone changed; a cell whose content changed
        // too counts as a content change.
        lines.push_back({c.sheet + "!" + c.cell, c.before.input.empty() ? "∅" : c.before.input,
                         c.after.input.empty() ? "∅" : c.after.input, c.styleChanged && !c.contentChanged});
    }
    return lines;
}

// Counts from cellCount, the total, and not from the size of the cells list, which may hold fewer.
// With cellCount 500 and 100 cells listed, 12 are shown and the text says 488 more. Keep the limit
// here the same as in cellLines, or the number will not match the lines drawn.
std::string moreCells(const DiduzCommands::ChangeSet& changes) {
    const auto shown = static_cast<std::int64_t>(std::min(maxCellRows, changes.cells.size()));
    if (changes.cellCount <= static_cast<std::int64_t>(maxCellRows)) return {};
    return AT("… and %d more cell(s)", {static_cast<long long>(changes.cellCount - shown)});
}

// Structural changes come before objects and each list has its own limit, so up to 16 lines can
// result.
std::vector<std::string> otherLines(const DiduzCommands::ChangeSet& changes) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < changes.structural.size() && i < maxOtherChanges; ++i)
        lines.push_back("• " + changes.structural[i].description);
    for (std::size_t i = 0; i < changes.objects.size() && i < maxOtherChanges; ++i) {
        const auto& o = changes.objects[i];
        lines.push_back("• " + o.change + " " + o.kind + " “" + o.name + "” (" + o.sheet + ")");
    }
    return lines;
}

// A preview shows its section even when empty, so that the user reads "No change" rather than
// nothing. A result without a change set never shows one.
bool showsChanges(const DiduzCommands::DiduzCommandResult& result) {
    return result.changes && (!result.changes->isEmpty() || result.mode == DiduzCommands::ExecutionMode::preview);
}

// Both optionals are tested before they are read; a missing or unchanged revision gives an empty
// string.
std::string revisionText(const DiduzCommands::DiduzCommandResult& result) {
    if (!result.revisionBefore || !result.revisionAfter || *result.revisionBefore == *result.revisionAfter) return {};
    return "r" + std::to_string(*result.revisionBefore) + " → r" + std::to_string(*result.revisionAfter);
}

const std::vector<std::string>& examples() {
    static const std::vector<std::string> lines{
        "range.read range=@selection",
        "range.write range=A1:B2 values=[[1,2],[3,4]] --preview",
        "diduz.create name=\"Q3\"",
        "formula.validate formula=\"=SUM(A1:A9)\"",
        "workbook.audit minimumSeverity=warning",
        "statistics.describe range=@selection",
    };
    return lines;
}

const std::vector<std::pair<std::string, std::string>>& grammar() {
    static const std::vector<std::pair<std::string, std::string>> rows{
        {"range.read range=A1:C9", "A command, then name=value pairs separated by spaces."},
        {"diduz.create name=\"Q3 plan\"",
         "Quote a value that contains spaces. Inside double quotes, \\\" and \\\\ work as in JSON; single quotes take the text literally."},
        {"range.write range=A1 values=[[1,2],[3,4]]", "Arrays and objects are written as JSON, without spaces being a problem."},
        {"data.import path=\"/tmp/a.csv\" output.diduz=Data",
         "A dotted name sets a member of an object: output.diduz=Data is {\"output\":{\"diduz\":\"Data\"}}."},
        {"range.read range=@selection",
         "@active, @sheet, @selection and @cell come from the front window. The workbook is implied when you do not name one."},
        {"range.write range=A1 values=[[1]] --preview", "--preview shows what would change and changes nothing; Apply then runs it."},
        {"range.read --json {\"range\":\"A1:B2\",\"limit\":10}",
         "--json gives the whole input as one JSON object; name=value pairs are applied over it."},
        {"range.write range=A1 values=[[1]] --expect 12", "--expect fails unless the workbook is at that revision."},
        {"$r = data.import path=\"/tmp/a.csv\"",
         "In a script, $name captures the output of a step; $r.written or $r.columns[0].name reads from it."},
        {"for $w in $open.workbooks: workbook.recalculate workbook=$w.workbook",
         "In a script, a loop runs one command for each item of a captured list."},
        {"# a note", "A line starting with # is a comment. In scripts, {{name}} is a parameter asked for at run time."},
    };
    return rows;
}

std::string_view grammarNote() {
    // The adjacent literals join into one with static storage, so the returned view never dangles.
    return "Unquoted words are typed by the command: a text parameter keeps 2026 as text, a number parameter reads it as a "
           "number. Type clear to empty the console.";
}

// Names come without the "@". Whatever is not matched above gets the text of @cell, so a new
// variable needs its own test before the last return.
std::string_view variableHelp(std::string_view name) {
    if (name == "active") return "@active: identifier of this workbook";
    if (name == "sheet") return "@sheet: name of the active sheet";
    if (name == "selection") return "@selection: the selected range, with its sheet";
    return "@cell: the active cell, with its sheet";
}

}  // namespace FeatureAutomation::ConsoleTexts
