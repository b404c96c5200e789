#pragma once

// The state behind the dependency-graph pane: which cell is traced, in which direction, how deep and how
// many cells may be shown; the last traced graph; the selected node; and the viewport (zoom and offset)
// with the rules that fit, zoom, pan to and walk between nodes. Main thread only.
//
// Content space is the layout's: a node's box is nodeSize at its layout position. A content point p is
// drawn at offset + scale × p in the view.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Audit/Formula/DependencyGraph.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/Selection.hpp"

namespace FeatureAudit {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    bool intersects(const Rect& o) const { return x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class DependencyModel {
  public:
    static constexpr Size nodeSize{156, 50};
    static constexpr std::int64_t pageSize = 120, maxNodes = 4000;

    // Fires after any change the pane shows (graph, selection, viewport, parameters).
    DiduzUI::Signal<> changed;

    std::int64_t rootSheet() const { return rootSheet_; }
    DiduzCore::CellRef root() const { return root_; }
    Audit::DependencyGraph::Direction direction() const { return direction_; }
    void setDirection(Audit::DependencyGraph::Direction d);
    std::int64_t depth() const { return depth_; }
    void setDepth(std::int64_t depth);
    std::int64_t nodeLimit() const { return nodeLimit_; }
    const std::optional<Audit::DependencyGraph>& graph() const { return graph_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<std::string> id);
    double scale() const { return scale_; }
    Size offset() const { return offset_; }
    void setOffset(Size offset);
    bool needsFit = true;
    bool autoFit = true;
    // How many traces ran (tests and the benchmark).
    std::int64_t traceCount() const { return traces_; }

    void setRoot(std::int64_t sheet, DiduzCore::CellRef cell);
    void showMore();
    // Re-traces when the key (root, direction, depth, limit, revision) changed. The caller holds the
    // engine's read section; the trace reads values as they stand and never recalculates.
    void refresh(DiduzCore::CalcEngine& engine, std::int64_t contentRevision);
    // Re-traces with a graph given (tests), applying the selection rule.
    void adopt(Audit::DependencyGraph graph);

    // The current graph indexed for drawing, built once per graph: each node's box (none without a layout
    // position), each link's ends as node positions (-1 for an unknown id) and whether it closes a cycle.
    struct Index {
        std::vector<std::optional<Rect>> boxes;
        std::vector<std::pair<std::int64_t, std::int64_t>> ends;
        std::vector<bool> back;
        static Index of(const Audit::DependencyGraph& graph);
    };
    const Index& index() const { return index_; }

    std::optional<Rect> rect(const std::string& id) const;
    Size contentSize() const;
    const Audit::DependencyNode* node(Point viewPoint) const;
    void fit(Size view, bool readable);
    void zoom(double factor, Point around);
    std::optional<std::string> neighbour(DiduzUI::MoveDirection d) const;
    void reveal(const std::string& id, Size view);

  private:
    std::string makeKey(std::int64_t revision) const;

    std::int64_t rootSheet_ = 0;
    DiduzCore::CellRef root_{0, 0};
    Audit::DependencyGraph::Direction direction_ = Audit::DependencyGraph::Direction::both;
    std::int64_t depth_ = 2;
    std::int64_t nodeLimit_ = pageSize;
    std::optional<Audit::DependencyGraph> graph_;
    std::optional<std::string> selectedID_;
    double scale_ = 1.0;
    Size offset_{24, 24};
    std::string key_;
    std::int64_t traces_ = 0;
    Index index_;
};

}  // namespace FeatureAudit
