#pragma once

// The column builder of the CSV reader: turns the fields of a file into cells and hands them to the
// cell store a chunk of rows at a time, building whole chunks column by column where a block of rows
// allows it. Internal to the CSV reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/ColumnWriter.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CSV/Detail/FieldInference.hpp"
#include "DiduzIO/CSV/Detail/FieldSplitter.hpp"
#include "DiduzIO/CSV/Detail/TextTable.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"

namespace DiduzIO::detail {

// The cells of one column within the current chunk of rows, handed to the store together.
struct ColumnRun {
    std::array<std::uint64_t, DiduzCore::ColumnBlocks::kBlockWords> present{};  // by row offset in the chunk
    DiduzCore::ColumnWriter::Values values;
    std::vector<std::int32_t> styles;  // parallel to values once a cell of the run has a style
    std::int64_t chunk = 0;            // row >> kBlockShift of the run's rows
    bool styled = false;
};

// Takes the rows of one load in ascending order, either field by field (store) or a block of
// kBlockRows rows at a time (addBlock), and charges every cell to the load's meter.
class ColumnBuilder {
  public:
    // sourceBytes: the size of the text being read (large files take their chunks' storage from slabs).
    // decimalComma: the convention of the file's formulas, and of its numbers unless commaColumns
    // names the columns that read theirs with a decimal comma (the others with a point).
    ColumnBuilder(size_t sourceBytes, std::uint8_t delimiter, const CSVReadOptions& options,
                  bool decimalComma, std::vector<bool> commaColumns, std::int64_t columnLimit,
                  DiduzCore::Workbook& workbook, DiduzCore::CellStore& cells, LoadMeter& meter)
        : sourceBytes_(sourceBytes),
          options_(options),
          decimalComma_(decimalComma),
          workbook_(workbook),
          meter_(meter),
          cells_(cells),
          columnLimit_(columnLimit),
          commaColumns_(std::move(commaColumns)),
          inference_(options, delimiter, commaColumns_.empty() && decimalComma),
          commaInference_(options, delimiter, true) {}

    ~ColumnBuilder() {
        texts_.countCopies();
        if (slab_) slab_->seal();
    }
    ColumnBuilder(const ColumnBuilder&) = delete;
    ColumnBuilder& operator=(const ColumnBuilder&) = delete;

    // Turns a non-empty field into its cell, charges it to the meter and stores it. Throws
    // DiduzIOError: tooLarge (a column past the limit), limitExceeded (budget).
    void store(std::int64_t row, std::int64_t col, std::string_view content, bool quoted);
    // Reads the fields of a block that `block` split from p (rows row and on, which start a chunk)
    // column by column into whole chunks, when they read exactly as store() would read them one by
    // one: no formula, only number formats already in use and the meter's checks passing for the
    // block. Gives false, having stored and charged nothing, otherwise; the rows must then be stored
    // field by field. Call flushAll() first.
    bool addBlock(const BlockSplitter& block, const char* p, std::int64_t row);
    // Hands the cells waiting in the columns' runs to the store.
    void flushAll();
    // Stores what waits and counts the copies of shared texts, at the end of the load.
    void finish();
    std::int64_t formulaErrors() const { return formulaErrors_; }

  private:
    // The cells of one column of a block, built whole.
    struct BlockCells {
        DiduzCore::ColumnWriter::Values values;
        std::vector<std::int32_t> styles;
    };

    std::int32_t style(int slot, const char* code);
    std::int32_t styleOfSlot(int slot);
    void storeText(std::int64_t row, std::int64_t col, std::string_view content);
    void storeFormula(std::int64_t row, std::int64_t col, std::string_view content);
    [[gnu::noinline]] static FieldKind generalField(FieldInference& inference, std::string_view content,
                                                    bool quoted, Value& value, int& styleSlot) {
        return inference.classify(content, quoted, value, styleSlot);
    }
    // The inference of a column's fields: of its decimal convention.
    [[gnu::always_inline]] FieldInference& inferenceFor(std::int64_t col) {
        if (commaColumns_.empty()) [[likely]]
            return inference_;
        const auto c = static_cast<size_t>(col);
        return c < commaColumns_.size() && commaColumns_[c] ? commaInference_ : inference_;
    }
    bool readColumn(size_t col, const BlockFields& fields, BlockCells& column, const char* p, size_t count,
                    std::int64_t& textBytes);
    bool abandonBlock();
    void put(std::int64_t row, std::int64_t col, Value&& value, std::int32_t styleId);
    void flush(std::int64_t col);

    size_t sourceBytes_;
    const CSVReadOptions& options_;
    bool decimalComma_;
    DiduzCore::Workbook& workbook_;
    LoadMeter& meter_;
    DiduzCore::CellStore& cells_;
    std::int64_t formulaErrors_ = 0;
    std::array<std::int32_t, 4> styleSlots_{-1, -1, -1, -1};
    std::int64_t columnLimit_;
    TextTable texts_;
    // Formula fields wait here until a block boundary, and are then parsed a batch at a time on the
    // threads of the pool, each with blocks of its own for the trees and records it makes.
    struct PendingFormula {
        std::int64_t row;
        std::int64_t col;
        std::string text;
    };
    static constexpr size_t kFormulaBatch = 16384;
    std::vector<PendingFormula> pendingFormulas_;
    std::vector<std::unique_ptr<DiduzCore::NodeBlocks>> formulaBlocks_;  // by parsing thread
    void parsePendingFormulas();
    std::vector<ColumnRun> runs_;
    std::vector<std::int64_t> pending_;  // columns whose run holds cells
    std::vector<bool> commaColumns_;     // empty: every column reads as inference_ does
    FieldInference inference_;           // the file's convention, or the point for commaColumns_
    FieldInference commaInference_;      // the columns of commaColumns_
    std::vector<BlockCells> blockCells_;
    std::array<TextTable::Pending, DiduzCore::ColumnBlocks::kBlockRows> pendingTexts_;  // of one column
    alignas(Value) std::array<unsigned char, DiduzCore::ColumnBlocks::kBlockRows * sizeof(Value)> staging_;
    // The storage of the chunks that blocks make, for large files (see DiduzCore::ValueSlab).
    std::shared_ptr<DiduzCore::ValueSlab> slab_;
    // Files from 16 MiB on; slabs of 32 MiB (with their alignment page, more than the C library ever
    // serves from its heap, so each is mapped on its own and unmapped when its last chunk goes).
    static constexpr size_t kSlabFileBytes = size_t{16} << 20;
    static constexpr size_t kSlabBytes = size_t{32} << 20;
    // The storage for `count` values of a block's column.
    [[gnu::always_inline]] inline DiduzCore::ColumnWriter::Values chunkValues(size_t count);
};

}  // namespace DiduzIO::detail
