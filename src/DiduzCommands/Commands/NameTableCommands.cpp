/*
 * Lists, defines and deletes defined names, and lists and creates tables. The bodies check their
 * input against the workbook, make the change through the engine or TableOps, and then describe
 * the outcome with the same nameJSON and tableJSON that the list commands use, so an entry looks
 * alike in both kinds of reply. Names are stored as formula text without the leading equals sign,
 * which is added again on output. Lists are cut to the scope's item limit but still report the
 * full count.
 */
#include "DiduzCommands/Commands/NameTableCommands.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "Audit/Tables/TableOps.hpp"
#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands::NameTableCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

namespace {

const char* const rangeDescription =
    "Range in A1 notation (A1, B2:D9, A:C, 2:5), optionally prefixed by a sheet (Sheet1!A1:B5), or the name of a "
    "defined name or table.";

// Called first in the bodies that define and delete names, before they look at the input. The code
// is internal because a read-only scope at that point comes from how the command was set up, not
// from what the caller sent.
void requireMutable(const WorkbookScope& scope) {
    if (!scope.isMutable) throw DiduzCommandError(Code::internal, "A read-only command tried to change the workbook.");
}

// Describes one name. For a workbook-level name both scopeJSON and designation stay null.
JSONValue nameJSON(const DefinedName& n, const WorkbookScope& scope) {
    JSONValue scopeJSON;
    JSONValue designation;
    if (n.scopeSheetID) {
        if (auto index = scope.workbook.sheetIndex(*n.scopeSheetID)) scopeJSON = scope.sheetJSON(*index);
        // Passing the owning sheet's id makes the lookup below start from that sheet. Without it,
        // a local name could be confused with another of the same spelling in a different scope.
        designation = JSONValue(*n.scopeSheetID);
    }
    JSONValue range;
    // The name is resolved by its own text, as a caller would use it. Only DiduzCommandError is
    // swallowed, so one name without an area does not spoil the whole list, while other exceptions
    // still pass.
    try {
        auto [sheet, r] = scope.resolveRange(n.name, designation, "$.range");
        range = JSONValue(scope.describe(sheet, r));
    } catch (const DiduzCommandError&) {  // a name that is no single area simply has no range
    }
    return JSONValue::object({{"name", n.name},
                              {"refersTo", "=" + n.formula},
                              {"comment", JSONValue::optional(n.comment)},
                              {"hidden", n.hidden},
                              {"scope", std::move(scopeJSON)},
                              {"range", std::move(range)}});
}

// The stored text of refersTo: a bare A1 range made absolute on the designated sheet, else the formula.
std::string storedFormula(const JSONValue& input, const WorkbookScope& scope) {
    // Both fields are dereferenced without a test, which relies on the schema of name.define
    // requiring them as strings. text is a view into the input, so the input must outlive its use
    // here.
    const std::string& name = *input["name"].stringValue();
    std::string_view text = *input["refersTo"].stringValue();
    const auto first = text.find_first_not_of(" \t");
    // Trims spaces and tabs at both ends. Text made only of them becomes an empty view, which
    // avoids calling substr with npos.
    text = first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // Stripped before the range test, so "=B2:D9" and "B2:D9" are stored the same way. Only one
    // equals sign is removed.
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    if (auto r = RangeRef::fromA1(text)) {
        // Only a bare range takes its sheet from "diduz" (or the active sheet); a formula qualifies its own
        // references, and "diduz" is neither used nor looked at for it.
        const std::int64_t sheet = scope.sheetIndex(input["diduz"]);
        auto col = [](std::int64_t c) { return "$" + A1::columnName(c); };
        auto row = [](std::int64_t rr) { return "$" + std::to_string(rr + 1); };
        std::string ref;
        // Whole columns and whole rows are tested before the corner forms, so they keep their open
        // shape instead of being written with explicit end cells. A:C becomes $A:$C, 2:5 becomes
        // $2:$5, B2 becomes $B$2 and B2:D9 becomes $B$2:$D$9.
        if (r->isWholeColumns()) {
            ref = col(r->c0) + ":" + col(r->c1);
        } else if (r->isWholeRows()) {
            ref = row(r->r0) + ":" + row(r->r1);
        } else if (r->rows() == 1 && r->cols() == 1) {
            ref = col(r->c0) + row(r->r0);
        } else {
            ref = col(r->c0) + row(r->r0) + ":" + col(r->c1) + row(r->r1);
        }
        // The sheet is written into the text, so the name keeps pointing there whichever sheet is
        // active later. For B2:D9 on a sheet called Data the result is Data!$B$2:$D$9.
        return FormulaPrinter::quoteSheet(scope.workbook.sheets[static_cast<std::size_t>(sheet)]->name()) + "!" + ref;
    }
    // Parsing and printing again stores the formula in canonical form. Text that does not parse
    // ends the command here, before the workbook has been changed.
    return RangeCommands::parseFormula(text, "$.refersTo", name).formulaText(FormulaSyntax::canonical);
}

// Needs only the input, so it can run without a workbook. Conflicts with existing tables depend on
// the workbook and are left to defineBody.
void defineCheck(const JSONValue& input) {
    const std::string& name = *input["name"].stringValue();
    if (!isValidName(name)) {
        throw DiduzCommandError::invalidInput("$.name: \u201C" + name +
                                                  "\u201D is not a valid name (letters, digits, _ and ., starting with a "
                                                  "letter or _, and not a cell address)",
                                              "$.name");
    }
}

JSONValue defineBody(const JSONValue& input, WorkbookScope& scope) {
    requireMutable(scope);
    const std::string& name = *input["name"].stringValue();
    // Computed ahead of every change, so a bad range, sheet or formula leaves the existing name as
    // it was.
    const std::string formula = storedFormula(input, scope);
    // Names and tables share one space of identifiers in formulas. The test ignores the requested
    // scope, so a sheet-local name is refused as well.
    if (scope.workbook.table(name)) throw DiduzCommandError(Code::conflict, "A table is already named \u201C" + name + "\u201D.");
    std::optional<std::int64_t> scopeID;
    // sheetIndex gives a position in the sheet list, but a name is keyed by the sheet's id. An
    // absent scope leaves scopeID empty, which means workbook level.
    if (input.contains("scope")) scopeID = scope.workbook.sheets[static_cast<std::size_t>(scope.sheetIndex(input["scope"]))]->id();
    // Must be asked before setDefinedName, because afterwards the key exists in either case and
    // replaced would be true for a new name too.
    const bool replaced = scope.workbook.names.contains(DefinedName::key(name, scopeID));
    const std::string* comment = input["comment"].stringValue();
    scope.engine.setDefinedName(DefinedName(name, formula, scopeID, comment ? std::optional(*comment) : std::nullopt));
    const JSONValue listed = namesJSON(scope);
    const std::string upper = Platform::toUpper(name);
    for (const JSONValue& entry : *listed.arrayValue()) {
        // Compares in upper case, since the listing may spell the name differently from the input.
        if (Platform::toUpper(*entry["name"].stringValue()) != upper) continue;
        const auto id = entry["scope"]["diduzId"].intValue();
        // The same name can exist at workbook level and on several sheets, so the scope has to
        // match too. With a scopeID the sheet ids must be equal; without one the entry's scope
        // must not be an object.
        if (scopeID ? id == scopeID : !entry["scope"].isObject()) return JSONValue::object({{"name", entry}, {"replaced", replaced}});
    }
    // Reached when no listed entry matched. The name is then read directly by its key, and at
    // would throw if the key were absent.
    return JSONValue::object({{"name", nameJSON(scope.workbook.names.at(DefinedName::key(name, scopeID)), scope)},
                              {"replaced", replaced}});
}

JSONValue deleteBody(const JSONValue& input, WorkbookScope& scope) {
    requireMutable(scope);
    const std::string& name = *input["name"].stringValue();
    std::optional<std::int64_t> scopeID;
    if (input.contains("scope")) scopeID = scope.workbook.sheets[static_cast<std::size_t>(scope.sheetIndex(input["scope"]))]->id();
    // Looks in exactly one scope. If a name exists only at workbook level, asking for it with a
    // sheet scope ends in notFound and leaves the workbook's name alone.
    auto found = scope.workbook.names.find(DefinedName::key(name, scopeID));
    if (found == scope.workbook.names.end()) {
        throw DiduzCommandError(Code::notFound,
                                std::string(scopeID ? "There is no sheet-level name \u201C" : "There is no workbook-level name \u201C") +
                                    name + "\u201D.",
                                JSONValue::object({{"name", name}}));
    }
    // Copied before the removal, because found points at the entry that is about to be erased. The
    // reply thus carries the stored spelling rather than the one that was typed.
    const std::string stored = found->second.name;
    scope.engine.removeDefinedName(name, scopeID);
    return JSONValue::object({{"deleted", stored}});
}

// Expects an array. The count is taken before the cut, so with a limit of 1000 a list of 1200
// returns 1000 items and count 1200, which is how a caller can tell that some were left out.
JSONValue capped(JSONValue list, std::int64_t limit, const char* key) {
    const auto count = static_cast<std::int64_t>(list.arrayValue()->size());
    JSONValue::Array& items = *list.mutableArray();
    if (count > limit) items.resize(static_cast<std::size_t>(limit));
    return JSONValue::object({{key, std::move(list)}, {"count", count}});
}

JSONValue tableListBody(const JSONValue&, WorkbookScope& scope) {
    JSONValue::Array tables;
    // Tables come out in sheet order, and within a sheet in their stored order. The loop index
    // doubles as the sheet position that tableJSON needs.
    for (std::size_t s = 0; s < scope.workbook.sheets.size(); ++s)
        for (const TableDef& t : scope.workbook.sheets[s]->meta().tables)
            tables.push_back(tableJSON(t, static_cast<std::int64_t>(s), scope));
    return capped(JSONValue(std::move(tables)), scope.limits.maxListItems, "tables");
}

// Translates the table layer's error into the command layer's codes and keeps its text. Each kind
// other than an invalid name or range becomes a conflict.
DiduzCommandError commandError(const Audit::TableError& e) {
    using K = Audit::TableError::Kind;
    const Code code = e.kind() == K::invalidName ? Code::invalidInput : e.kind() == K::invalidRange ? Code::invalidRange : Code::conflict;
    return DiduzCommandError(code, e.description());
}

JSONValue tableCreateBody(const JSONValue& input, WorkbookScope& scope) {
    auto [sheet, resolved] = scope.range(input, "range");
    // Checks the range as the caller gave it, before it is clipped, so permission is judged on the
    // full request.
    scope.requireEditable(sheet, resolved, EditKind::structure);
    // A request such as A:C is reduced to its part in use before it becomes a table. An empty
    // result is reported as an invalid range.
    const auto range = scope.clipped(resolved, sheet, true);
    if (!range) throw DiduzCommandError::invalidRange(resolved.a1(), "the range holds no data");
    scope.settle();
    const std::string* name = input["name"].stringValue();
    // Stays an optional on its way to addTable: an absent value asks for detection from the first
    // row, whereas an explicit false says that there is no header.
    const auto header = input["hasHeader"].boolValue();
    try {
        const TableDef t = Audit::TableOps::addTable(scope.engine, sheet, *range,
                                                     name ? std::optional<std::string>(*name) : std::nullopt, header);
        return JSONValue::object({{"table", tableJSON(t, sheet, scope)}});
    } catch (const Audit::TableError& e) {
        // Only table errors are translated; a DiduzCommandError or another exception passes
        // through unchanged.
        throw commandError(e);
    }
}

DiduzCommandPtr command(CommandDescriptor d, SyncCommand::Body body, CommandFunctions f = {}) {
    return std::make_shared<SyncCommand>(std::move(d), std::move(body), std::move(f));
}

// Shared by the two list commands. It differs from the set used by the three commands that change
// the workbook in its first two flags only.
constexpr Detail::Capabilities reading{false, false, false, true, true};
constexpr Detail::Capabilities changing{true, true, false, true, true};

}  // namespace

// Returns the complete list without a limit; name.list applies the cap, and defineBody searches
// the uncut list so that a new name cannot fall beyond it.
JSONValue namesJSON(const WorkbookScope& scope) {
    std::vector<const DefinedName*> names;
    // The pointers refer to entries inside the workbook's map, so the names must not change until
    // the list has been built.
    for (const auto& [key, n] : scope.workbook.names) names.push_back(&n);
    // Lower case plus NFC gives one key to spellings that differ in case or in how accents are
    // composed.
    auto sortKey = [](const DefinedName* n) { return Platform::toNFC(Platform::toLower(n->name)); };
    std::stable_sort(names.begin(), names.end(), [&](const DefinedName* a, const DefinedName* b) {
        const std::string ka = sortKey(a), kb = sortKey(b);
        if (ka != kb) return ka < kb;
        // Breaks ties between equal names by scope. A workbook-level name counts as 0, so it comes
        // before a local one on the sheet with id 3.
        return a->scopeSheetID.value_or(0) < b->scopeSheetID.value_or(0);
    });
    JSONValue::Array out;
    for (const DefinedName* n : names) out.push_back(nameJSON(*n, scope));
    return JSONValue(std::move(out));
}

// scope and range are required but may be null, matching nameJSON, which writes both keys for each
// name.
const CommandSchema& nameSchema() {
    static const CommandSchema s = CommandSchema::object(
        {P::required("name", CommandSchema::string()),
         P::required("refersTo", CommandSchema::string("Formula text with the leading =.")),
         P::required("scope", Fields::sheetRef().described("Sheet the name is local to; null = workbook.").orNull()),
         P::required("range", CommandSchema::string("Sheet-qualified range when the name refers to a single area.").orNull())},
        {}, true);
    return s;
}

// Decides by characters first and then refuses words that a formula would read as something else.
// The text itself is not changed or trimmed, so a leading space makes it invalid.
bool isValidName(std::string_view text) {
    // The length is counted in graphemes, not bytes, so 255 accented letters are still accepted.
    if (text.empty() || Platform::graphemeCount(text) > 255) return false;
    // Letters and combining marks of all scripts count as word characters, not just the Latin
    // ones.
    constexpr auto word = U_GC_L_MASK | U_GC_M_MASK;
    bool first = true;
    for (std::size_t i = 0; i < text.size();) {
        // decodeUTF8 moves i past the character it reads, which is why the loop header has no
        // increment.
        const auto c = static_cast<UChar32>(Platform::decodeUTF8(text, i));
        const auto mask = U_GET_GC_MASK(c);
        const bool extra = c == '_' || c == '\\';
        // The first character must be a letter, a mark, an underscore or a backslash. Digits and
        // dots are allowed from the second one on, so "x.1" passes and "1x" does not.
        if (first && !extra && !(mask & word)) return false;
        if (!extra && c != '.' && !(mask & (word | U_GC_N_MASK))) return false;
        first = false;
    }
    // An empty rest means that the whole text is a cell address. "AB12" is refused, while "AB12_x"
    // gets past this test.
    if (auto cell = A1::parseCell(text); cell && cell->rest.empty()) return false;
    // Uses the same parser as storedFormula, so a name cannot also be read there as a bare range.
    if (RangeRef::fromA1(text)) return false;
    const std::string upper = Platform::toUpper(text);
    // TRUE and FALSE are logical constants, and R and C stand for row and column in R1C1 notation.
    // The comparison is in upper case, so "true" and "r" are refused as well.
    return upper != "TRUE" && upper != "FALSE" && upper != "R" && upper != "C";
}

// Starts from the sheet's JSON, which brings in the diduzId and diduz keys that tableSchema
// requires, and adds the table's own fields to it.
JSONValue tableJSON(const TableDef& t, std::int64_t sheet, const WorkbookScope& scope) {
    JSONValue out = scope.sheetJSON(sheet);
    JSONValue::Object& o = *out.mutableObject();
    JSONValue::Array columns;
    for (const TableColumn& c : t.columns) columns.emplace_back(c.name);
    const auto data = t.dataRange();
    o.emplace("id", t.id);
    o.emplace("name", t.name);
    o.emplace("range", scope.describe(sheet, t.range));
    // dataRange is null when the table reports no data area; range still covers the whole table in
    // that case.
    o.emplace("dataRange", data ? JSONValue(scope.describe(sheet, *data)) : JSONValue());
    o.emplace("hasHeader", t.hasHeader);
    o.emplace("hasTotals", t.hasTotals);
    o.emplace("columns", JSONValue(std::move(columns)));
    o.emplace("styleName", JSONValue::optional(t.styleName));
    return out;
}

// Shared by table.list and table.create, so a change here alters the promised output of both and
// has to stay in step with tableJSON.
const CommandSchema& tableSchema() {
    static const CommandSchema s = CommandSchema::object(
        {P::required("id", CommandSchema::integer()), P::required("name", CommandSchema::string()),
         P::required("diduzId", CommandSchema::integer()), P::required("diduz", CommandSchema::string()),
         P::required("range", CommandSchema::string("Whole table, header and totals included.")),
         P::required("dataRange", CommandSchema::string().orNull()), P::required("hasHeader", CommandSchema::boolean()),
         P::required("hasTotals", CommandSchema::boolean()),
         P::required("columns", CommandSchema::array(CommandSchema::string()))},
        {}, true);
    return s;
}

const DiduzCommandPtr& nameList() {
    static const DiduzCommandPtr c = command(
        Detail::describeCommand(
            "name.list", "List defined names", "Defined names with what they refer to and their scope.", Fields::input({}),
            CommandSchema::object({P::required("names", CommandSchema::array(nameSchema())),
                                   P::required("count", CommandSchema::integer())},
                                  {}, true),
            {CommandScope::workbookRead}, CommandSideEffect::readOnly, reading),
        [](const JSONValue&, WorkbookScope& scope) { return capped(namesJSON(scope), scope.limits.maxListItems, "names"); });
    return c;
}

// diduz and scope are independent. With refersTo B2, diduz Data and scope Summary, the name is
// local to Summary but points at Data!$B$2. The schema limits only the length of the name;
// defineCheck adds the rules on its characters.
const DiduzCommandPtr& nameDefine() {
    static const DiduzCommandPtr c = command(
        Detail::describeCommand(
            "name.define", "Define a name",
            "Creates or replaces a defined name. \u201CrefersTo\u201D is a range (made absolute and sheet-qualified) or any "
            "formula.",
            Fields::input(
                {P::required("name", CommandSchema::string("Starts with a letter or underscore; letters, digits, _ and . "
                                                           "only; not a cell address.",
                                                           1, 255)),
                 P::required("refersTo", CommandSchema::string("Range (B2:D9, Data!A:A) or formula (=SUM(Data!A:A)).", 1)),
                 P::optional("diduz", Fields::sheetSchema().described(
                                          "Sheet used to qualify an unqualified range. Default: the active sheet.")),
                 P::optional("scope", Fields::sheetSchema().described(
                                          "Make the name local to this sheet. Default: workbook scope.")),
                 P::optional("comment", CommandSchema::string())}),
            CommandSchema::object({P::required("name", nameSchema()), P::required("replaced", CommandSchema::boolean())}, {}, true),
            {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook, changing),
        defineBody, CommandFunctions{nullptr, defineCheck});
    return c;
}

// The name only has to be non-empty. isValidName is not applied, so a name already in the workbook
// can be removed even if name.define would refuse to create it.
const DiduzCommandPtr& nameDelete() {
    static const DiduzCommandPtr c = command(
        Detail::describeCommand(
            "name.delete", "Delete a name", "Removes a defined name. Formulas that used it show #NAME?.",
            Fields::input({P::required("name", CommandSchema::string({}, 1)),
                           P::optional("scope", Fields::sheetSchema().described(
                                                    "Sheet of a sheet-local name. Default: workbook scope."))}),
            CommandSchema::object({P::required("deleted", CommandSchema::string())}, {}, true),
            {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook, changing),
        deleteBody);
    return c;
}

const DiduzCommandPtr& tableList() {
    static const DiduzCommandPtr c = command(
        Detail::describeCommand("table.list", "List tables", "Structured tables of the workbook.", Fields::input({}),
                                CommandSchema::object({P::required("tables", CommandSchema::array(tableSchema())),
                                                       P::required("count", CommandSchema::integer())},
                                                      {}, true),
                                {CommandScope::workbookRead}, CommandSideEffect::readOnly, reading),
        tableListBody);
    return c;
}

// name and hasHeader have no schema default, because leaving them out has a meaning of its own:
// the table layer then picks the name and detects the header.
const DiduzCommandPtr& tableCreate() {
    static const DiduzCommandPtr c = command(
        Detail::describeCommand(
            "table.create", "Create a table",
            "Turns a range into a structured table (header row, column names, structured references such as "
            "Table1[Amount]).",
            Fields::input({Fields::sheet(), P::required("range", Fields::range(rangeDescription)),
                           // The length is left to the table's own name check, whose message names the table.
                           P::optional("name", CommandSchema::string("Default: the next free TableN.", 1)),
                           P::optional("hasHeader", CommandSchema::boolean("Default: detected from the first row."))}),
            CommandSchema::object({P::required("table", tableSchema())}, {}, true), {CommandScope::workbookWrite},
            CommandSideEffect::mutatesWorkbook, changing),
        tableCreateBody);
    return c;
}

// Calling the accessors builds each command on first use. The vector holds copies of the shared
// pointers, so the caller may reorder or drop entries without affecting the commands.
std::vector<DiduzCommandPtr> all() { return {nameList(), nameDefine(), nameDelete(), tableList(), tableCreate()}; }

}  // namespace DiduzCommands::NameTableCommands
