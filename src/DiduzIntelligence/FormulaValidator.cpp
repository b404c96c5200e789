/*
 * Decides whether a proposed formula can stand in a given cell. The text is normalised and parsed
 * into a tree, and the tree then passes checks of its functions, references and size before a
 * guarded evaluation computes its value; the first failure ends the run with a stage and a reason.
 * Names bound by LET and LAMBDA are collected once and shared by the function and reference
 * checks. The reference check also records the cells and ranges it meets, which the circularity
 * test and the empty-cell warnings use later. Warnings do not make a formula invalid.
 */
#include "DiduzIntelligence/FormulaValidator.hpp"

#include <algorithm>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzIntelligence/Detail/Text.hpp"
#include "DiduzIntelligence/GuardedEvaluation.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIntelligence::FormulaValidator {

using DiduzCore::CellRef;
using DiduzCore::Expr;
using DiduzCore::RangeRef;
using Stage = FormulaValidation::Stage;

namespace {

// One record for each cell or range written directly in the formula; names and table references
// add none. `sheet` is an index into the workbook's sheets, not a sheet id, and `text` is the form
// shown in messages, with the sheet prefix if the formula had one.
struct ReferenceRecord {
    std::int64_t sheet;
    RangeRef range;
    std::string text;
};

// The status needs no assignment, because a new FormulaValidation starts out invalid.
FormulaValidation invalid(Stage stage, std::string reason) {
    FormulaValidation v;
    v.failedStage = stage;
    v.reason = std::move(reason);
    return v;
}

std::string quotedName(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Rows count from 0 internally and from 1 in messages, so row 4 is shown as 5.
std::string cellA1(CellRef c) { return DiduzCore::A1::columnName(c.col) + std::to_string(c.row + 1); }

std::size_t nodeCount(const Expr& e) {
    std::size_t n = 0;
    e.walk([&](const Expr&) { ++n; });
    return n;
}

// The functions stage: missing names, then the first argument-count message.
std::optional<std::string> checkFunctions(const Expr& expr, const std::set<std::string>& bound, const DiduzCore::CalcEngine& engine,
                                          std::int64_t sheetID) {
    std::vector<std::string> missing;
    std::optional<std::string> arity;
    expr.walk([&](const Expr& node) {
        const auto* call = node.getIf<Expr::Call>();
        // A bound name can be called like a function, for example a LAMBDA stored by LET. It is in
        // no function table, so it is skipped before the lookups. The set holds upper-case names.
        if (!call || bound.contains(call->name)) return;
        std::int64_t count = static_cast<std::int64_t>(call->args.size());
        // A call with a single missing argument counts as having none, so empty parentheses fit a
        // function that takes no arguments.
        if (count == 1 && call->args[0].is(Expr::Kind::missing)) count = 0;
        std::optional<std::pair<int, int>> range;
        // The engine forms come first, then the registry. A defined name may also be called, but
        // its parameters are not known here, so it passes without a count check.
        if (auto it = engineForms().find(call->name); it != engineForms().end()) range = {it->second.minArgs, it->second.maxArgs};
        else if (auto spec = engine.registry()->lookup(call->name)) range = {spec->minArgs, spec->maxArgs};
        else if (engine.workbook().definedName(call->name, sheetID)) return;
        if (!range) {
            // Each missing name is listed once, in the order of its first use.
            if (std::find(missing.begin(), missing.end(), call->name) == missing.end()) missing.push_back(call->name);
            return;
        }
        // Only the first wrong count is kept. It is reported only if no function is missing,
        // because the missing names are returned first.
        if ((count < range->first || count > range->second) && !arity)
            arity = arityMessage(call->name, range->first, range->second, count);
    });
    if (missing.size() == 1) return "The function " + missing[0] + " does not exist in Zelk Vedur.";
    if (missing.size() > 1) {
        std::string names;
        for (std::size_t i = 0; i < missing.size(); ++i) names += (i ? ", " : "") + missing[i];
        return "These functions do not exist in Zelk Vedur: " + names + ".";
    }
    return arity;
}

// The references stage: the first problem, and the records of every cell and range read.
std::optional<std::string> checkReferences(const Expr& expr, const std::set<std::string>& bound, const DiduzCore::Workbook& wb,
                                           std::int64_t sheet, CellRef at, std::vector<ReferenceRecord>& records) {
    std::optional<std::string> problem;
    // Turns a sheet name into an index, with no name meaning the formula's own sheet. For an
    // unknown sheet it sets the problem and returns nullopt, so the callers add no record.
    const auto sheetOf = [&](const std::optional<std::string>& name) -> std::optional<std::int64_t> {
        if (!name) return sheet;
        auto index = wb.sheetIndex(*name);
        if (!index && !problem) problem = "The sheet " + quotedName(*name) + " does not exist.";
        return index;
    };
    const auto prefix = [](const std::optional<std::string>& name) {
        return name ? DiduzCore::FormulaPrinter::quoteSheet(*name) + "!" : std::string();
    };
    expr.walk([&](const Expr& node) {
        // The walk itself goes on after a problem, so the remaining nodes are skipped here and the
        // first message stays.
        if (problem) return;
        if (const auto* c = node.getIf<Expr::Cell>()) {
            // A single cell is stored as a range of one row and one column, so later checks handle
            // cells and ranges alike.
            if (auto s = sheetOf(c->sheet))
                records.push_back({*s, RangeRef(c->addr.row, c->addr.col, c->addr.row, c->addr.col),
                                   prefix(c->sheet) + cellA1(CellRef(c->addr.row, c->addr.col))});
        } else if (const auto* r = node.getIf<Expr::Range>()) {
            if (auto s = sheetOf(r->range.sheet)) records.push_back({*s, r->range.rangeRef(), prefix(r->range.sheet) + r->range.rangeRef().a1()});
        } else if (const auto* n = node.getIf<Expr::Name>()) {
            // LET and LAMBDA names exist only inside the formula, so they have to be let through
            // before the workbook is searched for them.
            if (bound.contains(Platform::toUpper(n->name))) return;
            std::int64_t scope = sheet;
            if (n->sheet) {
                if (auto s = wb.sheetIndex(*n->sheet)) scope = *s;
            }
            // Defined names are looked up by sheet id, while the rest of this function works with
            // sheet indexes; the two must not be mixed.
            const std::int64_t id = wb.sheets[static_cast<std::size_t>(scope)]->id();
            if (wb.definedName(n->name, id) || wb.table(n->name)) return;
            problem = quotedName(n->name) + " is not a defined name, a table or a cell reference.";
        } else if (const auto* st = node.getIf<Expr::Structured>()) {
            // A reference that names its table is looked up in the whole workbook. One without a
            // name means the table around the target cell, so it is valid only if the cell lies in
            // a table.
            std::optional<DiduzCore::TableDef> table;
            if (st->ref.table) {
                if (auto t = wb.table(*st->ref.table)) table = t->table;
                else {
                    problem = "The table " + quotedName(*st->ref.table) + " does not exist.";
                    return;
                }
            } else if (auto t = wb.sheets[static_cast<std::size_t>(sheet)]->table(at.row, at.col)) {
                table = t;
            } else {
                problem = "A table reference is used outside a table.";
                return;
            }
            // Both ends of a column span are checked. An end that is not given is skipped, so a
            // reference to a whole table passes.
            for (const auto& col : {st->ref.colStart, st->ref.colEnd}) {
                if (col && !table->columnIndex(*col)) {
                    problem = "The table " + quotedName(table->name) + " has no column " + quotedName(*col) + ".";
                    return;
                }
            }
        }
    });
    return problem;
}

// Only tells whether a call asks for more than a million values by its literal numbers; the
// returned number is just a marker. SEQUENCE(2000, 1000) gives 2,000,000 and is refused, while
// exactly 1,000,000 passes. Sizes that come from cells or calculations are not seen here.
std::optional<std::int64_t> generationSize(const Expr& expr) {
    std::optional<std::int64_t> worst;
    expr.walk([&](const Expr& node) {
        const auto* call = node.getIf<Expr::Call>();
        if (!call) return;
        const std::string& n = call->name;
        if (n != "SEQUENCE" && n != "RANDARRAY" && n != "MAKEARRAY" && n != "REPT") return;
        std::vector<double> numbers;
        for (const Expr& a : call->args)
            if (const auto* num = a.getIf<Expr::Number>()) numbers.push_back(num->value);
        if (numbers.empty()) return;
        // REPT takes its count from the last literal number, the others multiply the first two.
        // The product is a double, so huge arguments cannot overflow an integer.
        double size = n == "REPT" ? numbers.back() : numbers[0] * (numbers.size() >= 2 ? numbers[1] : 1.0);
        if (size > 1e6) worst = 1'000'001;
    });
    return worst;
}

bool readsEmpty(const DiduzCore::Workbook& wb, const ReferenceRecord& r) {
    const auto& store = wb.sheets[static_cast<std::size_t>(r.sheet)]->cells();
    const auto used = store.usedRange(true);
    if (!used) return true;
    // Only the part inside the used range is looked at, so a reference to a whole column costs no
    // more than the cells in use. No overlap means that everything it reads is empty.
    const auto overlap = r.range.intersection(*used);
    if (!overlap) return true;
    // Above 200,000 cells the scan is skipped and the range counts as not empty: a warning may be
    // left out, but the check stays quick.
    if (saturatingMul(overlap->r1 - overlap->r0 + 1, overlap->c1 - overlap->c0 + 1) > 200'000) return false;
    bool content = false;
    store.forEach(*overlap, [&](std::int64_t, std::int64_t, const DiduzCore::CellView& cell) {
        if (cell.hasContent()) content = true;
        // Returns false as soon as a cell with content is found, as one is enough to settle the
        // answer.
        return !content;
    });
    return !content;
}

std::vector<std::string> warnings(const DiduzCore::Value& value, const DiduzCore::Workbook& wb,
                                  const std::vector<ReferenceRecord>& records, bool semicolon) {
    std::vector<std::string> out;
    const DiduzCore::Value scalar = value.scalar();
    // An error result is reported as a warning and does not reject the formula, since it may
    // depend only on the present data.
    if (scalar.isError()) out.push_back("With the current data it returns " + scalar.description() + ".");
    std::vector<std::string> empty;
    for (const auto& r : records)
        if (readsEmpty(wb, r)) empty.push_back(r.text);
    if (!empty.empty()) {
        std::string list;
        // At most four references are named, and "…" follows if there are five or more.
        for (std::size_t i = 0; i < std::min<std::size_t>(4, empty.size()); ++i) list += (i ? ", " : "") + empty[i];
        out.push_back("It reads empty cells: " + list + (empty.size() >= 5 ? "…" : "") + ".");
    }
    if (semicolon) out.push_back("Separators were converted to the standard syntax.");
    return out;
}

}  // namespace

// Collects names without regard to scope: a name bound anywhere counts as bound in the whole
// formula. Names are stored in upper case, so lookups must convert theirs first.
std::set<std::string> boundNames(const Expr& expr) {
    std::set<std::string> out;
    expr.walk([&](const Expr& node) {
        const auto* call = node.getIf<Expr::Call>();
        if (!call || call->args.size() < 2) return;
        const bool let = call->name == "LET", lambda = call->name == "LAMBDA";
        if (!let && !lambda) return;
        // LET alternates names and values, so it steps by two; LAMBDA lists its parameters one
        // after another. The last argument is the calculation and is left out by i + 1: LET(a, 1,
        // b, 2, a+b) has five arguments, so i takes 0 and 2 and finds a and b.
        for (std::size_t i = 0; i + 1 < call->args.size(); i += (let ? 2 : 1)) {
            const auto* n = call->args[i].getIf<Expr::Name>();
            if (n && !n->sheet) out.insert(Platform::toUpper(n->name));
        }
    });
    return out;
}

// Builds an engine on a clone of the workbook for this one call and uses the default limits. A
// caller that already has an engine saves the copy by using the overload below, as suggestFormulas
// does.
FormulaValidation validate(std::string_view text, const DiduzCore::Workbook& workbook, std::int64_t sheet, CellRef at,
                           std::shared_ptr<DiduzCore::FunctionRegistry> registry) {
    DiduzCore::CalcEngine engine(workbook.clone(), std::move(registry), true);
    return validate(text, engine, sheet, at, EvaluationLimits{});
}

FormulaValidation validate(std::string_view text, const DiduzCore::CalcEngine& engine, std::int64_t sheet, CellRef at,
                           const EvaluationLimits& limits) {
    const DiduzCore::Workbook& wb = engine.workbook();
    // Has to come first, because later steps index the sheets with `sheet` without checking it
    // again.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size()) || at.row < 0 || at.row >= DiduzCore::Limits::maxRows ||
        at.col < 0 || at.col >= DiduzCore::Limits::maxCols)
        return invalid(Stage::references, "The target cell does not exist.");
    const auto normalised = normalise(text);
    if (!normalised) return invalid(Stage::normalise, "No formula was found in the answer.");
    // Counts characters of the normalised formula, unlike the byte limit in normalise, and keeps
    // overlong text away from the parser.
    if (static_cast<std::int64_t>(Detail::length(*normalised)) > maxFormulaLength)
        return invalid(Stage::safety, "The formula is longer than " + std::to_string(maxFormulaLength) + " characters.");
    Expr expr;
    bool semicolon = false;
    try {
        // The standard syntax is tried first, and semicolons only if it fails, so a text that is
        // valid in both is read the standard way. If both fail, the message comes from the first
        // attempt.
        expr = DiduzCore::FormulaParser::parse(*normalised, DiduzCore::FormulaSyntax::canonical);
    } catch (const std::exception& first) {
        const auto* pe = dynamic_cast<const DiduzCore::ParseError*>(&first);
        const std::string message = pe ? pe->message() : std::string("syntax error");
        try {
            expr = DiduzCore::FormulaParser::parse(*normalised, DiduzCore::FormulaSyntax::semicolon);
            semicolon = true;
        } catch (const std::exception&) {
            return invalid(Stage::parse, "It is not a valid formula: " + message + ".");
        }
    }
    FormulaValidation result;
    // Printed from the tree, so the result is in standard syntax even if semicolons were used. The
    // comparison below takes the raw input, so a removed code fence already counts as normalised.
    result.formula = "=" + expr.formulaText(DiduzCore::FormulaSyntax::canonical);
    result.wasNormalised = semicolon || std::string_view(*result.formula) != text;
    // From here on a rejection also carries the parsed formula, which suggestFormulas needs to
    // recognise duplicates.
    const auto fail = [&](Stage stage, std::string reason) {
        FormulaValidation v = invalid(stage, std::move(reason));
        v.formula = result.formula;
        v.wasNormalised = result.wasNormalised;
        return v;
    };
    // Limits the work of all the walks and the evaluation that follow; 500 nodes still pass.
    if (nodeCount(expr) > 500) return fail(Stage::safety, "The formula is too complex to check safely.");
    const std::set<std::string> bound = boundNames(expr);
    const std::int64_t sheetID = wb.sheets[static_cast<std::size_t>(sheet)]->id();
    if (auto problem = checkFunctions(expr, bound, engine, sheetID)) return fail(Stage::functions, *problem);
    std::vector<ReferenceRecord> records;
    if (auto problem = checkReferences(expr, bound, wb, sheet, at, records)) return fail(Stage::references, *problem);
    // A range counts as circular if the target lies anywhere in it: A1:A10 is refused for A5. The
    // same address on another sheet is fine.
    for (const auto& r : records)
        if (r.sheet == sheet && r.range.contains(at))
            return fail(Stage::references, "It refers to " + cellA1(at) + ", the cell it would be placed in (circular reference).");
    if (generationSize(expr)) return fail(Stage::safety, "It would generate more than a million values.");
    // Runs last, on a tree that has passed all the checks above. A refusal fails the safety stage,
    // while an error value such as a division by zero is still a value and passes.
    const auto outcome = GuardedEvaluation::run(expr, engine.workbookPtr(), engine.registry(), sheet, at, limits);
    if (!outcome.isValue()) return fail(Stage::safety, outcome.refusal());
    result.status = FormulaValidation::Status::valid;
    result.value = outcome.value();
    result.preview = preview(outcome.value());
    result.warnings = warnings(outcome.value(), wb, records, semicolon);
    return result;
}

}  // namespace DiduzIntelligence::FormulaValidator
