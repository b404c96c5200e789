// The CSV reader on files of many rows: the input's rows (with the options byte of the csv target)
// are repeated until the file holds at least 600 line ends, so that whole chunks of rows take the
// reader's column-by-column path and its fall-backs to the row loop.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CSVFuzzInput.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZelkFuzz::Input in(data, size);
    DiduzIO::LoadOptions options;
    const auto rows = ZelkFuzz::csvInput(in, options);
    if (rows.empty()) return 0;
    std::vector<std::uint8_t> unit(rows.begin(), rows.end());
    if (unit.back() != '\n') unit.push_back('\n');
    const auto lineEnds = static_cast<size_t>(std::count(unit.begin(), unit.end(), std::uint8_t{'\n'}));
    const size_t copies =
        std::min<size_t>((600 + lineEnds - 1) / lineEnds, (size_t{1} << 20) / unit.size() + 1);
    std::vector<std::uint8_t> file;
    file.reserve(unit.size() * copies);
    for (size_t i = 0; i < copies; ++i) file.insert(file.end(), unit.begin(), unit.end());
    ZelkFuzz::loadCSV(file, in.bit(0), options);
    return 0;
}
