// Rules about blocks of formulas that should behave alike: a formula that breaks the clear pattern of its
// run, numbers typed over formulas in a run, and one calculation over a fixed range repeated in many
// formulas. All three compare the relative shapes computed once when the scan was built.

#include <algorithm>
#include <map>
#include <unordered_map>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "Audit/Formula/FormulaDiff.hpp"
#include "Audit/Formula/FormulaIntel.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

using namespace DiduzCore;

namespace {

// The longest block of typed numbers between two formulas that still reads as an overwrite.
constexpr std::int64_t maxTypedBlock = 3;
// Limits how many ranges of neighbouring cells are spelled out in a finding's evidence text.
constexpr std::size_t rangesInEvidence = 6;

// The stored row is zero-based, hence the added one: row 9, column 2 is shown as C10.
std::string a1(const CellRef& c) {
    return A1::columnName(c.col) + std::to_string(c.row + 1);
}
// The canonical syntax is also what namesOneCell parses, so evidence reads the same way as stored
// definitions do.
std::string text(const Expr& e) {
    return e.formulaText(FormulaSyntax::canonical);
}

// Peels nested parentheses in a loop, so ((A1)) is judged as the plain reference A1. The result
// refers into the given expression and must not outlive it.
const Expr& withoutParens(const Expr& e) {
    const Expr* at = &e;
    while (const auto* p = at->getIf<Expr::Paren>()) at = &p->operand;
    return *at;
}

// A name whose definition is one cell (Open_Cash = Inputs!$C$5): a formula made of it alone is a link,
// as =Inputs!C5 would be.
bool namesOneCell(const Workbook& wb, const Expr::Name& n, std::int64_t sheet) {
    // Names are compared in upper case on both sides, so open_cash in a formula finds a definition
    // called Open_Cash.
    const std::string upper = Platform::toUpper(n.name);
    for (const auto& [key, name] : wb.names) {
        if (Platform::toUpper(name.name) != upper) continue;
        // A name scoped to another sheet cannot be the one this formula means; a name without a
        // scope applies on every sheet.
        if (name.scopeSheetID && wb.sheetIndex(*name.scopeSheetID) != sheet) continue;
        try {
            const Expr e = FormulaParser::parse(name.formula, FormulaSyntax::canonical);
            const Expr& bare = withoutParens(e);
            if (bare.is(Expr::Kind::cell)) return true;
            // A range written as $C$5:$C$5 still covers a single cell and counts as a link, while
            // $C$5:$C$6 does not.
            if (const auto* r = bare.getIf<Expr::Range>()) return r->range.rangeRef().count() == 1;
        } catch (const std::exception&) {  // a definition that does not parse is no link
        }
    }
    return false;
}

// Whether the pattern of `rep`, copied into `front` (the first cell of the run), would read `front` itself
// or a cell of its sheet before the run's start that `rep` reads at or after it: the pattern is a
// recurrence (each year from the one before, each row from the previous balance), and its first cell
// cannot follow it by design.
bool recurrenceStart(const Workbook& wb, std::int64_t sheet, const ModelAuditor::FormulaCell& rep,
                     const ModelAuditor::FormulaCell& front, bool vertical) {
    // The shift from the representative to the front cell. Relative coordinates move by it and
    // absolute ones stay put, just as when a formula is copied.
    const std::int64_t dr = front.row - rep.row, dc = front.col - rep.col;
    const std::int64_t start = vertical ? front.row : front.col;
    bool found = false;
    auto corner = [&](const CellAddr& a) {
        const std::int64_t r = a.absRow ? a.row : a.row + dr, c = a.absCol ? a.col : a.col + dc;
        // The copied pattern would refer to the very cell it stands in, which is circular, so the
        // front cell needs a formula of its own.
        if (r == front.row && c == front.col) found = true;
        // Take a vertical run starting at row 5 whose representative in row 6 reads row 5. Copied
        // to the front, the shift is -1 and the reference lands on row 4: before is 5, after is 4,
        // and the start lies between them. An absolute coordinate has the same value before and
        // after, so it cannot satisfy this test.
        const std::int64_t before = vertical ? a.row : a.col, after = vertical ? r : c;
        if (before >= start && after < start) found = true;
    };
    // A reference without a sheet name belongs to the formula's own sheet. References to other
    // sheets say nothing about a recurrence along this run.
    auto ownSheet = [&](const std::optional<std::string>& d) { return !d || wb.sheetIndex(std::string_view(*d)) == sheet; };
    rep.expr.walk([&](const Expr& node) {
        if (const auto* c = node.getIf<Expr::Cell>(); c && ownSheet(c->sheet)) corner(c->addr);
        // Only ranges bounded by cells have two corners to shift; other range kinds are passed
        // over.
        if (const auto* r = node.getIf<Expr::Range>();
            r && r->range.kind == RangeKind::cells && ownSheet(r->range.sheet)) {
            corner(r->range.a);
            corner(r->range.b);
        }
    });
    return found;
}

// Writes the references relative to the formula's own position, so two formulas that are copies of
// each other give the same tokens and a diff shows only genuine differences.
std::vector<std::string> relativeTokens(const ModelAuditor::FormulaCell& f) {
    std::vector<std::string> out;
    FormulaIntel::flatten(f.expr, RefStyle::r1c1({f.row, f.col}), out);
    return out;
}

}  // namespace

// Judges each formula of a sheet along one direction. Formulas are grouped into lines, lines are
// cut into runs without gaps, and each run is searched for a dominant shape. The result is
// parallel to the sheet's formula list. A formula that matches is marked consistent, one that
// breaks a clear pattern gets the index of a matching cell, and one with neither mark was in too
// short or too mixed a run, or was exempt.
std::vector<ModelAuditor::Scan::LineVerdict> ModelAuditor::Scan::verdicts(std::int64_t sheet,
                                                                          bool vertical) const {
    const auto& cells = formulas[static_cast<std::size_t>(sheet)];
    std::vector<LineVerdict> out(cells.size());
    // Lines keyed by column (vertical) or row; the formula list is row-major, so each line comes out in
    // order along its direction.
    std::map<std::int64_t, std::vector<std::size_t>> lines;
    for (std::size_t i = 0; i < cells.size(); ++i) lines[vertical ? cells[i].col : cells[i].row].push_back(i);
    auto along = [&](std::size_t i) { return vertical ? cells[i].row : cells[i].col; };

    // Exemption two: a range of this sheet wider than one cell that overlaps the run (a total at its foot).
    auto readsTheRun = [&](const Expr& expr, const RangeRef& box) {
        bool found = false;
        expr.walk([&](const Expr& node) {
            const auto* r = node.getIf<Expr::Range>();
            if (found || !r) return;
            // Only the overlap of rectangles matters here; the function around the range is not
            // looked at. A one-cell range is skipped because it is an ordinary reference, not a
            // total over the run.
            const RangeRef rect = r->range.rangeRef();
            if (rect.count() <= 1) return;
            if (r->range.sheet && wb.sheetIndex(std::string_view(*r->range.sheet)) != sheet) return;
            found = rect.intersects(box);
        });
        return found;
    };
    auto flush = [&](const std::vector<std::size_t>& run) {
        // A negative runLength is raised to zero before the cast, since it would otherwise wrap to
        // a huge unsigned number and silence the rule.
        const auto minimum = static_cast<std::size_t>(std::max<std::int64_t>(options.runLength, 0));
        if (run.size() < minimum) return;
        // The keys are views into the shape strings of the scan's formulas, which stay unchanged
        // while the verdicts are worked out.
        std::unordered_map<std::string_view, std::size_t> counts;
        for (std::size_t i : run) ++counts[cells[i].shape];
        std::vector<std::pair<std::string_view, std::size_t>> ranked(counts.begin(), counts.end());
        // Equal counts are ordered by shape text. Without that the dominant shape would depend on
        // the hash map's iteration order and findings could vary between runs of the audit.
        std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
            return x.second != y.second ? x.second > y.second : x.first < y.first;
        });
        const std::string_view dominant = ranked[0].first;
        // The dominant shape must itself occur often enough, not only the run be long enough: four
        // formulas with shapes 2, 1 and 1 show no pattern when the minimum is 3. Runs are never
        // empty when they get here, so ranked[0] exists.
        if (ranked[0].second < minimum) return;
        // The runner-up must have fewer than half as many cells as the leader. With 7 against 3, 6
        // is below 7 and the pattern is clear; with 5 against 3, 6 reaches 5 and no cell is
        // accused. The leading cells are still marked consistent, because that mark protects them
        // from a break reported in the other direction.
        if (ranked.size() >= 2 && 2 * ranked[1].second >= ranked[0].second) {
            for (std::size_t i : run)
                if (cells[i].shape == dominant) out[i].consistent = true;
            return;
        }
        // The first cell with the dominant shape serves as the example that findings quote and as
        // the pattern for the recurrence test.
        std::size_t representative = run.front();
        for (std::size_t i : run) {
            if (cells[i].shape == dominant) {
                representative = i;
                break;
            }
        }
        // Members are in order along the line, so the first and last cell span the whole run.
        const auto& first = cells[run.front()];
        const auto& last = cells[run.back()];
        const RangeRef box(std::min(first.row, last.row), std::min(first.col, last.col),
                           std::max(first.row, last.row), std::max(first.col, last.col));
        for (std::size_t i : run) {
            if (cells[i].shape == dominant) {
                out[i].consistent = true;
                continue;
            }
            // Only the head of a run may differ as a link or as the start of a recurrence, for
            // instance an opening balance taken from an input sheet. The same formula further down
            // the run is still reported.
            if (i == run.front()) {
                const Expr& bare = withoutParens(cells[i].expr);
                const auto* name = bare.getIf<Expr::Name>();
                if (bare.is(Expr::Kind::cell) || (name && namesOneCell(wb, *name, sheet)))
                    continue;  // a link heading the run
                if (recurrenceStart(wb, sheet, cells[representative], cells[i], vertical)) continue;
            }
            if (readsTheRun(cells[i].expr, box)) continue;
            out[i].breaksWith = representative;
        }
    };
    for (const auto& [line, members] : lines) {
        std::vector<std::size_t> run;
        for (std::size_t i : members) {
            // A jump in position ends the run: formulas in rows 2, 3, 4 and 6 form one run of
            // three and one of a single cell.
            if (!run.empty() && along(i) != along(run.back()) + 1) {
                flush(run);
                run.clear();
            }
            run.push_back(i);
        }
        // The last run of a line has no gap after it to trigger the flush, so it is handled here.
        flush(run);
    }
    return out;
}

// Joins the verdicts of both directions so that a cell is reported at most once, and only when
// neither direction explains it.
void ModelAuditor::Scan::ruleInconsistent() {
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        const auto sheet = static_cast<std::int64_t>(si);
        const auto& cells = formulas[si];
        if (cells.empty()) continue;
        const auto down = verdicts(sheet, true);
        const auto across = verdicts(sheet, false);
        const auto& tables = wb.sheets[si]->meta().tables;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::optional<std::size_t> neighbour;
            // A block filled to the right often has a different formula in each row, so its cells
            // can break the column pattern while matching their row. Being consistent in the other
            // direction therefore cancels the break. When both directions report one, the column's
            // neighbour is used.
            if (down[i].breaksWith && !across[i].consistent) {
                neighbour = down[i].breaksWith;
            } else if (across[i].breaksWith && !down[i].consistent) {
                neighbour = across[i].breaksWith;
            }
            if (!neighbour) continue;
            const FormulaCell& cell = cells[i];
            // The totals row of a table is its last row and is expected to differ from the data
            // above, so a cell there is skipped, but only within the table's own columns.
            const bool inTotals = std::any_of(tables.begin(), tables.end(), [&](const TableDef& t) {
                return t.hasTotals && cell.row == t.range.r1 && cell.col >= t.range.c0 &&
                       cell.col <= t.range.c1;
            });
            if (inTotals) continue;
            const FormulaCell& nb = cells[*neighbour];
            // The neighbour comes first, so the summary describes how the reported cell departs
            // from the pattern and not the reverse.
            const FormulaDiff diff(relativeTokens(nb), relativeTokens(cell));
            const std::string at = a1({cell.row, cell.col});
            add({AuditRule::inconsistentFormula,
                 AuditSeverity::warning,
                 sheet,
                 {{cell.row, cell.col}},
                 at + " is =" + text(cell.expr) + " while its neighbours follow the pattern of " +
                     a1({nb.row, nb.col}) + ": =" + text(nb.expr) + ". In relative (R1C1) form: " +
                     cell.shape + " instead of " + nb.shape + "; difference: " + diff.summary() + ".",
                 "A formula that differs from an otherwise uniform row or column is a classic spreadsheet "
                 "error: a copy "
                 "that was edited, overwritten or not filled.",
                 "Check whether the difference is intended. If not, copy the neighbouring formula into " +
                     at + "; if it is, make the exception visible (label or note)."});
        }
    }
}

// Starts from each formula and looks down and to the right for a short block of typed numbers
// closed by a formula of the same shape. Searching only forward is enough, because the formula
// before a block always meets it that way.
void ModelAuditor::Scan::ruleHardcodedOverwrite() {
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        const auto sheet = static_cast<std::int64_t>(si);
        const CellStore& store = wb.sheets[si]->cells();
        struct Entry {
            std::string formula;
            std::vector<CellRef> run;
        };
        // Keyed by cell so that a number enclosed both in its column and in its row gives one
        // finding; the first entry stored is kept.
        std::map<CellRef, Entry> typed;  // row-major
        auto sameShape = [&](std::int64_t r, std::int64_t c, const std::string& shape) {
            // The backward walk below steps past row or column zero when a run touches the edge of
            // the sheet, so negative positions are turned away before the lookup.
            if (r < 0 || c < 0) return false;
            const FormulaCell* f = formula(sheet, {r, c});
            return f && f->shape == shape;
        };
        for (const FormulaCell& f : formulas[si]) {
            for (const auto& [dr, dc] : {std::pair<std::int64_t, std::int64_t>{1, 0}, {0, 1}}) {
                std::int64_t m = 0;
                // Counts the plain numbers next to the formula. An empty cell, text, another
                // formula or a spilled value ends the block, as none of these is a number typed
                // over a formula.
                while (m < maxTypedBlock) {
                    const auto cell = store.find(f.row + (m + 1) * dr, f.col + (m + 1) * dc);
                    if (!cell || cell->formula || cell->isSpill || !cell->value.isNumber()) break;
                    ++m;
                }
                if (m == 0) continue;
                // The cell just past the block. For a formula in row 4 with numbers in rows 5 and
                // 6, m is 2 and the closing row is 7. With four numbers in a row, m stops at 3 and
                // the closing position holds the fourth number, so the block is passed over.
                const std::int64_t closeRow = f.row + (m + 1) * dr, closeCol = f.col + (m + 1) * dc;
                if (!sameShape(closeRow, closeCol, f.shape)) continue;
                // Gathers the matching formulas on both sides: backward from the starting formula,
                // then forward from the closing one. These cells are what the evidence lists as
                // surroundings.
                std::vector<CellRef> run{{f.row, f.col}};
                for (std::int64_t k = 1; sameShape(f.row - k * dr, f.col - k * dc, f.shape); ++k)
                    run.push_back({f.row - k * dr, f.col - k * dc});
                for (std::int64_t k = 0; sameShape(closeRow + k * dr, closeCol + k * dc, f.shape); ++k)
                    run.push_back({closeRow + k * dr, closeCol + k * dc});
                // The typed numbers do not count towards the length. With a minimum of 3, two
                // formulas above the block and one below are enough.
                if (static_cast<std::int64_t>(run.size()) < options.runLength) continue;
                // Each number in the block gets its own entry, so a block of two gives two
                // findings with the same surrounding run.
                for (std::int64_t k = 1; k <= m; ++k)
                    typed.try_emplace(CellRef{f.row + k * dr, f.col + k * dc},
                                      Entry{"=" + text(f.expr), run});
            }
        }
        for (const auto& [cell, entry] : typed) {
            const std::string at = a1(cell);
            add({AuditRule::hardcodedOverwrite,
                 AuditSeverity::warning,
                 sheet,
                 {cell},
                 at + " contains the constant " + wb.sheets[si]->value(cell.row, cell.col).description() +
                     " while the surrounding cells " + rangesText(entry.run, rangesInEvidence) +
                     " are formulas like " + entry.formula + ".",
                 "A typed-in number inside a run of formulas usually means a formula was overwritten: the "
                 "cell no "
                 "longer follows its inputs.",
                 "Restore the formula in " + at +
                     " (fill it from a neighbour), or move the override to an input cell "
                     "and document it."});
        }
    }
}

// Gives a key to a call whose result does not depend on the formula's position, and nullopt to
// others. The call has to read a fixed block of cells, and nothing inside it may vary from row to
// row or by context. Two calls with the same key count as the same calculation.
std::optional<std::string> ModelAuditor::Scan::duplicateKey(const Expr& node,
                                                            const std::string& sheet) const {
    const auto* call = node.getIf<Expr::Call>();
    if (!call || call->name == "LAMBDA") return std::nullopt;
    bool range = false, excluded = false;
    std::vector<const std::string*> calls;  // looked up only when the call qualifies otherwise
    node.walk([&](const Expr& e) {
        switch (e.kind()) {
            case Expr::Kind::range:
                // A range of one cell is too little work to be worth sharing, so it does not
                // qualify the call; it does not rule it out either.
                if (e.as<Expr::Range>().range.rangeRef().count() > 1) range = true;
                return;
            case Expr::Kind::structured:
                (e.as<Expr::Structured>().ref.thisRow ? excluded : range) = true;
                return;
            // What a name or an invoked expression stands for is not visible in the text of the
            // call, so equal text would not prove an equal calculation.
            case Expr::Kind::name:
            case Expr::Kind::invoke:
                excluded = true;
                return;
            case Expr::Kind::call: {
                const std::string& name = e.as<Expr::Call>().name;
                // ROW and COLUMN can depend on the cell that holds them, so the same text may give
                // different results.
                if (name == "ROW" || name == "COLUMN") excluded = true;
                calls.push_back(&name);
                return;
            }
            default:
                return;
        }
    });
    if (!range || excluded) return std::nullopt;
    for (const std::string* name : calls) {
        // A volatile function may return something new at each evaluation, so merging its copies
        // could change results. A function the registry does not know is let through.
        if (auto spec = engine.registry()->lookup(*name); spec && spec->isVolatile) return std::nullopt;
    }
    if (!range || excluded) return std::nullopt;
    // The sheet name goes into the key because an unqualified A1:A9 means different cells on
    // different sheets.
    return FormulaIntel::key(node, RefStyle::qualified(sheet));
}

// Works in two passes. The first gives keys to the qualifying calls and counts the formulas that
// hold each key; the second, with the totals known, picks the calls worth reporting and leaves out
// those nested in a larger repeated one. The counts must be complete before any call is accepted.
void ModelAuditor::Scan::ruleDuplicated() {
    struct Keyed {
        Expr node;
        std::string key;
    };
    // Per formula, the qualifying calls in walk order, each key once; and in how many formulas each key
    // occurs.
    std::vector<std::vector<std::vector<Keyed>>> keyed(formulas.size());
    std::unordered_map<std::string, std::int64_t> counts;
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        const std::string& name = wb.sheets[si]->name();
        keyed[si].resize(formulas[si].size());
        for (std::size_t i = 0; i < formulas[si].size(); ++i) {
            auto& list = keyed[si][i];
            formulas[si][i].expr.walk([&](const Expr& node) {
                if (!node.is(Expr::Kind::call)) return;
                auto key = duplicateKey(node, name);
                if (!key) return;
                // A formula that repeats the same call inside itself adds only one to the count,
                // so the threshold measures formulas and not mentions.
                if (std::any_of(list.begin(), list.end(), [&](const Keyed& k) { return k.key == *key; }))
                    return;
                list.push_back({node, std::move(*key)});
            });
            for (const Keyed& k : list) ++counts[k.key];
        }
    }
    struct Calculation {
        std::string text;
        std::vector<std::pair<std::size_t, CellRef>> occurrences;
    };
    std::vector<Calculation> calculations;  // in order of first accepted occurrence
    std::unordered_map<std::string, std::size_t> byKey;
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        for (std::size_t i = 0; i < formulas[si].size(); ++i) {
            // Holds pointers into the keyed lists, which are no longer changed in this pass.
            std::vector<const Expr*> accepted;
            for (const Keyed& k : keyed[si][i]) {
                // A rare outer call is dropped before it can hide its contents. If
                // ROUND(SUM(A1:A9),2) is in only two formulas but SUM(A1:A9) is in six, the ROUND
                // is skipped and the SUM is still accepted in all six.
                if (counts[k.key] < options.duplicateThreshold) continue;
                // A call inside one already taken from this formula is part of that calculation.
                bool inside = false;
                for (const Expr* taken : accepted) {
                    taken->walk([&](const Expr& e) { inside = inside || e == k.node; });
                    if (inside) break;
                }
                if (inside) continue;
                accepted.push_back(&k.node);
                // The map stores a position in the calculations vector instead of a pointer, since
                // the vector may move its elements as it grows.
                auto [it, fresh] = byKey.try_emplace(k.key, calculations.size());
                if (fresh) calculations.push_back({text(k.node), {}});
                calculations[it->second].occurrences.push_back(
                    {si, {formulas[si][i].row, formulas[si][i].col}});
            }
        }
    }
    for (const Calculation& c : calculations) {
        const auto n = static_cast<std::int64_t>(c.occurrences.size());
        // Checked again because nested occurrences were left out. If the ROUND form is in five
        // formulas and the SUM in those five and one more, the SUM starts with a count of six but
        // is accepted only once, so with a threshold of 5 only the ROUND is reported.
        if (n < options.duplicateThreshold) continue;
        // A finding belongs to one sheet, the one where the calculation first occurs. Its cells
        // come from that sheet alone, while the number in the evidence counts occurrences on all
        // sheets.
        const std::size_t sheet = c.occurrences.front().first;
        std::vector<CellRef> cells;
        for (const auto& [s, cell] : c.occurrences)
            if (s == sheet) cells.push_back(cell);
        // Built before the finding is added, because the cell list it describes is moved away in
        // that call.
        std::string evidence = c.text + " is recomputed in " + std::to_string(n) + " cells (" +
                               rangesText(cells, rangesInEvidence) + ").";
        add({AuditRule::duplicatedCalculation, AuditSeverity::info, static_cast<std::int64_t>(sheet),
             std::move(cells), std::move(evidence),
             "The same calculation over the same fixed range is repeated in every one of these formulas: it "
             "is "
             "evaluated again for each cell and must be changed in every copy.",
             "Compute it once in a helper cell (or a defined name) and refer to that cell from the "
             "formulas."});
    }
}

}  // namespace Audit
