/*
 * Hands out sheet names that are unique by match key; a single set insertion both tests and
 * records each candidate.
 */
#include "DiduzIO/Support/SheetNameIndex.hpp"

#include "DiduzCore/Model/NameMatch.hpp"

namespace DiduzIO {

std::string SheetNameIndex::claim(const std::string& name, std::int64_t sheetCount) {
    if (taken_.insert(DiduzCore::nameMatchKey(name)).second) return name;
    // The number is added to the original name: a second "Data" with sheetCount 1 tries "Data2",
    // then "Data3".
    for (std::int64_t n = sheetCount + 1;; ++n) {
        std::string candidate = name + std::to_string(n);
        if (taken_.insert(DiduzCore::nameMatchKey(candidate)).second) return candidate;
    }
}

void SheetNameIndex::add(const std::string& name) { taken_.insert(DiduzCore::nameMatchKey(name)); }

std::string SheetNameIndex::tooManyMessage() {
    return "The file lists more than " + std::to_string(maxSheetCount) +
           " sheets, more than a workbook can hold; it was not opened.";
}

}  // namespace DiduzIO
