#pragma once

// Chart pictures for widgets: a cairo surface as a QImage, and a scene drawn into a QImage at the
// widget's device pixel ratio.

#include <functional>

#include <QImage>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"

#include "FeatureCharts/Render/RenderJob.hpp"

namespace FeatureCharts {

QImage toQImage(const Surface& surface);
// The scene stretched to `width` × `height` points at `ratio` pixels per point.
// `over`, when given, then draws on top in the same points (an overlay such as the viewer's inspection).
QImage drawScene(const RenderJob::Scene& scene, double width, double height, double ratio,
                 const std::function<void(DiduzCharts::ChartCanvas&)>& over = {});

}  // namespace FeatureCharts
