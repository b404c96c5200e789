// The block path of the column builder: batches of blocks of rows read column by column on the
// threads of the pool, then stored in order.
//
// A batch goes through four steps. The fields of every column of every block are read into staging
// (numbers, booleans, errors; blanks where texts go), in parallel by column and block; nothing is
// shared but the styles already made, which are only read. The meter then admits the blocks in order,
// up to the first that did not read whole. Each admitted column's values move into storage of their
// own, in parallel again: this is where a large file's memory is first touched, which the system
// clears page by page. The texts are made last, a column to a thread: the text table that lets a
// column's repeated texts share one value keeps one table per column for the whole load.

#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "DiduzIO/CSV/Detail/ColumnBuilder.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace DiduzIO::detail {

namespace {

// A thread takes at least this many columns of blocks (of up to kBlockRows fields each): a batch of
// fewer is read on the calling thread, since waking the pool would cost more than it saves.
constexpr size_t kColumnsPerThread = 16;

}  // namespace

DiduzCore::ColumnWriter::Values ColumnBuilder::chunkValues(BlockWorker& worker, size_t count) {
    std::shared_ptr<DiduzCore::ValueSlab>& slab = worker.slab;
    if (sourceBytes_ >= kSlabFileBytes && (!slab || slab->room() < count * sizeof(Value))) {
        if (slab) slab->seal();
        slab = DiduzCore::ValueSlab::make(kSlabBytes);
    }
    DiduzCore::ColumnWriter::Values values{DiduzCore::SlabAllocator<Value>(slab)};
    values.reserve(count);  // exactly: the chunk takes this storage over
    return values;
}

ColumnBuilder::BlockWorker& ColumnBuilder::worker(size_t thread) {
    std::unique_ptr<BlockWorker>& w = workers_[thread];
    if (!w) w.reset(new BlockWorker{inference_, nullptr});
    return *w;
}

// Reads the fields of one column of a block (column.count of them, from p) into staging, with their
// styles, and charges their texts to column.textBytes. False when the block must take the row loop: a
// formula, a text over the limit or a style not yet made.
bool ColumnBuilder::readColumn(FieldInference& inference, const BlockFields& fields, BlockColumn& column,
                               const char* p) {
    const std::int64_t maxText = meter_.budget().maxCellTextBytes;
    const bool infer = options_.inferTypes, quotedText = options_.quotedFieldsAreText;
    Value* const out = column.staged();
    size_t made = 0;
    bool styled = false;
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
                column.textBytes += LoadMeter::chargedTextBytes(static_cast<std::int64_t>(n));
                // Made with the column's other texts once the block is admitted; blank until then.
                column.pending[column.texts++] = {0, static_cast<std::uint32_t>(made - 1), span.begin, span.end};
            } else if (styleSlot >= 0) {
                styleId = styleSlots_[static_cast<size_t>(styleSlot)];
                // A style is made in the order of the rows.
                if (styleId < 0) return false;
            }
            if (styleId != 0 && !styled) {
                column.styles.reserve(column.count);
                column.styles.assign(made - 1, 0);
                styled = true;
            }
            if (styled) column.styles.push_back(styleId);
        }
    }
    return true;
}

size_t ColumnBuilder::admitBlocks(size_t n, size_t width) {
    for (size_t b = 0; b < n; ++b) {
        std::int64_t cells = 0, textBytes = 0;
        for (size_t col = 0; col < width; ++col) {
            const BlockColumn& column = batch_[b * width + col];
            if (column.count == 0) continue;
            if (!column.read) return b;
            cells += static_cast<std::int64_t>(column.count);
            textBytes += column.textBytes;
        }
        if (!meter_.tryAddBulk(cells, cells * LoadBudget::bytesPerValueCell + textBytes)) return b;
    }
    return n;
}

// Reads the fields of the n blocks (of width columns) into staging, column after column (each
// column's blocks in a row, for the inference's calendar), and gives the blocks before the first that
// did not read whole: the blocks after that one are left unread.
size_t ColumnBuilder::stageBlocks(std::span<const BlockSplitter> blocks, std::span<const char* const> starts,
                                  size_t n, size_t width, const std::function<void()>& meanwhile) {
    std::atomic<size_t> firstUnread{n};
    const Platform::WorkPlan plan = Platform::WorkPlan::of(n * width, kColumnsPerThread);
    if (workers_.size() < plan.threads) workers_.resize(plan.threads);
    const auto read = [&](BlockWorker& w, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const size_t col = i / n, b = i % n;
            BlockColumn& column = batch_[b * width + col];
            if (column.count == 0 || b >= firstUnread.load(std::memory_order_relaxed)) continue;
            column.read = readColumn(w.inference, blocks[b].column(col), column, starts[b]);
            if (!column.read) {
                size_t seen = firstUnread.load(std::memory_order_relaxed);
                while (b < seen && !firstUnread.compare_exchange_weak(seen, b, std::memory_order_relaxed)) {
                }
            }
        }
    };
    // The pieces of the plan go to whichever thread comes for one next; the calling thread runs
    // `meanwhile` first. As with Platform::splitWork, a piece that throws stops its thread, and the
    // first failure (by piece, then that of `meanwhile`) reaches the caller once all are done.
    std::vector<std::exception_ptr> failures(plan.pieces + 1);
    std::atomic<size_t> nextPiece{0};
    const auto body = [&](size_t thread) {
        if (thread == 0 && meanwhile) {
            try {
                meanwhile();
            } catch (...) {
                failures[plan.pieces] = std::current_exception();
            }
        }
        BlockWorker& w = worker(thread);
        for (;;) {
            const size_t piece = nextPiece.fetch_add(1, std::memory_order_relaxed);
            if (piece >= plan.pieces) return;
            try {
                read(w, plan.begin(piece), plan.end(piece));
            } catch (...) {
                failures[piece] = std::current_exception();
                return;
            }
        }
    };
    if (plan.threads > 1)
        Platform::ThreadPool::shared().share(plan.threads - 1, body);
    else
        body(0);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return std::min(n, firstUnread.load());
}

// Makes the texts of the first `admitted` blocks of the batch in their places among the values, which
// are blank there, a column to a thread (the text table keeps a table per column).
void ColumnBuilder::makeTexts(std::span<const char* const> starts, size_t admitted, size_t width) {
    std::vector<size_t> textColumns;
    for (size_t col = 0; col < width; ++col)
        for (size_t b = 0; b < admitted; ++b)
            if (batch_[b * width + col].texts > 0) {
                textColumns.push_back(col);
                break;
            }
    texts_.prepare(static_cast<std::int64_t>(width));
    std::vector<std::int64_t> added(textColumns.size(), 0);
    const bool spread = admitted * width >= 2 * kColumnsPerThread && textColumns.size() > 1;
    Platform::forEach(Platform::ThreadPool::shared(), textColumns.size(),
                      spread ? std::min<size_t>(textColumns.size() - 1, 7) : 0, [&](size_t i) {
                          const size_t col = textColumns[i];
                          for (size_t b = 0; b < admitted; ++b) {
                              BlockColumn& column = batch_[b * width + col];
                              if (column.texts > 0)
                                  texts_.texts(static_cast<std::int64_t>(col), starts[b], column.pending.data(),
                                               column.texts, column.values.data(), added[i]);
                          }
                      });
    std::int64_t total = 0;
    for (const std::int64_t n : added) total += n;
    texts_.settle(total);
}

size_t ColumnBuilder::addBlocks(std::span<const BlockSplitter> blocks, std::span<const char* const> starts,
                                std::int64_t row, const std::function<void()>& meanwhile) {
    const size_t n = std::min(blocks.size(), kBatchBlocks);
    size_t width = 0;
    for (size_t b = 0; b < n; ++b) width = std::max(width, blocks[b].width());
    if (batch_.size() < n * width) batch_.resize(n * width);
    for (size_t b = 0; b < n; ++b) {
        for (size_t col = 0; col < width; ++col) {
            BlockColumn& column = batch_[b * width + col];
            column.count = 0;
            column.read = false;
            column.textBytes = 0;
            column.texts = 0;
            column.styles.clear();
            if (col >= blocks[b].width()) continue;
            for (const std::uint64_t w : blocks[b].column(col).present)
                column.count += static_cast<size_t>(std::popcount(w));
        }
    }

    const size_t admitted = admitBlocks(stageBlocks(blocks, starts, n, width, meanwhile), width);
    if (admitted == 0) return 0;

    // Storage, block after block (each block's columns side by side in memory, as the store reads
    // rows), filled in parallel.
    const Platform::WorkPlan fill = Platform::WorkPlan::of(admitted * width, kColumnsPerThread);
    if (workers_.size() < fill.threads) workers_.resize(fill.threads);
    Platform::splitWork(fill, [&](size_t thread, size_t, size_t begin, size_t end) {
        BlockWorker& w = worker(thread);
        for (size_t i = begin; i < end; ++i) {
            BlockColumn& column = batch_[i];
            if (column.count == 0) continue;
            column.values = chunkValues(w, column.count);
            Value* const staged = column.staged();
            column.values.insert(column.values.end(), std::make_move_iterator(staged),
                                 std::make_move_iterator(staged + column.count));
        }
    });

    // The texts, into their places among the values; then the chunks, in order.
    makeTexts(starts, admitted, width);
    const std::int64_t firstChunk = row >> DiduzCore::ColumnBlocks::kBlockShift;
    for (size_t b = 0; b < admitted; ++b)
        for (size_t col = 0; col < width; ++col) {
            BlockColumn& column = batch_[b * width + col];
            if (!column.values.empty())
                DiduzCore::ColumnWriter(cells_).appendBlock(static_cast<std::int64_t>(col),
                                                            firstChunk + static_cast<std::int64_t>(b),
                                                            blocks[b].column(col).present, column.values,
                                                            column.styles);
        }
    return admitted;
}

}  // namespace DiduzIO::detail
