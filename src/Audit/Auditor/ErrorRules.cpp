// The error rules: error values and where they start, broken references, circular references.

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace Audit {

using namespace DiduzCore;

namespace {

// Three independent rules read the recalculated workbook and report through add. The error value
// rule looks backwards through engine.precedents to decide whether an error starts in a cell, then
// forwards through engine.dependents to see how far it spreads; it leaves circular errors to the
// circular rule. The broken reference rule needs no values, since it checks the parsed formulas
// against the workbook's sheets, tables and columns. The circular rule numbers formula cells as
// graph nodes, links them by their precedents, finds the strongly connected components and shows
// one short loop from each.
constexpr std::size_t propagationCap = 5000;
// Units of the cycle graph's building: one per precedent area, plus one per 64 edges the node already has.
constexpr std::int64_t cycleEdgeBudget = 4'000'000;

std::string a1(const CellRef& c) { return A1::columnName(c.col) + std::to_string(c.row + 1); }

// Lets errors be compared as optionals: a cell without an error yields nullopt, which never equals
// a concrete error.
std::optional<CellError> errorOf(const Value& v) {
    const Value s = v.scalar();
    if (s.isError()) return s.asError();
    return std::nullopt;
}

}  // namespace

void ModelAuditor::Scan::ruleErrorValues() {
    for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
        const auto sheetIndex = static_cast<std::int64_t>(si);
        const Sheet& sheet = *wb.sheets[si];
        struct Candidate {
            CellRef cell;
            CellError error;
            bool formula;
        };
        std::vector<Candidate> candidates;
        sheet.cells().forEachAll([&](std::int64_t r, std::int64_t c, const auto& cell) {
            // Spilled cells are not candidates of their own, so one failing array formula does not
            // give a finding for each cell it fills.
            if (cell.isSpill) return;
            auto e = errorOf(cell.computed());
            // Whether the cell holds a formula is remembered because it decides two things later:
            // if precedents are searched, and how the evidence is worded.
            if (e && *e != CellError::circular) candidates.push_back({CellRef{r, c}, *e, bool(cell.formula)});
        });
        // Puts the findings in cell order, whatever order the cell store is visited in.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.cell < b.cell; });
        for (const Candidate& cand : candidates) {
            // A constant error has nothing before it and is always an origin. A formula loses that
            // status once a cell it reads shows the same error: with A1 as =1/0 and B1 as =A1,
            // only A1 is reported. A precedent with a different error does not count.
            bool origin = true;
            if (cand.formula) {
                for (const AreaRef& area : engine.precedents(sheetIndex, cand.cell.row, cand.cell.col)) {
                    // The bounds check comes before the index is cast to an unsigned type. Once an
                    // equal error has been found, the remaining areas are skipped.
                    if (area.sheet < 0 || area.sheet >= static_cast<std::int64_t>(wb.sheets.size()) || !origin) continue;
                    wb.sheets[static_cast<std::size_t>(area.sheet)]->cells().forEach(
                        area.range, [&](std::int64_t r, std::int64_t c, const auto& cell) {
                            // A formula may lie inside a range it reads. Without this test its own
                            // error would match and it would rule itself out as the origin.
                            if (area.sheet == sheetIndex && r == cand.cell.row && c == cand.cell.col) return true;
                            if (errorOf(cell.computed()) == cand.error) origin = false;
                            return origin;
                        });
                }
            }
            if (!origin) continue;
            // The spread, breadth first over direct dependents showing the same error.
            std::vector<DependentCell> collected;
            // Seeded with the origin, so a chain of dependents leading back to it does not count
            // it as a cell it spread to.
            std::set<std::pair<std::int64_t, CellRef>> visited{{sheetIndex, cand.cell}};
            std::deque<DependentCell> queue{DependentCell{sheetIndex, cand.cell}};
            // The cap is tested between queue entries, so the dependents of the cell in hand are
            // all handled and the total can end somewhat above it.
            while (!queue.empty() && collected.size() < propagationCap) {
                const DependentCell at = queue.front();
                queue.pop_front();
                for (const DependentCell& d : engine.dependents(at.sheet, at.cell.row, at.cell.col)) {
                    // Marked before the value is examined, so a cell reached along several paths
                    // is checked and counted once.
                    if (!visited.insert({d.sheet, d.cell}).second) continue;
                    if (d.sheet < 0 || d.sheet >= static_cast<std::int64_t>(wb.sheets.size())) continue;
                    // A dependent that shows a value or another error ends this branch, and its
                    // own dependents are not followed from here. If B1 wraps A1 in IFERROR, the
                    // spread from A1 stops at B1.
                    if (errorOf(wb.sheets[static_cast<std::size_t>(d.sheet)]->value(d.cell.row, d.cell.col)) != cand.error) continue;
                    collected.push_back(d);
                    queue.push_back(d);
                }
            }
            const std::string errorText(toString(cand.error));
            std::string evidence;
            if (cand.formula) {
                evidence = "=" + formula(sheetIndex, cand.cell)->expr.formulaText(FormulaSyntax::canonical) + " \u2192 " + errorText;
            } else {
                evidence = "The cell contains the constant " + errorText;
            }
            if (!collected.empty()) {
                const std::size_t n = collected.size();
                evidence += ". Propagates to " + std::to_string(n) + " cell" + (n == 1 ? "" : "s") + ": ";
                // Breadth-first order puts the nearest dependents first, so the five cells named
                // are the closest ones. With 7 cells, five are written and the ellipsis below
                // covers two.
                for (std::size_t i = 0; i < n && i < 5; ++i) evidence += (i ? ", " : "") + qualified(collected[i].sheet, collected[i].cell);
                if (n >= 6) evidence += ", \u2026";
            }
            // The explanation reads the values as the run's one recalculation left them: no recalculation per
            // finding, so volatile results cannot change between the scan and the explanation.
            add({AuditRule::errorValue, AuditSeverity::error, sheetIndex, {cand.cell}, std::move(evidence),
                 errorMeaning(cand.error), errorSuggestion(cand.error)});
        }
    }
}

// Lists each distinct problem once, in walk order. ruleBrokenReferences uses it twice: an empty
// list passes a formula over, and the list of a group's first formula becomes the evidence.
std::vector<std::string> ModelAuditor::Scan::brokenParts(const Expr& expr) const {
    std::vector<std::string> parts;
    auto add = [&](std::string p) {
        if (std::find(parts.begin(), parts.end(), p) == parts.end()) parts.push_back(std::move(p));
    };
    auto sheetPart = [&](const std::optional<std::string>& sheet) {
        // A bracket marks a sheet of another workbook, which cannot be looked up in this one; such
        // links are left to the external reference rule.
        if (!sheet || sheet->find('[') != std::string::npos || wb.sheetIndex(*sheet)) return;
        add("missing sheet \"" + *sheet + "\"");
    };
    expr.walk([&](const Expr& node) {
        if (const auto* e = node.getIf<Expr::Error>()) {
            // Other error literals, such as a typed #N/A, do not point to a lost reference and are
            // ignored.
            if (e->value == CellError::ref) add("#REF! literal");
        } else if (const auto* c = node.getIf<Expr::Cell>()) {
            sheetPart(c->sheet);
        } else if (const auto* r = node.getIf<Expr::Range>()) {
            sheetPart(r->range.sheet);
        } else if (const auto* n = node.getIf<Expr::Name>()) {
            sheetPart(n->sheet);
        } else if (const auto* s = node.getIf<Expr::Structured>()) {
            // Without a table name there is nothing to look up by name, so the reference is passed
            // over.
            if (!s->ref.table) return;
            auto table = wb.table(*s->ref.table);
            // Leaves the callback here, since columns cannot be checked without the table.
            if (!table) return add("missing table \"" + *s->ref.table + "\"");
            // Either end may be unset. When both name the same missing column, the duplicate test
            // in add keeps it to one entry.
            for (const auto* col : {&s->ref.colStart, &s->ref.colEnd}) {
                if (*col && !table->table.columnIndex(**col)) add("missing column \"" + **col + "\" in table " + table->table.name);
            }
        }
    });
    return parts;
}

void ModelAuditor::Scan::ruleBrokenReferences() {
    for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
        const auto sheet = static_cast<std::int64_t>(si);
        // Formulas of the same shape share one finding, so a broken formula filled down a column
        // is reported once with all its cells.
        for (const auto& group : groupsByShape(sheet, [&](const FormulaCell& f) { return !brokenParts(f.expr).empty(); })) {
            const FormulaCell& first = *group.front();
            std::string parts;
            for (const std::string& p : brokenParts(first.expr)) parts += (parts.empty() ? "" : ", ") + p;
            std::string evidence = a1(CellRef{first.row, first.col}) + ": =" + first.expr.formulaText(FormulaSyntax::canonical) +
                                   " \u2014 " + parts;
            if (group.size() > 1) evidence += " (" + std::to_string(group.size()) + " cells with the same formula)";
            std::vector<CellRef> cells;
            for (const FormulaCell* f : group) cells.push_back({f->row, f->col});
            add({AuditRule::brokenReference, AuditSeverity::error, sheet, std::move(cells), std::move(evidence),
                 "The formula refers to something that no longer exists, usually because a row, column, sheet or table "
                 "was deleted after the formula was written.",
                 "Re-point the reference to the intended cells, or remove the broken part of the formula."});
        }
    }
}

void ModelAuditor::Scan::ruleCircular() {
    struct Node {
        std::int64_t sheet;
        CellRef cell;
    };
    std::size_t total = 0;
    for (const auto& f : formulas) total += f.size();
    // Up to the limit every formula becomes a node, so loops are found from the references alone.
    // Above it only cells already showing #CIRC! are nodes, which keeps the graph small but makes
    // the rule depend on the computed values.
    const bool everyFormula = static_cast<std::int64_t>(total) <= options.cycleScanFormulaLimit;
    std::vector<Node> nodes;
    std::map<std::pair<std::int64_t, CellRef>, std::size_t> number;
    for (std::size_t si = 0; si < formulas.size(); ++si) {
        for (const FormulaCell& f : formulas[si]) {
            if (!everyFormula && errorOf(f.value) != CellError::circular) continue;
            // The node's number is its position in nodes, so this must run before the push_back
            // below.
            number.emplace(std::pair(static_cast<std::int64_t>(si), CellRef{f.row, f.col}), nodes.size());
            nodes.push_back({static_cast<std::int64_t>(si), {f.row, f.col}});
        }
    }
    if (nodes.empty()) return;

    // Edges to the formula nodes each node reads, each target once. The budget holds in both modes: even when
    // only #CIRC! cells are nodes, thousands of them reading one long range would otherwise make billions of
    // edges.
    std::vector<std::vector<std::size_t>> edges(nodes.size());
    std::int64_t budget = cycleEdgeBudget;
    // When the budget runs out, the remaining nodes keep empty edge lists and the search goes on
    // with the edges built so far.
    for (std::size_t n = 0; n < nodes.size() && budget >= 0; ++n) {
        // Cancellation is polled every 256 nodes, and nothing has been reported yet when it
        // returns.
        if (n % 256 == 0 && cancelled()) return;
        // Overlapping areas can name the same cell again; the set keeps edges[n] free of repeats
        // without searching the vector.
        std::unordered_set<std::size_t> targets;
        auto link = [&](std::int64_t sheet, CellRef cell) {
            auto it = number.find({sheet, cell});
            // Cells that are not nodes are dropped here: constants, blanks and, above the limit,
            // formulas without #CIRC!.
            if (it != number.end() && targets.insert(it->second).second) edges[n].push_back(it->second);
        };
        for (const AreaRef& area : engine.precedents(nodes[n].sheet, nodes[n].cell.row, nodes[n].cell.col)) {
            if (area.sheet < 0 || area.sheet >= static_cast<std::int64_t>(wb.sheets.size())) continue;
            // A single cell is looked up directly, sparing a pass through the sheet's cell store.
            if (area.range.rows() == 1 && area.range.cols() == 1) {
                link(area.sheet, CellRef{area.range.r0, area.range.c0});
            } else {
                wb.sheets[static_cast<std::size_t>(area.sheet)]->cells().forEach(
                    area.range, [&](std::int64_t r, std::int64_t c, const auto& cell) {
                        if (cell.formula) link(area.sheet, CellRef{r, c});
                    });
            }
            // Areas get dearer as the edge list grows: with 640 edges already present, one more
            // area costs 1 + 10 = 11 units.
            budget -= 1 + static_cast<std::int64_t>(edges[n].size() / 64);
        }
    }

    // Tarjan's components with an explicit stack.
    const std::size_t none = SIZE_MAX;
    // idx is the order of discovery, with none meaning not yet visited. low is the smallest
    // discovery number known to be reachable within the component still being built.
    std::vector<std::size_t> idx(nodes.size(), none), low(nodes.size(), 0);
    std::vector<bool> onStack(nodes.size(), false);
    std::vector<std::size_t> stack;
    std::vector<std::vector<std::size_t>> cycles;
    std::size_t counter = 0;
    // Starting from every unvisited node covers parts of the graph that are not connected to each
    // other.
    for (std::size_t root = 0; root < nodes.size(); ++root) {
        if (idx[root] != none) continue;
        // Each entry pairs a node with the position of its next edge, standing in for a recursive
        // call, so a long chain of formulas cannot exhaust the call stack.
        std::vector<std::pair<std::size_t, std::size_t>> work{{root, 0}};
        idx[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!work.empty()) {
            // These are references into work. Both emplace_back and pop_back can invalidate them,
            // so neither name may be used after such a call; that is why v is copied into done
            // before the pop.
            auto& [v, next] = work.back();
            if (next < edges[v].size()) {
                const std::size_t w = edges[v][next++];
                if (idx[w] == none) {
                    idx[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    work.emplace_back(w, 0);
                } else if (onStack[w]) {
                    // Only nodes still on the stack count. One that has left it belongs to a
                    // finished component and cannot be part of this one.
                    low[v] = std::min(low[v], idx[w]);
                }
                continue;
            }
            const std::size_t done = v;
            work.pop_back();
            // Does what the return from a recursive call would do: the parent takes over the
            // lowest number its child reached.
            if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[done]);
            // Equal numbers mean that nothing below this node reaches further back, so it and all
            // nodes above it on the stack form one component.
            if (low[done] != idx[done]) continue;
            std::vector<std::size_t> component;
            std::size_t w;
            do {
                w = stack.back();
                stack.pop_back();
                onStack[w] = false;
                component.push_back(w);
            } while (w != done);
            // A lone node is a component too, but it is a cycle only if the formula reads its own
            // cell.
            const bool selfLoop = std::find(edges[done].begin(), edges[done].end(), done) != edges[done].end();
            if (component.size() > 1 || selfLoop) cycles.push_back(std::move(component));
        }
    }

    for (const auto& component : cycles) {
        const std::set<std::size_t> members(component.begin(), component.end());
        // Taking the first cell by sheet, row and column makes the reported loop begin at a
        // predictable place, independent of the search order.
        const std::size_t start = *std::min_element(component.begin(), component.end(), [&](std::size_t a, std::size_t b) {
            return std::tuple(nodes[a].sheet, nodes[a].cell.row, nodes[a].cell.col) <
                   std::tuple(nodes[b].sheet, nodes[b].cell.row, nodes[b].cell.col);
        });
        // The shortest loop through the start, breadth first inside the component.
        std::vector<std::size_t> loop{start, start};
        std::map<std::size_t, std::size_t> from;
        std::deque<std::size_t> queue{start};
        std::set<std::size_t> seen{start};
        const bool selfLoop = std::find(edges[start].begin(), edges[start].end(), start) != edges[start].end();
        while (!selfLoop && !queue.empty()) {
            const std::size_t v = queue.front();
            queue.pop_front();
            // Nodes leave the queue in order of distance from the start, so the first one with an
            // edge back to it closes a shortest loop.
            if (std::find(edges[v].begin(), edges[v].end(), start) != edges[v].end()) {
                std::vector<std::size_t> path;
                // Follows the parents back from v. With from[B] = A and from[C] = B, v = C
                // collects C, B, then A; reversed and closed, this reads A, B, C, A.
                for (std::size_t x = v; x != start; x = from[x]) path.push_back(x);
                path.push_back(start);
                std::reverse(path.begin(), path.end());
                path.push_back(start);
                loop = std::move(path);
                break;
            }
            for (std::size_t w : edges[v]) {
                // Nodes outside the component cannot lead back to the start, so following them
                // would be wasted work.
                if (!members.contains(w) || !seen.insert(w).second) continue;
                from[w] = v;
                queue.push_back(w);
            }
        }
        std::string evidence = "Cycle: ";
        for (std::size_t i = 0; i < loop.size(); ++i) evidence += (i ? " \u2192 " : "") + qualified(nodes[loop[i]].sheet, nodes[loop[i]].cell);
        // The start stands at both ends of loop, hence the minus one. A loop A, B, A has two
        // distinct cells; in a component of four the total is added.
        if (loop.size() - 1 < component.size()) {
            evidence += " (" + std::to_string(component.size()) + " cells are involved in total)";
        }
        // A finding belongs to one sheet, so only cells on the start's sheet are attached; members
        // on other sheets still count in the total above.
        std::vector<CellRef> cells;
        for (std::size_t n : component)
            if (nodes[n].sheet == nodes[start].sheet) cells.push_back(nodes[n].cell);
        add({AuditRule::circularReference, AuditSeverity::error, nodes[start].sheet, std::move(cells), std::move(evidence),
             "Each of these formulas depends, directly or through the others, on its own result, so none of them can be "
             "calculated (they show #CIRC!).",
             "Break the loop: replace one link of the cycle by an input value or restructure the calculation so that "
             "data flows one way."});
    }
}

}  // namespace Audit
