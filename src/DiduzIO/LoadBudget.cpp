/*
 * Derives the default memory limit from the machine, builds a budget without limits and hashes
 * budgets for use as keys.
 */
#include "DiduzIO/LoadBudget.hpp"

#include <unistd.h>

#include <functional>

namespace DiduzIO {

// Between the clamps the result is a quarter: 12 GiB gives 3 GiB. Zero or less gives the lower
// bound, 2 GiB.
std::int64_t LoadBudget::estimatedBytes(std::int64_t m) {
    if (m >= 17'179'869'184) return 4'294'967'296;
    if (m <= 8'589'934'592) return 2'147'483'648;
    return m / 4;
}

std::int64_t LoadBudget::defaultEstimatedBytes() {
    // Initialised on the first call, once even if threads race for it.
    static const std::int64_t value = [] {
        long pages = ::sysconf(_SC_PHYS_PAGES);
        long pageSize = ::sysconf(_SC_PAGESIZE);
        std::int64_t m = 0;
        // If sysconf fails, m stays 0 and the default is 2 GiB; a product too large for 64 bits
        // counts as the maximum and gives 4 GiB.
        if (pages > 0 && pageSize > 0 &&
            __builtin_mul_overflow(static_cast<std::int64_t>(pages), static_cast<std::int64_t>(pageSize), &m))
            m = std::numeric_limits<std::int64_t>::max();
        return estimatedBytes(m);
    }();
    return value;
}

// A limit added to the struct must be set here too, or it keeps its default.
LoadBudget LoadBudget::unlimited() {
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    LoadBudget b;
    b.maxCells = big;
    b.maxEstimatedBytes = big;
    b.expansionAllowanceBytes = big;
    b.maxExpansionRatio = std::numeric_limits<double>::infinity();
    b.maxCellTextBytes = big;
    b.maxRepeatedTextBytes = big;
    b.maxHyperlinkCellsPerSheet = big;
    return b;
}

}  // namespace DiduzIO

// Covers the same fields as the defaulted operator==, so equal budgets hash alike.
std::size_t std::hash<DiduzIO::LoadBudget>::operator()(const DiduzIO::LoadBudget& b) const noexcept {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>{}(b.maxCells));
    mix(std::hash<std::int64_t>{}(b.maxEstimatedBytes));
    mix(std::hash<std::int64_t>{}(b.expansionAllowanceBytes));
    mix(std::hash<double>{}(b.maxExpansionRatio));
    mix(std::hash<std::int64_t>{}(b.maxCellTextBytes));
    mix(std::hash<std::int64_t>{}(b.maxRepeatedTextBytes));
    mix(std::hash<std::int64_t>{}(b.maxHyperlinkCellsPerSheet));
    return h;
}
