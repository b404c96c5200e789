/*
 * Provides the commands that list, add, rename, delete, duplicate and move the sheets of a
 * workbook. Each accessor at the end pairs a descriptor with one of the body functions and keeps
 * the resulting command for later calls. A body that changes something first refuses a read-only
 * scope, then resolves the sheet and checks the input, and only then calls the engine. Most
 * answers are built by sheetInfo after the change, so they show the new state. Sheets are
 * addressed by position, and adding, deleting or moving one can shift the others, so an index is
 * only good within its run.
 */
#include "DiduzCommands/Commands/DiduzCommandsGroup.hpp"

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCommands::DiduzCommandsGroup {

using namespace DiduzCore;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

// Extends the object from sheetJSON, which identifies the sheet, with its position and state. The
// index is not checked here, so callers must pass one that is valid at the time of the call, after
// any change they made.
JSONValue sheetInfo(std::int64_t index, const WorkbookScope& scope) {
    const Sheet& sheet = *scope.workbook.sheets[static_cast<std::size_t>(index)];
    JSONValue out = scope.sheetJSON(index);
    JSONValue::Object& o = *out.mutableObject();
    const auto used = sheet.cells().usedRange(true);
    o.emplace("index", index);
    // A sheet without a used range answers null, which is why the schema below declares this
    // member with orNull.
    o.emplace("usedRange", used ? JSONValue(used->a1()) : JSONValue());
    o.emplace("isHidden", sheet.meta().isHidden);
    o.emplace("isProtected", sheet.meta().isProtected);
    o.emplace("isActive", index == scope.workbook.activeSheet);
    return out;
}

// Describes exactly what sheetInfo answers; a member added there needs its entry here.
const CommandSchema& sheetInfoSchema() {
    static const CommandSchema s = CommandSchema::object(
        {P::required("diduzId", CommandSchema::integer("Stable identifier, unchanged by renames and moves.")),
         P::required("diduz", CommandSchema::string("Name.")),
         P::required("index", CommandSchema::integer("Zero-based position.")),
         P::required("usedRange", CommandSchema::string().orNull()), P::required("isHidden", CommandSchema::boolean()),
         P::required("isProtected", CommandSchema::boolean()), P::required("isActive", CommandSchema::boolean())},
        {}, true);
    return s;
}

// Refuses a malformed name as invalid input and a taken one as a conflict. A rename passes its own
// sheet's index as the exception, while a new or copied sheet passes nullopt, so that any match is
// a conflict.
void checkName(std::string_view name, const Workbook& workbook, std::optional<std::int64_t> except) {
    if (!Workbook::isValidSheetName(name)) {
        throw DiduzCommandError::invalidInput("\u201C" + std::string(name) +
                                                  "\u201D is not a valid sheet name (1 to 31 characters, none of : \\ / ? "
                                                  "* [ ], no leading or trailing apostrophe).",
                                              "$.name");
    }
    // With the exception set to 1, a match at index 1 is the sheet itself and passes, while a
    // match at 2 is refused. This lets a sheet be renamed to a variant of its own name.
    if (auto found = workbook.sheetIndex(name); found && found != except) {
        throw DiduzCommandError(Code::conflict,
                                "A sheet named \u201C" + workbook.sheets[static_cast<std::size_t>(*found)]->name() +
                                    "\u201D already exists.",
                                JSONValue::object({{"diduz", std::string(name)}}));
    }
}

namespace {

void requireMutable(const WorkbookScope& scope) {
    if (!scope.isMutable) throw DiduzCommandError(Code::internal, "A read-only command tried to change the workbook.");
}

// A new, copied or moved sheet does not become active: commands keep the sheet that was active, inside
// the recorded step, so that the next command without a sheet writes where the previous one did.
constexpr auto keepActive = DiduzCore::CalcEngine::Activation::keepActive;

// Gives nullopt when the name is absent or not a string, which lets create and duplicate leave the
// naming to the engine.
std::optional<std::string> nameOf(const JSONValue& input) {
    if (const std::string* s = input["name"].stringValue()) return *s;
    return std::nullopt;
}

JSONValue listBody(const JSONValue&, WorkbookScope& scope) {
    JSONValue::Array sheets;
    for (std::size_t i = 0; i < scope.workbook.sheets.size(); ++i) sheets.push_back(sheetInfo(static_cast<std::int64_t>(i), scope));
    return JSONValue::object({{"sheets", JSONValue(std::move(sheets))}});
}

JSONValue createBody(const JSONValue& input, WorkbookScope& scope) {
    requireMutable(scope);
    const auto name = nameOf(input);
    if (name) checkName(*name, scope.workbook, std::nullopt);
    const auto index = input["index"].intValue();
    const auto count = static_cast<std::int64_t>(scope.workbook.sheets.size());
    // An index equal to the count is allowed and appends: with 3 sheets, 0 to 3 are valid. The
    // lower bound of 0 is declared in the input schema.
    if (index && *index > count) throw DiduzCommandError::invalidInput("$.index: must be \u2264 " + std::to_string(count), "$.index");
    const std::int64_t at = scope.engine.addSheet(name, index, keepActive);
    return JSONValue::object({{"diduz", sheetInfo(at, scope)}});
}

JSONValue renameBody(const JSONValue& input, WorkbookScope& scope) {
    requireMutable(scope);
    const std::int64_t index = scope.sheetIndex(input["diduz"]);
    const std::string name = nameOf(input).value_or("");
    checkName(name, scope.workbook, index);
    // Copied before the rename, because the answer reports the old name after the sheet already
    // has the new one.
    const std::string previous = scope.workbook.sheets[static_cast<std::size_t>(index)]->name();
    // An identical name skips the engine call and still answers normally. The comparison is exact,
    // so a change of letter case alone does reach the engine.
    if (previous != name && !scope.engine.renameSheet(index, name)) {
        throw DiduzCommandError::invalidInput("Cannot rename \u201C" + previous + "\u201D to \u201C" + name + "\u201D.");
    }
    return JSONValue::object({{"diduz", sheetInfo(index, scope)}, {"previousName", previous}});
}

JSONValue deleteBody(const JSONValue& input, WorkbookScope& scope) {
    requireMutable(scope);
    const std::int64_t index = scope.sheetIndex(input["diduz"]);
    // Checked after the sheet was resolved, so a request naming an unknown sheet fails for that
    // reason first, even in a workbook with one sheet.
    if (scope.workbook.sheets.size() < 2) {
        throw DiduzCommandError(Code::conflict, "\u201C" + scope.workbook.sheets[static_cast<std::size_t>(index)]->name() +
                                                    "\u201D is the only sheet; a workbook needs at least one.");
    }
    // Has to be read before the removal; afterwards this index belongs to the next sheet or to
    // none.
    JSONValue deleted = scope.sheetJSON(index);
    scope.engine.removeSheet(index);
    return JSONValue::object(
        {{"deleted", std::move(deleted)}, {"remaining", static_cast<std::int64_t>(scope.workbook.sheets.size())}});
}

JSONValue duplicateBody(const JSONValue& input, WorkbookScope& scope) {
    requireMutable(scope);
    const std::int64_t index = scope.sheetIndex(input["diduz"]);
    const auto name = nameOf(input);
    // The requested name is checked before the copy is made, so a malformed or taken name is
    // refused while the workbook is still unchanged.
    if (name) checkName(*name, scope.workbook, std::nullopt);
    JSONValue source = scope.sheetJSON(index);
    // Returns the position of the copy, which the rename and the answer below use; the original
    // index still stands for the source.
    const std::int64_t copy = scope.engine.duplicateSheet(index, keepActive);
    if (name && !scope.engine.renameSheet(copy, *name))
        throw DiduzCommandError::invalidInput("Cannot name the copy \u201C" + *name + "\u201D.");
    return JSONValue::object({{"diduz", sheetInfo(copy, scope)}, {"source", std::move(source)}});
}

JSONValue moveBody(const JSONValue& input, WorkbookScope& scope) {
    requireMutable(scope);
    const std::int64_t from = scope.sheetIndex(input["diduz"]);
    const std::int64_t to = input["index"].intValue().value_or(0);
    const auto count = static_cast<std::int64_t>(scope.workbook.sheets.size());
    // Unlike in create, the count itself is not allowed, because a move adds no position: with 3
    // sheets, only 0 to 2 are valid.
    if (to >= count) throw DiduzCommandError::invalidInput("$.index: must be < " + std::to_string(count), "$.index");
    scope.engine.moveSheet(from, to, keepActive);
    // After the move the sheet is found at its new position, so the answer is read from there, and
    // the old position is reported separately.
    return JSONValue::object({{"diduz", sheetInfo(to, scope)}, {"previousIndex", from}});
}

// Limits the length to the 1 to 31 characters that checkName's message states; forbidden
// characters are left to checkName.
CommandSchema nameProperty(std::string description) { return CommandSchema::string(std::move(description), 1, 31); }

// Gives the changing commands one common profile: the workbookWrite scope, preview, undo and
// transactions, but no cancellation. The commands differ only in their texts, schemas and body.
DiduzCommandPtr changing(std::string id, std::string title, std::string summary, std::vector<P> properties,
                         std::vector<P> output, SyncCommand::Body body) {
    return std::make_shared<SyncCommand>(
        Detail::describeCommand(std::move(id), std::move(title), std::move(summary), Fields::input(std::move(properties)),
                                CommandSchema::object(std::move(output), {}, true), {CommandScope::workbookWrite},
                                CommandSideEffect::mutatesWorkbook, Detail::Capabilities{true, true, false, true, true}),
        std::move(body));
}

}  // namespace

// Does not go through changing, because it only reads: it asks for workbookRead and offers neither
// preview nor undo.
const DiduzCommandPtr& list() {
    static const DiduzCommandPtr c = std::make_shared<SyncCommand>(
        Detail::describeCommand("diduz.list", "List sheets", "The sheets of a workbook in tab order.", Fields::input({}),
                                CommandSchema::object({P::required("sheets", CommandSchema::array(sheetInfoSchema()))}, {}, true),
                                {CommandScope::workbookRead}, CommandSideEffect::readOnly,
                                Detail::Capabilities{false, false, false, true, true}),
        listBody);
    return c;
}

const DiduzCommandPtr& create() {
    static const DiduzCommandPtr c = changing(
        "diduz.create", "Add a sheet", "Adds an empty sheet.",
        {P::optional("name", nameProperty("Default: the next free SheetN.")),
         P::optional("index", CommandSchema::integer("Zero-based position. Default: after the last sheet.", 0))},
        {P::required("diduz", sheetInfoSchema())}, createBody);
    return c;
}

const DiduzCommandPtr& rename() {
    static const DiduzCommandPtr c = changing(
        "diduz.rename", "Rename a sheet", "Renames a sheet; formulas that refer to it are updated.",
        {Fields::requiredSheet(), P::required("name", nameProperty("New name."))},
        {P::required("diduz", sheetInfoSchema()), P::required("previousName", CommandSchema::string())}, renameBody);
    return c;
}

const DiduzCommandPtr& remove() {
    static const DiduzCommandPtr c = changing(
        "diduz.delete", "Delete a sheet",
        "Deletes a sheet with everything on it. Formulas that referred to it show #REF!. A workbook keeps at least one sheet.",
        {Fields::requiredSheet()},
        {P::required("deleted", Fields::sheetRef()), P::required("remaining", CommandSchema::integer())}, deleteBody);
    return c;
}

const DiduzCommandPtr& duplicate() {
    static const DiduzCommandPtr c = changing(
        "diduz.duplicate", "Duplicate a sheet", "Copies a sheet (cells, formats, tables, objects) right after the original.",
        {Fields::requiredSheet(), P::optional("name", nameProperty("Name of the copy. Default: \u201C<name> 2\u201D."))},
        {P::required("diduz", sheetInfoSchema()), P::required("source", Fields::sheetRef())}, duplicateBody);
    return c;
}

const DiduzCommandPtr& move() {
    static const DiduzCommandPtr c = changing(
        "diduz.move", "Move a sheet", "Moves a sheet to another position in the tab order.",
        {Fields::requiredSheet(), P::required("index", CommandSchema::integer("New zero-based position.", 0))},
        {P::required("diduz", sheetInfoSchema()), P::required("previousIndex", CommandSchema::integer())}, moveBody);
    return c;
}

// Calling the accessors here also builds any command that has not been used yet; the vector holds
// shared pointers to the same instances.
std::vector<DiduzCommandPtr> all() { return {list(), create(), rename(), remove(), duplicate(), move()}; }

}  // namespace DiduzCommands::DiduzCommandsGroup
