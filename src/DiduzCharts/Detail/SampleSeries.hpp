#pragma once

// Builders that the gallery's samples share: a series of literal values under a fresh identity, the
// dashed trend line with equation and R² that the scatter samples show, and values rounded to a few
// decimals so that generated data reads like typed data.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"

namespace DiduzCharts::Detail {

/// `v` rounded to `k` decimals.
inline double roundTo(double v, int k) {
    const double f = std::pow(10.0, k);
    return std::round(v * f) / f;
}

/// A series named `name` holding `values` as a literal, with a fresh id.
inline SeriesSpec literalSeries(std::string name, std::vector<double> values) {
    SeriesSpec s;
    s.id = Platform::Uuid::random();
    s.name = std::move(name);
    s.values = DataRef::literal(std::move(values));
    return s;
}

/// A dashed trend line of `kind` that shows its equation and R².
inline TrendlineSpec labelledTrendline(TrendlineKind kind) {
    TrendlineSpec t;
    t.kind = kind;
    t.order = 2;
    t.period = 3;
    t.showEquation = t.showR2 = true;
    t.lineWidth = 1.25;
    t.dash = LineDash::dash;
    return t;
}

}  // namespace DiduzCharts::Detail
