#pragma once

// The sheet names a load has given so far, indexed by their match keys, and the most sheets a loaded
// workbook may hold. Files may list tens of thousands of sheets, so a new sheet's name is not compared
// with every earlier one (Workbook::sheetIndex walks the list).

#include <cstdint>
#include <string>
#include <unordered_set>

namespace DiduzIO {

class SheetNameIndex {
  public:
    /// The most sheets a file may list: what the native package can store (a layout part and a cell part
    /// per sheet within its file limit), so that every workbook opened can be saved again.
    static constexpr std::int64_t maxSheetCount = 50'000;

    /// The name the next sheet gets: `name` when no sheet given so far matches it without regard to case,
    /// otherwise `name` followed by the first free number from `sheetCount` + 1 (the rule of
    /// Workbook::uniqueSheetName). Records the returned name.
    std::string claim(const std::string& name, std::int64_t sheetCount);
    /// Records a name given without claim().
    void add(const std::string& name);

    /// The message of a file that lists more sheets than maxSheetCount.
    static std::string tooManyMessage();

  private:
    std::unordered_set<std::string> taken_;
};

}  // namespace DiduzIO
