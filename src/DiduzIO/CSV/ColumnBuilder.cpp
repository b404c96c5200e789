#include "DiduzIO/CSV/Detail/ColumnBuilder.hpp"

#include <bit>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzIO::detail {

using DiduzCore::Cell;

std::int32_t ColumnBuilder::styleOfSlot(int slot) {
    static constexpr const char* codes[4] = {CSVReader::dateCode, CSVReader::dateTimeCode,
                                             CSVReader::timeCode, CSVReader::percentCode};
    return style(slot, codes[slot]);
}

std::int32_t ColumnBuilder::style(int slot, const char* code) {
    auto& id = styleSlots_[static_cast<size_t>(slot)];
    if (id < 0) {
        DiduzCore::CellStyle s;
        s.numberFormat = code;
        id = workbook_.styles.intern(s);
    }
    return id;
}

// Rows arrive in ascending order, so every cell lands below the others of its column; the cells of
// a chunk of rows wait in their column's run and reach the store together.
[[gnu::always_inline]] inline void ColumnBuilder::put(std::int64_t row, std::int64_t col, Value&& value,
                                                      std::int32_t styleId) {
    if (static_cast<size_t>(col) >= runs_.size()) runs_.resize(static_cast<size_t>(col) + 1);
    ColumnRun& run = runs_[static_cast<size_t>(col)];
    if (run.values.empty()) {
        pending_.push_back(col);
        run.chunk = row >> DiduzCore::ColumnBlocks::kBlockShift;
    }
    const auto offset = static_cast<unsigned>(row & (DiduzCore::ColumnBlocks::kBlockRows - 1));
    run.present[offset >> 6] |= std::uint64_t{1} << (offset & 63);
    run.values.push_back(std::move(value));
    if (styleId != 0 && !run.styled) {
        run.styles.assign(run.values.size() - 1, 0);
        run.styled = true;
    }
    if (run.styled) run.styles.push_back(styleId);
}

// A full run hands its storage to the store and the next run of the column reserves as many
// cells; a run with spare room is copied into storage of its exact size.
void ColumnBuilder::flush(std::int64_t col) {
    ColumnRun& run = runs_[static_cast<size_t>(col)];
    const size_t n = run.values.size();
    const bool handedOver = run.values.capacity() == n;
    DiduzCore::ColumnWriter(cells_).appendBlock(col, run.chunk, run.present, run.values, run.styles);
    if (handedOver) run.values.reserve(n);
    run.present = {};
    run.styles.clear();
    run.styled = false;
}

void ColumnBuilder::flushAll() {
    for (std::int64_t col : pending_)
        if (!runs_[static_cast<size_t>(col)].values.empty()) flush(col);
    pending_.clear();
    // Every waiting formula lies in a block whose runs are now in the store.
    if (pendingFormulas_.size() >= kFormulaBatch) parsePendingFormulas();
}

void ColumnBuilder::storeText(std::int64_t row, std::int64_t col, std::string_view content) {
    meter_.addCells(1, LoadBudget::bytesPerValueCell);
    meter_.addCellText(static_cast<std::int64_t>(content.size()));
    put(row, col, texts_.text(col, content), 0);
}

void ColumnBuilder::storeFormula(std::int64_t row, std::int64_t col, std::string_view content) {
    pendingFormulas_.push_back(PendingFormula{row, col, std::string(content)});
}

// Parses the waiting formulas on the pool and stores them in order. A formula that does not parse is kept
// as its text; a file-layer error of the parser (a formula past a limit) ends the load.
void ColumnBuilder::parsePendingFormulas() {
    const size_t n = pendingFormulas_.size();
    if (n == 0) return;
    const DiduzCore::FormulaSyntax& syntax =
        decimalComma_ ? DiduzCore::FormulaSyntax::semicolon : DiduzCore::FormulaSyntax::canonical;
    std::vector<DiduzCore::FormulaPtr> records(n);
    const Platform::WorkPlan plan = Platform::WorkPlan::of(n, 1024);
    if (formulaBlocks_.size() < plan.threads) formulaBlocks_.resize(plan.threads);
    for (auto& blocks : formulaBlocks_)
        if (!blocks) blocks = std::make_unique<DiduzCore::NodeBlocks>();
    Platform::splitWork(plan, [&](size_t thread, size_t, size_t begin, size_t end) {
        const DiduzCore::NodeBlocks::Scope blockScope(*formulaBlocks_[thread]);
        for (size_t i = begin; i < end; ++i) {
            try {
                records[i] = std::allocate_shared<DiduzCore::Formula>(
                    DiduzCore::NodeBlocks::Allocator<DiduzCore::Formula>(),
                    DiduzCore::FormulaParser::parse(pendingFormulas_[i].text, syntax));
            } catch (const DiduzIOError&) {
                throw;
            } catch (const std::exception&) {
                // left empty: stored as text below
            }
        }
    });
    for (size_t i = 0; i < n; ++i) {
        const PendingFormula& f = pendingFormulas_[i];
        if (records[i]) {
            meter_.addCells(1, LoadBudget::bytesPerValueCell);
            cells_.set(f.row, f.col, Cell(Value(), std::move(records[i])));
            continue;
        }
        ++formulaErrors_;
        meter_.addCells(1, LoadBudget::bytesPerValueCell);
        meter_.addCellText(static_cast<std::int64_t>(f.text.size()));
        cells_.set(f.row, f.col, Cell(texts_.text(f.col, f.text)));
    }
    pendingFormulas_.clear();
}

// Turns a non-empty field into its cell, charges it to the meter and stores it.
void ColumnBuilder::store(std::int64_t row, std::int64_t col, std::string_view content, bool quoted) {
    if (col >= columnLimit_)
        throw DiduzIOError::tooLarge("A row has more than " + std::to_string(columnLimit_) +
                                     " columns, which does not fit in a sheet. Import the file with the data "
                                     "engine instead.");
    Value value;
    int styleSlot = -1;
    switch (inference_.classify(content, quoted, value, styleSlot)) {
        case FieldKind::text:
            return storeText(row, col, content);
        case FieldKind::formula:
            return storeFormula(row, col, content);
        case FieldKind::value:
            break;
    }
    const std::int32_t styleId = styleSlot < 0 ? 0 : styleOfSlot(styleSlot);
    meter_.addCells(1, LoadBudget::bytesPerValueCell);
    put(row, col, std::move(value), styleId);
}

void ColumnBuilder::finish() {
    flushAll();
    parsePendingFormulas();
    texts_.countCopies();
}

}  // namespace DiduzIO::detail
