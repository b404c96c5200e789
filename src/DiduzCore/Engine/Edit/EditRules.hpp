#pragma once

// The edit rules: whether an edit of a sheet is allowed (protection, bounds of structural edits, sorting and
// merging preconditions), checked before anything changes. A refusal is an EditRuleViolation carrying the
// user-facing sentence. Also the undo labels of the standard edits.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <variant>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCore {

// What an edit changes.
enum class EditKind : std::uint8_t { content, format, structure };

std::string_view toString(EditKind kind);
// The kind of a raw value ("content", "format", "structure"); nothing for any other text.
std::optional<EditKind> editKindFromString(std::string_view text);

// The refusal of an edit rule.
class EditRuleViolation : public std::exception {
  public:
    struct LockedCell {
        CellRef cell;
        friend bool operator==(const LockedCell&, const LockedCell&) = default;
    };
    struct LockedRange {
        RangeRef range;
        friend bool operator==(const LockedRange&, const LockedRange&) = default;
    };
    struct ProtectedFormat {
        friend bool operator==(const ProtectedFormat&, const ProtectedFormat&) = default;
    };
    struct ProtectedStructure {
        friend bool operator==(const ProtectedStructure&, const ProtectedStructure&) = default;
    };
    struct InsertPushesDataOffSheet {
        friend bool operator==(const InsertPushesDataOffSheet&, const InsertPushesDataOffSheet&) = default;
    };
    struct ExceedsSheet {
        bool rows = true;           // rows (true) or columns (false)
        std::int64_t position = 0;  // 0-based
        std::int64_t count = 0;
        friend bool operator==(const ExceedsSheet&, const ExceedsSheet&) = default;
    };
    struct SortContainsMerges {
        RangeRef range;
        friend bool operator==(const SortContainsMerges&, const SortContainsMerges&) = default;
    };
    struct MergeNeedsTwoCells {
        RangeRef range;
        friend bool operator==(const MergeNeedsTwoCells&, const MergeNeedsTwoCells&) = default;
    };
    struct MergeWholeRowsOrColumns {
        RangeRef range;
        friend bool operator==(const MergeWholeRowsOrColumns&, const MergeWholeRowsOrColumns&) = default;
    };
    struct MergeIntersectsTable {
        std::string table;
        friend bool operator==(const MergeIntersectsTable&, const MergeIntersectsTable&) = default;
    };
    // Rows or columns inserted inside a stored array (the array a file stored for a function this program
    // lacks), or deleted through part of it: the array cannot be computed again, so it cannot take a new
    // element or lose some of its elements.
    struct SplitsStoredArray {
        RangeRef array;
        bool rows = true;
        bool insert = true;
        friend bool operator==(const SplitsStoredArray&, const SplitsStoredArray&) = default;
    };
    using Reason =
        std::variant<LockedCell, LockedRange, ProtectedFormat, ProtectedStructure, InsertPushesDataOffSheet,
                     ExceedsSheet, SortContainsMerges, MergeNeedsTwoCells, MergeWholeRowsOrColumns,
                     MergeIntersectsTable, SplitsStoredArray>;

    EditRuleViolation(std::int64_t sheet, std::string sheetName, Reason reason);

    std::int64_t sheet() const { return sheet_; }
    const std::string& sheetName() const { return sheetName_; }
    const Reason& reason() const { return reason_; }

    // Locked cell or range, protected formatting or structure.
    bool isProtection() const;
    // The user-facing sentence.
    const std::string& message() const { return message_; }
    const std::string& description() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const EditRuleViolation& a, const EditRuleViolation& b) {
        return a.sheet_ == b.sheet_ && a.sheetName_ == b.sheetName_ && a.reason_ == b.reason_;
    }
    std::size_t hash() const;

  private:
    std::int64_t sheet_;
    std::string sheetName_;
    Reason reason_;
    std::string message_;
};

// The undo labels of the standard edits.
struct EditLabel {
    EditLabel() = delete;
    static constexpr std::string_view clear = "Clear";
    static constexpr std::string_view format = "Format";
    static constexpr std::string_view sort = "Sort";
    static constexpr std::string_view fill = "Fill";
    static constexpr std::string_view insertRows = "Insert Rows";
    static constexpr std::string_view insertColumns = "Insert Columns";
    static constexpr std::string_view deleteRows = "Delete Rows";
    static constexpr std::string_view deleteColumns = "Delete Columns";
    static constexpr std::string_view mergeCells = "Merge Cells";
    static constexpr std::string_view unmergeCells = "Unmerge Cells";
    static constexpr std::string_view addSheet = "Add Sheet";
    static constexpr std::string_view deleteSheet = "Delete Sheet";
    static constexpr std::string_view renameSheet = "Rename Sheet";
    static constexpr std::string_view duplicateSheet = "Duplicate Sheet";
    static constexpr std::string_view moveSheet = "Move Sheet";
};

// The checks. Each takes the workbook (read only) and a sheet index; an index outside the workbook's sheets
// throws std::out_of_range. A throwing check returns normally when the edit is allowed and throws an
// EditRuleViolation otherwise. Protection is always checked first.
namespace EditRules {

inline constexpr std::int64_t maxStructuralCount = 100'000;
inline constexpr std::int64_t interactiveInsertRowCap = 10'000;
inline constexpr std::int64_t interactiveInsertColumnCap = 1'000;
inline constexpr std::int64_t protectionScanLimit = 100'000;

// Whether a protected sheet allows an edit of this kind on this range (or on no particular range).
void checkProtection(const Workbook& workbook, std::int64_t sheet, const std::optional<RangeRef>& range,
                     EditKind kind);

// Whether the sheet's protection locks the content of one cell.
bool isLocked(const Workbook& workbook, std::int64_t sheet, const CellRef& cell);
// Throws `lockedCell` for the cell (no check of the sheet's flag).
[[noreturn]] void refuseLockedCell(const Workbook& workbook, std::int64_t sheet, const CellRef& cell);
bool isProtected(const Workbook& workbook, std::int64_t sheet);

// The same for content edits of any set of cells, visited in order (no scan limit).
template <std::ranges::input_range Cells>
requires std::convertible_to < std::ranges::range_reference_t<Cells>,
const CellRef& > void checkProtection(const Workbook& workbook, std::int64_t sheet, Cells&& cells) {
    if (!isProtected(workbook, sheet)) return;
    for (const CellRef& cell : cells)
        if (isLocked(workbook, sheet, cell)) refuseLockedCell(workbook, sheet, cell);
}

// Whether one cell's content may be edited; never throws a violation.
bool canEditContent(const Workbook& workbook, std::int64_t sheet, const CellRef& cell);

// Whether `count` rows (columns when `rows` is false) may be inserted (deleted when `insert` is false) at
// `at`. Besides protection and bounds, an insertion may not land inside a stored array and a deletion may not
// take part of one (all of it goes with its rows or columns).
void checkStructural(const Workbook& workbook, std::int64_t sheet, bool rows, bool insert, std::int64_t at,
                     std::int64_t count);

// Whether the rows of a range may be sorted.
void checkSort(const Workbook& workbook, std::int64_t sheet, const RangeRef& range);

// Whether a range may be merged.
void checkMerge(const Workbook& workbook, std::int64_t sheet, const RangeRef& range);

// Checks of the edits that change cells or styles of a protected sheet besides typing and filling:
// content of the cells written and, where styles change, formatting.
//
// A paste with mode `formats` changes formatting; every other mode is a content edit, which unlocked
// cells of a protected sheet take (a paste of `all` keeps their own protection there).
void checkPaste(const Workbook& workbook, std::int64_t sheet, const RangeRef& written,
                CalcEngine::PasteMode mode);
// Pasted text changes content.
void checkPasteText(const Workbook& workbook, std::int64_t sheet, const RangeRef& covered);
// Clearing contents changes content, clearing formats formatting, clearing all both.
void checkClear(const Workbook& workbook, std::int64_t sheet, const RangeRef& range, ClearMode mode);
// A move changes the content of the source block and of the block where it lands; a move that does nothing
// (no offset, or a block that would leave the sheet) is allowed.
void checkMove(const Workbook& workbook, std::int64_t sheet, const RangeRef& from, const CellRef& to);
// A style edit changes formatting.
void checkStyleEdit(const Workbook& workbook, std::int64_t sheet, const RangeRef& range);

}  // namespace EditRules

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::EditRuleViolation> {
    std::size_t operator()(const DiduzCore::EditRuleViolation& v) const { return v.hash(); }
};
