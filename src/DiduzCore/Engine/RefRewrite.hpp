#pragma once

// Rewriting of references when rows or columns are inserted or deleted, sheets renamed or deleted,
// blocks moved or formulas copied.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {

class RefTransform {
  public:
    // `count` rows inserted on `sheet` before 0-based row `at`.
    struct InsertRows {
        std::string sheet;
        std::int64_t at = 0;
        std::int64_t count = 0;
    };
    // Rows `at` ... `at` + `count` - 1 of `sheet` deleted.
    struct DeleteRows {
        std::string sheet;
        std::int64_t at = 0;
        std::int64_t count = 0;
    };
    struct InsertCols {
        std::string sheet;
        std::int64_t at = 0;
        std::int64_t count = 0;
    };
    struct DeleteCols {
        std::string sheet;
        std::int64_t at = 0;
        std::int64_t count = 0;
    };
    // A sheet renamed from `oldName` to `newName`.
    struct RenameSheet {
        std::string oldName;
        std::string newName;
    };
    // The block `from` on `sheet` moved by (`dRow`, `dCol`).
    struct Move {
        std::string sheet;
        RangeRef from;
        std::int64_t dRow = 0;
        std::int64_t dCol = 0;
    };
    // A formula copied `dRow` rows and `dCol` columns away.
    struct Shift {
        std::int64_t dRow = 0;
        std::int64_t dCol = 0;
    };
    using Case = std::variant<InsertRows, DeleteRows, InsertCols, DeleteCols, RenameSheet, Move, Shift>;

    RefTransform(Case c) : case_(std::move(c)) {}  // NOLINT: implicit on purpose

    static RefTransform insertRows(std::string sheet, std::int64_t at, std::int64_t count) {
        return RefTransform(InsertRows{std::move(sheet), at, count});
    }
    static RefTransform deleteRows(std::string sheet, std::int64_t at, std::int64_t count) {
        return RefTransform(DeleteRows{std::move(sheet), at, count});
    }
    static RefTransform insertCols(std::string sheet, std::int64_t at, std::int64_t count) {
        return RefTransform(InsertCols{std::move(sheet), at, count});
    }
    static RefTransform deleteCols(std::string sheet, std::int64_t at, std::int64_t count) {
        return RefTransform(DeleteCols{std::move(sheet), at, count});
    }
    static RefTransform renameSheet(std::string oldName, std::string newName) {
        return RefTransform(RenameSheet{std::move(oldName), std::move(newName)});
    }
    static RefTransform move(std::string sheet, RangeRef from, std::int64_t dRow, std::int64_t dCol) {
        return RefTransform(Move{std::move(sheet), from, dRow, dCol});
    }
    static RefTransform shift(std::int64_t dRow, std::int64_t dCol) {
        return RefTransform(Shift{dRow, dCol});
    }

    const Case& value() const noexcept { return case_; }

    // The tree with every reference rewritten; `formulaSheet` names the sheet holding the formula.
    Expr apply(const Expr& expr, std::string_view formulaSheet) const;
    // The same, and for the row and column cases whether the tree is plain: every precedent it has comes
    // from a cell or range node by itself (no names, table references, range operators, calls that
    // re-anchor a range, lambdas or spill references), so that its precedents are those of its reference
    // nodes, each rewritten by the rectangle rule. (Always false for the other cases.)
    Expr apply(const Expr& expr, std::string_view formulaSheet, bool& plain) const;
    // The same on canonical formula text; text that does not parse comes back unchanged.
    std::string applyToFormulaText(std::string_view text, std::string_view formulaSheet) const;
    // One rectangle of the target sheet; nothing when the change destroys it.
    std::optional<RangeRef> apply(const RangeRef& range) const;
    // One cell of the target sheet.
    std::optional<CellRef> apply(const CellRef& cell) const;
    // For `move`: whether the block lands on the rectangle (always false for other cases).
    bool overwrites(const RangeRef& range) const;
    // The sheet of the insert, delete and move cases; absent for rename and shift.
    std::optional<std::string> targetSheet() const;

    // The tree after the sheet of that name was deleted: its references become #REF!.
    static Expr invalidatingSheet(std::string_view sheet, const Expr& expr);

  private:
    Case case_;
};

}  // namespace DiduzCore
