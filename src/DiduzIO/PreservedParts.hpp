#pragma once

// Content of a source XLSX or XLSM package that the workbook model does not represent, kept so that a
// later XLSX or XLSM save can write it back. A plain value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DiduzIO {

struct PreservedParts {
    // The permissions of a sheet protection element, in the order the element's schema gives them; each
    // true when the action is locked while the sheet is protected.
    static constexpr std::string_view protectionPermissionNames[] = {
        "objects",       "scenarios",  "formatCells",      "formatColumns", "formatRows",
        "insertColumns", "insertRows", "insertHyperlinks", "deleteColumns", "deleteRows",
        "selectLockedCells", "sort",   "autoFilter",       "pivotTables",   "selectUnlockedCells"};
    // The permissions a protection element gave, by name ("formatCells", false), in the order above.
    using ProtectionPermissions = std::vector<std::pair<std::string, bool>>;

    struct SheetAttachments {
        std::optional<std::string> drawing;
        std::vector<std::string> pivotTables;
        std::optional<std::string> codeName;
        friend bool operator==(const SheetAttachments&, const SheetAttachments&) = default;
    };
    // A relationship of the workbook part or of the package to a part of a kind the reader does not know
    // (another program's tracked changes, a ribbon of its own): written back with that part.
    struct Link {
        std::string type;    // the relationship type, as the file gave it
        std::string target;  // the part name
        friend bool operator==(const Link&, const Link&) = default;
    };
    struct PivotCache {
        std::int64_t cacheID = 0;
        std::string part;
        friend bool operator==(const PivotCache&, const PivotCache&) = default;
    };

    std::string sourceFormat = "xlsx";
    std::map<std::string, std::vector<std::uint8_t>> parts;
    std::map<std::string, std::string> contentTypes;
    std::map<std::string, std::string> defaultContentTypes;
    // Keyed by the sheet's stable id (Sheet::id), which survives reordering and renaming; the XLSX
    // writer looks each sheet up by it, and the native package stores the map with these keys.
    std::map<std::int64_t, SheetAttachments> sheets;
    // The permissions each sheet's protection element gave, by the sheet's stable id; a sheet without an
    // entry gets the writer's own. Written by XLSX saves; the native package keeps them in each sheet's
    // layout part, not in its preserved content.
    std::map<std::int64_t, ProtectionPermissions> sheetProtections;
    std::optional<std::string> vbaProject;
    std::optional<std::string> workbookCodeName;
    std::vector<std::string> externalLinks;
    std::vector<PivotCache> pivotCaches;
    std::vector<std::string> customXML;
    std::optional<std::string> customProperties;
    std::optional<std::string> theme;
    std::map<std::string, std::int64_t> inventory;
    // The relationships of the workbook part and of the package to parts of kinds the reader does not
    // know, in the file's order; their parts (and what those relate to) are in `parts`.
    std::vector<Link> workbookRelationships;
    std::vector<Link> packageRelationships;

    // Present when parts, sheets or sheet protections are not empty or a workbook code name is set.
    bool isPresent() const {
        return !parts.empty() || !sheets.empty() || !sheetProtections.empty() || workbookCodeName.has_value();
    }

    friend bool operator==(const PreservedParts&, const PreservedParts&) = default;
};

}  // namespace DiduzIO
