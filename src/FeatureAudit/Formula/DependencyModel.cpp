/*
 * Keeps a traced dependency graph in step with its parameters and maps it to the view. Changing
 * the root, direction, depth or node limit only clears the stored key and fires the signal; the
 * trace itself waits for refresh(), which compares keys and hands a new graph to adopt(). That
 * step repairs the selection and rebuilds the drawing index. The viewport methods work on
 * whichever graph was adopted last, so after a parameter change they still describe the old one
 * until the next refresh.
 */
#include "FeatureAudit/Formula/DependencyModel.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "Audit/Formula/DependencyTracer.hpp"

namespace FeatureAudit {

using Audit::DependencyGraph;

void DependencyModel::setDirection(DependencyGraph::Direction d) {
    if (d == direction_) return;
    direction_ = d;
    // makeKey's result always contains separators, so an empty key matches none and the next
    // refresh must trace, even if the direction has been switched back by then.
    key_.clear();
    changed.emit();
}

void DependencyModel::setDepth(std::int64_t depth) {
    if (depth == depth_) return;
    depth_ = depth;
    key_.clear();
    changed.emit();
}

// The id is not checked against the graph here; adopt() falls back to the root if the next graph
// lacks it.
void DependencyModel::setSelectedID(std::optional<std::string> id) {
    if (id == selectedID_) return;
    selectedID_ = std::move(id);
    changed.emit();
}

void DependencyModel::setOffset(Size offset) {
    if (offset == offset_) return;
    offset_ = offset;
    changed.emit();
}

void DependencyModel::setRoot(std::int64_t sheet, DiduzCore::CellRef cell) {
    // The graph test matters at the start: the initial root is already sheet 0, cell (0, 0), so
    // without it choosing that cell first would do nothing.
    if (sheet == rootSheet_ && cell == root_ && graph_) return;
    rootSheet_ = sheet;
    root_ = cell;
    nodeLimit_ = pageSize;
    key_.clear();
    needsFit = autoFit = true;
    changed.emit();
}

void DependencyModel::showMore() {
    // The limit goes 120, 360, 600 and so on up to 3960, then stops at 4000.
    nodeLimit_ = std::min(nodeLimit_ + 240, maxNodes);
    key_.clear();
    changed.emit();
}

// Holds everything that shapes a trace; selection and viewport stay out, so moving them costs no
// new trace. The separators keep row 1, column 12 apart from row 11, column 2.
std::string DependencyModel::makeKey(std::int64_t revision) const {
    return std::to_string(rootSheet_) + "|" + std::to_string(root_.row) + "|" + std::to_string(root_.col) + "|" +
           std::string(Audit::toString(direction_)) + "|" + std::to_string(depth_) + "|" + std::to_string(nodeLimit_) +
           "|" + std::to_string(revision);
}

DependencyModel::Index DependencyModel::Index::of(const DependencyGraph& graph) {
    Index out;
    // The keys are views into the graph's own ids, valid only during this call; the returned Index
    // keeps positions instead. A repeated id resolves to its first node.
    std::unordered_map<std::string_view, std::int64_t> at;
    at.reserve(graph.nodes.size());
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const auto& id = graph.nodes[i].id;
        at.emplace(id, static_cast<std::int64_t>(i));
        auto it = graph.layout.positions.find(id);
        // An entry is pushed even for a node without a position, so that boxes[i] always belongs
        // to nodes[i].
        out.boxes.push_back(it == graph.layout.positions.end()
                                ? std::nullopt
                                : std::optional<Rect>(Rect{it->second.x, it->second.y, nodeSize.width, nodeSize.height}));
    }
    const std::set<Audit::DependencyEdge> back(graph.layout.backEdges.begin(), graph.layout.backEdges.end());
    for (const auto& e : graph.edges) {
        auto f = at.find(e.from), t = at.find(e.to);
        out.ends.emplace_back(f == at.end() ? -1 : f->second, t == at.end() ? -1 : t->second);
        out.back.push_back(back.contains(e));
    }
    return out;
}

void DependencyModel::adopt(DependencyGraph graph) {
    // Keeps the selection across traces while its node survives, else selects the root. This has
    // to read the graph before it is moved from below.
    if (!selectedID_ || !graph.node(*selectedID_)) selectedID_ = graph.root;
    // An equal graph keeps its index and fires no signal, so an edit that leaves the graph
    // unchanged causes no redraw.
    const bool same = graph_ && *graph_ == graph;
    graph_ = std::move(graph);
    if (!same) index_ = Index::of(*graph_);
    if (!same) changed.emit();
}

void DependencyModel::refresh(DiduzCore::CalcEngine& engine, std::int64_t contentRevision) {
    const std::string key = makeKey(contentRevision);
    if (key == key_) return;
    // Stored before tracing because adopt() may fire changed; a listener that calls refresh()
    // again with the same revision then returns at once instead of tracing recursively.
    key_ = key;
    Audit::DependencyTracer::Options options;
    options.maxDepth = depth_;
    options.maxNodes = nodeLimit_;
    options.expandRangesUpTo = 32;
    // The spacings exceed nodeSize (156 by 50) by 48 and 14. Keep them above it when nodeSize
    // changes, or neighbouring boxes can overlap.
    options.layerSpacing = 204;
    options.nodeSpacing = 64;
    options.orderingSweeps = 8;
    Audit::DependencyTracer tracer(engine, options);
    tracer.recalculateFirst = false;
    ++traces_;
    switch (direction_) {
    case DependencyGraph::Direction::precedents: adopt(tracer.precedents(rootSheet_, root_)); break;
    case DependencyGraph::Direction::dependents: adopt(tracer.dependents(rootSheet_, root_)); break;
    case DependencyGraph::Direction::both: adopt(tracer.neighbourhood(rootSheet_, root_)); break;
    }
}

std::optional<Rect> DependencyModel::rect(const std::string& id) const {
    if (!graph_) return std::nullopt;
    auto it = graph_->layout.positions.find(id);
    if (it == graph_->layout.positions.end()) return std::nullopt;
    return Rect{it->second.x, it->second.y, nodeSize.width, nodeSize.height};
}

Size DependencyModel::contentSize() const {
    if (!graph_) return nodeSize;
    // Positions mark a box's origin, so one box is added to the layout's extent: a layout width of
    // 204 gives 360.
    return Size{graph_->layout.width + nodeSize.width, graph_->layout.height + nodeSize.height};
}

// Undoes the drawing transform before testing: with offset 24 and scale 0.5, view x 124 is content
// x 200. If boxes overlap, the first in node order wins. The pointer refers into graph_ and must
// not be kept past the next adopt().
const Audit::DependencyNode* DependencyModel::node(Point v) const {
    if (!graph_) return nullptr;
    const Point p{(v.x - offset_.width) / scale_, (v.y - offset_.height) / scale_};
    for (const auto& n : graph_->nodes)
        if (auto r = rect(n.id); r && r->contains(p)) return &n;
    return nullptr;
}

void DependencyModel::fit(Size view, bool readable) {
    const Size content = contentSize();
    // A view not yet laid out returns here with needsFit still set, so a later call can do the
    // fit.
    if (view.width <= 80 || view.height <= 80 || content.width <= 0 || content.height <= 0) return;
    const double s = std::min({(view.width - 48) / content.width, (view.height - 48) / content.height, 1.0});
    // Content is never enlarged beyond 1, but the floor can leave it larger than the view: a
    // 1200-wide graph in a 648-wide view needs 0.5, and readable raises that to 0.8.
    scale_ = std::max(s, readable ? 0.8 : 0.2);
    double ox = (view.width - scale_ * content.width) / 2, oy = (view.height - scale_ * content.height) / 2;
    if (graph_)
        if (auto r = rect(graph_->root)) {
            // Below 24 the content is too wide to centre, so centre the root instead without
            // leaving a gap beyond either margin. With width 648 and scaled content 960, ox stays
            // between -336 and 24.
            if (ox < 24) ox = std::min(std::max(view.width - 24 - scale_ * content.width, view.width / 2 - scale_ * r->midX()), 24.0);
            if (oy < 24)
                oy = std::min(std::max(view.height - 24 - scale_ * content.height, view.height / 2 - scale_ * r->midY()), 24.0);
        }
    offset_ = Size{ox, oy};
    needsFit = false;
    changed.emit();
}

void DependencyModel::zoom(double factor, Point anchor) {
    const double next = std::clamp(scale_ * factor, 0.2, 2.5);
    if (next == scale_) return;
    // The content point under the anchor must stay put. At scale 1, offset 24 and anchor 124 it is
    // 100; doubling the scale gives offset 124 - 200 = -76, which draws it at 124 again.
    const Point c{(anchor.x - offset_.width) / scale_, (anchor.y - offset_.height) / scale_};
    scale_ = next;
    offset_ = Size{anchor.x - next * c.x, anchor.y - next * c.y};
    changed.emit();
}

// Only proposes an id; the selection does not move. Left and right follow links, up and down walk
// within a layer, and there is no wrapping at the ends.
std::optional<std::string> DependencyModel::neighbour(DiduzUI::MoveDirection d) const {
    if (!graph_) return std::nullopt;
    const auto& positions = graph_->layout.positions;
    if (!selectedID_ || !positions.contains(*selectedID_)) return graph_->root;
    const auto& here = positions.at(*selectedID_);
    using M = DiduzUI::MoveDirection;
    if (d == M::left || d == M::right) {
        const auto candidates = d == M::left ? graph_->predecessors(*selectedID_) : graph_->successors(*selectedID_);
        if (candidates.empty()) return std::nullopt;
        auto orderOf = [&](const std::string& id) {
            auto it = positions.find(id);
            return it == positions.end() ? std::int64_t{0} : it->second.order;
        };
        const std::string* best = &candidates.front();
        // Picks the linked node with the lowest order in its layer; a tie keeps the earlier
        // candidate, and one without a position counts as order 0.
        for (const auto& c : candidates)
            if (orderOf(c) < orderOf(*best)) best = &c;
        return *best;
    }
    const auto& layers = graph_->layout.layers;
    if (here.layer < 0 || here.layer >= static_cast<std::int64_t>(layers.size())) return std::nullopt;
    const auto& layer = layers[static_cast<std::size_t>(here.layer)];
    // Assumes a node's order is its index in its layer's list.
    const std::int64_t at = here.order + (d == M::up ? -1 : 1);
    if (at < 0 || at >= static_cast<std::int64_t>(layer.size())) return std::nullopt;
    return layer[static_cast<std::size_t>(at)];
}

void DependencyModel::reveal(const std::string& id, Size view) {
    const auto r = rect(id);
    if (!r) return;
    const Rect s{offset_.width + scale_ * r->x, offset_.height + scale_ * r->y, scale_ * nodeSize.width,
                 scale_ * nodeSize.height};
    // Shifts by the least amount that leaves a 12 margin. At scale 1 in a 400-wide view, a box at
    // x 300 ends at 456, past 388, so the offset drops by 68. A box already inside leaves the
    // offset equal, and setOffset then stays silent.
    Size o = offset_;
    if (s.x < 12) o.width += 12 - s.x;
    else if (s.maxX() > view.width - 12) o.width -= s.maxX() - (view.width - 12);
    if (s.y < 12) o.height += 12 - s.y;
    else if (s.maxY() > view.height - 12) o.height -= s.maxY() - (view.height - 12);
    setOffset(o);
}

}  // namespace FeatureAudit
