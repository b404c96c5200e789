// The CSV and TSV reader: any bytes load into a workbook or fail with a DiduzIOError. The first byte
// holds the options (see CSVFuzzInput.hpp).

#include <cstddef>
#include <cstdint>

#include "CSVFuzzInput.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZelkFuzz::Input in(data, size);
    DiduzIO::LoadOptions options;
    const auto text = ZelkFuzz::csvInput(in, options);
    ZelkFuzz::loadCSV(text, in.bit(0), options);
    return 0;
}
