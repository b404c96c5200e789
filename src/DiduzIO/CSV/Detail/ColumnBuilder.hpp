#pragma once

// The column builder of the CSV reader: turns the fields of a file into cells and hands them to the
// cell store a chunk of rows at a time, building whole chunks column by column where a block of rows
// allows it. Internal to the CSV reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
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

// Takes the rows of one load in ascending order, either field by field (store) or blocks of
// kBlockRows rows at a time (addBlocks), and charges every cell to the load's meter.
class ColumnBuilder {
  public:
    // sourceBytes: the size of the text being read (large files take their chunks' storage from slabs).
    // decimalComma: the convention of the file's numbers and formulas.
    ColumnBuilder(size_t sourceBytes, std::uint8_t delimiter, const CSVReadOptions& options,
                  bool decimalComma, std::int64_t columnLimit, DiduzCore::Workbook& workbook,
                  DiduzCore::CellStore& cells, LoadMeter& meter)
        : sourceBytes_(sourceBytes),
          options_(options),
          decimalComma_(decimalComma),
          workbook_(workbook),
          meter_(meter),
          cells_(cells),
          columnLimit_(columnLimit),
          inference_(options, delimiter, decimalComma) {}

    ~ColumnBuilder() {
        texts_.countCopies();
        for (const auto& worker : workers_)
            if (worker && worker->slab) worker->slab->seal();
    }
    ColumnBuilder(const ColumnBuilder&) = delete;
    ColumnBuilder& operator=(const ColumnBuilder&) = delete;

    // Turns a non-empty field into its cell, charges it to the meter and stores it. Throws
    // DiduzIOError: tooLarge (a column past the limit), limitExceeded (budget).
    void store(std::int64_t row, std::int64_t col, std::string_view content, bool quoted);
    // Reads consecutive blocks, blocks[k] split from starts[k] (rows row + k * kBlockRows and on, the
    // first starting a chunk), column by column into whole chunks on the threads of the pool. Stores
    // the leading blocks that read exactly as store() would read their fields one by one (no formula,
    // only number formats already in use, the meter's checks passing for the block) in order and gives
    // how many it stored; the block after them, if any, is stored and charged nothing and its rows must
    // be stored field by field. At most kBatchBlocks blocks. Call flushAll() first. The calling thread
    // runs `meanwhile` (when given) while the pool's threads read the blocks.
    size_t addBlocks(std::span<const BlockSplitter> blocks, std::span<const char* const> starts,
                     std::int64_t row, const std::function<void()>& meanwhile = {});
    static constexpr size_t kBatchBlocks = 64;
    // Hands the cells waiting in the columns' runs to the store.
    void flushAll();
    // Stores what waits and counts the copies of shared texts, at the end of the load.
    void finish();
    std::int64_t formulaErrors() const { return formulaErrors_; }

  private:
    // One column of one block of a batch: its fields read into values that own nothing (numbers,
    // booleans, errors and blanks where texts go) in staging, then moved into storage of their own.
    struct BlockColumn {
        size_t count = 0;  // non-empty fields
        bool read = false;  // staged whole (else the block must take the row loop)
        std::int64_t textBytes = 0;  // as charged to the meter
        size_t texts = 0;  // of pending
        DiduzCore::ColumnWriter::Values values;
        std::vector<std::int32_t> styles;  // empty, or parallel to values
        std::array<TextTable::Pending, DiduzCore::ColumnBlocks::kBlockRows> pending;  // the texts to make
        alignas(Value) std::array<unsigned char, DiduzCore::ColumnBlocks::kBlockRows * sizeof(Value)> staging;
        Value* staged() { return reinterpret_cast<Value*>(staging.data()); }
    };
    // What one thread reading blocks keeps to itself: the calendars of the inference and the slab its
    // chunks' storage comes from.
    struct BlockWorker {
        FieldInference inference;
        std::shared_ptr<DiduzCore::ValueSlab> slab;
    };

    std::int32_t style(int slot, const char* code);
    std::int32_t styleOfSlot(int slot);
    void storeText(std::int64_t row, std::int64_t col, std::string_view content);
    void storeFormula(std::int64_t row, std::int64_t col, std::string_view content);
    [[gnu::noinline]] static FieldKind generalField(FieldInference& inference, std::string_view content,
                                                    bool quoted, Value& value, int& styleSlot) {
        return inference.classify(content, quoted, value, styleSlot);
    }
    bool readColumn(FieldInference& inference, const BlockFields& fields, BlockColumn& column, const char* p);
    BlockWorker& worker(size_t thread);
    // How many of the n staged blocks of the batch (of width columns) the store takes: those before the
    // first that did not read whole or that the meter refuses, which are then charged.
    size_t admitBlocks(size_t n, size_t width);
    size_t stageBlocks(std::span<const BlockSplitter> blocks, std::span<const char* const> starts, size_t n,
                       size_t width, const std::function<void()>& meanwhile);
    void makeTexts(std::span<const char* const> starts, size_t admitted, size_t width);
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
    FieldInference inference_;
    // The columns of the blocks of a batch, block by block (width() of the widest block each), and the
    // threads that read them.
    std::vector<BlockColumn> batch_;
    std::vector<std::unique_ptr<BlockWorker>> workers_;
    // The storage of the chunks that blocks make comes, for large files, from a slab of each thread's
    // own (see DiduzCore::ValueSlab), so that the threads fill (and the system clears) memory apart.
    // Files from 16 MiB on; slabs of 32 MiB (with their alignment page, more than the C library ever
    // serves from its heap, so each is mapped on its own and unmapped when its last chunk goes).
    static constexpr size_t kSlabFileBytes = size_t{16} << 20;
    static constexpr size_t kSlabBytes = size_t{32} << 20;
    // The storage for `count` values of a block's column.
    [[gnu::always_inline]] inline DiduzCore::ColumnWriter::Values chunkValues(BlockWorker& worker, size_t count);
};

}  // namespace DiduzIO::detail
