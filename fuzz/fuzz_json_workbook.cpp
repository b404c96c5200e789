// The JSON and JSON Lines workbook reader: any bytes load into a one-sheet workbook or fail with a
// DiduzIOError. Option bits: 0 JSON Lines, 1 no header row.

#include <cstddef>
#include <cstdint>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/JSON/JSONIO.hpp"
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZelkFuzz::Input in(data, size);
    DiduzIO::LoadOptions options;
    options.json.headerRow = !in.bit(1);
    try {
        DiduzIO::LoadResult result = DiduzIO::JSONIO::load(in.rest, in.bit(0), "Fuzz", options);
        if (!result.workbook) ZelkFuzz::brokenInvariant("a load without error returned no workbook");
    } catch (const DiduzIO::DiduzIOError&) {
    }
    return 0;
}
