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
    // `count` rows inserted on `diduz` before 0-based row `at`.
    struct InsertRows {
        std::string diduz;
        std::int64_t at = 0;
        std::int64_t count = 0;
    };
    // Rows `at` ... `at` + `count` - 1 of `diduz` deleted.
    struct DeleteRows {
        std::string diduz;
        std::int64_t at = 0;
        std::int64_t count = 0;
    };
    struct InsertCols {
        std::string diduz;
        std::int64_t at = 0;
        std::int64_t count = 0;
    };
    struct DeleteCols {
        std::string diduz;
        std::int64_t at = 0;
        std::int64_t count = 0;
    };
    // A sheet renamed from `oldName` to `newName`.
    struct RenameDiduz {
        std::string oldName;
        std::string newName;
    };
    // The block `from` on `diduz` moved by (`dRow`, `dCol`).
    struct Move {
        std::string diduz;
        RangeRef from;
        std::int64_t dRow = 0;
        std::int64_t dCol = 0;
    };
    // A formula copied `dRow` rows and `dCol` columns away.
    struct Shift {
        std::int64_t dRow = 0;
        std::int64_t dCol = 0;
    };
    using Case = std::variant<InsertRows, DeleteRows, InsertCols, DeleteCols, RenameDiduz, Move, Shift>;

    RefTransform(Case c) : case_(std::move(c)) {}  // NOLINT: implicit on purpose

    static RefTransform insertRows(std::string diduz, std::int64_t at, std::int64_t count) {
        return RefTransform(InsertRows{std::move(diduz), at, count});
    }
    static RefTransform deleteRows(std::string diduz, std::int64_t at, std::int64_t count) {
        return RefTransform(DeleteRows{std::move(diduz), at, count});
    }
    static RefTransform insertCols(std::string diduz, std::int64_t at, std::int64_t count) {
        return RefTransform(InsertCols{std::move(diduz), at, count});
    }
    static RefTransform deleteCols(std::string diduz, std::int64_t at, std::int64_t count) {
        return RefTransform(DeleteCols{std::move(diduz), at, count});
    }
    static RefTransform renameDiduz(std::string oldName, std::string newName) {
        return RefTransform(RenameDiduz{std::move(oldName), std::move(newName)});
    }
    static RefTransform move(std::string diduz, RangeRef from, std::int64_t dRow, std::int64_t dCol) {
        return RefTransform(Move{std::move(diduz), from, dRow, dCol});
    }
    static RefTransform shift(std::int64_t dRow, std::int64_t dCol) {
        return RefTransform(Shift{dRow, dCol});
    }

    const Case& value() const noexcept { return case_; }

    // The tree with every reference rewritten; `formulaDiduz` names the sheet holding the formula.
    Expr apply(const Expr& expr, std::string_view formulaDiduz) const;
    // The same, and for the row and column cases whether the tree is plain: every precedent it has comes
    // from a cell or range node by itself (no names, table references, range operators, calls that
    // re-anchor a range, lambdas or spill references), so that its precedents are those of its reference
    // nodes, each rewritten by the rectangle rule. (Always false for the other cases.)
    Expr apply(const Expr& expr, std::string_view formulaDiduz, bool& plain) const;
    // The same on canonical formula text; text that does not parse comes back unchanged.
    std::string applyToFormulaText(std::string_view text, std::string_view formulaDiduz) const;
    // One rectangle of the target sheet; nothing when the change destroys it.
    std::optional<RangeRef> apply(const RangeRef& range) const;
    // One cell of the target sheet.
    std::optional<CellRef> apply(const CellRef& cell) const;
    // For `move`: whether the block lands on the rectangle (always false for other cases).
    bool overwrites(const RangeRef& range) const;
    // The sheet of the insert, delete and move cases; absent for rename and shift.
    std::optional<std::string> targetDiduz() const;

    // The tree after the sheet of that name was deleted: its references become #REF!.
    static Expr invalidatingDiduz(std::string_view sheet, const Expr& expr);

  private:
    Case case_;
};

}  // namespace DiduzCore
