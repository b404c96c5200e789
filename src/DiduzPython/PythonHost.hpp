#pragma once

// What a running script can ask of the workbook it works on, and the values that come back. The runner
// calls a PythonHost from its bridge thread, one request at a time; a host answers from a copy of the
// workbook made before the run, so a run never holds the workbook.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzPython/PythonModel.hpp"

namespace DiduzPython {

// A refused request; the message is what the script sees.
class PythonHostError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The cells of one range read.
struct PythonRangeData {
    std::string sheet;                     // the sheet's name
    std::string a1;                        // the range read, after whole rows or columns were cut to the data
    bool date1904 = false;                 // the workbook's date system
    std::vector<std::int64_t> dateColumns; // offsets of the columns whose numbers are all dates, ascending
    std::vector<std::vector<PythonCell>> rows;
};

class PythonHost {
  public:
    virtual ~PythonHost() = default;
    // The cells of `a1` on the named sheet, or on the active one when absent. Throws PythonHostError.
    virtual PythonRangeData readRange(const std::optional<std::string>& sheet, const std::string& a1) = 0;
    virtual std::string activeSheetName() = 0;
    virtual std::vector<std::string> sheetNames() = 0;
    virtual std::string selectionA1() = 0;
    // The range holding content on the sheet ("A1" when it holds none). Throws PythonHostError.
    virtual std::string usedRange(const std::optional<std::string>& sheet) = 0;
};

}  // namespace DiduzPython
