#pragma once

// The edit journal: a value view of what the edits of a journaled run changed, read from the open undo
// group from a mark onward, with sheet objects replaced by their ids. A journaled run that is not
// committed (or whose body throws) is reverted to its mark.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/DefinedName.hpp"
#include "DiduzCore/Model/SheetMeta.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzCore {

struct EditJournal {
    // One cell's change; an absent cell means that no cell is stored there.
    struct CellEdit {
        std::int64_t row = 0;
        std::int64_t col = 0;
        std::optional<Cell> before;
        std::optional<Cell> after;
        friend bool operator==(const CellEdit&, const CellEdit&) = default;
    };

    // The workbook's structure at one moment.
    struct Structure {
        struct SheetState {
            std::int64_t id = 0;  // the sheet's stable id
            SheetData data;
        };
        std::vector<SheetState> sheets;  // in workbook order
        std::map<std::string, DefinedName> names;
        std::int64_t activeSheet = 0;
    };

    struct Entry {
        // Cell changes of one sheet.
        struct Cells {
            std::int64_t sheetID = 0;
            std::vector<CellEdit> edits;
        };
        // A sheet's whole layout record before and after.
        struct Meta {
            std::int64_t sheetID = 0;
            SheetMeta before;
            SheetMeta after;
        };
        // The workbook's structure before and after a reshaping edit.
        struct StructureChange {
            Structure before;
            Structure after;
            std::optional<GridShift> shift;  // the rows or columns inserted or deleted, when that was all
        };

        // A layout change is held through a pointer, as in the undo group: it is many times larger than
        // the other kinds, whose room every entry would otherwise take.
        std::variant<Cells, std::shared_ptr<const Meta>, StructureChange> value;

        Entry(Cells c) : value(std::move(c)) {}  // NOLINT(google-explicit-constructor)
        Entry(Meta m)
            : value(std::make_shared<const Meta>(std::move(m))) {}  // NOLINT(google-explicit-constructor)
        Entry(StructureChange s) : value(std::move(s)) {}           // NOLINT(google-explicit-constructor)

        const Cells* cells() const { return std::get_if<Cells>(&value); }
        const Meta* meta() const {
            const auto* m = std::get_if<std::shared_ptr<const Meta>>(&value);
            return m ? m->get() : nullptr;
        }
        const StructureChange* structure() const { return std::get_if<StructureChange>(&value); }
    };

    std::vector<Entry> entries;  // in the order the operations were added to the group

    bool isEmpty() const { return entries.empty(); }
};

// The handle a journaled body receives: valid only inside its run.
struct EditJournalScope {
    CalcEngine* engine = nullptr;
    std::int64_t mark = 0;  // operations the open group held when the run began

    EditJournal journal() const { return engine->journal(mark); }
};

// A formula waiting for calculation.
struct PendingFormula {
    std::int64_t sheet = 0;  // sheet index
    std::int64_t row = 0;
    std::int64_t col = 0;
    FormulaPtr formula;
};

template <class F>
decltype(auto) CalcEngine::journaled(std::string_view label, bool commit, F&& body) {
    using Result = std::invoke_result_t<F&, const EditJournalScope&>;
    return transaction(label, [&]() -> Result {
        const JournalFrame frame = openJournal();
        const EditJournalScope scope{this, frame.mark};
        if constexpr (std::is_void_v<Result>) {
            try {
                body(scope);
            } catch (...) {
                closeJournal(frame, true);
                throw;
            }
            closeJournal(frame, !commit);
        } else {
            // A reference result is held by address.
            using Held =
                std::conditional_t<std::is_reference_v<Result>, std::remove_reference_t<Result>*, Result>;
            std::optional<Held> result;
            try {
                if constexpr (std::is_reference_v<Result>) {
                    result.emplace(&body(scope));
                } else {
                    result.emplace(body(scope));
                }
            } catch (...) {
                closeJournal(frame, true);
                throw;
            }
            closeJournal(frame, !commit);
            if constexpr (std::is_reference_v<Result>) {
                return static_cast<Result>(**result);
            } else {
                return std::move(*result);
            }
        }
    });
}

}  // namespace DiduzCore
