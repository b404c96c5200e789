// The OpenDocument reader: any bytes load as a workbook or fail with a DiduzIOError, within a small
// budget. With the first byte's bit 0 set, the rest is "content.xml" of an otherwise valid package
// (so the fuzzer reaches the content handler without having to build ZIP archives); otherwise it is
// the package itself. A loaded workbook has a sheet, and every stored cell lies in the grid.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/ODS/ODSReader.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ZelkFuzz::Input input(data, size);
    DiduzIO::ZipLimits limits;
    limits.maxEntries = 1'000;
    limits.maxEntrySize = 8'388'608;
    limits.maxTotalSize = 33'554'432;
    limits.ratioFloor = 1'048'576;
    limits.totalRatioFloor = 4'194'304;
    DiduzIO::LoadOptions options;
    options.zipLimits = limits;
    options.budget.maxCells = 200'000;
    options.budget.maxEstimatedBytes = 128 << 20;
    options.budget.maxCellTextBytes = 1 << 20;
    options.budget.maxRepeatedTextBytes = 4 << 20;
    try {
        std::vector<std::uint8_t> bytes;
        if (input.bit(0)) {
            DiduzIO::ZipWriter zip;
            zip.add("mimetype", std::string_view("application/vnd.oasis.opendocument.spreadsheet"), false);
            zip.add("content.xml", input.rest, input.bit(1));
            bytes = zip.finish();
        } else {
            bytes.assign(input.rest.begin(), input.rest.end());
        }
        const DiduzIO::ZipArchive archive(std::move(bytes), limits);
        const DiduzIO::LoadResult result =
            DiduzIO::ODSReader::load(archive, options, static_cast<std::int64_t>(archive.data().size()));
        if (!result.workbook || result.workbook->sheets.empty()) ZelkFuzz::brokenInvariant("a workbook without sheets");
        for (const auto& sheet : result.workbook->sheets) {
            const auto& cells = sheet->cells();
            if (cells.maxRow() >= 1'048'576 || cells.maxCol() >= 16'384)
                ZelkFuzz::brokenInvariant("a cell outside the grid");
        }
    } catch (const DiduzIO::DiduzIOError&) {
    }
    return 0;
}
