/*
 * Builds the graph around one root cell by walking the engine's precedents, its dependents, or
 * both. trace creates one Builder, adds the root at depth 0 and hands it to walk once per
 * direction; the two walks share its nodes, edges and node cap, so a cell reached both ways is a
 * single node. When the walks are done, the nodes are copied out in the order they were found, and
 * layout receives their ids in that same order. Whether the graph has a cycle is read off the back
 * edges that layout reports.
 */
#include "Audit/Formula/DependencyTracer.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "Audit/Formula/FormulaIntel.hpp"
#include "DiduzCore/Formula/Printer.hpp"

namespace Audit {

using DiduzCore::AreaRef;
using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using Direction = DependencyGraph::Direction;

namespace {

// Weighting one end by 31 makes the hash depend on direction, so A→B and B→A do not collide by
// design.
struct EdgeHash {
    std::size_t operator()(const DependencyEdge& e) const {
        return std::hash<std::string>()(e.from) * 31 + std::hash<std::string>()(e.to);
    }
};

// One trace's working state, shared by both walks of a neighbourhood.
class Builder {
  public:
    Builder(DiduzCore::CalcEngine& engine, const DependencyTracer::Options& options)
        : engine_(engine), options_(options) {}

    // Keys in the order they were added, root first. nodes_ is unordered, so this is what gives
    // the graph a stable node order.
    std::vector<AreaRef> order;
    std::vector<DependencyEdge> edges;
    // Set when the node cap refuses a node. Stopping at the depth limit marks just the node
    // concerned, not this flag.
    bool truncated = false;

    DependencyNode& node(const AreaRef& key) { return nodes_.at(key); }

    // Returns false only when the cap refuses a new node; a key already present gives true and
    // keeps its first depth. The cap is at least 1, so the root always fits and trace can look it
    // up afterwards.
    bool add(const AreaRef& key, std::int64_t depth) {
        if (nodes_.contains(key)) return true;
        if (static_cast<std::int64_t>(nodes_.size()) >= std::max<std::int64_t>(options_.maxNodes, 1)) {
            truncated = true;
            return false;
        }
        const auto& sheet = *engine_.workbook().sheets[key.sheet];
        DependencyNode n;
        n.id = DiduzCore::FormulaPrinter::quoteSheet(sheet.name()) + "!" + key.range.a1();
        n.sheet = sheet.name();
        n.sheetIndex = key.sheet;
        n.range = key.range;
        n.isRange = !key.range.isSingleCell();
        n.depth = depth;
        if (n.isRange) {
            fillRange(n, sheet);
        } else {
            auto cell = sheet.cell(key.range.r0, key.range.c0);
            const DiduzCore::Value value = cell ? cell->computed() : DiduzCore::Value();
            n.valuePreview = FormulaIntel::preview(value, 40);
            n.isError = value.isError();
            if (cell && cell->formula) n.formula = "=" + cell->formula->expr().formulaText();
        }
        nodes_.emplace(key, std::move(n));
        order.push_back(key);
        return true;
    }

    // Both ends must have been added before, since at() throws on an unknown key. The set drops an
    // edge that both walks find, as can happen in a cycle, while the vector keeps discovery order.
    void connect(const AreaRef& from, const AreaRef& to) {
        DependencyEdge e{nodes_.at(from).id, nodes_.at(to).id};
        if (edgeSet_.insert(e).second) edges.push_back(std::move(e));
    }

    std::vector<AreaRef> neighbours(const AreaRef& key, bool up) {
        std::vector<AreaRef> out;
        const auto& r = key.range;
        if (up && r.isSingleCell()) return engine_.precedents(key.sheet, r.r0, r.c0);
        // A range is expanded into the formula cells inside it, as constants have no precedents to
        // follow. With expandRangesUpTo at 32, a 5×6 range (30 cells) is expanded and a 6×6 range
        // (36) stays a leaf.
        if (up) {
            if (r.count() > options_.expandRangesUpTo) return out;
            std::vector<CellRef> cells;
            engine_.workbook().sheets[key.sheet]->cells().forEach(
                r, [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
                    if (cell.formula) cells.emplace_back(row, col);
                });
            std::sort(cells.begin(), cells.end());
            for (const auto& c : cells) out.emplace_back(key.sheet, RangeRef(c));
            return out;
        }
        if (!r.isSingleCell()) return out;
        for (const auto& d : engine_.dependents(key.sheet, r.r0, r.c0)) out.emplace_back(d.sheet, RangeRef(d.cell));
        return out;
    }

    bool hasNeighbours(const AreaRef& key, bool up) {
        const auto& r = key.range;
        if (!r.isSingleCell()) return false;
        return up ? !engine_.precedents(key.sheet, r.r0, r.c0).empty()
                  : !engine_.dependents(key.sheet, r.r0, r.c0).empty();
    }

  private:
    static void fillRange(DependencyNode& n, const DiduzCore::Sheet& sheet) {
        std::int64_t filled = 0, errors = 0;
        // A formula counts as filled even when its result is blank. A 3×2 range with four filled
        // cells, one of them in error, reads "3×2, 4 filled, 1 errors".
        sheet.cells().forEach(n.range, [&](std::int64_t, std::int64_t, const DiduzCore::CellView& cell) {
            if (cell.formula || !cell.value.isBlank()) ++filled;
            if (cell.computed().isError()) ++errors;
        });
        std::string extent;
        if (n.range.isWholeColumns())
            extent = "whole columns";
        else if (n.range.isWholeRows())
            extent = "whole rows";
        else
            extent = std::to_string(n.range.rows()) + "\u00D7" + std::to_string(n.range.cols());
        n.valuePreview = extent + ", " + std::to_string(filled) + " filled";
        if (errors > 0) n.valuePreview += ", " + std::to_string(errors) + " errors";
        n.isError = errors > 0;
    }

    DiduzCore::CalcEngine& engine_;
    const DependencyTracer::Options& options_;
    std::unordered_map<AreaRef, DependencyNode> nodes_;
    std::unordered_set<DependencyEdge, EdgeHash> edgeSet_;
};

// One breadth-first walk from the root, towards precedents (`up`) or dependents.
void walk(Builder& b, const AreaRef& start, std::int64_t limit, bool up) {
    // Each walk keeps its own visited set rather than relying on the Builder's nodes; otherwise
    // the second walk would stop at cells the first one had already added.
    std::unordered_set<AreaRef> visited;
    std::vector<std::pair<AreaRef, std::int64_t>> queue{{start, 0}};
    for (std::size_t q = 0; q < queue.size(); ++q) {
        // Copied, not referenced: the emplace_back below may reallocate the queue. A key queued
        // twice is handled at its first turn, which in a first-in, first-out queue has the
        // smallest depth.
        const auto [key, depth] = queue[q];
        if (!visited.insert(key).second) continue;
        if (depth >= limit) {
            if (b.hasNeighbours(key, up)) b.node(key).isTruncated = true;
            continue;
        }
        for (const auto& next : b.neighbours(key, up)) {
            // Goes on after a refusal, because later neighbours may already be in the graph and
            // still need their edges.
            if (!b.add(next, depth + 1)) {
                b.node(key).isTruncated = true;
                continue;
            }
            // Edges run from precedent to dependent whichever way the walk goes.
            if (up)
                b.connect(next, key);
            else
                b.connect(key, next);
            queue.emplace_back(next, depth + 1);
        }
    }
}

}  // namespace

DependencyGraph DependencyTracer::trace(std::int64_t sheet, CellRef cell, Direction direction,
                                        std::optional<std::int64_t> depth) const {
    if (recalculateFirst && engine->hasPendingWork()) engine->recalculate();
    // A negative depth counts as 0, which leaves the root alone, marked truncated if it has
    // neighbours in the direction walked.
    const std::int64_t limit = std::max<std::int64_t>(depth.value_or(options.maxDepth), 0);
    DependencyGraph graph;
    graph.direction = direction;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(engine->workbook().sheets.size())) return graph;
    Builder b(*engine, options);
    const AreaRef root(sheet, RangeRef(cell));
    b.add(root, 0);
    if (direction != Direction::dependents) walk(b, root, limit, true);
    if (direction != Direction::precedents) walk(b, root, limit, false);
    std::vector<std::string> ids;
    for (const auto& key : b.order) {
        graph.nodes.push_back(b.node(key));
        ids.push_back(graph.nodes.back().id);
    }
    graph.edges = std::move(b.edges);
    graph.layout = layout(ids, graph.edges, options);
    graph.root = b.node(root).id;
    graph.hasCycle = !graph.layout.backEdges.empty();
    graph.isTruncated = b.truncated;
    return graph;
}

DependencyGraph DependencyTracer::precedents(std::int64_t sheet, CellRef cell, std::optional<std::int64_t> depth) const {
    return trace(sheet, cell, Direction::precedents, depth);
}

DependencyGraph DependencyTracer::dependents(std::int64_t sheet, CellRef cell, std::optional<std::int64_t> depth) const {
    return trace(sheet, cell, Direction::dependents, depth);
}

DependencyGraph DependencyTracer::neighbourhood(std::int64_t sheet, CellRef cell,
                                                std::optional<std::int64_t> depth) const {
    return trace(sheet, cell, Direction::both, depth);
}

}  // namespace Audit
