// Rules about the inputs a formula takes: numbers typed into it, and empty cells it reads.

#include <algorithm>
#include <unordered_map>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace Audit {

using namespace DiduzCore;

namespace {

// Rows count from 0 inside the model and from 1 in the text, so row index 4 prints as 5.
std::string a1(const CellRef& c) { return A1::columnName(c.col) + std::to_string(c.row + 1); }

// Steps through any depth of parentheses, so ((A1)) gives the node of A1. The result refers into
// the tree of e and is valid only as long as that tree.
const Expr& withoutParensOf(const Expr& e) {
    const Expr* at = &e;
    while (const auto* p = at->getIf<Expr::Paren>()) at = &p->operand;
    return *at;
}

bool isNumberLiteral(const Expr& e) { return e.is(Expr::Kind::number); }

// True for 5, -5 and 5%, the forms that hardcodedConstants reports as one constant. Anything
// wider, such as 1+2 or a number in parentheses, is false.
bool isConstantArgument(const Expr& e) {
    if (isNumberLiteral(e)) return true;
    if (const auto* u = e.getIf<Expr::Unary>()) return u->op == UnaryOp::neg && isNumberLiteral(u->operand);
    if (const auto* p = e.getIf<Expr::Percent>()) return isNumberLiteral(p->operand);
    return false;
}

}  // namespace

// Walks the formula tree and collects the text of each typed number that is neither allowed by the
// options nor in a structural place, such as an exponent. An empty result means that the formula
// has nothing to report.
std::vector<std::string> ModelAuditor::Scan::hardcodedConstants(const Expr& expr) const {
    std::vector<std::string> out;
    auto note = [&](std::string text, double value) {
        // A typed -0 has the value -0.0, which compares equal to 0; it is turned into plain 0.0 so
        // that both are looked up as the same key.
        if (options.allowedConstants.contains(value == 0 ? 0.0 : value)) return;
        // The linear search drops repeats but keeps the order of first appearance, so the evidence
        // lists constants as they occur in the formula.
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    };
    // structural says that a number at this place belongs to the shape of the calculation and is
    // not reported. It is passed down through operators and parentheses; calls and invocations set
    // it anew for their arguments.
    std::function<void(const Expr&, bool)> visit = [&](const Expr& e, bool structural) {
        switch (e.kind()) {
            case Expr::Kind::number:
                if (!structural) note(e.formulaText(FormulaSyntax::canonical), e.as<Expr::Number>().value);
                return;
            case Expr::Kind::unary: {
                const auto& u = e.as<Expr::Unary>();
                // A negated literal is one constant: -5 is looked up as -5 and shown as "-5".
                // Descending to the operand instead would test and report 5.
                if (u.op == UnaryOp::neg && isNumberLiteral(u.operand)) {
                    if (!structural)
                        note("-" + u.operand.formulaText(FormulaSyntax::canonical), -u.operand.as<Expr::Number>().value);
                    return;
                }
                return visit(u.operand, structural);
            }
            case Expr::Kind::percent: {
                const auto& p = e.as<Expr::Percent>();
                // The allowed constants are compared with the effective value, so 5% is looked up
                // as 0.05 while the text stays "5%".
                if (isNumberLiteral(p.operand)) {
                    if (!structural)
                        note(p.operand.formulaText(FormulaSyntax::canonical) + "%", p.operand.as<Expr::Number>().value / 100);
                    return;
                }
                return visit(p.operand, structural);
            }
            case Expr::Kind::binary: {
                const auto& b = e.as<Expr::Binary>();
                visit(b.lhs, structural);
                // Only the right side of a power becomes structural: in A1^2 the 2 is skipped,
                // while in 2^A1 the base 2 is still noted.
                visit(b.rhs, structural || b.op == BinOp::pow);
                return;
            }
            case Expr::Kind::call: {
                const auto& c = e.as<Expr::Call>();
                const bool s = options.functionsWithStructuralConstants.contains(c.name);
                // The function's exemption covers only arguments that are bare constants. If ROUND
                // is in the set, ROUND(A1*1.1,2) skips the 2 but still notes 1.1, because A1*1.1
                // is an expression and is visited as not structural.
                for (const Expr& a : c.args) visit(a, isConstantArgument(a) ? s : false);
                return;
            }
            case Expr::Kind::invoke: {
                const auto& i = e.as<Expr::Invoke>();
                visit(i.callee, false);
                for (const Expr& a : i.args) visit(a, false);
                return;
            }
            case Expr::Kind::spill: return visit(e.as<Expr::Spill>().operand, structural);
            case Expr::Kind::implicit: return visit(e.as<Expr::Implicit>().operand, structural);
            case Expr::Kind::paren: return visit(e.as<Expr::Paren>().operand, structural);
            default: return;
        }
    };
    visit(expr, false);
    return out;
}

void ModelAuditor::Scan::ruleHardcodedConstants() {
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        const auto sheet = static_cast<std::int64_t>(si);
        // The test runs for every formula cell, and the constants are then collected once more for
        // the first cell of each group, which speaks for the others in the evidence.
        for (const auto& group : groupsByShape(sheet, [&](const FormulaCell& f) { return !hardcodedConstants(f.expr).empty(); })) {
            const FormulaCell& first = *group.front();
            const auto constants = hardcodedConstants(first.expr);
            std::string joined;
            for (const auto& c : constants) joined += (joined.empty() ? "" : ", ") + c;
            std::vector<CellRef> cells;
            for (const FormulaCell* f : group) cells.push_back({f->row, f->col});
            std::string evidence = a1({first.row, first.col}) + ": =" + first.expr.formulaText(FormulaSyntax::canonical) +
                                   " contains the constant" + (constants.size() >= 2 ? "s" : "") + " " + joined;
            // rangesText needs the cell list here, before add takes it over by move below.
            if (group.size() > 1)
                evidence += " (same formula in " + std::to_string(group.size()) + " cells: " + rangesText(cells, 6) + ")";
            add({AuditRule::hardcodedConstant, AuditSeverity::info, sheet, std::move(cells), evidence + ".",
                 "A number typed inside a formula is an assumption that cannot be seen, labelled or changed in one place.",
                 "Move the value to a labelled input cell (or a defined name) and refer to it, unless it is a true constant "
                 "of the calculation."});
        }
    }
}

// Returns the canonical text of each reference in the formula that reads nothing but empty cells,
// without repeats and in the order found. The sheet argument is the formula's own sheet, to which
// references without a sheet name belong. visit chooses which references count, check looks at the
// cells, and blankTest settles IF conditions.
std::vector<std::string> ModelAuditor::Scan::blankReferences(const Expr& expr, std::int64_t sheet) const {
    std::vector<std::string> out;
    auto check = [&](const Expr& ref) {
        std::optional<std::string> qualifier;
        RangeRef r;
        if (const auto* c = ref.getIf<Expr::Cell>()) {
            qualifier = c->sheet;
            r = RangeRef(c->addr.row, c->addr.col, c->addr.row, c->addr.col);
        } else {
            qualifier = ref.as<Expr::Range>().range.sheet;
            r = ref.as<Expr::Range>().range.rangeRef();
        }
        std::int64_t target = sheet;
        if (qualifier) {
            auto found = wb.sheetIndex(*qualifier);
            // A reference to a sheet name that the workbook does not have is not reported as
            // blank.
            if (!found) return;
            target = *found;
        }
        const CellStore& cells = wb.sheets[static_cast<std::size_t>(target)]->cells();
        bool blank = true;
        if (r.count() == 1) {
            auto cell = cells.find(r.r0, r.c0);
            // A cell with a formula is never blank here, even when its result is empty; only a
            // missing cell or an empty value without a formula counts.
            blank = !cell || (!cell->formula && cell->value.isBlank());
        } else {
            // Whole columns and rows are left out before any cell is looked at, so A:A is not
            // reported even when the column is empty.
            if (r.isWholeColumns() || r.isWholeRows()) return;
            // Each visit overwrites blank, so the answer relies on the walk ending at the first
            // false, that is, at the first cell with content. If no cell is visited, blank keeps
            // its initial true.
            cells.forEach(r, [&](std::int64_t, std::int64_t, const auto& cell) {
                blank = !cell.hasContent();
                return blank;
            });
        }
        if (!blank) return;
        std::string text = ref.formulaText(FormulaSyntax::canonical);
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    };
    auto emptyText = [](const Expr& e) { return e.is(Expr::Kind::text) && e.as<Expr::Text>().value.empty(); };
    // The value a single-cell reference of the formula reads now; none for other references.
    auto valueOf = [&](const Expr& e) -> std::optional<Value> {
        const auto* c = withoutParensOf(e).getIf<Expr::Cell>();
        if (!c) return std::nullopt;
        std::int64_t target = sheet;
        if (c->sheet) {
            auto found = wb.sheetIndex(*c->sheet);
            if (!found) return std::nullopt;
            target = *found;
        }
        return wb.sheets[static_cast<std::size_t>(target)]->value(c->addr.row, c->addr.col);
    };
    // An IF's condition that tests cells for being empty (A1="", A1<>"", ISBLANK(A1), ISNUMBER(A1),
    // ISTEXT(A1), and AND, OR or NOT of such tests): its truth with the cells as they are now, or none
    // when it is not such a test. The formula handles those blanks itself, so only the branch it takes
    // reads them.
    std::function<std::optional<bool>(const Expr&)> blankTest = [&](const Expr& raw) -> std::optional<bool> {
        const Expr& e = withoutParensOf(raw);
        if (const auto* b = e.getIf<Expr::Binary>(); b && (b->op == BinOp::eq || b->op == BinOp::ne)) {
            // The empty text may stand on either side: ""=A1 is read like A1="".
            const Expr* other = emptyText(b->lhs) ? &b->rhs : emptyText(b->rhs) ? &b->lhs : nullptr;
            if (!other) return std::nullopt;
            const auto v = valueOf(*other);
            if (!v) return std::nullopt;
            // Empty text counts as empty as well, so A1="" holds both for an untouched cell and
            // for a formula that returned "".
            const bool empty = v->isBlank() || (v->isText() && v->textView().empty());
            return b->op == BinOp::eq ? empty : !empty;
        }
        const auto* c = e.getIf<Expr::Call>();
        if (!c) return std::nullopt;
        if ((c->name == "ISBLANK" || c->name == "ISNUMBER" || c->name == "ISTEXT") && c->args.size() == 1) {
            const auto v = valueOf(c->args[0]);
            if (!v) return std::nullopt;
            return c->name == "ISBLANK" ? v->isBlank() : c->name == "ISNUMBER" ? v->isNumber() : v->isText();
        }
        if (c->name == "NOT" && c->args.size() == 1) {
            const auto t = blankTest(c->args[0]);
            return t ? std::optional<bool>(!*t) : std::nullopt;
        }
        // Arguments are tried from left to right and the first deciding one ends the test. In
        // AND(A1="",B1>0), a filled A1 gives false at once; an empty A1 leads on to B1>0, which is
        // no blank test, so the whole condition gives none.
        if ((c->name == "AND" || c->name == "OR") && !c->args.empty()) {
            const bool conjunction = c->name == "AND";
            for (const Expr& a : c->args) {
                const auto t = blankTest(a);
                if (!t) return std::nullopt;
                if (*t != conjunction) return !conjunction;
            }
            return conjunction;
        }
        return std::nullopt;
    };
    std::function<void(const Expr&)> visit = [&](const Expr& e) {
        switch (e.kind()) {
            case Expr::Kind::binary: {
                const auto& b = e.as<Expr::Binary>();
                // Comparing with "" is itself a check for emptiness, so neither side is searched
                // for blank references.
                if ((b.op == BinOp::eq || b.op == BinOp::ne) && (emptyText(b.lhs) || emptyText(b.rhs))) return;
                // The operands of the range operator mark the corners of an area, so they are not
                // checked as cells that are read on their own.
                if (b.op == BinOp::range) return;
                visit(b.lhs);
                visit(b.rhs);
                return;
            }
            case Expr::Kind::cell:
            case Expr::Kind::range: return check(e);
            case Expr::Kind::unary:
            case Expr::Kind::percent:
            case Expr::Kind::implicit:
            case Expr::Kind::paren: return visit(e.children().front());
            case Expr::Kind::call: {
                const auto& c = e.as<Expr::Call>();
                if (c.name == "IF" && c.args.size() >= 2) {
                    // In =IF(A1="","",A1*B1) with A1 empty, only the "" branch is visited and
                    // nothing is reported. With 5 in A1 and B1 empty, the third argument is
                    // visited and B1 is reported. The condition is not visited in either case, and
                    // a false test without a third argument visits nothing.
                    if (const auto taken = blankTest(c.args[0])) {
                        if (*taken) visit(c.args[1]);
                        else if (c.args.size() >= 3) visit(c.args[2]);
                        return;
                    }
                }
                const bool tolerant = options.blankTolerantFunctions.contains(c.name);
                for (const Expr& a : c.args) {
                    if (!tolerant) {
                        visit(a);
                        continue;
                    }
                    // A tolerant function accepts blanks in its direct references, but not in
                    // values computed before it sees them. If SUM is in the set, SUM(A1:A9,B1*2)
                    // skips A1:A9 and still checks B1. Only nested calls and these five operators
                    // are followed.
                    const auto* b = a.getIf<Expr::Binary>();
                    const bool arithmetic = b && (b->op == BinOp::add || b->op == BinOp::sub || b->op == BinOp::mul ||
                                                  b->op == BinOp::div || b->op == BinOp::pow);
                    if (a.is(Expr::Kind::call) || arithmetic) visit(a);
                }
                return;
            }
            case Expr::Kind::invoke:
                for (const Expr& a : e.as<Expr::Invoke>().args) visit(a);
                return;
            default: return;
        }
    };
    visit(expr);
    return out;
}

void ModelAuditor::Scan::ruleBlankReferences() {
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        const auto sheet = static_cast<std::int64_t>(si);
        // One finding covers the cells of one shape on one sheet, but only those whose own
        // references are blank. That is why the grouping is done here by cell and the result of
        // blankReferences is kept for the evidence.
        struct Group {
            std::vector<const FormulaCell*> cells;
            std::vector<std::string> refs;  // of the first cell
        };
        std::vector<Group> groups;
        std::unordered_map<std::string, std::size_t> byShape;
        for (const FormulaCell& f : formulas[si]) {
            auto refs = blankReferences(f.expr, sheet);
            if (refs.empty()) continue;
            // The index offered is the size before the new group is added, which is the place the
            // group then takes. refs is moved only for a new group; later cells of the shape add
            // just their position.
            auto [it, fresh] = byShape.try_emplace(f.shape, groups.size());
            if (fresh) groups.push_back({{}, std::move(refs)});
            groups[it->second].cells.push_back(&f);
        }
        for (const Group& g : groups) {
            // front is valid because each group gets its first cell in the same step that creates
            // it.
            const FormulaCell& first = *g.cells.front();
            std::string refs;
            for (const auto& r : g.refs) refs += (refs.empty() ? "" : ", ") + r;
            std::string evidence = a1({first.row, first.col}) + ": =" + first.expr.formulaText(FormulaSyntax::canonical) +
                                   " reads the empty cell" + (g.refs.size() == 1 ? "" : "s") + " " + refs;
            if (g.cells.size() > 1) evidence += " (" + std::to_string(g.cells.size()) + " cells with the same formula read blanks)";
            std::vector<CellRef> cells;
            for (const FormulaCell* f : g.cells) cells.push_back({f->row, f->col});
            add({AuditRule::blankReference, AuditSeverity::warning, sheet, std::move(cells), evidence + ".",
                 "An empty cell counts as 0 (or as empty text) in a calculation, so a missing input silently produces a "
                 "plausible-looking result.",
                 "Fill in the missing input, correct the reference, or make the formula handle the blank case explicitly."});
        }
    }
}

}  // namespace Audit
