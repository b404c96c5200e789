// range.clear and range.format: emptying a range, and changing its formatting, column widths and row
// heights, each as one undoable step.

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"

namespace DiduzCommands::RangeCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

namespace {

// Shared by the range inputs of range.clear and range.format, so both accept and document the same
// notations.
const char* const rangeDescription =
    "Range in A1 notation (A1, B2:D9, A:C, 2:5), optionally prefixed by a sheet (Sheet1!A1:B5), or the name of a "
    "defined name or table.";

// The output shape of both commands here. answer() adds only the range member itself, so diduzId
// and diduz have to come from sheetJSON.
CommandSchema changedOutput() {
    return CommandSchema::object({P::required("diduzId", CommandSchema::integer()),
                                  P::required("diduz", CommandSchema::string()), written()},
                                 {}, true);
}

JSONValue answer(WorkbookScope& scope, std::int64_t sheet, const RangeRef& range) {
    JSONValue out = scope.sheetJSON(sheet);
    out.mutableObject()->emplace("range", scope.describe(sheet, range));
    return out;
}

// Maps the input to a clear mode, asks for each edit permission that mode needs, and only then
// lets the engine change the sheet.
JSONValue clearBody(const JSONValue& input, WorkbookScope& scope) {
    auto [sheet, range] = scope.range(input, "range");
    const std::string* what = input["what"].stringValue();
    // A missing or null value falls back to contents, the same default the schema of clear()
    // declares; the two have to stay in step.
    const ClearMode mode = !what ? ClearMode::contents : *what == "formats" ? ClearMode::formats
                                                     : *what == "all"      ? ClearMode::all
                                                                           : ClearMode::contents;
    // Each check is skipped only for the mode that leaves its side alone: contents asks for
    // content rights, formats for format rights, and all for both. Both checks come before the
    // engine call, so a refusal leaves the range as it was.
    if (mode != ClearMode::contents) scope.requireEditable(sheet, range, EditKind::format);
    if (mode != ClearMode::formats) scope.requireEditable(sheet, range, EditKind::content);
    scope.rule([&] { scope.engine.clear(sheet, range, mode); });
    return answer(scope, sheet, range);
}

bool given(const JSONValue& input, std::string_view key) { return input.contains(key) && !input[key].isNull(); }

// Requires at least one of the three members. A null style with columnWidth 80 passes, and three
// nulls are refused. An empty style object counts as given, so it passes here and formatBody then
// changes nothing for it.
void formatCheck(const JSONValue& input) {
    if (!given(input, "style") && !given(input, "columnWidth") && !given(input, "rowHeight")) {
        throw DiduzCommandError::invalidInput(
            "$: give \u201Cstyle\u201D, \u201CcolumnWidth\u201D or \u201CrowHeight\u201D", "$");
    }
    stylePatch(input["style"], "$.style");  // reports a bad colour before anything changes
}

// Applies the style first and the sizes second. Each part is optional, and the answer names the
// whole requested range whichever parts were given.
JSONValue formatBody(const JSONValue& input, WorkbookScope& scope) {
    auto [sheet, range] = scope.range(input, "range");
    scope.requireEditable(sheet, range, EditKind::format);
    const JSONValue& style = input["style"];
    // A null, missing or empty style skips the engine call, so a request that only sets sizes is
    // not held to the cell limit below.
    if (style.isObject() && !style.objectValue()->empty()) {
        // A bounded range is styled (and recorded for undo) cell by cell, so it is held to the write limit;
        // whole rows and columns change their row or column styles instead and pass.
        if (!range.isWholeRows() && !range.isWholeColumns() && range.count() > scope.limits.maxWriteCells) {
            throw DiduzCommandError::limitExceeded(
                "One call formats at most " + std::to_string(scope.limits.maxWriteCells) + " cells of a bounded range (" +
                    std::to_string(range.count()) + " given); format whole rows or columns instead.",
                scope.limits.maxWriteCells, range.count());
        }
        // Built a second time because formatCheck discards its own patch; the engine receives this
        // one for the range.
        const StylePatch patch = stylePatch(style, "$.style");
        scope.rule([&] { scope.engine.setStyle(sheet, range, patch); });
    }
    // The isNumber test turns null and missing members into an empty optional, which means "leave
    // this size alone".
    const std::optional<double> width = input["columnWidth"].isNumber() ? input["columnWidth"].doubleValue() : std::nullopt;
    const std::optional<double> height = input["rowHeight"].isNumber() ? input["rowHeight"].doubleValue() : std::nullopt;
    // Sizes are stored one entry per row or column, so a height over whole columns would write an
    // entry for every row of the sheet. A height on 2:5 is fine and writes four entries; the width
    // test on the next line mirrors this.
    if (height && range.isWholeColumns()) throw DiduzCommandError::invalidRange(range.a1(), "rowHeight needs a bounded row range");
    if (width && range.isWholeRows()) throw DiduzCommandError::invalidRange(range.a1(), "columnWidth needs a bounded column range");
    // These conditions test whether a size was given, not its value, so a width or height of 0,
    // which the schema admits, is still stored.
    if (width || height) {
        // One editMeta call carries both sizes. With B2:D9, a width of 80 and a height of 20 it
        // sets three column entries and eight row entries, both ends included. The entries are
        // keyed by column or row alone, so cells outside the range but in the same columns or rows
        // are affected too.
        scope.engine.editMeta(sheet, [&](SheetMeta& meta) {
            if (width)
                for (std::int64_t c = range.c0; c <= range.c1; ++c) meta.colWidths[c] = *width;
            if (height)
                for (std::int64_t r = range.r0; r <= range.r1; ++r) meta.rowHeights[r] = *height;
        });
    }
    return answer(scope, sheet, range);
}

}  // namespace

// The function-local static is built on the first call, and later calls return the same pointer by
// reference.
const DiduzCommandPtr& clear() {
    static const DiduzCommandPtr command = std::make_shared<SyncCommand>(
        Detail::describeCommand(
            "range.clear", "Clear cells", "Clears contents, formats or both in a range.",
            Fields::input({Fields::sheet(), P::required("range", Fields::range(rangeDescription)),
                           P::optional("what", CommandSchema::enumeration({"contents", "formats", "all"},
                                                                          "all also removes comments and hyperlinks.")
                                                   .withDefault("contents"))}),
            changedOutput(), {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook,
            Detail::Capabilities{true, true, false, true, true}),
        clearBody);
    return command;
}

// formatCheck is passed along with the body because the schema alone cannot express "at least one
// of three nullable members".
const DiduzCommandPtr& format() {
    static const DiduzCommandPtr command = std::make_shared<SyncCommand>(
        Detail::describeCommand(
            "range.format", "Format cells",
            "Changes formatting: number format, font, colours, alignment, wrapping, borders, cell locking; "
            "optionally "
            "column widths and row heights. Only the members given are changed.",
            Fields::input(
                {Fields::sheet(), P::required("range", Fields::range(rangeDescription)),
                 // Each may be null, as if left out: the check then asks for one of the three.
                 P::optional("style", styleSchema().orNull()),
                 P::optional("columnWidth",
                             CommandSchema::number("Width in points of every column of the range.", 0, 2000)
                                 .orNull()),
                 P::optional("rowHeight",
                             CommandSchema::number("Height in points of every row of the range.", 0, 2000)
                                 .orNull())}),
            changedOutput(), {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook,
            Detail::Capabilities{true, true, false, true, true}),
        formatBody, CommandFunctions{nullptr, formatCheck});
    return command;
}

}  // namespace DiduzCommands::RangeCommands
