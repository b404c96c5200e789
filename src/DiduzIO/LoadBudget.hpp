#pragma once

// What an opened file may cost: cells, estimated memory, expansion over its size on disk, cell text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace DiduzIO {

struct LoadBudget {
    std::int64_t maxCells = 25'000'000;
    std::int64_t maxEstimatedBytes = defaultEstimatedBytes();
    std::int64_t expansionAllowanceBytes = 1'073'741'824;
    double maxExpansionRatio = 1000.0;
    std::int64_t maxCellTextBytes = 33'554'432;
    std::int64_t maxRepeatedTextBytes = 67'108'864;
    std::int64_t maxHyperlinkCellsPerSheet = 262'144;

    // Estimated memory of one item, charged through the load meter.
    static constexpr std::int64_t bytesPerValueCell = 200;
    static constexpr std::int64_t bytesPerFormulaCell = 510;
    static constexpr std::int64_t bytesPerHyperlink = 160;

    // A quarter of the machine's physical memory, clamped to 2 GiB ... 4 GiB; computed once.
    static std::int64_t defaultEstimatedBytes();
    // The rule above for a given physical memory size.
    static std::int64_t estimatedBytes(std::int64_t physicalMemory);
    // Every limit at its largest.
    static LoadBudget unlimited();

    friend bool operator==(const LoadBudget&, const LoadBudget&) = default;
};

}  // namespace DiduzIO

template <>
struct std::hash<DiduzIO::LoadBudget> {
    std::size_t operator()(const DiduzIO::LoadBudget& b) const noexcept;
};
