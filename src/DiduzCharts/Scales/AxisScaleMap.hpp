#pragma once

// The mapping between the data values of one axis and positions along it, in chart points.
// Either pair of ends may run either way. Logarithmic axes map through log10 or log2; a value at
// or below zero there has no position (NaN), which callers test for: a mark whose position is not
// finite is not drawn. Values outside the domain extrapolate; nothing is clamped.

#include <cmath>
#include <cstddef>

#include "DiduzCharts/Model/AxisSpec.hpp"

namespace DiduzCharts {

struct AxisScaleMap {
    AxisScale scale = AxisScale::linear;
    bool isBand = false;  // categories at 0, 1, ...; the mapping does not read it
    double domainMin = 0;
    double domainMax = 1;
    double pixelStart = 0;  // position of domainMin
    double pixelEnd = 1;    // position of domainMax

    // Called for every mark and tick: computes the transformed ends each time and allocates nothing.
    double position(double v) const {
        const double a = transform(domainMin), b = transform(domainMax), x = transform(v);
        if (a == b) return (pixelStart + pixelEnd) * 0.5;
        return pixelStart + (pixelEnd - pixelStart) * ((x - a) / (b - a));
    }

    // The data value at a position; domainMin for a zero-length axis.
    double value(double p) const {
        if (pixelStart == pixelEnd) return domainMin;
        const double a = transform(domainMin), b = transform(domainMax);
        const double u = a + (b - a) * ((p - pixelStart) / (pixelEnd - pixelStart));
        switch (scale) {
            case AxisScale::log10:
                return std::pow(10.0, u);
            case AxisScale::log2:
                return std::exp2(u);
            default:
                return u;
        }
    }

    // Points per data unit of the untransformed domain; 0 for a degenerate domain.
    double unitLength() const {
        if (domainMax == domainMin) return 0;
        return std::fabs((pixelEnd - pixelStart) / (domainMax - domainMin));
    }
    double pixelLength() const { return std::fabs(pixelEnd - pixelStart); }
    // Within the domain, both ends included; NaN is outside.
    bool contains(double v) const {
        return v >= std::fmin(domainMin, domainMax) && v <= std::fmax(domainMin, domainMax);
    }

    friend bool operator==(const AxisScaleMap&, const AxisScaleMap&) = default;
    std::size_t hash() const;

  private:
    double transform(double v) const {
        switch (scale) {
            case AxisScale::log10:
                return v > 0 ? std::log10(v) : NAN;
            case AxisScale::log2:
                return v > 0 ? std::log2(v) : NAN;
            default:
                return v;
        }
    }
};

}  // namespace DiduzCharts
