/*
 * Replays a built scene on a canvas by visiting its operations in stored order. That order carries
 * meaning: later paint covers earlier paint, and a clip depends on the save and restore around it.
 */
#include "DiduzCharts/Render/ChartScene.hpp"

namespace DiduzCharts {

namespace {

// There is no catch-all overload, so a new DrawOp alternative fails to compile until it gets its
// own canvas call here.
struct Replay {
    ChartCanvas& c;
    void operator()(const DrawOps::Fill& o) const { c.fill(o.path, o.color, o.evenOdd); }
    void operator()(const DrawOps::Stroke& o) const { c.stroke(o.path, o.color, o.style); }
    void operator()(const DrawOps::Text& o) const { c.drawText(o.text, o.at, o.font, o.color, o.anchor, o.rotation); }
    void operator()(const DrawOps::Gradient& o) const { c.fillLinearGradient(o.path, o.stops, o.start, o.end); }
    void operator()(const DrawOps::Image& o) const { c.drawImage(o.image, o.rect, o.interpolate); }
    void operator()(const DrawOps::Clip& o) const { c.clip(o.path); }
    void operator()(const DrawOps::BeginGroup& o) const { c.beginGroup(o.name); }
    void operator()(const DrawOps::Save&) const { c.save(); }
    void operator()(const DrawOps::Restore&) const { c.restore(); }
    void operator()(const DrawOps::EndGroup&) const { c.endGroup(); }
};

}  // namespace

void ChartScene::draw(ChartCanvas& canvas) const {
    for (const DrawOp& op : ops) std::visit(Replay{canvas}, op);
}

}  // namespace DiduzCharts
