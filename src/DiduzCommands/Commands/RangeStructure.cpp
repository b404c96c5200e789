// Inserting and deleting rows and columns, and merging and unmerging cells.

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCommands::RangeCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

namespace {

// Used by merge and unmerge; the row and column commands take a position and a count instead of a
// range.
const char* const rangeDescription =
    "Range in A1 notation (A1, B2:D9, A:C, 2:5), optionally prefixed by a sheet (Sheet1!A1:B5), or the name of a "
    "defined name or table.";
constexpr Detail::Capabilities structuralCaps{true, true, false, true, true};

// A column may come as letters or as a number, and structuralBody has to tell the two apart. The
// schema bounds only the length of the letters, so text such as "1$" gets this far and is turned
// down there by A1::columnIndex.
const CommandSchema& columnDesignator() {
    static const CommandSchema s = CommandSchema::oneOf(
        {CommandSchema::string("Column letter (A, AB).", 1, 3), CommandSchema::integer("1-based column number.", 1, 16384)});
    return s;
}

// Shared body of the four row and column commands: `rows` picks the axis and `insert` the
// direction. The position is turned into a zero-based index, checked against the edit rules, and
// then handed to the engine.
JSONValue structuralBody(const JSONValue& input, WorkbookScope& scope, bool rows, bool insert) {
    const std::int64_t sheet = scope.sheetIndex(input["diduz"]);
    // No range is passed, because the edit also moves cells beyond the rows or columns named.
    scope.requireEditable(sheet, std::nullopt, EditKind::structure);
    const std::int64_t count = input["count"].intValue().value_or(1);
    std::int64_t at = 0;
    if (rows) {
        // Input is 1-based and the engine's index zero-based: row 5 becomes 4. The fallback 1
        // gives index 0.
        at = input["row"].intValue().value_or(1) - 1;
    } else if (auto n = input["column"].intValue()) {
        at = *n - 1;
    } else {
        // Letters need no subtraction, as columnIndex already counts from zero: "AB" gives 27, the
        // same index as the number 28. A missing string is read as empty text and ends in the
        // error below.
        const std::string* s = input["column"].stringValue();
        const std::string text = s ? *s : std::string();
        auto c = A1::columnIndex(text);
        if (!c) throw DiduzCommandError::invalidInput("$.column: \u201C" + text + "\u201D is not a column", "$.column");
        at = *c;
    }
    // The rule check has to come before the engine call, so that a refused edit leaves the sheet
    // as it was.
    scope.rule([&] { EditRules::checkStructural(scope.workbook, sheet, rows, insert, at, count); });
    scope.rule([&] {
        if (rows) {
            insert ? scope.engine.insertRows(sheet, at, count) : scope.engine.deleteRows(sheet, at, count);
        } else {
            insert ? scope.engine.insertCols(sheet, at, count) : scope.engine.deleteCols(sheet, at, count);
        }
    });
    // Both ends are inclusive, hence the -1: row 5 with count 3 has `at` 4 and covers indexes 4 to
    // 6, reported as rows 5 to 7. After a deletion this names where the rows were; what stands
    // there now has moved up.
    const RangeRef affected = rows ? RangeRef(at, 0, at + count - 1, Limits::maxCols - 1)
                                   : RangeRef(0, at, Limits::maxRows - 1, at + count - 1);
    JSONValue out = scope.sheetJSON(sheet);
    JSONValue::Object& o = *out.mutableObject();
    o.emplace("range", scope.describe(sheet, affected));
    o.emplace("count", count);
    return out;
}

// Builds one of the four commands. The flags given here must agree with the summary and position
// text, since they alone decide what the body does.
DiduzCommandPtr structural(std::string id, std::string title, std::string summary, bool rows, bool insert,
                           std::string positionDescription) {
    // The member name must follow `rows`, because structuralBody reads "row" or "column" by the
    // same flag. `described` yields a copy, so the shared column schema keeps its own text.
    P position = rows ? P::required("row", CommandSchema::integer(std::move(positionDescription), 1, Limits::maxRows))
                      : P::required("column", columnDesignator().described(std::move(positionDescription)));
    // The handler captures the two flags by value, so it stays valid after this function returns.
    return std::make_shared<SyncCommand>(
        Detail::describeCommand(
            std::move(id), std::move(title), summary + " References in formulas, names, tables, merges and rules follow.",
            Fields::input({Fields::sheet(), std::move(position),
                           P::optional("count", CommandSchema::integer({}, 1, 100000).withDefault(1))}),
            CommandSchema::object({P::required("diduzId", CommandSchema::integer()),
                                   P::required("diduz", CommandSchema::string()), written(),
                                   P::required("count", CommandSchema::integer())}),
            {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook, structuralCaps),
        [rows, insert](const JSONValue& input, WorkbookScope& scope) { return structuralBody(input, scope, rows, insert); });
}

JSONValue mergeBody(const JSONValue& input, WorkbookScope& scope) {
    auto [sheet, range] = scope.range(input, "range");
    if (!scope.isMutable) throw DiduzCommandError(Code::internal, "A read-only command tried to change the workbook.");
    // Checked before the engine merges, because merging clears all contents but the top-left.
    scope.rule([&] { EditRules::checkMerge(scope.workbook, sheet, range); });
    scope.rule([&] { scope.engine.merge(sheet, range); });
    JSONValue out = scope.sheetJSON(sheet);
    out.mutableObject()->emplace("range", scope.describe(sheet, range));
    return out;
}

JSONValue unmergeBody(const JSONValue& input, WorkbookScope& scope) {
    auto [sheet, range] = scope.range(input, "range");
    scope.requireEditable(sheet, range, EditKind::structure);
    std::int64_t removed = 0;
    // Counted before the engine call, since the merges are gone afterwards. With merges A1:B2 and
    // D4:E5, the range B2:D3 touches only the first, so `removed` is 1.
    for (const RangeRef& m : scope.workbook.sheets[static_cast<std::size_t>(sheet)]->meta().merges)
        if (m.intersection(range)) ++removed;
    // With nothing to remove the engine is left alone, and the call still succeeds with `removed`
    // 0.
    if (removed > 0) scope.rule([&] { scope.engine.unmerge(sheet, range); });
    JSONValue out = scope.sheetJSON(sheet);
    JSONValue::Object& o = *out.mutableObject();
    // Reports the range asked for, even where a removed merge reached beyond it.
    o.emplace("range", scope.describe(sheet, range));
    o.emplace("removed", removed);
    return out;
}

// `withRemoved` has to match the body: unmergeBody writes "removed", mergeBody does not.
CommandSchema mergeOutput(bool withRemoved) {
    std::vector<P> members{P::required("diduzId", CommandSchema::integer()), P::required("diduz", CommandSchema::string()),
                           written()};
    if (withRemoved) members.push_back(P::required("removed", CommandSchema::integer()));
    return CommandSchema::object(std::move(members));
}

}  // namespace

// The command is built on the first call and shared afterwards; the other accessors here work the
// same way. The two booleans are `rows` and `insert`, in that order.
const DiduzCommandPtr& insertRows() {
    static const DiduzCommandPtr c = structural("range.insertRows", "Insert rows", "Inserts empty rows.", true, true,
                                                "1-based row before which the rows are inserted.");
    return c;
}

const DiduzCommandPtr& deleteRows() {
    static const DiduzCommandPtr c = structural("range.deleteRows", "Delete rows", "Deletes rows with their contents.",
                                                true, false, "1-based first row to delete.");
    return c;
}

const DiduzCommandPtr& insertColumns() {
    static const DiduzCommandPtr c = structural("range.insertColumns", "Insert columns", "Inserts empty columns.", false,
                                                true, "Column before which the columns are inserted.");
    return c;
}

const DiduzCommandPtr& deleteColumns() {
    static const DiduzCommandPtr c = structural("range.deleteColumns", "Delete columns",
                                                "Deletes columns with their contents.", false, false, "First column to delete.");
    return c;
}

const DiduzCommandPtr& merge() {
    static const DiduzCommandPtr c = std::make_shared<SyncCommand>(
        Detail::describeCommand("range.merge", "Merge cells",
                                "Merges a range into one cell: the top-left content is kept, the other contents are "
                                "cleared. Existing merges that intersect the range are replaced.",
                                Fields::input({Fields::sheet(), P::required("range", Fields::range(rangeDescription))}),
                                mergeOutput(false), {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook,
                                structuralCaps),
        mergeBody);
    return c;
}

const DiduzCommandPtr& unmerge() {
    static const DiduzCommandPtr c = std::make_shared<SyncCommand>(
        Detail::describeCommand("range.unmerge", "Unmerge cells", "Removes every merge that intersects the range.",
                                Fields::input({Fields::sheet(), P::required("range", Fields::range(rangeDescription))}),
                                mergeOutput(true), {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook,
                                structuralCaps),
        unmergeBody);
    return c;
}

}  // namespace DiduzCommands::RangeCommands
