#pragma once

// The state shared by all writers of one XLSX save: the shared-string table, the styles writer,
// the issues of the save and the workbook-wide flags. Not synchronised: one save, one thread.

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/XLSX/StylesWriter.hpp"

namespace DiduzIO {

// The Deflate level of the package's parts (Deflate::compress). Level 4 deflates worksheet text in 35 to
// 50 % of the time of zlib's level 5, which the parts were written at before, to within 1.4 % of its
// size for rows of formulas (4.0 MB: 0.993 MB against 0.979 MB) and 2 % for rows of numbers and short
// texts (34.7 MB: 5.61 MB against 5.50 MB); level 5 is 3 to 4 % smaller and a third slower. Level 1 takes
// 40 % of level 4's time but is 2.4 % larger on a financial model's formulas and 14.8 % on rows of numbers
// and formulas that refer to their own row (38.4 MB: 7.21 MB against 6.28 MB); levels 2 and 3 are 9.5 and
// 5.5 % larger there for 35 and 20 % less time.
inline constexpr std::int32_t kPartDeflateLevel = 4;

class XLSXWriteContext {
  public:
    explicit XLSXWriteContext(const DiduzCore::Workbook& workbook)
        : workbook_(workbook), styles(workbook), styleCount(workbook.styles.count()),
          digitWidth(SheetUnits::digitWidth(SheetUnits::drawnFontFamily(workbook.defaultFontName),
                                            workbook.defaultFontSize)),
          slots_(1 << 12) {}

    /// The index of a text in the shared-string table. Canonically equivalent texts (a precomposed and
    /// a decomposed "é") are one entry, stored in the form met first.
    std::int64_t sharedString(std::string_view text);
    const DiduzCore::Workbook& workbook() const { return workbook_; }

  private:
    const DiduzCore::Workbook& workbook_;

  public:
    std::deque<std::string> strings;  // index order; a deque keeps the keys of `index_` valid
    std::int64_t stringRefs = 0;
    StylesWriter styles;
    IssueCollector issues;
    std::int64_t nextDrawing = 1, nextChart = 1;  // numbers of the generated drawing and chart parts
    std::int32_t styleCount;
    // Column widths are written in characters of the default font, which `styles` writes first: the
    // pixels of its widest digit (SheetUnits::columnWidthForPoints).
    double digitWidth;

    bool validStyle(std::int32_t s) const { return s > 0 && s < styleCount; }
    /// Makes a written table's id and name unique in the package (names compared ignoring ASCII case):
    /// a taken id becomes the largest so far plus one, a taken name gets "_2", "_3", ... until free.
    void claimTable(DiduzCore::TableDef& table);
    /// The first of `count` fresh blocks of 1,024 drawing shape ids (blocks start at 1).
    std::int64_t takeShapeBlocks(std::int64_t count) {
        const std::int64_t first = nextShapeBlock_;
        nextShapeBlock_ += count;
        return first;
    }

  private:
    // Open addressing over (hash, index + 1) pairs in one array: a lookup probes contiguous memory and
    // compares a text only when the full hash matches; this is the hottest step of writing text cells.
    struct Slot {
        std::uint64_t hash = 0;
        std::int64_t index = 0;  // index + 1; 0 marks an empty slot
    };
    std::vector<Slot> slots_;
    // The composed (NFC) form of the entries whose stored form is not composed, by index: the form
    // that later texts are compared with.
    std::unordered_map<std::int64_t, std::string> composed_;
    void grow();
    std::int64_t nextShapeBlock_ = 1;
    std::set<std::int64_t> tableIDs_;
    std::set<std::string> tableNames_;
};

namespace ExcelLimits {
/// A range as an absolute reference: $1:$3, $A:$C, $B$2 or $A$1:$C$4.
std::string absolute(const DiduzCore::RangeRef& range);
}  // namespace ExcelLimits

}  // namespace DiduzIO
