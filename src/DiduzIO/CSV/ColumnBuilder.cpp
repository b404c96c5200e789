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

DiduzCore::ColumnWriter::Values ColumnBuilder::chunkValues(size_t count) {
    if (sourceBytes_ >= kSlabFileBytes && (!slab_ || slab_->room() < count * sizeof(Value))) {
        if (slab_) slab_->seal();
        slab_ = DiduzCore::ValueSlab::make(kSlabBytes);
    }
    DiduzCore::ColumnWriter::Values values{DiduzCore::SlabAllocator<Value>(slab_)};
    values.reserve(count);  // exactly: the chunk takes this storage over
    return values;
}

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

// Reads the fields of one column of a block (count of them, from p) into its values and styles,
// and charges their texts to textBytes. False when the block must take the row loop: a formula, a
// text over the limit or a style not yet made.
bool ColumnBuilder::readColumn(size_t col, const BlockFields& fields, BlockCells& column, const char* p,
                               size_t count, std::int64_t& textBytes) {
    const std::int64_t maxText = meter_.budget().maxCellTextBytes;
    const bool infer = options_.inferTypes, quotedText = options_.quotedFieldsAreText;
    FieldInference& inference = inferenceFor(static_cast<std::int64_t>(col));
    // The values are made in staging_ (numbers and blanks, which own nothing, until texts() below) and
    // then moved to the chunk's storage.
    Value* const out = reinterpret_cast<Value*>(staging_.data());
    size_t made = 0;
    bool styled = false;
    size_t pendingCount = 0;
    for (size_t w = 0; w < fields.present.size(); ++w) {
        const std::uint64_t quotedWord = fields.quoted[w];
        for (std::uint64_t bits = fields.present[w]; bits; bits &= bits - 1) {
            const int bit = std::countr_zero(bits);
            const Span span = fields.spans[w * 64 + static_cast<size_t>(bit)];
            const char* const s = p + span.begin;
            const size_t n = span.end - span.begin;
            int styleSlot = -1;
            bool text = !infer || (quotedText && ((quotedWord >> bit) & 1));
            if (text) {
                new (out + made++) Value();
            } else {
                const std::uint8_t first = static_cast<std::uint8_t>(s[0]);
                const std::uint8_t lower = first | 0x20;
                double number;
                if ((isDigit(first) || first == '-') && inference.digitsEndFields() &&
                    inference.blockNumber(s, n, number, styleSlot)) {
                    new (out + made++) Value(Value::num(number));
                } else if (lower >= 'a' && lower <= 'z') {
                    // A text, unless it spells TRUE or FALSE in any case (the mask clears bit 5, which
                    // folds exactly the ASCII letters to upper case for these bytes).
                    std::uint32_t word = 0;
                    if (n == 4 || n == 5) {
                        std::memcpy(&word, s, 4);
                        word &= 0xDFDFDFDFu;
                    }
                    if (n == 4 && word == 0x45555254u) {  // "TRUE"
                        new (out + made++) Value(Value::boolean(true));
                    } else if (n == 5 && word == 0x534C4146u && (s[4] & 0xDF) == 'E') {  // "FALS" "E"
                        new (out + made++) Value(Value::boolean(false));
                    } else {
                        new (out + made++) Value();
                        text = true;
                    }
                } else {
                    Value& value = *new (out + made++) Value();
                    switch (generalField(inference, std::string_view(s, n), (quotedWord >> bit) & 1, value,
                                         styleSlot)) {
                        case FieldKind::formula:
                            return false;
                        case FieldKind::text:
                            text = true;
                            break;
                        case FieldKind::value:
                            break;
                    }
                }
            }
            std::int32_t styleId = 0;
            if (text) {
                if (static_cast<std::int64_t>(n) > maxText) return false;
                textBytes += LoadMeter::chargedTextBytes(static_cast<std::int64_t>(n));
                // Made with the column's other texts below; blank until then.
                pendingTexts_[pendingCount++] = {0, static_cast<std::uint32_t>(made - 1), span.begin,
                                                 span.end};
            } else if (styleSlot >= 0) {
                styleId = styleSlots_[static_cast<size_t>(styleSlot)];
                // A style is made in the order of the rows.
                if (styleId < 0) return false;
            }
            if (styleId != 0 && !styled) {
                column.styles.reserve(count);
                column.styles.assign(made - 1, 0);
                styled = true;
            }
            if (styled) column.styles.push_back(styleId);
        }
    }
    // The storage first, so that the moves below cannot fail. The values reach the column also when
    // making the texts fails partway: the parser counts and releases them as it does any others.
    column.values = chunkValues(count);
    const auto moveMade = [&] {
        column.values.insert(column.values.end(), std::make_move_iterator(out),
                             std::make_move_iterator(out + made));
    };
    try {
        if (pendingCount > 0)
            texts_.texts(static_cast<std::int64_t>(col), p, pendingTexts_.data(), pendingCount, out);
    } catch (...) {
        moveMade();
        throw;
    }
    moveMade();
    return true;
}

// Turns a non-empty field into its cell, charges it to the meter and stores it.
void ColumnBuilder::store(std::int64_t row, std::int64_t col, std::string_view content, bool quoted) {
    if (col >= columnLimit_)
        throw DiduzIOError::tooLarge("A row has more than " + std::to_string(columnLimit_) +
                                     " columns, which does not fit in a sheet. Import the file with the data "
                                     "engine instead.");
    Value value;
    int styleSlot = -1;
    switch (inferenceFor(col).classify(content, quoted, value, styleSlot)) {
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

// The values of an abandoned block are dropped: the copies of texts among them are counted first.
bool ColumnBuilder::abandonBlock() {
    texts_.countCopies();
    return false;
}

bool ColumnBuilder::addBlock(const BlockSplitter& block, const char* p, std::int64_t row) {
    const size_t width = block.width();
    if (blockCells_.size() < width) blockCells_.resize(width);
    std::int64_t cells = 0, textBytes = 0;
    for (size_t col = 0; col < width; ++col) {
        const BlockFields& fields = block.column(col);
        BlockCells& column = blockCells_[col];
        column.values.clear();
        column.styles.clear();
        size_t count = 0;
        for (const std::uint64_t w : fields.present) count += static_cast<size_t>(std::popcount(w));
        if (count == 0) continue;
        if (!readColumn(col, fields, column, p, count, textBytes)) return abandonBlock();
        cells += static_cast<std::int64_t>(count);
    }
    if (!meter_.tryAddBulk(cells, cells * LoadBudget::bytesPerValueCell + textBytes)) return abandonBlock();
    const std::int64_t chunk = row >> DiduzCore::ColumnBlocks::kBlockShift;
    for (size_t col = 0; col < width; ++col) {
        BlockCells& column = blockCells_[col];
        if (!column.values.empty())
            DiduzCore::ColumnWriter(cells_).appendBlock(static_cast<std::int64_t>(col), chunk, block.column(col).present,
                               column.values, column.styles);
    }
    return true;
}

void ColumnBuilder::finish() {
    flushAll();
    parsePendingFormulas();
    texts_.countCopies();
}

}  // namespace DiduzIO::detail
