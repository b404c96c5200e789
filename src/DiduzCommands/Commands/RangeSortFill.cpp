// range.sort and range.fill: sorting the rows of a range by key columns, and autofilling a destination
// from a source, each as one undoable step.

#include <cmath>

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands::RangeCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

// Tries three readings in a fixed order: position, header text, column letters. The result is a
// sheet column, not an offset inside the range.
std::int64_t columnIndex(const JSONValue& designator, const RangeRef& range, const Sheet& sheet, bool hasHeader,
                         const std::string& path) {
    const std::int64_t width = range.cols();
    // Only whole numbers below 2^53 in size count as positions; up to there a double holds each
    // integer exactly and the cast cannot overflow. NaN fails the trunc comparison.
    if (auto x = designator.doubleValue(); x && std::trunc(*x) == *x && std::fabs(*x) < 9007199254740992.0) {
        const auto n = static_cast<std::int64_t>(*x);
        // Position 2 in C1:F9 gives column D. A whole number outside the range fails just below
        // and is not tried as header text.
        if (n >= 1 && n <= width) return range.c0 + n - 1;
        throw DiduzCommandError::invalidInput(path + ": position " + std::to_string(n) + " is outside the " +
                                                  std::to_string(width) + " columns of " + range.a1(),
                                              path);
    }
    std::string_view raw = designator.stringValue() ? std::string_view(*designator.stringValue()) : std::string_view();
    const auto first = raw.find_first_not_of(" \t");
    // Trims spaces and tabs. Text made only of those has no first character to find, so it becomes
    // empty without calling substr at an invalid position.
    const std::string text(first == std::string_view::npos ? std::string_view()
                                                           : raw.substr(first, raw.find_last_not_of(" \t") - first + 1));
    // Headers come before letters, so with a header "B" above column D the text "B" picks D. Both
    // sides are case-folded, the scan runs left to right, and the leftmost of several equal
    // headers wins. Only the caller's text is trimmed, not the header cell.
    if (hasHeader) {
        const std::string folded = Platform::caseFold(text);
        for (std::int64_t c = range.c0; c <= range.c1; ++c)
            if (Platform::caseFold(sheet.value(range.r0, c).scalar().description()) == folded) return c;
    }
    // Letters count only inside the range: for B2:D9, "C" is accepted and "E" ends in the error
    // below.
    if (auto c = A1::columnIndex(text); c && *c >= range.c0 && *c <= range.c1) return *c;
    throw DiduzCommandError::invalidInput(path + ": column \u201C" + text + "\u201D was not found in " + range.a1(), path);
}

namespace {

const char* const rangeDescription =
    "Range in A1 notation (A1, B2:D9, A:C, 2:5), optionally prefixed by a sheet (Sheet1!A1:B5), or the name of a "
    "defined name or table.";

// Checks rights and rules, settles the workbook, turns the key designators into sheet columns and
// then sorts in a single engine call. A key that cannot be resolved throws before any row has
// moved.
JSONValue sortBody(const JSONValue& input, WorkbookScope& scope) {
    // The local name written is the range as requested and hides the function written() inside
    // this body.
    auto [sheetIndex, written] = scope.range(input, "range");
    // Tested on the range as requested, before clipping, so the edit check covers everything the
    // caller named.
    scope.requireEditable(sheetIndex, written, EditKind::structure);
    // Cuts a reference such as A:C down to the part that holds data. An empty result means there
    // are no rows to sort and is reported as an invalid range.
    const auto range = scope.clipped(written, sheetIndex, true);
    if (!range) throw DiduzCommandError::invalidRange(written.a1(), "the range holds no data");
    scope.rule([&] { EditRules::checkSort(scope.workbook, sheetIndex, *range); });
    // Comes before the key loop, since columnIndex reads header values from the sheet.
    scope.settle();
    const bool hasHeader = input["hasHeader"] == JSONValue(true);
    const Sheet& sheet = *scope.workbook.sheets[static_cast<std::size_t>(sheetIndex)];
    std::vector<CalcEngine::SortKey> keys;
    // Dereferenced without a test because the input schema requires keys to be an array.
    const JSONValue::Array& items = *input["keys"].arrayValue();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The path names the failing key by its zero-based index, so the second key reports
        // $.keys[1].column.
        const std::string path = "$.keys[" + std::to_string(i) + "].column";
        const std::int64_t column = columnIndex(items[i]["column"], *range, sheet, hasHeader, path);
        // Keys keep the caller's order, and a missing or null direction means ascending, as in the
        // schema.
        keys.push_back({column, items[i]["ascending"].boolValue().value_or(true)});
    }
    scope.rule([&] { scope.engine.sort(sheetIndex, *range, keys, hasHeader); });
    JSONValue out = scope.sheetJSON(sheetIndex);
    JSONValue::Object& o = *out.mutableObject();
    // Reports the clipped range that was sorted, which can be smaller than the one requested.
    o.emplace("range", scope.describe(sheetIndex, *range));
    // The header row stays in place and is not counted: A1:C10 with a header reports 9 rows.
    o.emplace("rows", std::max<std::int64_t>(0, range->rows() - (hasHeader ? 1 : 0)));
    return out;
}

// Every shape, size and permission check runs before the engine writes, so a refused fill changes
// no cell.
JSONValue fillBody(const JSONValue& input, WorkbookScope& scope) {
    auto [sourceSheet, source] = scope.range(input, "source");
    auto [sheet, destination] = scope.range(input, "destination");
    if (sourceSheet != sheet)
        throw DiduzCommandError::invalidInput("$.destination: must be on the same sheet as the source", "$.destination");
    // Whole rows or columns are refused early, before the containment, direction and size tests.
    // When both ranges are unbounded, the error names the destination.
    const auto unbounded = [](const RangeRef& r) { return r.isWholeRows() || r.isWholeColumns(); };
    if (unbounded(source) || unbounded(destination)) {
        // The range as the caller wrote it (A1:A1048576 stays so), without its sheet.
        const char* member = unbounded(destination) ? "destination" : "source";
        std::string_view written = *input[member].stringValue();
        // Searches from the right because a quoted sheet name may itself contain "!"; the last one
        // separates the sheet from the address. Sheet1!A:A is reported as A:A, and text without a
        // sheet stays whole.
        if (const auto bang = written.rfind('!'); bang != std::string_view::npos) written.remove_prefix(bang + 1);
        throw DiduzCommandError::invalidRange(written, "autofill needs bounded ranges");
    }
    // Containment plus inequality means the destination has at least one cell beyond the source,
    // so the count below is positive.
    if (!destination.contains(source) || destination == source) {
        throw DiduzCommandError::invalidInput("$.destination: " + destination.a1() + " must contain the source " +
                                                  source.a1() + " and be larger",
                                              "$.destination");
    }
    // Equal row counts mean the fill runs along the columns; otherwise both column edges must
    // match. A1:A3 into A1:A10 passes as vertical. A1:A3 into A1:C10 grows both ways and is
    // refused.
    const bool sideways = destination.rows() == source.rows();
    const bool oneWay = sideways ? destination.r0 == source.r0
                                 : destination.c0 == source.c0 && destination.c1 == source.c1;
    if (!oneWay) {
        throw DiduzCommandError::invalidInput(
            "$.destination: must extend the source in one direction only (same columns to fill down or up, same rows "
            "to fill right or left)",
            "$.destination");
    }
    // Counts only the cells outside the source: A1:A3 into A1:A10 gives 10 - 3 = 7. The same
    // number is held to the write limit and returned as cells.
    const std::int64_t cells = destination.count() - source.count();
    if (cells > scope.limits.maxWriteCells) {
        throw DiduzCommandError::limitExceeded("A fill writes at most " + std::to_string(scope.limits.maxWriteCells) +
                                                   " cells (" + std::to_string(cells) + " requested).",
                                               scope.limits.maxWriteCells, cells);
    }
    // Covers the whole destination, so the source cells inside it must be editable as well.
    scope.requireEditable(sheet, destination, EditKind::content);
    scope.settle();
    scope.rule([&] { scope.engine.fill(sheet, source, destination); });
    JSONValue out = scope.sheetJSON(sheet);
    JSONValue::Object& o = *out.mutableObject();
    o.emplace("range", scope.describe(sheet, destination));
    o.emplace("cells", cells);
    return out;
}

}  // namespace

// The schema carries rules that sortBody relies on: keys is required, and each column is either
// text or an integer from 1, the two forms columnIndex tells apart.
const DiduzCommandPtr& sort() {
    static const DiduzCommandPtr command = std::make_shared<SyncCommand>(
        Detail::describeCommand(
            "range.sort", "Sort rows",
            "Sorts the rows of a range by one or more columns. Order: numbers, text, booleans, errors; blanks last. "
            "Relative references of moved formulas follow their row.",
            Fields::input(
                {Fields::sheet(), P::required("range", Fields::range(rangeDescription)),
                 P::required("keys",
                             CommandSchema::array(
                                 CommandSchema::object(
                                     {P::required("column",
                                                  CommandSchema::oneOf(
                                                      {CommandSchema::string("Column letter (C) or, with hasHeader, a header text.", 1),
                                                       CommandSchema::integer("1-based position inside the range.", 1)})),
                                      P::optional("ascending", CommandSchema::boolean().withDefault(true))}),
                                 {}, 1, 16)),
                 P::optional("hasHeader", CommandSchema::boolean("The first row of the range is a header and stays in place.")
                                              .withDefault(false))}),
            CommandSchema::object({P::required("diduzId", CommandSchema::integer()),
                                   P::required("diduz", CommandSchema::string()), written(),
                                   P::required("rows", CommandSchema::integer("Data rows sorted."))}),
            {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook,
            Detail::Capabilities{true, true, false, true, true}),
        sortBody);
    return command;
}

// Takes two ranges instead of one; the relation between them cannot be stated in the schema, so
// fillBody tests it and reports failures at $.destination.
const DiduzCommandPtr& fill() {
    static const DiduzCommandPtr command = std::make_shared<SyncCommand>(
        Detail::describeCommand(
            "range.fill", "Autofill",
            "Extends a source range into a larger destination, like dragging the fill handle: linear number series, "
            "dates, text with a trailing number, weekday and month lists; otherwise the pattern is repeated and "
            "relative references of formulas shift.",
            Fields::input({Fields::sheet(), P::required("source", Fields::range("Cells holding the pattern.")),
                           P::required("destination", Fields::range("Range that contains the source and extends it in one "
                                                                    "direction (down, up, right or left)."))}),
            CommandSchema::object({P::required("diduzId", CommandSchema::integer()),
                                   P::required("diduz", CommandSchema::string()), written(),
                                   P::required("cells", CommandSchema::integer("Cells filled."))}),
            {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook,
            Detail::Capabilities{true, true, false, true, true}),
        fillBody);
    return command;
}

}  // namespace DiduzCommands::RangeCommands
