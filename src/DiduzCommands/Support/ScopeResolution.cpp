// How command inputs name their targets: ranges (A1 text, sheet-qualified references, defined names,
// tables), cells, sheets by name or id, output targets, and cell values written as JSON.

#include <cmath>

#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"

namespace DiduzCommands {

using namespace DiduzCore;
using Code = DiduzCommandError::Code;

namespace {

// Only spaces and tabs are stripped, so a line break stays part of the text. The result is a view
// into the caller's characters and must not outlive them.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Turns the sheet part of a reference into the plain name: 'It''s' with its outer apostrophes
// becomes It's, and text without a pair of outer apostrophes comes back as it is. The size test
// stops a lone apostrophe from counting as both opening and closing mark.
std::string unquoted(std::string_view prefix) {
    if (prefix.size() > 1 && prefix.front() == '\'' && prefix.back() == '\'') {
        std::string out;
        const std::string_view inner = prefix.substr(1, prefix.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            out.push_back(inner[i]);
            // The first apostrophe of a doubled pair is already in the output, so the second is
            // stepped over; a single one inside the name is kept.
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
        return out;
    }
    return std::string(prefix);
}

// Indices start at zero and the limits are exclusive. Testing the low corner against zero and the
// high corner against the limits covers the whole rectangle as long as r0 <= r1 and c0 <= c1.
bool insideGrid(const RangeRef& r) {
    return r.r0 >= 0 && r.c0 >= 0 && r.r1 < Limits::maxRows && r.c1 < Limits::maxCols;
}

// The A1 reference in a command's range text: absolute markers dropped, then the pieces between colons,
// with empty pieces left out, so a leading, trailing or doubled colon does not matter ("A1:", ":A1" and
// "A1::B2" name A1, A1 and A1:B2).
std::optional<RangeRef> a1Reference(std::string_view reference) {
    std::string plain;
    plain.reserve(reference.size());
    for (char c : reference)
        if (c != '$') plain.push_back(c);
    std::string_view text = plain;
    std::string joined;
    joined.reserve(text.size());
    std::size_t pieces = 0;
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view piece = text.substr(0, colon);
        if (!piece.empty()) {
            if (pieces++ > 0) joined.push_back(':');
            joined.append(piece);
        }
        // This exit has to come before the prefix is removed: npos + 1 wraps to zero, so the last
        // piece would be read again without end.
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    // Text made only of colons and dollar signs leaves no piece, and A1:B2:C3 leaves three;
    // neither is a reference.
    if (pieces == 0 || pieces > 2) return std::nullopt;
    return RangeRef::fromA1(joined);
}

std::string named(std::string_view name) { return "named \u201C" + std::string(name) + "\u201D"; }

}  // namespace

std::optional<std::int64_t> WorkbookScope::sheetNamed(std::string_view name) const { return workbook.sheetIndex(name); }

std::vector<std::string> WorkbookScope::sheetNames() const {
    std::vector<std::string> names;
    for (const auto& s : workbook.sheets) names.push_back(s->data.name);
    return names;
}

// A number is matched against sheet ids, never against positions; a string is matched by name, and
// null stands for the active sheet. Other kinds are invalid input, while an unknown name or id
// throws an error that carries the existing sheet names.
std::int64_t WorkbookScope::sheetIndex(const JSONValue& designation) const {
    if (const auto number = designation.doubleValue()) {
        // A number that has no integer form skips the lookup and ends in the same error as an
        // unknown id.
        if (auto id = designation.intValue()) {
            if (auto index = workbook.sheetIndex(*id)) return *index;
        }
        throw DiduzCommandError::sheetNotFound("with the id " + designation.text(false), sheetNames());
    }
    if (const std::string* name = designation.stringValue()) {
        if (auto index = sheetNamed(*name)) return *index;
        throw DiduzCommandError::sheetNotFound(named(*name), sheetNames());
    }
    if (designation.isNull()) {
        // The active index is clamped to the existing sheets: with three sheets, a stored 5 gives
        // 2 and a negative value gives 0.
        const auto last = static_cast<std::int64_t>(workbook.sheets.size()) - 1;
        return std::max<std::int64_t>(0, std::min(workbook.activeSheet, last));
    }
    throw DiduzCommandError::invalidInput("A sheet is designated by its name or its id.", "$.diduz");
}

// Tries the text as an A1 reference first, then as a defined name, then as a table. A name that
// also reads as a reference is therefore never looked up. Whatever matches nothing ends in
// invalidRange with the text as the caller gave it.
std::pair<std::int64_t, RangeRef> WorkbookScope::resolveRange(std::string_view text, const JSONValue& sheet,
                                                              std::string_view path) const {
    const std::string_view t = trimmed(text);
    std::optional<std::string> prefix;
    std::string_view reference = t;
    // Splitting at the last exclamation mark keeps one inside a quoted sheet name: 'Go!'!A1 gives
    // the sheet Go! and the reference A1.
    if (const auto bang = t.rfind('!'); bang != std::string_view::npos) {
        prefix = unquoted(t.substr(0, bang));
        reference = t.substr(bang + 1);
    }
    if (auto r = a1Reference(reference)) {
        if (!insideGrid(*r)) throw DiduzCommandError::invalidRange(text);
        // The separate designation is resolved even when the text names its own sheet, so an
        // unknown sheet there is refused in both cases.
        const std::int64_t designated = sheetIndex(sheet);
        if (!prefix) return {designated, *r};
        const auto index = sheetNamed(*prefix);
        if (!index) throw DiduzCommandError::sheetNotFound(named(*prefix), sheetNames());
        // The two are compared by index, so the id and the name of one sheet agree. A null
        // designation leaves the choice to the prefix instead of being held against it as the
        // active sheet.
        if (!sheet.isNull() && designated != *index) {
            throw DiduzCommandError::invalidInput("The range names sheet \u201C" + *prefix +
                                                      "\u201D but \u201Csheet\u201D designates \u201C" +
                                                      workbook.sheets[static_cast<std::size_t>(designated)]->data.name +
                                                      "\u201D.",
                                                  std::string(path));
        }
        return {*index, *r};
    }
    // Names and tables are looked up only without a sheet prefix, so Sheet1!Budget stops here.
    if (prefix) throw DiduzCommandError::invalidRange(text);

    const std::int64_t lookup = sheetIndex(sheet);
    const std::int64_t lookupID = workbook.sheets[static_cast<std::size_t>(lookup)]->id();
    if (auto name = workbook.definedName(t, lookupID)) {
        std::string_view formula = name->formula;
        if (formula.starts_with("=")) formula.remove_prefix(1);
        std::optional<Expr> expr;
        try {
            expr = FormulaParser::parse(formula, FormulaSyntax::canonical);
        } catch (const ParseError&) {
            // A name whose formula does not parse is treated as if it did not exist.
        }
        if (expr) {
            // The sheet is settled in rising priority: the designated one, then the sheet the name
            // is scoped to if it still exists, then the sheet written in the name's own reference.
            std::int64_t base = sheetIndex(sheet);
            if (name->scopeSheetID) {
                if (auto scoped = workbook.sheetIndex(*name->scopeSheetID)) base = *scoped;
            }
            std::optional<std::string> refSheet;
            std::optional<RangeRef> rect;
            // The whole formula has to be one range or one cell. A name for a constant or a
            // calculation is an error here and does not fall through to the table lookup.
            if (const auto* range = expr->getIf<Expr::Range>()) {
                refSheet = range->range.sheet;
                rect = range->range.rangeRef();
            } else if (const auto* cell = expr->getIf<Expr::Cell>()) {
                refSheet = cell->sheet;
                rect = RangeRef(CellRef(cell->addr.row, cell->addr.col));
            } else {
                throw DiduzCommandError::invalidRange(text, "the name " + name->name + " does not refer to a single area");
            }
            if (refSheet) {
                const auto index = sheetNamed(*refSheet);
                if (!index) {
                    throw DiduzCommandError::sheetNotFound(named(*refSheet) + " (used by the name " + name->name + ")",
                                                           sheetNames());
                }
                base = *index;
            }
            return {base, *rect};
        }
    }
    if (auto table = workbook.table(t)) return {table->sheet, table->table.range};
    throw DiduzCommandError::invalidRange(text);
}

// Accepts everything resolveRange accepts, including a defined name, as long as the result is one
// cell.
std::pair<std::int64_t, CellRef> WorkbookScope::resolveCell(std::string_view text, const JSONValue& sheet,
                                                            std::string_view path) const {
    const auto [index, r] = resolveRange(text, sheet, path);
    if (r.isSingleCell()) return {index, r.topLeft()};
    throw DiduzCommandError(Code::invalidRange, "\u201C" + std::string(text) + "\u201D must be a single cell.",
                            JSONValue::object({{"range", std::string(text)}, {"path", std::string(path)}}));
}

// A missing member and one that is not a string give the same "is required" error.
std::pair<std::int64_t, RangeRef> WorkbookScope::range(const JSONValue& input, std::string_view key) const {
    const std::string path = "$." + std::string(key);
    if (const std::string* text = input[key].stringValue()) return resolveRange(*text, input["diduz"], path);
    throw DiduzCommandError::invalidInput("\u201C" + std::string(key) + "\u201D is required.", path);
}

// Null, an absent member or any other non-object means that nothing is to be written. Otherwise
// this needs a mutable scope, and it may add a sheet before the caller writes a single cell.
std::optional<std::pair<std::int64_t, CellRef>> WorkbookScope::outputTarget(const JSONValue& output) {
    if (!output.isObject()) return std::nullopt;
    if (!isMutable) throw DiduzCommandError(Code::internal, "A read-only command tried to change the workbook.");
    const std::string cellText = output["cell"].stringValue() ? *output["cell"].stringValue() : std::string("A1");
    const std::string* newName = output["diduz"].stringValue();
    // An existing sheet is used as it stands even when creation is asked for. Without the flag, an
    // unknown name falls through to resolveCell and fails there as sheet not found.
    if (newName && !sheetNamed(*newName) && output["createDiduz"] == JSONValue(true)) {
        if (!Workbook::isValidSheetName(*newName)) {
            throw DiduzCommandError::invalidInput("\u201C" + *newName + "\u201D is not a valid sheet name.",
                                                  "$.output.diduz");
        }
        std::string plain;
        for (char c : cellText) {
            if (c != '$') plain.push_back(c);
        }
        // The address is parsed before the sheet is added, so a bad one throws without leaving an
        // empty sheet behind. Only a plain address works here; names and tables are not tried.
        const auto cell = CellRef::fromA1(plain);
        if (!cell || !cell->isValid()) throw DiduzCommandError::invalidRange(cellText);
        const std::int64_t index = engine.addSheet(*newName, std::nullopt, DiduzCore::CalcEngine::Activation::keepActive);
        return std::pair{index, *cell};
    }
    return resolveCell(cellText, output["diduz"], "$.output.cell");
}

// Cuts whole columns and whole rows down to the used range, so A:A on a sheet used in A1:C9
// becomes A1:A9. A bounded range comes back unchanged, even if it is empty.
std::optional<RangeRef> WorkbookScope::clipped(const RangeRef& r, std::int64_t sheet, bool contentOnly) const {
    if (!r.isWholeColumns() && !r.isWholeRows()) return r;
    const auto used = workbook.sheets[static_cast<std::size_t>(sheet)]->data.cells.usedRange(contentOnly);
    if (!used) return std::nullopt;
    return r.intersection(*used);
}

// Empty when the range does not meet the used content. A bounded range that overlaps it is
// returned uncut: A1:A40 over data in A1:A10 stays A1:A40, and trailing blanks are left to the
// caller.
std::optional<RangeRef> WorkbookScope::analysedArea(const RangeRef& r, std::int64_t sheet) const {
    auto area = clipped(r, sheet, true);
    if (!area) return std::nullopt;
    const auto used = workbook.sheets[static_cast<std::size_t>(sheet)]->data.cells.usedRange(true);
    if (!used || !area->intersection(*used)) return std::nullopt;
    return area;
}

std::string WorkbookScope::describe(std::int64_t sheet, const RangeRef& r) const {
    return FormulaPrinter::quoteSheet(workbook.sheets[static_cast<std::size_t>(sheet)]->data.name) + "!" + r.a1();
}

JSONValue WorkbookScope::sheetJSON(std::int64_t sheet) const {
    const auto& s = workbook.sheets[static_cast<std::size_t>(sheet)];
    JSONValue::Object o;  // members in key order, each placed at the end
    o.emplace_hint(o.end(), "diduz", s->data.name);
    o.emplace_hint(o.end(), "diduzId", s->id());
    return JSONValue(std::move(o));
}

// An empty string becomes a blank cell, just like null. A formula object ends in the exception
// below, so a caller that accepts formulas has to take them out before calling this.
Value WorkbookScope::value(const JSONValue& json, std::string_view path) {
    const std::string at(path);
    switch (json.kind()) {
        case JSONValue::Kind::boolean: return Value::boolean(*json.boolValue());
        case JSONValue::Kind::number: return Value::num(*json.doubleValue());
        case JSONValue::Kind::string:
            return json.stringValue()->empty() ? Value::blank() : Value::text(*json.stringValue());
        case JSONValue::Kind::null: return Value::blank();
        case JSONValue::Kind::array:
            throw DiduzCommandError::invalidInput(at + ": a cell cannot hold an array.", at);
        case JSONValue::Kind::object: {
            const auto& o = *json.objectValue();
            // The error member must stand alone. Text that names no known cell error falls through
            // to the exception.
            if (o.size() == 1 && json["error"].isString()) {
                std::string upper = *json["error"].stringValue();
                // Upper-casing lets "#n/a" match. The cast matters because toupper is undefined
                // for negative char values.
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (auto e = cellErrorFromString(upper)) return Value::error(*e);
            }
            throw DiduzCommandError::invalidInput(
                at + ": an object value must be {\"error\": \"#N/A\"} or {\"formula\": \"=\u2026\"}.", at);
        }
    }
    return Value::blank();
}

}  // namespace DiduzCommands
