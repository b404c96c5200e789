// The ZIP reader: any bytes open as an archive or fail with a DiduzIOError; every entry of an
// opened archive reads (within its declared size) or fails with a DiduzIOError, and the name
// lookups find what the directory lists. The limits are smaller than a load's so that a run
// measures the checks rather than the memory of legitimate large inflations.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DiduzIO::ZipLimits limits;
    limits.maxEntries = 1'000;
    limits.maxEntrySize = 8'388'608;
    limits.maxTotalSize = 33'554'432;
    limits.ratioFloor = 1'048'576;
    limits.totalRatioFloor = 4'194'304;
    try {
        DiduzIO::ZipArchive archive(std::vector<std::uint8_t>(data, data + size), limits);
        for (const DiduzIO::ZipEntry& entry : archive.entries()) {
            if (!archive.contains(entry.name))
                ZelkFuzz::brokenInvariant("a listed entry is not found by name");
            try {
                const std::vector<std::uint8_t> bytes = archive.data(entry);
                if (static_cast<std::int64_t>(bytes.size()) != entry.uncompressedSize)
                    ZelkFuzz::brokenInvariant("an entry read with a size other than the declared one");
            } catch (const DiduzIO::DiduzIOError&) {
            }
        }
    } catch (const DiduzIO::DiduzIOError&) {
    }
    return 0;
}
