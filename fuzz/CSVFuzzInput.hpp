#pragma once

// The options byte of the CSV targets. Bits: 0 TSV, 1 no type inference, 2 quoted fields are text,
// 3 formulas parsed, 4 leading zeros dropped, 5..6 decimal convention (detected, point, comma), 7 the
// next byte is the delimiter (any byte; the reader falls back to detection or a comma where it cannot
// be one).

#include <cstdint>
#include <span>
#include <string>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "FuzzSupport.hpp"

namespace ZelkFuzz {

// Sets the CSV options the input's first byte asks for and gives the bytes of the file.
inline std::span<const std::uint8_t> csvInput(const Input& in, DiduzIO::LoadOptions& options) {
    options.csv.inferTypes = !in.bit(1);
    options.csv.quotedFieldsAreText = in.bit(2);
    options.csv.parseFormulas = in.bit(3);
    options.csv.keepLeadingZeros = !in.bit(4);
    switch ((in.options >> 5) & 3) {
        case 1:
            options.csv.decimalComma = false;
            break;
        case 2:
            options.csv.decimalComma = true;
            break;
        default:
            break;
    }
    std::span<const std::uint8_t> text = in.rest;
    if (in.bit(7) && !text.empty()) {
        options.csv.delimiter = std::string(1, static_cast<char>(text[0]));
        text = text.subspan(1);
    }
    return text;
}

// Loads the file: a workbook, or a DiduzIOError and nothing else.
inline void loadCSV(std::span<const std::uint8_t> file, bool tsv, const DiduzIO::LoadOptions& options) {
    try {
        DiduzIO::LoadResult result = DiduzIO::CSVReader::load(file, tsv, "Fuzz", options);
        if (!result.workbook) brokenInvariant("a load without error returned no workbook");
    } catch (const DiduzIO::DiduzIOError&) {
    }
}

}  // namespace ZelkFuzz
