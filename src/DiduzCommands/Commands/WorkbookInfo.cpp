// workbook.list and workbook.inspect, and the JSON forms every workbook command shares.

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/NameTableCommands.hpp"
#include "DiduzCommands/Commands/WorkbookCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/FileFormat.hpp"

namespace DiduzCommands::WorkbookCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;

// Describes the fields that baseInfoJSON and infoJSON write, so a key added there needs an entry
// here too. The undo and redo labels may be null because baseInfoJSON writes both keys even when
// there is no label, while changedOnDisk may be missing altogether. The list is a function-local
// static: it is built on the first call, and the reference stays valid for later callers.
const std::vector<P>& infoProperties() {
    static const std::vector<P> p{
        P::required("workbook", CommandSchema::string("Stable identifier of the open workbook.")),
        P::required("name", CommandSchema::string()),
        P::required("path", CommandSchema::string("File the workbook was opened from or saved to.").orNull()),
        P::required("revision", CommandSchema::integer()),
        P::required("hasUnsavedChanges", CommandSchema::boolean()),
        P::required("canUndo", CommandSchema::boolean()),
        P::required("canRedo", CommandSchema::boolean()),
        P::optional("undoLabel", CommandSchema::string().orNull()),
        P::optional("redoLabel", CommandSchema::string().orNull()),
        P::optional("changedOnDisk",
                    CommandSchema::boolean("The file was modified by another program since the workbook was read or saved "
                                           "(hosts that watch their files).")),
    };
    return p;
}

// Leaves out changedOnDisk, which infoJSON adds on top. A workbook without a file gets a null path
// rather than a missing key, as the schema marks path as required.
JSONValue baseInfoJSON(const WorkbookInfo& info) {
    return JSONValue::object({{"workbook", info.id.rawValue},
                              {"name", info.displayName},
                              {"path", info.fileURL ? JSONValue(info.fileURL->string()) : JSONValue()},
                              {"revision", info.revision},
                              {"hasUnsavedChanges", info.hasUnsavedChanges},
                              {"canUndo", info.canUndo},
                              {"canRedo", info.canRedo},
                              {"undoLabel", JSONValue::optional(info.undoLabel)},
                              {"redoLabel", JSONValue::optional(info.redoLabel)}});
}

namespace {

// An absent changedOnDisk means the host gave no answer, which a client can tell apart from an
// explicit false.
JSONValue infoJSON(const WorkbookInfo& info) {
    JSONValue out = baseInfoJSON(info);
    if (info.changedOnDisk) out.mutableObject()->emplace("changedOnDisk", *info.changedOnDisk);
    return out;
}

// Works on a copy, since infoProperties returns the shared static list and appending to that would
// change the schema of the other commands. The shared fields come first, then the command's own.
std::vector<P> withInfo(std::vector<P> more) {
    std::vector<P> all = infoProperties();
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Builds an entry per open workbook, in the order the directory returns them. The entry is
// appended after info() and infoJSON have succeeded, so a handle that throws leaves nothing half
// written and the loop goes on with the next one. With no open workbooks the result is an empty
// array, not an error.
JSONValue listBody(const JSONValue&, const DiduzCommandContext& context) {
    JSONValue::Array items;
    for (const WorkbookHandlePtr& handle : context.directory->openWorkbooks()) {
        try {
            items.push_back(infoJSON(handle->info()));
        } catch (const std::exception&) {  // a workbook closed while the list is built is left out
        }
    }
    return JSONValue::object({{"workbooks", JSONValue(std::move(items))}});
}

// Gathers the structure part of workbook.inspect while inspectBody holds the workbook open for
// reading. Everything it returns is copied into JSON values, so the result can outlive the scope.
// The listed items are capped, but the counts cover the whole workbook.
JSONValue scan(WorkbookScope& scope) {
    // Applies separately to the tables of a sheet, to the objects of a sheet and to the names of
    // the workbook. With a limit of 2, a sheet with 5 tables lists 2 of them while counts.tables
    // still grows by 5.
    const std::int64_t limit = scope.limits.maxListItems;
    struct Totals {
        std::int64_t cells = 0, formulas = 0, errors = 0, tables = 0, objects = 0, charts = 0;
    } total;
    JSONValue::Array sheets;
    for (std::size_t i = 0; i < scope.workbook.sheets.size(); ++i) {
        const Sheet& sheet = *scope.workbook.sheets[i];
        std::int64_t cells = 0, formulas = 0, errors = 0;
        // A formula counts as a cell even when its result is blank; a cell without a formula
        // counts when it holds a value. So a formula that yields an error adds one to cells,
        // formulas and errors, a typed number adds one to cells, and a visited cell that is blank
        // adds nothing.
        sheet.cells().forEachAll([&](std::int64_t, std::int64_t, const auto& cell) {
            if (cell.formula) {
                ++cells;
                ++formulas;
            } else if (!cell.value.isBlank()) {
                ++cells;
            }
            // Spill cells are skipped here, although one with a value still counts as a cell
            // above. This keeps an error that was spilled over a range from being counted again in
            // its spill cells.
            if (!cell.isSpill && cell.computed().scalar().isError()) ++errors;
        });
        const SheetMeta& meta = sheet.meta();
        total.cells += cells;
        total.formulas += formulas;
        total.errors += errors;
        // Table and object totals come from the full lists, before the limit below cuts what is
        // shown.
        total.tables += static_cast<std::int64_t>(meta.tables.size());
        total.objects += static_cast<std::int64_t>(meta.objects.size());
        JSONValue::Array tables, objects;
        for (const TableDef& t : meta.tables) {
            if (static_cast<std::int64_t>(tables.size()) < limit)
                tables.push_back(NameTableCommands::tableJSON(t, static_cast<std::int64_t>(i), scope));
        }
        for (const SheetObject& o : meta.objects) {
            // Counted before the limit is checked, so charts beyond the listed objects are still
            // in counts.charts.
            if (o.kind == "chart") ++total.charts;
            if (static_cast<std::int64_t>(objects.size()) < limit)
                objects.push_back(JSONValue::object({{"id", o.id.string()}, {"kind", o.kind}, {"name", o.name}}));
        }
        // Starts from the form of a sheet that the scope supplies and adds the inspection fields
        // to it. The reference e points into entry, so entry must not be moved until the last
        // field is in.
        JSONValue entry = scope.sheetJSON(static_cast<std::int64_t>(i));
        JSONValue::Object& e = *entry.mutableObject();
        const auto used = sheet.cells().usedRange(true);
        e.emplace("index", static_cast<std::int64_t>(i));
        // A sheet without a used range still gets the key, with null as its value.
        e.emplace("usedRange", used ? JSONValue(used->a1()) : JSONValue());
        e.emplace("cells", cells);
        e.emplace("formulas", formulas);
        e.emplace("errors", errors);
        e.emplace("isHidden", meta.isHidden);
        e.emplace("isProtected", meta.isProtected);
        e.emplace("frozenRows", meta.frozenRows);
        e.emplace("frozenColumns", meta.frozenCols);
        e.emplace("merges", static_cast<std::int64_t>(meta.merges.size()));
        e.emplace("validations", static_cast<std::int64_t>(meta.validations.size()));
        e.emplace("conditionalFormats", static_cast<std::int64_t>(meta.conditionalFormats.size()));
        e.emplace("tables", JSONValue(std::move(tables)));
        e.emplace("objects", JSONValue(std::move(objects)));
        sheets.push_back(std::move(entry));
    }
    // The names are built in full first, because their number is reported in counts.names even
    // when the list is shortened.
    JSONValue names = NameTableCommands::namesJSON(scope);
    const auto nameCount = static_cast<std::int64_t>(names.arrayValue()->size());
    // The check matters as much as the cut: resizing a shorter array to the limit would lengthen
    // it with empty values.
    if (nameCount > limit) names.mutableArray()->resize(static_cast<std::size_t>(limit));
    const auto sheetCount = static_cast<std::int64_t>(scope.workbook.sheets.size());
    // Pulls a stored index that lies outside the sheets back to the nearest one: with 3 sheets, 7
    // becomes 2 and -1 becomes 0. The upper bound is sheetCount - 1, so a workbook needs at least
    // one sheet here.
    const std::int64_t active = std::clamp<std::int64_t>(scope.workbook.activeSheet, 0, sheetCount - 1);
    const WorkbookProperties& props = scope.workbook.properties;
    return JSONValue::object(
        {{"sheets", JSONValue(std::move(sheets))},
         {"names", std::move(names)},
         {"activeDiduzId", scope.workbook.sheets[static_cast<std::size_t>(active)]->id()},
         {"counts", JSONValue::object({{"sheets", sheetCount},
                                       {"cells", total.cells},
                                       {"formulas", total.formulas},
                                       {"errors", total.errors},
                                       {"names", nameCount},
                                       {"tables", total.tables},
                                       {"objects", total.objects},
                                       {"charts", total.charts},
                                       {"pendingFormulas", scope.engine.pendingCount()}})},
         {"properties", JSONValue::object({{"title", props.title},
                                           {"author", props.author},
                                           {"subject", props.subject},
                                           {"date1904", scope.workbook.date1904}})}});
}

// Resolves the handle before the scan, then merges the two results into one flat object: the
// structure from scan and the identity and undo state from the handle. Errors from either step
// pass to the caller, unlike in listBody, as there is a single workbook to report on.
JSONValue inspectBody(const JSONValue&, const DiduzCommandContext& context) {
    WorkbookHandlePtr handle = context.directory->resolve(context.workbookID);
    JSONValue out = context.read([](WorkbookScope& scope) { return scan(scope); });
    // Kept in a named variable because the loop below walks through a pointer into it; a temporary
    // would be gone before the first step.
    const JSONValue info = infoJSON(handle->info());
    // Info fields would replace scan fields of the same name. At present the two sets do not
    // overlap, and a new key in scan should keep it that way.
    for (const auto& [key, value] : *info.objectValue()) out.mutableObject()->insert_or_assign(key, value);
    return out;
}

}  // namespace

// Describes a workbook with its info and a short sheet list of ids and names, without the cell
// walk that scan makes. The caller's extra fields are merged last, so they win over both the info
// fields and "sheets".
JSONValue opened(WorkbookHandle& handle, const JSONValue& extra) {
    // Ids and names are put into JSON inside the read, so no reference to a sheet is used after it
    // ends.
    JSONValue::Array sheets = handle.read([](const WorkbookAccess& a) {
        JSONValue::Array out;
        for (const auto& s : a.workbook.sheets) out.push_back(JSONValue::object({{"diduzId", s->id()}, {"diduz", s->name()}}));
        return out;
    });
    JSONValue out = infoJSON(handle.info());
    JSONValue::Object& o = *out.mutableObject();
    o.insert_or_assign("sheets", JSONValue(std::move(sheets)));
    // An extra value that is not an object, such as null, adds nothing.
    if (const JSONValue::Object* more = extra.objectValue())
        for (const auto& [key, value] : *more) o.insert_or_assign(key, value);
    return out;
}

// Holds the formats that can be written, in the order of allCases; a format that can be read but
// not written is left out. The list is computed once, on first use.
const std::vector<std::string>& formatNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (DiduzIO::FileFormat f : DiduzIO::FileFormats::allCases)
            if (DiduzIO::FileFormats::canWrite(f)) out.emplace_back(DiduzIO::toString(f));
        return out;
    }();
    return names;
}

// The keys are named in the description text alone, so it has to be kept in step with issuesJSON
// by hand.
const CommandSchema& issuesSchema() {
    static const CommandSchema s = CommandSchema::array(CommandSchema::openObject("severity, feature, detail, location"),
                                                        "What the file format could not represent.");
    return s;
}

// Reports the first 200 issues in the order given and drops the rest without a marker: 250 issues
// give an array of 200. This cap is fixed and does not depend on the limits scan uses.
JSONValue issuesJSON(const std::vector<DiduzIO::CompatibilityIssue>& issues) {
    constexpr std::size_t maxIssues = 200;
    JSONValue::Array out;
    for (const auto& issue : issues) {
        if (out.size() == maxIssues) break;
        out.push_back(JSONValue::object({{"severity", std::string(DiduzIO::toString(issue.severity))},
                                         {"feature", issue.feature},
                                         {"detail", issue.detail},
                                         {"location", JSONValue::optional(issue.location)}}));
    }
    return JSONValue(std::move(out));
}

// The item schema is infoProperties itself, matching what infoJSON writes for an entry. Repeated
// calls return the same command object.
const DiduzCommandPtr& list() {
    static const DiduzCommandPtr c = std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            "workbook.list", "List open workbooks",
            "Returns the open workbooks with their stable identifiers, names, files and revisions.", CommandSchema::object({}),
            CommandSchema::object({P::required("workbooks", CommandSchema::array(CommandSchema::object(infoProperties(), {}, true)))},
                                  {}, true),
            {CommandScope::workbookRead}, CommandSideEffect::readOnly, Detail::Capabilities{false, false, false, false, false}),
        listBody);
    return c;
}

// The output schema joins the info fields with the five keys scan returns, mirroring the merge in
// inspectBody. A required key added here must also be written there, or the result no longer fits
// its schema.
const DiduzCommandPtr& inspect() {
    static const DiduzCommandPtr c = std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            "workbook.inspect", "Inspect a workbook",
            "Structure of a workbook: sheets with used ranges and counts, defined names, tables, embedded objects and "
            "charts, properties and undo state. No cell contents.",
            Fields::input({}),
            CommandSchema::object(
                withInfo({P::required("sheets", CommandSchema::array(CommandSchema::openObject(
                                                    "diduzId, sheet, index, usedRange, cells, formulas, tables, objects, flags"))),
                          P::required("names", CommandSchema::array(CommandSchema::openObject())),
                          P::required("counts", CommandSchema::openObject("Totals over the workbook.")),
                          P::required("activeDiduzId", CommandSchema::integer()),
                          P::required("properties", CommandSchema::openObject())}),
                {}, true),
            {CommandScope::workbookRead}, CommandSideEffect::readOnly, Detail::Capabilities{false, false, false, true, false}),
        inspectBody);
    return c;
}

}  // namespace DiduzCommands::WorkbookCommands
