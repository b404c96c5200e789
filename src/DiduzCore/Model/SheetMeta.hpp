#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Comment.hpp"
#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "DiduzCore/Model/DataValidation.hpp"
#include "DiduzCore/Model/Hyperlink.hpp"
#include "DiduzCore/Model/IndexSet.hpp"
#include "DiduzCore/Model/PrintSettings.hpp"
#include "DiduzCore/Model/ProtectionKey.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/SheetObject.hpp"
#include "DiduzCore/Model/Table.hpp"

namespace DiduzCore {

/// A sheet's layout, features and objects. Sizes are in points. Every field has
/// a default, and a default-constructed record holds exactly those defaults.
struct SheetMeta {
    std::map<int64_t, double> colWidths;   ///< explicit column widths
    std::map<int64_t, double> rowHeights;  ///< explicit row heights
    double defaultColWidth = 80;
    double defaultRowHeight = 20;
    IndexSet hiddenRows;
    IndexSet hiddenCols;
    IndexSet filteredRows;                  ///< rows a filter excludes; kept apart from hiddenRows
    std::map<int64_t, int64_t> rowOutline;  ///< outline level of the rows that have one
    std::map<int64_t, int64_t> colOutline;
    IndexSet collapsedRows;
    IndexSet collapsedCols;
    std::map<int64_t, int32_t> colStyles;  ///< style of a whole column
    std::map<int64_t, int32_t> rowStyles;  ///< style of a whole row
    std::vector<RangeRef> merges;          ///< merged areas; lookups take the first match
    int64_t frozenRows = 0;
    int64_t frozenCols = 0;
    std::vector<TableDef> tables;
    std::vector<ConditionalFormat> conditionalFormats;
    std::vector<DataValidation> validations;
    std::map<CellRef, CellComment> comments;
    std::map<CellRef, Hyperlink> hyperlinks;
    std::optional<RangeRef> autoFilter;
    std::vector<SheetObject> objects;
    PrintSettings print;
    bool showGridlines = true;
    bool showHeadings = true;
    double zoom = 1.0;
    std::optional<RGBA> tabColor;
    bool isHidden = false;
    bool isProtected = false;
    /// The hash of the protection's password, as the file read stated it (see ProtectionKey); writers
    /// write it only while `isProtected` is set, and switching protection off clears it.
    std::optional<ProtectionKey> protectionKey;

    friend bool operator==(const SheetMeta&, const SheetMeta&) = default;
};

}  // namespace DiduzCore
