/*
 * Hashes the same six fields that the defaulted equality compares, in declaration order, with the
 * scale widened to 64 bits.
 */
#include "DiduzCharts/Scales/AxisScaleMap.hpp"

#include "DiduzCore/Model/RecordHash.hpp"

namespace DiduzCharts {

std::size_t AxisScaleMap::hash() const {
    return DiduzCore::RecordHasher()
        .add(static_cast<std::uint64_t>(scale))
        .add(isBand)
        .add(domainMin)
        .add(domainMax)
        .add(pixelStart)
        .add(pixelEnd)
        .value();
}

}  // namespace DiduzCharts
