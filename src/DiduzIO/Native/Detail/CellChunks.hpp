#pragma once

// What the encoder and the decoder of cell chunks share: the grid's last row and column, and the loop that
// works chunks out on the process's pool.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "DiduzCore/Model/Address.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace DiduzIO::NativeCells::Detail {

inline constexpr std::int64_t lastRow = DiduzCore::Limits::maxRows - 1;
inline constexpr std::int64_t lastCol = DiduzCore::Limits::maxCols - 1;

// The threads a chunk loop uses: the processors, at most eight.
inline unsigned poolWorkers() {
    static const unsigned n = std::clamp(Platform::ThreadPool::processors(), 1u, 8u);
    return n;
}

// Calls work(i) for every i below n on up to `workers` threads (those of the process's pool that are free);
// the calling thread takes part.
template <class Work>
void runParallel(std::size_t n, unsigned workers, Work&& work) {
    Platform::forEach(Platform::ThreadPool::shared(), n, workers > 0 ? workers - 1 : 0,
                      [&](std::size_t i) { work(i); });
}

}  // namespace DiduzIO::NativeCells::Detail
