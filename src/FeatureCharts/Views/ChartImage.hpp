#pragma once

// Chart pictures for widgets: a cairo surface as a QImage, and a scene drawn into a QImage at the
// widget's device pixel ratio.

#include <QImage>

#include "FeatureCharts/Render/RenderJob.hpp"

namespace FeatureCharts {

QImage toQImage(const Surface& surface);
// The scene stretched to `width` × `height` points at `ratio` pixels per point.
QImage drawScene(const RenderJob::Scene& scene, double width, double height, double ratio);

}  // namespace FeatureCharts
