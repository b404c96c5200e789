// Content rules: volatile functions (and volatile formulas that scan whole rows or columns), long or
// deeply nested formulas, and links to other workbooks.

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

using namespace DiduzCore;

namespace {

// Each rule walks the parsed formulas of one sheet at a time, gathers what it finds and reports
// through add. The volatile and external rules collect into maps keyed by function or workbook
// name, so one finding covers all the cells of a sheet that share a key. The complexity rule
// instead measures formulas with complexity and depthOf and reports one finding per shape group,
// described by the group's first member. The external rule also parses the workbook's defined
// names, which belong to no sheet's formula list. The position in formulas doubles as the index
// into wb.sheets, so the two must stay in step.
std::string a1(const CellRef& c) { return A1::columnName(c.col) + std::to_string(c.row + 1); }

// Counts only calls and invocations as levels; operators, percent signs and parentheses pass on
// the depth of their operands. SUM(IF(A1>0,1,0)) gives 2, while MAX(A1)+MAX(B1) gives 1 because
// the binary case takes the deeper side without adding to it.
std::int64_t depthOf(const Expr& e) {
    std::int64_t best = 0;
    switch (e.kind()) {
        case Expr::Kind::call:
            for (const Expr& a : e.as<Expr::Call>().args) best = std::max(best, depthOf(a));
            return best + 1;
        case Expr::Kind::invoke:
            // The callee can itself contain calls, so its depth competes with that of the
            // arguments before the invocation adds its own level.
            best = depthOf(e.as<Expr::Invoke>().callee);
            for (const Expr& a : e.as<Expr::Invoke>().args) best = std::max(best, depthOf(a));
            return best + 1;
        case Expr::Kind::binary: return std::max(depthOf(e.as<Expr::Binary>().lhs), depthOf(e.as<Expr::Binary>().rhs));
        case Expr::Kind::unary:
        case Expr::Kind::percent:
        case Expr::Kind::spill:
        case Expr::Kind::implicit:
        case Expr::Kind::paren: return depthOf(e.children().front());
        default: return 0;
    }
}

// The text between the first "[" and the first "]" of a sheet qualifier, when "]" comes after "[".
std::optional<std::string> bookOf(const std::optional<std::string>& qualifier) {
    if (!qualifier) return std::nullopt;
    const auto open = qualifier->find('['), close = qualifier->find(']');
    // The order check matters for the subtraction below: with "]" before "[", the unsigned length
    // would wrap around.
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    // For "[Budget.xlsx]Jan" the brackets sit at 0 and 12, so 11 characters from position 1 give
    // "Budget.xlsx".
    return qualifier->substr(open + 1, close - open - 1);
}

// Returns each workbook once, in the order the walk meets it. ruleExternal relies on this: a
// formula that reads the same workbook three times is still counted as one formula.
std::vector<std::string> externalWorkbooks(const Expr& expr) {
    std::vector<std::string> out;
    expr.walk([&](const Expr& node) {
        // Declared inside the callback so that it starts empty for each node; a book found at one
        // node cannot leak into the next.
        std::optional<std::string> book;
        if (const auto* c = node.getIf<Expr::Cell>()) book = bookOf(c->sheet);
        if (const auto* r = node.getIf<Expr::Range>()) book = bookOf(r->range.sheet);
        if (const auto* n = node.getIf<Expr::Name>()) book = bookOf(n->sheet);
        if (book && std::find(out.begin(), out.end(), *book) == out.end()) out.push_back(*book);
    });
    return out;
}

// Lengths are counted in grapheme clusters, so the cut never splits a character made of several
// bytes. keep must not exceed longest, because the boundary list is indexed with it only after the
// text proved longer. With 117 and 120, a text of 119 clusters stays whole and one of 200 becomes
// its first 117 plus an ellipsis.
std::string cutPreview(std::string preview, std::size_t keep, std::size_t longest) {
    if (Platform::graphemeCount(preview) <= longest) return preview;
    return preview.substr(0, Platform::graphemeBoundaries(preview)[keep]) + "\u2026";
}

}  // namespace

ModelAuditor::Complexity ModelAuditor::complexity(const Expr& expr) {
    Complexity c;
    // The length is taken from the canonical text printed from the tree, so it does not depend on
    // how the formula was typed.
    c.length = static_cast<std::int64_t>(Platform::graphemeCount(expr.formulaText(FormulaSyntax::canonical)));
    expr.walk([&](const Expr& node) {
        ++c.nodeCount;
        switch (node.kind()) {
            case Expr::Kind::call: ++c.functionCount; break;
            case Expr::Kind::cell:
            case Expr::Kind::range:
            case Expr::Kind::name:
            case Expr::Kind::structured: ++c.referenceCount; break;
            default: break;
        }
    });
    c.nestingDepth = depthOf(expr);
    // The first level of nesting is free and each further one costs 5. Length 80, depth 3 and 12
    // nodes give 8 + 10 + 12 = 30. The max keeps a formula without calls, at depth 0, from earning
    // a negative amount.
    c.score = static_cast<double>(c.length) / 10 + 5.0 * static_cast<double>(std::max<std::int64_t>(c.nestingDepth - 1, 0)) +
              static_cast<double>(c.nodeCount);
    return c;
}

// The limit counts compressed ranges, not cells, so a single long block takes one slot. With 8
// ranges and a limit of 6, six are written and the ellipsis stands for the other two.
std::string ModelAuditor::Scan::rangesText(const std::vector<CellRef>& cells, std::size_t limit) {
    const auto ranges = compressCells(cells);
    std::string out;
    for (std::size_t i = 0; i < ranges.size() && i < limit; ++i) out += (i ? ", " : "") + ranges[i].a1();
    if (ranges.size() > limit) out += ", \u2026";
    return out;
}

// One pass over the formulas serves both volatile rules; the two option flags only decide which of
// the collected results are reported.
void ModelAuditor::Scan::ruleVolatile() {
    const bool functionsOn = options.rules.contains(AuditRule::volatileFunction);
    const bool wholeOn = options.rules.contains(AuditRule::volatileWholeColumn);
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        const auto sheet = static_cast<std::int64_t>(si);
        std::map<std::string, std::vector<CellRef>> byFunction;
        struct Whole {
            // Points into formulas, which must not change until the findings of this sheet have
            // been written.
            const FormulaCell* cell;
            std::vector<std::string> functions, refs;
        };
        std::vector<Whole> wholeLine;
        for (const FormulaCell& f : formulas[si]) {
            std::vector<std::string> fns, refs;
            f.expr.walk([&](const Expr& node) {
                if (const auto* c = node.getIf<Expr::Call>()) {
                    auto spec = engine.registry()->lookup(c->name);
                    // The name is kept once per formula, so a cell calling the same volatile
                    // function twice appears once in that function's list. Names the registry does
                    // not know are passed over.
                    if (spec && spec->isVolatile && std::find(fns.begin(), fns.end(), c->name) == fns.end()) fns.push_back(c->name);
                }
                // Any range kind other than plain cells counts as a whole row or column here.
                if (const auto* r = node.getIf<Expr::Range>(); r && r->range.kind != RangeKind::cells)
                    refs.push_back(node.formulaText(FormulaSyntax::canonical));
            });
            // Whole-row or whole-column references matter only together with a volatile function,
            // so a formula without one is dropped along with its refs.
            if (fns.empty()) continue;
            // A formula using two volatile functions is entered under both and so takes part in
            // two findings.
            for (const std::string& n : fns) byFunction[n].push_back({f.row, f.col});
            if (!refs.empty()) wholeLine.push_back({&f, fns, refs});
        }
        if (functionsOn) {
            for (const auto& [name, cells] : byFunction) {
                add({AuditRule::volatileFunction, AuditSeverity::info, sheet, cells,
                     name + " is used in " + std::to_string(cells.size()) + " cell" + (cells.size() == 1 ? "" : "s") + ": " +
                         rangesText(cells, 6) + ".",
                     name + " is volatile: it is recalculated \u2014 together with everything that depends on it \u2014 on every "
                            "change anywhere in the workbook.",
                     "Keep volatile functions to a few input cells; replace OFFSET/INDIRECT by INDEX or direct references where "
                     "possible.",
                     {}, wb.sheets[si]->name() + "!" + name});
            }
        }
        if (!wholeOn) continue;
        for (const Whole& w : wholeLine) {
            std::string fns, refs;
            for (const auto& n : w.functions) fns += (fns.empty() ? "" : ", ") + n;
            for (const auto& r : w.refs) refs += (refs.empty() ? "" : ", ") + r;
            add({AuditRule::volatileWholeColumn, AuditSeverity::warning, sheet, {CellRef{w.cell->row, w.cell->col}},
                 a1({w.cell->row, w.cell->col}) + ": =" + w.cell->expr.formulaText(FormulaSyntax::canonical) + " combines " + fns +
                     " with the whole-row/column reference" + (w.refs.size() == 1 ? "" : "s") + " " + refs + ".",
                 "The formula is recalculated on every change (volatile) and scans an entire row or column each time.",
                 "Limit the reference to the data range (or a table column) or remove the volatile function."});
        }
    }
}

void ModelAuditor::Scan::ruleComplexity() {
    // The limits themselves are still allowed; a formula qualifies when any one of the three
    // measures goes above its limit.
    auto exceeds = [&](const FormulaCell& f) {
        const Complexity c = complexity(f.expr);
        return c.length > options.maxFormulaLength || c.nestingDepth > options.maxNestingDepth || c.score > options.maxComplexityScore;
    };
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        for (const auto& group : groupsByShape(static_cast<std::int64_t>(si), exceeds)) {
            const FormulaCell& first = *group.front();
            const Complexity c = complexity(first.expr);
            // A high score alone stays at info level. With a nesting limit of 7, depths 8 and 9
            // are info and 10 is a warning; length becomes a warning at twice its limit.
            const bool warning = c.length >= 2 * options.maxFormulaLength || c.nestingDepth >= options.maxNestingDepth + 3;
            // The equals sign is part of the preview and counts towards the 120 clusters. The
            // score is rounded to one decimal for display only, after the unrounded value was
            // compared with the limit.
            std::string evidence = a1({first.row, first.col}) + ": " +
                                   cutPreview("=" + first.expr.formulaText(FormulaSyntax::canonical), 117, 120) + " \u2014 " +
                                   std::to_string(c.length) + " characters, nesting depth " + std::to_string(c.nestingDepth) +
                                   ", " + std::to_string(c.functionCount) + " function calls, " +
                                   std::to_string(c.referenceCount) + " references, complexity score " +
                                   Value::generalString(std::round(c.score * 10) / 10);
            if (group.size() > 1) evidence += " (" + std::to_string(group.size()) + " cells)";
            std::vector<CellRef> cells;
            for (const FormulaCell* f : group) cells.push_back({f->row, f->col});
            add({AuditRule::complexFormula, warning ? AuditSeverity::warning : AuditSeverity::info,
                 static_cast<std::int64_t>(si), std::move(cells), evidence + ".",
                 "Long or deeply nested formulas are hard to read, test and maintain, and errors in them go unnoticed.",
                 "Split the calculation into intermediate cells, or use LET to name the steps."});
        }
    }
}

void ModelAuditor::Scan::ruleExternal() {
    const char* const explanation =
        "Links to other workbooks break when files are moved or renamed, and their values cannot be recalculated or "
        "audited from here.";
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        // Keyed by workbook name, which also fixes the order of the findings. A formula that reads
        // two workbooks is listed under both.
        std::map<std::string, std::vector<const FormulaCell*>> byWorkbook;
        for (const FormulaCell& f : formulas[si])
            for (const std::string& book : externalWorkbooks(f.expr)) byWorkbook[book].push_back(&f);
        for (const auto& [book, cells] : byWorkbook) {
            // An entry comes into being only when a formula is pushed into it, so front always
            // exists.
            const FormulaCell& first = *cells.front();
            const std::size_t n = cells.size();
            std::vector<CellRef> refs;
            for (const FormulaCell* f : cells) refs.push_back({f->row, f->col});
            add({AuditRule::externalReference, AuditSeverity::warning, static_cast<std::int64_t>(si), std::move(refs),
                 std::to_string(n) + " formula" + (n == 1 ? "" : "s") + " read" + (n == 1 ? "s" : "") +
                     " from the external workbook \"" + book + "\", e.g. " + a1({first.row, first.col}) + ": =" +
                     first.expr.formulaText(FormulaSyntax::canonical) + ".",
                 explanation, "Import the data into this workbook (or a data connection) and refer to the local copy.", {},
                 wb.sheets[si]->name() + "!" + book});
        }
    }
    // The pointers refer to entries of wb.names, so that map must stay unchanged until the loop
    // below ends.
    std::vector<const DefinedName*> names;
    for (const auto& [key, n] : wb.names) names.push_back(&n);
    // Orders the findings by the name as stored in the definition rather than by the map's key.
    std::stable_sort(names.begin(), names.end(), [](const DefinedName* a, const DefinedName* b) { return a->name < b->name; });
    for (const DefinedName* n : names) {
        // Declared outside the try block so that the parsed tree outlives it and only the parse
        // itself is guarded.
        std::optional<Expr> e;
        try {
            e = FormulaParser::parse(n->formula, FormulaSyntax::canonical);
        } catch (const std::exception&) {  // an unparseable definition is the broken-name rule's business
            continue;
        }
        const auto books = externalWorkbooks(*e);
        if (books.empty()) continue;
        // One finding per name, quoting the first workbook the walk met. It carries neither a
        // sheet nor cells, and its last field uses the prefix "name:" where the formula findings
        // use the sheet name.
        add({AuditRule::externalReference, AuditSeverity::warning, std::nullopt, {},
             "The defined name " + n->name + " (=" + n->formula + ") refers to the external workbook \"" + books.front() + "\".",
             explanation, "Point the name to cells of this workbook.", {}, "name:" + n->name});
    }
}

}  // namespace Audit
