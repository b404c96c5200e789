#pragma once

// A defined name: a formula or reference that formulas can use by name, workbook-wide or in one sheet.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {

struct DefinedName {
    std::string name;                          // as entered; its case is kept for display
    std::string formula;                       // canonical formula text, parsed when the name is used
    std::optional<std::int64_t> scopeSheetID;  // absent: workbook-wide; else the id of its sheet
    std::optional<std::string> comment;
    bool hidden = false;
    // The cell the formula's relative references count from, for a name relative to the cell that uses
    // it ("the cell to the left"): used in another cell they move by that cell's distance from the base,
    // wrapping round the grid's edges. Absent: every reference stands as written.
    std::optional<CellRef> base;

    DefinedName() = default;
    DefinedName(std::string name, std::string formula,
                std::optional<std::int64_t> scopeSheetID = std::nullopt,
                std::optional<std::string> comment = std::nullopt)
        : name(std::move(name)),
          formula(std::move(formula)),
          scopeSheetID(scopeSheetID),
          comment(std::move(comment)) {}

    // The key of the workbook's name store: the name in upper case (Unicode default case mapping,
    // independent of the locale), preceded by "<sheet id>!" for a sheet-scoped name ("3!REVENUE").
    static std::string key(std::string_view name, std::optional<std::int64_t> scopeSheetID);
    std::string key() const { return key(name, scopeSheetID); }

    friend bool operator==(const DefinedName&, const DefinedName&) = default;
    std::size_t hash() const;
};

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::DefinedName> {
    std::size_t operator()(const DiduzCore::DefinedName& v) const { return v.hash(); }
};
