// The CSV and TSV reader: any bytes load into a workbook or fail with a DiduzIOError. The first byte
// holds the options (see CSVFuzzInput.hpp).

#include <cstddef>
#include <cstdint>

#include "CSVFuzzInput.hpp"
#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/DiduzIOError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZelkFuzz::Input in(data, size);
    DiduzIO::LoadOptions options;
    const auto text = ZelkFuzz::csvInput(in, options);
    try {
        DiduzIO::LoadResult result = DiduzIO::CSVReader::load(text, in.bit(0), "Fuzz", options);
        if (!result.workbook) ZelkFuzz::brokenInvariant("a load without error returned no workbook");
    } catch (const DiduzIO::DiduzIOError&) {
    }
    return 0;
}
