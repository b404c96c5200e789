// range.write: values and formulas into cells, planned first, checked against protection and data
// validation, then written in one undoable step. Also the shared "range" output member and formula text.

#include <map>

#include "Audit/Rules/Validator.hpp"
#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCommands::RangeCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

// Shared by the output schemas of the structural, merge and write commands, each of which must
// therefore put a "range" member in its result.
const CommandSchema::Property& written() {
    static const P p = P::required("range", CommandSchema::string("Affected range, with its sheet (Sheet1!A1:B2)."));
    return p;
}

// Turns a parser failure into a command error that carries the JSON path, the cell and the
// position in the text, both as a sentence and as separate members. `path` and `cell` serve only
// that error and have no effect on parsing.
Expr parseFormula(std::string_view text, std::string_view path, std::string_view cell) {
    try {
        return FormulaParser::parse(text, FormulaSyntax::canonical);
    } catch (const ParseError& e) {
        throw DiduzCommandError(Code::formulaParseError,
                                std::string(cell) + ": " + e.message() + " (at character " + std::to_string(e.position()) +
                                    " of \u201C" + std::string(text) + "\u201D).",
                                JSONValue::object({{"path", std::string(path)},
                                                   {"cell", std::string(cell)},
                                                   {"formula", std::string(text)},
                                                   {"position", e.position()},
                                                   {"reason", e.message()}}));
    }
}

const CommandSchema& writeValue() {
    static const CommandSchema s = [] {
        std::vector<std::string> errors;
        // The accepted error names are taken from the engine's own list, so a new CellError shows
        // up in the schema without a change here.
        for (CellError e : allCellErrors) errors.emplace_back(toString(e));
        return CommandSchema::oneOf(
                   {CommandSchema::number("Number"), CommandSchema::string("Text (stored as text unless parseInput is true)"),
                    CommandSchema::boolean("Boolean"),
                    // Further members are let through here so that the body can say what is wrong with them:
                    // a formula and a value in one element is refused there, by name.
                    CommandSchema::object({P::required("formula", CommandSchema::string("Formula in canonical syntax, with "
                                                                                        "or without the leading ="))},
                                          "Formula", true),
                    CommandSchema::object({P::required("error", CommandSchema::enumeration(errors))}, "Error value")},
                   "What to store: number, string, boolean, null (clears the cell), {\"formula\": \"=A1*2\"} or "
                   "{\"error\": \"#N/A\"}.")
            .orNull();
    }();
    return s;
}

namespace {

// Cancellation is polled by row for a matrix and by item for lists. A matrix of 1000 rows polls at
// rows 0, 256, 512 and 768; a list of 10000 items polls at 0, 4096 and 8192.
constexpr std::size_t matrixCancellationRows = 256;
constexpr std::size_t listCancellationItems = 4096;
// Caps the cells listed in a validation error, not the count: 35 rejections give a count of 35 and
// 20 entries.
constexpr std::size_t maxRejectionEntries = 20;

// One cell to be written, with zero-based coordinates. A blank `input` clears the cell.
// `numberFormat` is set only when a string was parsed as typed input and the parser suggested a
// format.
struct PlannedWrite {
    std::int64_t row = 0;
    std::int64_t col = 0;
    CellInput input;
    std::optional<std::string> numberFormat;
};

// The plan of one call: writes per sheet in input order, the sheets in first-write order, and the area
// written on each sheet.
struct Plan {
    std::map<std::int64_t, std::vector<PlannedWrite>> writes;
    std::vector<std::int64_t> order;
    // Bounding box per sheet, not the exact set of cells: writes to B2 and D9 give B2:D9.
    std::map<std::int64_t, RangeRef> areas;
    // Strings beginning with "=" that were kept as text; writeBody turns the count into one
    // warning.
    std::int64_t equalsTexts = 0;

    // Gives the list of a sheet and notes the sheet in `order` the first time it is asked for. The
    // map is sorted by index, so first-write order would be lost without `order`. The reference
    // stays valid when other sheets are added, as std::map does not move its elements.
    std::vector<PlannedWrite>& on(std::int64_t sheet) {
        auto [it, fresh] = writes.try_emplace(sheet);
        if (fresh) order.push_back(sheet);
        return it->second;
    }
    // Appends without looking for duplicates. A cell given twice stays in the list twice, and the
    // later write is applied last.
    void add(std::int64_t sheet, PlannedWrite w) {
        std::vector<PlannedWrite>& list = on(sheet);
        const RangeRef cell(w.row, w.col, w.row, w.col);
        auto area = areas.find(sheet);
        if (area == areas.end()) {
            areas.emplace(sheet, cell);
        } else {
            area->second = area->second.unionWith(cell);
        }
        list.push_back(std::move(w));
    }
};

// Zero-based indexes to A1 text, without a sheet: (1, 2) gives "C2".
std::string address(std::int64_t row, std::int64_t col) { return A1::columnName(col) + std::to_string(row + 1); }

// Exactly `maxWriteCells` is still allowed.
void checkLimit(std::int64_t count, const CommandLimits& limits) {
    if (count > limits.maxWriteCells) {
        throw DiduzCommandError::limitExceeded("One call writes at most " + std::to_string(limits.maxWriteCells) +
                                                   " cells (" + std::to_string(count) + " given).",
                                               limits.maxWriteCells, count);
    }
}

// One element of the input as the write it stands for. `pathOf` gives the element's JSON path and is
// only called on the way to an error, so plain values (the bulk of a large write) cost no text.
template <class PathOf>
PlannedWrite convert(const JSONValue& element, const PathOf& pathOf, std::int64_t row, std::int64_t col,
                     bool parseInput, WorkbookScope& scope, Plan& plan) {
    // Starts as a clear, so returning it unchanged is how null empties a cell.
    PlannedWrite w{row, col, CellInput::blank(), std::nullopt};
    if (const JSONValue::Object* object = element.objectValue()) {
        if (const std::string* formula = element["formula"].stringValue()) {
            const std::string path = pathOf();
            // The schema lets extra members through, so this is where a formula next to another
            // member is refused. The size must be 1, which leaves room for "formula" alone.
            if (object->size() != 1)
                throw DiduzCommandError::invalidInput(path + ": give either \u201Cformula\u201D or a value, not both", path);
            // Parsing happens while planning, before the first cell is written; a syntax error in
            // the last element therefore still rejects the whole call.
            w.input = CellInput::formula(parseFormula(*formula, path + ".formula", address(row, col)));
            return w;
        }
    }
    // Only strings are interpreted as typed input. Numbers, booleans and error objects go on to
    // the literal conversion below even with parseInput on.
    if (const std::string* text = element.stringValue(); text && parseInput) {
        try {
            auto parsed = scope.parser.parse(*text);
            w.input = std::move(parsed.input);
            w.numberFormat = std::move(parsed.numberFormat);
        } catch (const ParseError& e) {
            const std::string cell = address(row, col);
            throw DiduzCommandError(Code::formulaParseError,
                                    cell + ": " + e.message() + " (at character " + std::to_string(e.position()) +
                                        " of \u201C" + *text + "\u201D).",
                                    JSONValue::object({{"path", pathOf()},
                                                       {"cell", cell},
                                                       {"formula", *text},
                                                       {"position", e.position()},
                                                       {"reason", e.message()}}));
        }
        return w;
    }
    // Only arrays and objects can fail here, and only they need the path.
    const bool scalar = !element.isArray() && !element.isObject();
    const Value v = WorkbookScope::value(element, scalar ? std::string() : pathOf());
    if (v.isBlank()) return w;
    // A lone "=" is not counted, since it could not have been meant as a formula. Strings reach
    // this line only when parseInput is off.
    if (v.isText() && v.textView().size() >= 2 && v.textView().front() == '=') ++plan.equalsTexts;
    w.input = CellInput::value(v);
    return w;
}

// Plans the matrix form. It dereferences the rows without testing them and takes the width from
// the first, relying on writeCheck having found all rows equally long.
void planMatrix(const JSONValue& input, bool parseInput, WorkbookScope& scope, Plan& plan) {
    const JSONValue::Array& rows = *input["values"].arrayValue();
    auto [sheet, target] = scope.range(input, "range");
    const auto height = static_cast<std::int64_t>(rows.size());
    const auto width = static_cast<std::int64_t>(rows.front().arrayValue()->size());
    // Tested ahead of the size comparison, so that A:C gets a message asking for a corner or an
    // exact range and not one about a mismatch in size.
    if (target.isWholeRows() || target.isWholeColumns()) {
        throw DiduzCommandError::invalidRange(*input["range"].stringValue(),
                                              "give the top-left cell or an exact range, not whole rows or columns");
    }
    // A single cell is an anchor from which the matrix extends: B2 with 3 rows of 2 values covers
    // B2:C4. A larger range must match exactly, so B2:C4 accepts only a 3 × 2 matrix.
    const bool single = target.rows() == 1 && target.cols() == 1;
    if (!single && (target.rows() != height || target.cols() != width)) {
        throw DiduzCommandError::invalidInput("The range " + target.a1() + " is " + std::to_string(target.rows()) +
                                                  " \u00D7 " + std::to_string(target.cols()) + " but \u201Cvalues\u201D is " +
                                                  std::to_string(height) + " \u00D7 " + std::to_string(width) + ".",
                                              "$.values");
    }
    // A zero-based start plus a size is the index just past the end, so a sum equal to the limit
    // still fits. An anchored matrix can reach past the sheet even though its anchor lies inside.
    if (target.r0 + height > Limits::maxRows || target.c0 + width > Limits::maxCols) {
        throw DiduzCommandError(Code::invalidRange, std::to_string(height) + " rows \u00D7 " + std::to_string(width) +
                                                        " columns do not fit in the sheet at " +
                                                        address(target.r0, target.c0) + ".");
    }
    // Comes before the reservation, so an oversized request is refused before memory is set aside
    // for it.
    checkLimit(height * width, scope.limits);
    // Asking for the list also registers the sheet in the plan's order.
    plan.on(sheet).reserve(static_cast<std::size_t>(height * width));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i % matrixCancellationRows == 0) scope.checkCancelled();
        const JSONValue::Array& row = *rows[i].arrayValue();
        for (std::size_t j = 0; j < row.size(); ++j) {
            // Built only if an error needs it: the second value of the first row gives
            // "$.values[0][1]".
            const auto path = [i, j] { return "$.values[" + std::to_string(i) + "][" + std::to_string(j) + "]"; };
            const std::int64_t r = target.r0 + static_cast<std::int64_t>(i), c = target.c0 + static_cast<std::int64_t>(j);
            plan.add(sheet, convert(row[j], path, r, c, parseInput, scope, plan));
        }
    }
    // The matrix fills its rectangle without gaps, so corner and size give the area: 2 rows of 3
    // values at C3 cover C3:E4.
    plan.areas[sheet] = RangeRef(target.r0, target.c0, target.r0 + height - 1, target.c0 + width - 1);
}

// Plans the sparse form. Each item is resolved on its own and may name another sheet, which is how
// one call comes to write to several sheets; input["diduz"] goes along to the resolver for each of
// them.
void planChanges(const JSONValue& input, bool parseInput, WorkbookScope& scope, Plan& plan) {
    const JSONValue::Array& items = *input["changes"].arrayValue();
    // The limit counts items, not distinct cells, so a repeated address counts each time.
    checkLimit(static_cast<std::int64_t>(items.size()), scope.limits);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % listCancellationItems == 0) scope.checkCancelled();
        const JSONValue& item = items[i];
        const std::string base = "$.changes[" + std::to_string(i) + "]";
        const std::string* cellText = item["cell"].stringValue();
        auto [sheet, cell] = scope.resolveCell(cellText ? *cellText : std::string(), input["diduz"], base + ".cell");
        const std::string* formula = item["formula"].stringValue();
        // Wrapping the formula text in an object gives both input forms the same shape, and
        // convert needs no second branch for it.
        const JSONValue element = formula ? JSONValue::object({{"formula", *formula}}) : item["value"];
        // convert adds ".formula" itself, so a formula passes the item's path and ends up as
        // "$.changes[3].formula"; a value already carries its full path, "$.changes[3].value".
        const std::string path = formula ? base : base + ".value";
        plan.add(sheet, convert(element, [&] { return path; }, cell.row, cell.col, parseInput, scope, plan));
    }
}

// Tests the planned writes against the data validation of their sheets, before anything is
// written. Blocking failures are collected over all sheets and thrown together; milder ones become
// warnings and do not stop the write.
void checkValidation(WorkbookScope& scope, const Plan& plan) {
    std::int64_t rejected = 0;
    JSONValue::Array entries;
    Audit::Validator validator(scope.engine);
    for (std::int64_t sheetIndex : plan.order) {
        const Sheet& sheet = *scope.workbook.sheets[static_cast<std::size_t>(sheetIndex)];
        // Sheets without rules skip both the settling and the walk over their cells.
        if (sheet.meta().validations.empty()) continue;
        scope.settle();
        for (const PlannedWrite& w : plan.writes.at(sheetIndex)) {
            // A rule whose alert is off takes any entry.
            if (const auto rule = validator.rule(sheetIndex, w.row, w.col); !rule || !rule->showErrorMessage)
                continue;
            Value tested;
            if (const Value* v = w.input.valueIf()) tested = *v;
            // A formula is judged by its result at the target cell. The evaluation runs before the
            // writes of this call, so it reads the cells as they are now and not as the plan will
            // leave them.
            if (const Expr* e = w.input.formulaIf()) tested = scope.engine.evaluate(*e, sheetIndex, CellRef{w.row, w.col});
            const Audit::ValidationOutcome o = validator.validate(tested, sheetIndex, w.row, w.col);
            if (o.isValid) continue;
            const std::string cell = FormulaPrinter::quoteSheet(sheet.name()) + "!" + address(w.row, w.col);
            const std::string text = o.message.value_or(o.reason.value_or("The value is not allowed here."));
            // Only these two styles let the value through. An outcome without a style compares
            // unequal to both and therefore counts as a rejection.
            if (o.style == Audit::ValidationAlertStyle::warning || o.style == Audit::ValidationAlertStyle::information) {
                scope.warn(cell + ": " + text + " (" + std::string(Audit::toString(*o.style)) +
                           " rule, the value was written)");
                continue;
            }
            // Counted outside the cap below, so that the error reports the full number.
            ++rejected;
            if (entries.size() < maxRejectionEntries) {
                entries.push_back(JSONValue::object({{"cell", cell},
                                                     {"title", JSONValue::optional(o.title)},
                                                     {"message", text},
                                                     {"rule", JSONValue::optional(o.reason)}}));
            }
        }
    }
    // Past this return there is at least one entry, which the message quotes as its example.
    if (rejected == 0) return;
    const JSONValue& first = entries.front();
    throw DiduzCommandError(Code::validationFailed,
                            std::to_string(rejected) + " value" + (rejected == 1 ? "" : "s") +
                                " rejected by data validation: " + *first["cell"].stringValue() + " \u2014 " +
                                *first["message"].stringValue(),
                            JSONValue::object({{"count", rejected}, {"cells", JSONValue(std::move(entries))}}));
}

// Works in fixed stages: plan, protection, validation, writes, then number formats. The first
// three only read the workbook, so an error in any of them leaves every cell as it was. A new
// check belongs before the write loop, or it could fail with part of the cells already changed.
JSONValue writeBody(const JSONValue& input, WorkbookScope& scope) {
    if (!scope.isMutable) throw DiduzCommandError(Code::internal, "A read-only command tried to change the workbook.");
    // Only a literal true turns parsing on, so an absent member means off, in line with the
    // schema's default.
    const bool parseInput = input["parseInput"] == JSONValue(true);
    Plan plan;
    std::int64_t cells = 0;
    if (const JSONValue::Array* matrix = input["values"].arrayValue()) {
        planMatrix(input, parseInput, scope, plan);
        const JSONValue::Array& rows = *matrix;
        // Counts elements of the input, cleared cells included; a cell listed twice among the
        // changes counts as two.
        cells = static_cast<std::int64_t>(rows.size() * rows.front().arrayValue()->size());
    } else {
        planChanges(input, parseInput, scope, plan);
        cells = static_cast<std::int64_t>(input["changes"].arrayValue()->size());
    }
    // Protection is checked on all sheets before any is written. With targets on two sheets, a
    // protected second one also stops the writes to the first.
    for (std::int64_t sheetIndex : plan.order) {
        std::vector<CellRef> targets;
        for (const PlannedWrite& w : plan.writes.at(sheetIndex)) targets.push_back({w.row, w.col});
        scope.rule([&] { EditRules::checkProtection(scope.workbook, sheetIndex, targets); });
    }
    // Only a literal false switches validation off; an absent member leaves it on.
    if (input["enforceValidation"] != JSONValue(false)) checkValidation(scope, plan);

    std::int64_t formulas = 0;
    // Runs on across sheets, so many sheets with few writes each are still polled once per 4096
    // writes in total.
    std::size_t running = 0;
    for (std::int64_t sheetIndex : plan.order) {
        // Formats wait until the values of the sheet are in, grouped by format code.
        std::map<std::string, std::vector<CellRef>> formats;
        for (const PlannedWrite& w : plan.writes.at(sheetIndex)) {
            if (running++ % listCancellationItems == 0) scope.checkCancelled();
            if (w.input.isFormula()) ++formulas;
            scope.engine.set(sheetIndex, w.row, w.col, w.input);
            if (w.numberFormat) formats[*w.numberFormat].push_back({w.row, w.col});
        }
        const Sheet& sheet = *scope.workbook.sheets[static_cast<std::size_t>(sheetIndex)];
        for (const auto& [code, targets] : formats) {
            for (const CellRef& c : targets) {
                // A format suggested by the parser fills in only where the cell has none of its
                // own. "50%" typed into a cell formatted 0.00 keeps 0.00.
                if (scope.workbook.styles[sheet.styleID(c.row, c.col)].numberFormat != "General") continue;
                scope.engine.setStyle(sheetIndex, RangeRef(c), [&](CellStyle& s) { s.numberFormat = code; });
            }
        }
    }
    if (plan.equalsTexts > 0) {
        const std::string n = std::to_string(plan.equalsTexts);
        scope.warn(plan.equalsTexts == 1
                       ? n + " string starting with \u201C=\u201D was stored as text. Use {\"formula\": \u2026} or "
                             "parseInput: true to write formulas."
                       : n + " strings starting with \u201C=\u201D were stored as text. Use {\"formula\": \u2026} or "
                             "parseInput: true to write formulas.");
    }
    // The result has room for one sheet, and takes the one written first. `order` is not empty
    // here, because both forms need at least one element.
    JSONValue out = scope.sheetJSON(plan.order.front());
    std::string range;
    if (plan.order.size() == 1) {
        range = scope.describe(plan.order.front(), plan.areas.at(plan.order.front()));
    } else {
        // Several sheets are joined by commas in first-write order, each with its bounding area,
        // as in Sheet1!A1:B2,Data!C3.
        for (std::int64_t sheetIndex : plan.order) {
            if (!range.empty()) range += ",";
            range += scope.describe(sheetIndex, plan.areas.at(sheetIndex));
        }
    }
    // The sheet's members are "diduz" and "diduzId"; "cells" sorts before them, "formulas" and "range" after.
    JSONValue::Object& o = *out.mutableObject();
    o.emplace_hint(o.begin(), "cells", cells);
    o.emplace_hint(o.end(), "formulas", formulas);
    o.emplace_hint(o.end(), "range", std::move(range));
    return out;
}

// An absent member reads as null: one lookup tells both.
bool supplied(const JSONValue& input, std::string_view key) { return !input[key].isNull(); }

// Holds the rules that tie members to each other, which the schema does not express. The planning
// functions depend on them: they dereference the arrays and trust the row widths without testing
// again.
void writeCheck(const JSONValue& input) {
    const bool values = supplied(input, "values"), changes = supplied(input, "changes");
    // Equality covers both mistakes at once: neither form given, or both.
    if (values == changes) throw DiduzCommandError::invalidInput("$: give exactly one of \u201Cvalues\u201D and \u201Cchanges\u201D", "$");
    if (values) {
        if (!supplied(input, "range"))
            throw DiduzCommandError::invalidInput("$.range: is required with \u201Cvalues\u201D", "$.range");
        const JSONValue::Array& rows = *input["values"].arrayValue();
        const std::size_t n = rows.front().arrayValue()->size();
        // The first row sets the width. The error names the first row that differs, counted from
        // zero.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::size_t m = rows[i].arrayValue()->size();
            if (m == n) continue;
            const std::string path = "$.values[" + std::to_string(i) + "]";
            throw DiduzCommandError::invalidInput(
                path + ": every row must have " + std::to_string(n) + " items (has " + std::to_string(m) + ")", path);
        }
        return;
    }
    const JSONValue::Array& items = *input["changes"].arrayValue();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Tests presence and not null, unlike `supplied` above: {"cell": "B2", "value": null} is a
        // valid item that clears B2. Treating null as absent here would make that impossible.
        if (items[i].contains("value") != items[i].contains("formula")) continue;
        const std::string path = "$.changes[" + std::to_string(i) + "]";
        throw DiduzCommandError::invalidInput(path + ": give exactly one of \u201Cvalue\u201D and \u201Cformula\u201D", path);
    }
}

CommandSchema writeInput() {
    const CommandSchema change = CommandSchema::object(
        {P::required("cell", CommandSchema::string("A1 address, optionally with a sheet (Data!B2).")),
         P::optional("value", Fields::cellValue().described("Literal value; null clears the cell.")),
         P::optional("formula", CommandSchema::string("Formula in canonical syntax."))});
    return Fields::input(
        {Fields::sheet(),
         P::optional("range", Fields::range("With \u201Cvalues\u201D: the top-left cell, or a range of exactly the size of the matrix.")),
         // A null "values" or "changes" counts as not given, so both may be null; the check then asks for one.
         P::optional("values", CommandSchema::array(CommandSchema::array(writeValue(), {}, 1), "Row-major matrix. null clears a cell.", 1).orNull()),
         P::optional("changes", CommandSchema::array(change, "Sparse writes; each item has \u201Cvalue\u201D or \u201Cformula\u201D.", 1).orNull()),
         P::optional("parseInput", CommandSchema::boolean("Interpret strings as if typed by a user (en-US rules).").withDefault(false)),
         P::optional("enforceValidation",
                     CommandSchema::boolean("Reject the write when a value violates a blocking (stop) data-validation rule.")
                         .withDefault(true))});
}

}  // namespace

// writeCheck is registered next to the body, since writeBody assumes input that has passed it.
const DiduzCommandPtr& write() {
    static const DiduzCommandPtr command = std::make_shared<SyncCommand>(
        Detail::describeCommand(
            "range.write", "Write cells",
            "Writes values and formulas, either as a 2D matrix anchored at \u201Crange\u201D (values) or as a sparse list "
            "(changes). Strings are stored as text; a formula is given as {\"formula\": \"=\u2026\"} (or with parseInput: "
            "true, which applies what-the-user-types rules to strings: =formulas, numbers, percentages, dates, "
            "TRUE/FALSE). Every formula is parsed first: one syntax error rejects the whole write. Protected sheets and "
            "blocking data-validation rules are respected.",
            writeInput(),
            CommandSchema::object({P::required("diduzId", CommandSchema::integer()),
                                   P::required("diduz", CommandSchema::string()), written(),
                                   P::required("cells", CommandSchema::integer("Cells written or cleared.")),
                                   P::required("formulas", CommandSchema::integer())},
                                  {}, true),
            {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook, Detail::writing),
        writeBody, CommandFunctions{nullptr, writeCheck});
    return command;
}

}  // namespace DiduzCommands::RangeCommands
