#pragma once

// Writes one sheet of a workbook as comma- or tab-separated text.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/SaveOptions.hpp"

namespace DiduzIO {

class CSVWriter {
  public:
    struct Output {
        std::string data;  // the encoded bytes
        std::vector<CompatibilityIssue> issues;
    };

    // The sheet `options.sheetIndex` (else the active sheet, clamped to the sheets) as CSV or TSV.
    // Throws DiduzIOError.invalidWorkbook when the workbook has no sheet.
    static Output data(const DiduzCore::Workbook& workbook, bool tsv, const CSVWriteOptions& options);

    // The function that turns a cell and its style into its displayed text: the options' formatter
    // when set, else rendering through the style's number format in the en-US locale.
    static CSVWriteOptions::Formatter renderer(const CSVWriteOptions& options, bool date1904);

    // The text of a raw number: integral values below 9e18 as integers ("-0" for negative zero),
    // others as the shortest text that reads back as the same double ("nan", "inf", "-inf").
    static std::string numberText(double x, bool decimalComma);
};

}  // namespace DiduzIO
