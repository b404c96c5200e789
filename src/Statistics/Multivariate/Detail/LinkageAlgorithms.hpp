#pragma once

// Either of the two agglomeration algorithms on purpose, whatever the row count: the tests hold the
// nearest-neighbour chain to the pair scan on data small enough for both.

#include "Statistics/Multivariate/HierarchicalClustering.hpp"

namespace Statistics::HierarchicalClustering::Detail {

enum class Algorithm : std::uint8_t { pairScan, nearestNeighbourChain };

HierarchicalResult linkageWith(const Matrix& data, Linkage method, Algorithm algorithm,
                               const Platform::TaskContext& context = {});

}  // namespace Statistics::HierarchicalClustering::Detail
