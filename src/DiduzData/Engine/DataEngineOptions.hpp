#pragma once

// How a data engine is opened; every field has a default, so an empty record is valid.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace DiduzData {

struct DataEngineOptions {
    std::optional<std::int64_t> memoryLimitBytes;  // absent: defaultMemoryLimit of the physical memory
    std::optional<int> threads;                    // absent: defaultThreads of the active cores
    std::optional<std::filesystem::path> tempDirectory;  // working root instead of a fresh temporary folder
    std::optional<std::int64_t> maxTempDirectoryBytes;   // absent: defaultSpillLimit of the free space
    bool readOnly = false;  // open the database read-only and never write the catalogue sidecar
    std::int64_t maxMaterializedCells = 2'000'000;  // most cells written into a worksheet at once
    // Most cells of a worksheet range copied into the engine at once (rows with the header times
    // columns, after the range is cut back to the sheet's content). A bound on the memory of one copy,
    // about 16 bytes a cell while it is typed, not the budget of writes into sheets: a million rows of
    // sheet cells pivot, load and profile whole.
    std::int64_t maxImportedCells = 50'000'000;
    double sqliteViewTimeout = 120;                 // seconds

    static constexpr std::int64_t defaultMaterializedCells = 2'000'000;

    // A quarter of the physical memory, within 1 GiB and 8 GiB.
    static constexpr std::int64_t defaultMemoryLimit(std::int64_t physicalMemory) {
        const std::int64_t q = physicalMemory / 4;
        return q < (1LL << 30) ? (1LL << 30) : (q > (8LL << 30) ? (8LL << 30) : q);
    }
    // The core count within 1 and 8.
    static constexpr int defaultThreads(int cores) { return cores < 1 ? 1 : (cores > 8 ? 8 : cores); }
    // A quarter of the free space within 256 MiB and 20 GiB; 20 GiB when the free space is unknown.
    static constexpr std::int64_t defaultSpillLimit(std::optional<std::int64_t> freeBytes) {
        if (!freeBytes) return 20LL << 30;
        const std::int64_t q = *freeBytes / 4;
        return q < (256LL << 20) ? (256LL << 20) : (q > (20LL << 30) ? (20LL << 30) : q);
    }
};

}  // namespace DiduzData
