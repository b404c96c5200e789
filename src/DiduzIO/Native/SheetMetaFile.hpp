#pragma once

// "sheets/<id>.meta.json": everything a sheet's SheetMeta holds, key by key. Tables, conditional
// formats, validations and objects are lossy lists; hidden, filtered and collapsed rows and
// columns are bounded index sets; comments and hyperlinks are lists of cell notes in row, then
// column order.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/SheetMeta.hpp"
#include "DiduzIO/Native/BoundedIndexSet.hpp"
#include "DiduzIO/Native/LossyArray.hpp"
#include "DiduzIO/Native/NativeSchema.hpp"
#include "DiduzIO/PreservedParts.hpp"

namespace DiduzIO::NativeSchema {

// A value anchored at one cell.
template <class T>
struct CellNote {
    std::int64_t row = 0;
    std::int64_t col = 0;
    T value;

    Json toJSON() const { return Json{{"row", row}, {"col", col}, {"value", value.toJSON()}}; }
    static CellNote fromJSON(const Json& j, std::string_view path) {
        namespace RJ = DiduzCore::RecordJSON;
        RJ::requireObject(j, path);
        CellNote n;
        n.row = RJ::intMember(j, "row", path);
        n.col = RJ::intMember(j, "col", path);
        n.value = T::fromJSON(RJ::member(j, "value", path), RJ::child(path, "value"));
        return n;
    }
};

struct SheetMetaFile {
    std::map<std::int64_t, double> colWidths;
    std::map<std::int64_t, double> rowHeights;
    double defaultColWidth = 80;
    double defaultRowHeight = 20;
    BoundedIndexSet hiddenRows;
    BoundedIndexSet hiddenCols;
    BoundedIndexSet filteredRows;
    std::map<std::int64_t, std::int64_t> rowOutline;
    std::map<std::int64_t, std::int64_t> colOutline;
    BoundedIndexSet collapsedRows;
    BoundedIndexSet collapsedCols;
    std::map<std::int64_t, std::int32_t> colStyles;
    std::map<std::int64_t, std::int32_t> rowStyles;
    std::vector<DiduzCore::RangeRef> merges;
    std::int64_t frozenRows = 0;
    std::int64_t frozenCols = 0;
    LossyArray<DiduzCore::TableDef> tables;
    LossyArray<DiduzCore::ConditionalFormat> conditionalFormats;
    LossyArray<DiduzCore::DataValidation> validations;
    std::vector<CellNote<DiduzCore::CellComment>> comments;
    std::vector<CellNote<DiduzCore::Hyperlink>> hyperlinks;
    std::optional<DiduzCore::RangeRef> autoFilter;
    LossyArray<DiduzCore::SheetObject> objects;
    DiduzCore::PrintSettings print;
    bool showGridlines = true;
    bool showHeadings = true;
    double zoom = 1;
    std::optional<DiduzCore::RGBA> tabColor;
    bool isHidden = false;
    bool isProtected = false;
    // Optional key "protection": the permissions of the sheet's protection as an Excel file gave them
    // (PreservedParts::sheetProtections, which the package writer passes in and the reader hands back),
    // an object of the permissions' names and booleans; a file without it, or a name this version does
    // not know, reads as before.
    std::optional<PreservedParts::ProtectionPermissions> protection;
    // Optional key "protectionKey": the hash of the protection's password (NativeSchema's
    // writeProtectionKey); a file without it reads as a sheet without one.
    std::optional<DiduzCore::ProtectionKey> protectionKey;

    SheetMetaFile() = default;
    // Every field copied; index sets and lists with nothing dropped; notes sorted by row, then column.
    explicit SheetMetaFile(const DiduzCore::SheetMeta& meta);
    // A new SheetMeta overwritten field by field; of two notes for one cell the later wins.
    DiduzCore::SheetMeta meta() const;

    // Entries of the four lossy lists skipped while decoding (items of a newer version).
    std::int64_t droppedItems() const;
    // Runs of the five index sets dropped or cut while decoding.
    std::int64_t droppedIndexRuns() const;

    Json toJSON() const;
    // All keys required except "autoFilter", "tabColor", "protection" and "protectionKey". Throws
    // DecodingError.
    static SheetMetaFile fromJSON(const Json& j, std::string_view path = {});
};

}  // namespace DiduzIO::NativeSchema
