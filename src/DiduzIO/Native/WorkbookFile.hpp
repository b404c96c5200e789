#pragma once

// "workbook.json": the sheets with their part paths, defined names, the style table, workbook
// properties, default font and attachments.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/Style.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/Native/NativeSchema.hpp"

namespace DiduzIO::NativeSchema {

struct SheetEntry {
    std::int64_t id = 0;
    std::string name;
    std::string cells;  // "sheets/<id>.cells"
    std::string meta;   // "sheets/<id>.meta.json"
    std::int64_t cellCount = 0;

    Json toJSON() const;
    static SheetEntry fromJSON(const Json& j, std::string_view path = {});
    friend bool operator==(const SheetEntry&, const SheetEntry&) = default;
};

struct Name {
    std::string key;  // the name table's key
    std::string name;
    std::string formula;
    std::optional<std::int64_t> scopeSheetID;
    std::optional<std::string> comment;
    bool hidden = false;
    std::optional<DiduzCore::CellRef> base;  // "base": {"row", "col"} of a name relative to its user

    Json toJSON() const;
    static Name fromJSON(const Json& j, std::string_view path = {});
    friend bool operator==(const Name&, const Name&) = default;
};

struct Attachment {
    std::string name;
    std::string path;  // "attachments/<position>-<safe name>"

    Json toJSON() const;
    static Attachment fromJSON(const Json& j, std::string_view path = {});
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

// The workbook properties with the package's date form (seconds since 2001-01-01).
Json writeProperties(const DiduzCore::WorkbookProperties& p);
DiduzCore::WorkbookProperties readProperties(const Json& j, std::string_view path);

struct WorkbookFile {
    std::vector<SheetEntry> sheets;
    std::vector<Name> names;
    std::vector<DiduzCore::CellStyle> styles;  // element i is style id i
    bool date1904 = false;
    DiduzCore::WorkbookProperties properties;
    std::int64_t activeSheet = 0;
    std::string defaultFontName;
    double defaultFontSize = 12;
    std::vector<Attachment> attachments;
    std::optional<bool> hasPreservedParts;  // written only as true
    // Optional key "protection": {"lockStructure", "lockWindows", optional "key"}; absent for a workbook
    // without protection (and in files of earlier versions).
    std::optional<DiduzCore::WorkbookProtection> protection;

    Json toJSON() const;
    static WorkbookFile fromJSON(const Json& j, std::string_view path = {});

    // The active sheet index clamped into 0 ... sheetCount - 1 (0 without sheets).
    std::int64_t clampedActiveSheet(std::int64_t sheetCount) const;
    // The default font size when finite, above 0 and at most 1000; otherwise 12.
    double usableFontSize() const;

    friend bool operator==(const WorkbookFile&, const WorkbookFile&) = default;
};

}  // namespace DiduzIO::NativeSchema
