// The XLSX reader: any archive loads as a workbook or fails with a DiduzIOError, within a small
// budget; a workbook that loads is written again, and what is written loads again.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DiduzIO::ZipLimits limits;
    limits.maxEntries = 1'000;
    limits.maxEntrySize = 8'388'608;
    limits.maxTotalSize = 33'554'432;
    limits.ratioFloor = 1'048'576;
    limits.totalRatioFloor = 4'194'304;
    DiduzIO::LoadOptions options;
    options.budget.maxCells = 100'000;
    options.budget.maxEstimatedBytes = 64 << 20;
    options.budget.maxCellTextBytes = 1 << 20;
    DiduzIO::LoadResult loaded;
    try {
        DiduzIO::ZipArchive archive(std::vector<std::uint8_t>(data, data + size), limits);
        loaded = DiduzIO::XLSXReader::read(archive, options, nullptr, static_cast<std::int64_t>(size));
    } catch (const DiduzIO::DiduzIOError&) {
        return 0;
    }
    std::vector<std::uint8_t> written;
    try {
        written = DiduzIO::XLSXWriter::data(*loaded.workbook, false, DiduzIO::SaveOptions(),
                                            loaded.preserved ? &*loaded.preserved : nullptr)
                      .data;
    } catch (const DiduzIO::DiduzIOError& e) {
        // Only a sheet the format cannot hold (a name or the grid) may refuse the save.
        if (e.kind() != DiduzIO::DiduzIOError::Kind::invalidWorkbook) ZelkFuzz::brokenInvariant("a loaded workbook failed to save");
        return 0;
    }
    try {
        DiduzIO::XLSXReader::read(DiduzIO::ZipArchive(written), DiduzIO::LoadOptions(), nullptr,
                                  static_cast<std::int64_t>(written.size()));
    } catch (const DiduzIO::DiduzIOError&) {
        ZelkFuzz::brokenInvariant("a written workbook does not load");
    }
    return 0;
}
