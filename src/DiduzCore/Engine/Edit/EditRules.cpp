// Edit rules: protection, structural bounds, sort and merge preconditions, and the refusal messages.

#include "DiduzCore/Engine/Edit/EditRules.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Style.hpp"

namespace DiduzCore {

// Decides whether an edit may go ahead, without changing the workbook. Each check returns quietly
// when the edit is allowed and throws an EditRuleViolation for the first rule it finds broken, so
// the order of the tests decides which message is given. Protection is settled in checkProtection,
// which the checks for sorting, merging, pasting, clearing, moving and styling call with the kind
// of edit they stand for. A bad sheet index is a different failure: sheetAt raises
// std::out_of_range.
std::string_view toString(EditKind kind) {
    switch (kind) {
        case EditKind::content:
            return "content";
        case EditKind::format:
            return "format";
        case EditKind::structure:
            return "structure";
    }
    return "content";
}

// Matching is exact and case-sensitive: "Content" gives nullopt. toString, by contrast, falls back
// to "content" for a value outside the enum.
std::optional<EditKind> editKindFromString(std::string_view text) {
    if (text == "content") return EditKind::content;
    if (text == "format") return EditKind::format;
    if (text == "structure") return EditKind::structure;
    return std::nullopt;
}

namespace {

std::string sheetPrefix(const std::string& name) {
    return "The sheet \u201C" + name + "\u201D is protected: ";
}

std::string messageOf(const std::string& sheet, const EditRuleViolation::Reason& reason) {
    using V = EditRuleViolation;
    // There is one overload per reason and no catch-all, so a reason added to the variant does not
    // compile until it has a message here.
    struct Visitor {
        const std::string& sheet;
        std::string operator()(const V::LockedCell& r) const {
            return sheetPrefix(sheet) + "the cell " + r.cell.a1() + " is locked.";
        }
        std::string operator()(const V::LockedRange& r) const {
            return sheetPrefix(sheet) + "the range " + r.range.a1() + " contains locked cells.";
        }
        std::string operator()(const V::ProtectedFormat&) const {
            return sheetPrefix(sheet) + "its formatting cannot be changed.";
        }
        std::string operator()(const V::ProtectedStructure&) const {
            return sheetPrefix(sheet) + "its structure cannot be changed.";
        }
        std::string operator()(const V::InsertPushesDataOffSheet&) const {
            return "Inserting would push data off the sheet.";
        }
        // The position is held zero-based and shown one-based: position 4 with a count of 3 rows
        // reads "3 rows at position 5 exceed the sheet."
        std::string operator()(const V::ExceedsSheet& r) const {
            return std::to_string(r.count) + (r.rows ? " rows" : " columns") + " at position " +
                   std::to_string(r.position + 1) + " exceed the sheet.";
        }
        std::string operator()(const V::SortContainsMerges& r) const {
            return r.range.a1() + " contains merged cells and cannot be sorted.";
        }
        std::string operator()(const V::MergeNeedsTwoCells&) const {
            return "A merge needs at least two cells.";
        }
        std::string operator()(const V::MergeWholeRowsOrColumns&) const {
            return "Whole rows or columns cannot be merged.";
        }
        std::string operator()(const V::MergeIntersectsTable& r) const {
            return "Cells of the table " + r.table + " cannot be merged.";
        }
        std::string operator()(const V::SplitsStoredArray& r) const {
            return std::string(r.rows ? "Rows" : "Columns") + " cannot be " +
                   (r.insert ? "inserted inside the array " : "deleted from part of the array ") +
                   r.array.a1() +
                   ": its values are the ones the file stored, which cannot be computed again.";
        }
    };
    return std::visit(Visitor{sheet}, reason);
}

const Sheet& sheetAt(const Workbook& workbook, std::int64_t sheet) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook.sheets.size()))
        throw std::out_of_range("sheet index " + std::to_string(sheet) + " is outside the workbook");
    return *workbook.sheets[static_cast<std::size_t>(sheet)];
}

// Being noreturn, it ends the caller's path, which is why the checks need no return after it. The
// sheet's name goes into the exception by value, so the message does not depend on the workbook
// afterwards.
[[noreturn]] void refuse(const Workbook& workbook, std::int64_t sheet, EditRuleViolation::Reason reason) {
    throw EditRuleViolation(sheet, sheetAt(workbook, sheet).name(), std::move(reason));
}

bool styleLocked(const Workbook& workbook, std::int32_t id) {
    return workbook.styles[id].locked;
}

// Any style of the table locked (the first one, or the default style when the table is empty, included).
bool anyStyleLocked(const Workbook& workbook) {
    const auto& styles = workbook.styles.styles();
    if (styles.empty()) return CellStyle::defaultStyle().locked;
    return std::any_of(styles.begin(), styles.end(), [](const CellStyle& s) { return s.locked; });
}

// Mixes v into h using h's own shifted bits, so the order of the calls matters: fields must be
// combined in the same sequence for equal violations to hash alike.
void combine(std::size_t& h, std::size_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

}  // namespace

EditRuleViolation::EditRuleViolation(std::int64_t sheet, std::string sheetName, Reason reason)
    : sheet_(sheet), sheetName_(std::move(sheetName)), reason_(std::move(reason)) {
    // Built from the members, because the parameters have already been moved from.
    message_ = messageOf(sheetName_, reason_);
}

bool EditRuleViolation::isProtection() const {
    // Relies on the order of the alternatives in Reason: indexes 0 to 3 count as protection
    // refusals, so adding or moving an alternative among them changes the answer.
    return reason_.index() <= 3;
}

std::size_t EditRuleViolation::hash() const {
    std::size_t h = std::hash<std::int64_t>{}(sheet_);
    combine(h, std::hash<std::string>{}(sheetName_));
    // The index tells apart reasons that carry no data or the same data. The message is left out
    // because it follows entirely from the fields hashed here.
    combine(h, reason_.index());
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, LockedCell>) {
                combine(h, r.cell.hash());
            } else if constexpr (std::is_same_v<T, ExceedsSheet>) {
                combine(h, r.rows ? 1 : 0);
                combine(h, std::hash<std::int64_t>{}(r.position));
                combine(h, std::hash<std::int64_t>{}(r.count));
            } else if constexpr (std::is_same_v<T, MergeIntersectsTable>) {
                combine(h, std::hash<std::string>{}(r.table));
            } else if constexpr (std::is_same_v<T, SplitsStoredArray>) {
                combine(h, r.array.hash());
                // The two flags pack into a number from 0 to 3: inserting columns gives 1,
                // deleting rows 2, inserting rows 3.
                combine(h, (r.rows ? 2 : 0) + (r.insert ? 1 : 0));
            } else if constexpr (requires { r.range; }) {
                // Takes any remaining reason with a `range` member. A reason that matches no
                // branch adds nothing beyond its index.
                combine(h, r.range.hash());
            }
        },
        reason_);
    return h;
}

namespace EditRules {

bool isProtected(const Workbook& workbook, std::int64_t sheet) {
    return sheetAt(workbook, sheet).meta().isProtected;
}

// A style's locked flag counts only while the sheet is protected; on an unprotected sheet the
// answer is false whatever the style says.
bool isLocked(const Workbook& workbook, std::int64_t sheetIndex, const CellRef& cell) {
    const Sheet& sheet = sheetAt(workbook, sheetIndex);
    if (!sheet.meta().isProtected) return false;
    return styleLocked(workbook, sheet.styleID(cell.row, cell.col));
}

// Throws without testing anything, so the caller must already have established that the cell is
// locked.
void refuseLockedCell(const Workbook& workbook, std::int64_t sheet, const CellRef& cell) {
    refuse(workbook, sheet, EditRuleViolation::LockedCell{cell});
}

void checkProtection(const Workbook& workbook, std::int64_t sheetIndex, const std::optional<RangeRef>& range,
                     EditKind kind) {
    const Sheet& sheet = sheetAt(workbook, sheetIndex);
    if (!sheet.meta().isProtected) return;
    // Only a content edit with a known range is judged by its cells. On a protected sheet a format
    // edit is refused outright, and so is a structure edit; a content edit without a range is
    // refused as a structure edit.
    if (kind != EditKind::content || !range) {
        if (kind == EditKind::format) refuse(workbook, sheetIndex, EditRuleViolation::ProtectedFormat{});
        refuse(workbook, sheetIndex, EditRuleViolation::ProtectedStructure{});
    }
    const RangeRef& r = *range;
    // Too large to visit cell by cell, so the workbook's style table is searched instead. This
    // errs towards refusal: one locked style is enough, even if no cell of the range uses it, and
    // the message names the range because no particular cell was found.
    if (r.isWholeColumns() || r.isWholeRows() || r.rows() * r.cols() > protectionScanLimit) {
        if (anyStyleLocked(workbook)) refuse(workbook, sheetIndex, EditRuleViolation::LockedRange{r});
        return;
    }
    // Scans row by row and names the first locked cell: with A2 and B1 both locked in A1:B2, the
    // refusal names B1.
    for (std::int64_t row = r.r0; row <= r.r1; ++row)
        for (std::int64_t col = r.c0; col <= r.c1; ++col)
            if (styleLocked(workbook, sheet.styleID(row, col)))
                refuse(workbook, sheetIndex, EditRuleViolation::LockedCell{CellRef(row, col)});
}

bool canEditContent(const Workbook& workbook, std::int64_t sheet, const CellRef& cell) {
    return !isLocked(workbook, sheet, cell);
}

void checkStructural(const Workbook& workbook, std::int64_t sheetIndex, bool rows, bool insert, std::int64_t at,
                     std::int64_t count) {
    const Sheet& sheet = sheetAt(workbook, sheetIndex);
    if (sheet.meta().isProtected) refuse(workbook, sheetIndex, EditRuleViolation::ProtectedStructure{});
    // Positions are zero-based. If the limit were 10, position 8 would take a count of 2 but not
    // 3, and position 10 would take none.
    const std::int64_t limit = rows ? Limits::maxRows : Limits::maxCols;
    // at + count > limit, written so that it cannot overflow
    if (at < 0 || count <= 0 || at > limit || count > limit - at)
        refuse(workbook, sheetIndex, EditRuleViolation::ExceedsSheet{rows, at, count});
    if (insert) {
        if (auto used = sheet.cells().usedRange(true)) {
            const std::int64_t last = rows ? used->r1 : used->c1;
            // Data wholly before the insertion point does not move. Otherwise its last index grows
            // by `count` and must stay below the limit: with a limit of 10 and a last index of 7,
            // inserting 2 ends at 9 and passes, while inserting 3 is refused.
            if (last >= at && last + count >= limit)
                refuse(workbook, sheetIndex, EditRuleViolation::InsertPushesDataOffSheet{});
        }
    }
    // Stored arrays: an insertion after an array's first row (column) and up to its last one lands inside it;
    // a deletion that takes some of its rows (columns) but not all splits it.
    std::optional<RangeRef> split;
    sheet.cells().forEachFormula([&](std::int64_t r, std::int64_t c, const CellView& v) {
        const Formula& f = *v.formula;
        // The walk is not cut short, so once a split is found the remaining formulas are skipped
        // here. An array is considered only at its top-left cell, and only if it keeps stored
        // values and covers more than one cell.
        if (split || !f.keepsStoredValue || !f.spill || f.spill->count() <= 1 || f.spill->r0 != r ||
            f.spill->c0 != c)
            return;
        const std::int64_t first = rows ? f.spill->r0 : f.spill->c0, last = rows ? f.spill->r1 : f.spill->c1;
        // For an array in rows 3 to 6, inserting at 3 or 7 leaves it whole, but inserting at 4, 5
        // or 6 cuts it. Deleting rows 2 to 6 takes all of it and is allowed; deleting rows 5 to 8
        // takes only part and is not.
        const bool cuts =
            insert ? at > first && at <= last
                   : at <= last && at + count - 1 >= first && (at > first || at + count - 1 < last);
        if (cuts) split = *f.spill;
    });
    if (split) refuse(workbook, sheetIndex, EditRuleViolation::SplitsStoredArray{*split, rows, insert});
}

// Sorting counts as a structure edit, so a protected sheet refuses it even where every cell is
// unlocked. A merge that only partly overlaps the range is enough to refuse.
void checkSort(const Workbook& workbook, std::int64_t sheet, const RangeRef& range) {
    checkProtection(workbook, sheet, range, EditKind::structure);
    for (const RangeRef& m : sheetAt(workbook, sheet).meta().merges)
        if (m.intersects(range)) refuse(workbook, sheet, EditRuleViolation::SortContainsMerges{range});
}

// Protection is tested first, so a single cell on a protected sheet is reported as protected, not
// as too small. Touching a table in one cell is enough to refuse, and the first such table in the
// sheet's list is named.
void checkMerge(const Workbook& workbook, std::int64_t sheet, const RangeRef& range) {
    checkProtection(workbook, sheet, range, EditKind::structure);
    if (range.isSingleCell()) refuse(workbook, sheet, EditRuleViolation::MergeNeedsTwoCells{range});
    if (range.isWholeRows() || range.isWholeColumns())
        refuse(workbook, sheet, EditRuleViolation::MergeWholeRowsOrColumns{range});
    for (const TableDef& t : sheetAt(workbook, sheet).meta().tables)
        if (t.range.intersects(range))
            refuse(workbook, sheet, EditRuleViolation::MergeIntersectsTable{t.name});
}

void checkPaste(const Workbook& workbook, std::int64_t sheet, const RangeRef& written,
                CalcEngine::PasteMode mode) {
    using Mode = CalcEngine::PasteMode;
    // Every paste but a formats-paste is a content edit, which unlocked cells of a protected sheet take.
    checkProtection(workbook, sheet, written, mode == Mode::formats ? EditKind::format : EditKind::content);
}

void checkPasteText(const Workbook& workbook, std::int64_t sheet, const RangeRef& covered) {
    checkProtection(workbook, sheet, covered, EditKind::content);
}

// Contents mode needs only the content check and formats mode only the format check; any other
// mode needs both, content first. On a protected sheet, unlocked cells can therefore have their
// contents cleared, but not their formats.
void checkClear(const Workbook& workbook, std::int64_t sheet, const RangeRef& range, ClearMode mode) {
    if (mode != ClearMode::formats) checkProtection(workbook, sheet, range, EditKind::content);
    if (mode != ClearMode::contents) checkProtection(workbook, sheet, range, EditKind::format);
}

void checkMove(const Workbook& workbook, std::int64_t sheet, const RangeRef& from, const CellRef& to) {
    // A move that does nothing (no offset, or a block that would leave the sheet) changes nothing.
    if (to == from.topLeft() || to.row < 0 || to.col < 0 || to.row + (from.r1 - from.r0) >= Limits::maxRows ||
        to.col + (from.c1 - from.c0) >= Limits::maxCols) {
        // Called only for its exception, so that a bad sheet index fails even when the move does
        // nothing.
        sheetAt(workbook, sheet);
        return;
    }
    // Both ends must be editable, the block being left and the equally large block at the target:
    // moving B2:C3 to E5 checks B2:C3, then E5:F6.
    checkProtection(workbook, sheet, from, EditKind::content);
    checkProtection(workbook, sheet,
                    RangeRef(to.row, to.col, to.row + (from.r1 - from.r0), to.col + (from.c1 - from.c0)),
                    EditKind::content);
}

// The range does not affect the outcome: a protected sheet refuses any format edit, whether or not
// the cells are locked.
void checkStyleEdit(const Workbook& workbook, std::int64_t sheet, const RangeRef& range) {
    checkProtection(workbook, sheet, range, EditKind::format);
}

}  // namespace EditRules

}  // namespace DiduzCore
