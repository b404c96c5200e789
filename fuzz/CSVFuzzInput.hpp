#pragma once

// The options byte of the CSV targets. Bits: 0 TSV, 1 no type inference, 2 quoted fields are text,
// 3 formulas parsed, 4 leading zeros dropped, 5..6 decimal convention (detected, point, comma), 7 the
// next byte is the delimiter (any byte; the reader falls back to detection or a comma where it cannot
// be one).

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DiduzCore/Model/Sheet.hpp"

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

// What a load gave that a second read of the same bytes must give too: the cells and issues, or no workbook.
struct Loaded {
    std::vector<std::string> cells;
    std::vector<DiduzIO::CompatibilityIssue> issues;
    bool failed = false;
    friend bool operator==(const Loaded&, const Loaded&) = default;
};

template <class Load>
Loaded loaded(const Load& load) {
    Loaded out;
    try {
        DiduzIO::LoadResult result = load();
        if (!result.workbook) brokenInvariant("a load without error returned no workbook");
        result.workbook->sheets[0]->cells().forEachAll(
            [&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) {
                out.cells.push_back(std::to_string(r) + "," + std::to_string(c) + " " +
                                    v.value.description() + " " + std::to_string(v.style));
            });
        out.issues = result.issues;
    } catch (const DiduzIO::DiduzIOError&) {
        out.failed = true;
    }
    return out;
}

// Loads the file: a workbook, or a DiduzIOError and nothing else; and the same file read in small pieces
// (CSVReader::loadFile, from a file in memory) gives the same cells and issues.
inline void loadCSV(std::span<const std::uint8_t> file, bool tsv, const DiduzIO::LoadOptions& options) {
    const Loaded whole = loaded([&] { return DiduzIO::CSVReader::load(file, tsv, "Fuzz", options); });
    const int fd = ::memfd_create("fuzz-csv", MFD_CLOEXEC);
    if (fd < 0) return;
    const bool written = ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (written) {
        const Loaded streamed =
            loaded([&] { return DiduzIO::CSVReader::loadFile(path, tsv, "Fuzz", options, nullptr, 7); });
        if (!(streamed == whole))
            brokenInvariant("a file read in pieces read differently from its bytes held whole");
    }
    ::close(fd);
}

}  // namespace ZelkFuzz
