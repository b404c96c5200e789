/*
 * Stores a sheet's cells as a sparse table of columns, each a list of chunks sorted by index,
 * where a bitmap marks the occupied rows and a packed array holds only their values. A cell's slot
 * is the number of set bits below its offset in the chunk, and the optional style and formula
 * arrays use the same slot. Columns and chunks are shared pointers, so copies of a store can share
 * them; cell edits go through mutableColumn and then mutableChunk, which clone what has another
 * owner. Cursors keep a raw chunk pointer and trust it only while the store's generation matches.
 * A lock-free slab allocator comes first.
 */
#include "DiduzCore/Model/CellStore.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <optional>
#include <stdexcept>


namespace DiduzCore {

// ---- value slabs ----

namespace {
constexpr size_t kSlabPage = size_t{2} << 20;  // the unit and the alignment of a slab
}

// Returns null for a size of zero, for more than 1 TiB and when malloc fails, so the caller has to
// test the result. A slab never grows after this.
std::shared_ptr<ValueSlab> ValueSlab::make(size_t bytes) {
    if (bytes == 0 || bytes > (size_t{1} << 40)) return nullptr;
    // Rounds up to whole 2 MiB units: 3 MiB gives 4 MiB of storage, and malloc is then asked for 6
    // MiB. The upper limit tested before keeps these sums from overflowing.
    const size_t usable = (bytes + kSlabPage - 1) / kSlabPage * kSlabPage;
    // One unit more than the storage, so that the storage can start on its boundary. The C library
    // maps a block of more than 32 MiB on its own and returns it to the system when it is freed.
    void* raw = std::malloc(usable + kSlabPage);
    if (!raw) return nullptr;
    std::shared_ptr<ValueSlab> slab(new ValueSlab());
    slab->raw_ = raw;
    const auto at = reinterpret_cast<uintptr_t>(raw);
    // Moves up to the next 2 MiB boundary: a block at 5 MiB is 1 MiB past one, so the storage
    // starts at 6 MiB. The outer remainder turns a full unit of padding into 0 when the block is
    // already aligned.
    slab->begin_ = static_cast<char*>(raw) + ((kSlabPage - at % kSlabPage) % kSlabPage);
    slab->end_ = slab->begin_ + usable;
    slab->next_.store(slab->begin_, std::memory_order_relaxed);
    return slab;
}

// Frees the pointer malloc gave, which may lie before begin_. Every piece taken from the slab ends
// with it, and no destructors are run for what was placed there.
ValueSlab::~ValueSlab() {
    std::free(raw_);
}

// Hands out the next piece by moving one atomic pointer forward; pieces are not returned one by
// one. Null means sealed, a size of zero or too little room, and the caller then needs another
// source of memory.
void* ValueSlab::take(size_t bytes) noexcept {
    if (sealed_.load(std::memory_order_acquire)) return nullptr;
    constexpr size_t align = alignof(std::max_align_t);
    // Keeps each returned pointer aligned for ordinary types: with an alignment of 16, 20 bytes
    // take 32. A size so near the maximum that the sum wraps ends up as 0 and is refused in the
    // loop.
    bytes = (bytes + align - 1) / align * align;
    char* at = next_.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads `at`, so the room is tested again against the position another
        // thread has left. Relaxed order is enough because the pointer only divides the storage
        // and publishes no data.
        if (bytes == 0 || static_cast<size_t>(end_ - at) < bytes) return nullptr;
    } while (!next_.compare_exchange_weak(at, at + bytes, std::memory_order_relaxed));
    return at;
}

void CellStore::checkPosition(int64_t row, int64_t col) {
    if (row < 0 || row >= Limits::maxRows || col < 0 || col >= Limits::maxCols)
        throw std::out_of_range("cell position outside the sheet grid");
}

// Ascending order follows from the scan. A null entry is a column with no stored cells.
std::vector<int64_t> CellStore::columnIndexes() const {
    std::vector<int64_t> out;
    out.reserve(static_cast<size_t>(columnCount_));
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c]) out.push_back(static_cast<int64_t>(c));
    return out;
}

namespace {

#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
// The portable build counts bits without the POPCNT instruction; a single-cell lookup, the commonest read
// of all, uses the instruction when the processor has it (checked once).
__attribute__((target("popcnt"))) inline int rankByInstruction(const uint64_t* present, int offset) {
    const int w = offset >> 6;
    int n = 0;
    for (int i = 0; i < w; ++i) n += __builtin_popcountll(present[i]);
    // Counts only the bits below the offset in its own word: offset 70 takes all of word 0 and
    // bits 0 to 5 of word 1. The result must equal Chunk::rank, since either may serve the same
    // lookup.
    const uint64_t below = (offset & 63) ? (present[w] & ((uint64_t{1} << (offset & 63)) - 1)) : 0;
    return n + __builtin_popcountll(below);
}

// Set during static initialisation. A lookup made before that reads false and takes the portable
// path, which gives the same answer.
const bool hasPopcountInstruction = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") != 0;
}();
#endif

}  // namespace

uint64_t CellStore::Generation::fresh() noexcept {
    // Block 0 is never handed out, so no generation is 0.
    static std::atomic<uint64_t> next{kBlock};
    // Returns the value before the addition, so the first caller gets kBlock, the next twice that,
    // and no two callers share a block. Only uniqueness matters, hence the relaxed order.
    return next.fetch_add(kBlock, std::memory_order_relaxed);
}

// The view refers into the chunk, so it must not be kept across a change to the store. A position
// where nothing is stored gives nullopt, not an error.
std::optional<CellView> CellStore::find(int64_t row, int64_t col) const {
    const Column* column = columnAt(col);
    if (!column || row < 0) return std::nullopt;
    int64_t pos = column->findChunk(row >> kChunkShift);
    if (pos < 0) return std::nullopt;
    const Chunk& ch = *column->chunks[static_cast<size_t>(pos)].chunk;
    int offset = static_cast<int>(row & (kChunkRows - 1));
    if (!ch.has(offset)) return std::nullopt;
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
    if (hasPopcountInstruction) return viewAt(ch, offset, rankByInstruction(ch.present.data(), offset));
#endif
    return viewAt(ch, offset, ch.rank(offset));
}

namespace {
// The cell in packed position `slot` of a stored chunk: its value and, when it has one, its formula record.
template <bool Ahead, class Chunk>
inline __attribute__((always_inline)) CellStore::Found foundAtSlot(const Chunk& ch, size_t slot) {
    CellStore::Found out;
    out.value = &ch.values[slot];
    const auto* x = ch.extras.get();
    // The formula array is either empty or has one entry for each value, so a slot valid for the
    // values is valid here too.
    if (x && !x->formulas.empty()) {
        const auto* at = &x->formulas[slot];
        out.formula = at->get();
        // Cursor lookups mostly walk down the column: fetch the records' pointers a few lines on early.
        // (Prefetching past the end of the array is harmless.)
        if constexpr (Ahead)
            __builtin_prefetch(
                reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(at) + 16 * sizeof(*at)));
    }
    return out;
}

// The cell at `offset` of a stored chunk, if it holds one.
template <bool Instruction, bool Ahead = false, class Chunk>
inline __attribute__((always_inline)) CellStore::Found foundInChunk(const Chunk& ch, int offset) {
    // A null value pointer is how callers learn that no cell is stored here; a stored blank cell
    // still has a value pointer.
    if (!ch.has(offset)) return CellStore::Found{};
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
    const int slot = Instruction ? rankByInstruction(ch.present.data(), offset) : ch.rank(offset);
#else
    const int slot = ch.rank(offset);
#endif
    return foundAtSlot<Ahead>(ch, static_cast<size_t>(slot));
}
}  // namespace

template <bool Instruction>
inline __attribute__((always_inline)) CellStore::Found CellStore::lookupIn(int64_t row, int64_t col) const {
    Found out;
    if (col < 0 || col >= static_cast<int64_t>(columns_.size()) || row < 0) return out;
    const Column* column = columns_[static_cast<size_t>(col)].get();
    if (!column) return out;
    const int64_t index = row >> kChunkShift;
    const auto n = static_cast<int64_t>(column->chunks.size());
    const ChunkEntry* e = nullptr;
    // In a column whose chunks have no gaps from row 0, chunk n sits at position n, so that place
    // is tried before searching. With chunks 0, 1, 2 index 2 hits at once; with chunks 0, 2, 5
    // position 2 holds index 5 and the search runs.
    if (index < n && column->chunks[static_cast<size_t>(index)].index == index) {
        e = &column->chunks[static_cast<size_t>(index)];
    } else {
        const int64_t pos = column->findChunk(index);
        if (pos < 0) return out;
        e = &column->chunks[static_cast<size_t>(pos)];
    }
    return foundInChunk<Instruction>(*e->chunk, static_cast<int>(row & (kChunkRows - 1)));
}

#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
// The target attribute covers a whole function, so the instruction path needs one of its own. Call
// it only after hasPopcountInstruction has been tested.
__attribute__((target("popcnt"))) CellStore::Found CellStore::lookupByInstruction(int64_t row,
                                                                                  int64_t col) const {
    return lookupIn<true>(row, col);
}

CellStore::Found CellStore::lookup(int64_t row, int64_t col) const {
    if (hasPopcountInstruction) return lookupByInstruction(row, col);
    return lookupIn<false>(row, col);
}
#else
CellStore::Found CellStore::lookup(int64_t row, int64_t col) const {
    return lookupIn<false>(row, col);
}
#endif

namespace {

#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
template <class Chunk>
__attribute__((target("popcnt"))) CellStore::Found foundByInstruction(const Chunk& ch, int offset) {
    return foundInChunk<true, true>(ch, offset);
}
#endif
}  // namespace

// Serves the cursor lookup, so it also prefetches formula records further down the column.
CellStore::Found CellStore::foundIn(const Chunk& ch, int offset) {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
    if (hasPopcountInstruction) return foundByInstruction(ch, offset);
#endif
    return foundInChunk<false, true>(ch, offset);
}

// Reads through a cursor that remembers the chunk and the slot expected next, so walking down a
// column needs neither a chunk search nor a bit count. The cursor is updated without locking, so
// each thread needs its own.
CellStore::Found CellStore::lookup(int64_t row, int64_t col, Cursor& cursor) const {
    if (row < 0 || col < 0) return Found{};
    const int64_t index = row >> kChunkShift;
    // A write may free or replace the chunk, so the remembered pointer is used only if the
    // generation is unchanged. A missing chunk is remembered as null as well, which spares
    // repeated searches in a gap.
    if (cursor.generation != generation_.value || cursor.col != col || cursor.index != index) {
        cursor.chunk = nullptr;
        if (const Column* column = columnAt(col)) {
            const int64_t pos = column->findChunk(index);
            if (pos >= 0) cursor.chunk = column->chunks[static_cast<size_t>(pos)].chunk.get();
        }
        cursor.generation = generation_.value;
        cursor.col = col;
        cursor.index = index;
        // No offset is negative, so -1 forces the next read to count its slot.
        cursor.nextOffset = -1;
    }
    if (!cursor.chunk) return Found{};
    const auto& ch = *static_cast<const Chunk*>(cursor.chunk);
    const int offset = static_cast<int>(row & (kChunkRows - 1));
    if (offset != cursor.nextOffset) {
        const Found found = foundIn(ch, offset);
        if (found.value) {
            cursor.nextOffset = offset + 1;
            // The found value lies inside the packed array, so its distance from the start is its
            // slot.
            cursor.nextSlot = static_cast<int32_t>(found.value - ch.values.data()) + 1;
        } else {
            cursor.nextOffset = -1;
        }
        return found;
    }
    // The row after the last one: its packed position is known without counting.
    cursor.nextOffset = offset + 1;
    // An absent row leaves nextSlot alone. If offset 4 is in slot 2 and offset 5 is empty, the
    // read of 5 leaves slot 3 expected, and offset 6 then uses it.
    if (!ch.has(offset)) return Found{};
    const auto slot = static_cast<size_t>(cursor.nextSlot);
    ++cursor.nextSlot;
    return foundAtSlot<true>(ch, slot);
}

// For a formula cell this is the value stored in the chunk, not the cached value in the formula
// record.
const Value* CellStore::storedValue(int64_t row, int64_t col) const {
    if (auto v = find(row, col)) return &v->value;
    return nullptr;
}

// Gives a column this store alone owns, creating it if needed. The caller must have checked the
// position, since the table is resized to fit, and must put a cell into a new column, because
// columns without cells are not kept.
CellStore::Column& CellStore::mutableColumn(int64_t col) {
    touch();
    if (static_cast<int64_t>(columns_.size()) <= col) columns_.resize(static_cast<size_t>(col) + 1);
    auto& slot = columns_[static_cast<size_t>(col)];
    if (!slot) {
        slot = std::make_shared<Column>();
        ++columnCount_;
    } else if (slot.use_count() > 1) {
        slot = std::make_shared<Column>(*slot);  // shares the chunks until they are written
    } else {
        // Sole owner: pairs with the release of the last other owner (a copy dropped elsewhere).
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    // The stamp lives in the column, so stores sharing the column report the same one through
    // constantsStamp.
    slot->stamp = generation_.value;
    return *slot;
}

// Returns a stamp that stands for the column's contents, or 0 when the range is invalid or
// formulas may be in it. The test works on whole chunks, so a formula outside the rows but in a
// chunk they touch also gives 0.
uint64_t CellStore::constantsStamp(int64_t col, int64_t r0, int64_t r1) const {
    if (r0 < 0 || r1 < r0) return 0;
    const Column* column = columnAt(col);
    if (!column) return 1;  // no column: blank cells, the same in every store (no generation is 1)
    const int64_t first = r0 >> kChunkShift, last = r1 >> kChunkShift;
    auto it = std::lower_bound(column->chunks.begin(), column->chunks.end(), first,
                               [](const ChunkEntry& e, int64_t v) { return e.index < v; });
    for (; it != column->chunks.end() && it->index <= last; ++it)
        if (it->chunk->extras && it->chunk->extras->withFormula > 0) return 0;
    return column->stamp;
}

// The entry must belong to a column obtained from mutableColumn. In a column that is still shared,
// replacing the pointer would show through in the other stores.
CellStore::Chunk& CellStore::mutableChunk(ChunkEntry& e) {
    if (e.chunk.use_count() > 1)
        e.chunk = std::make_shared<Chunk>(*e.chunk);
    else
        std::atomic_thread_fence(std::memory_order_acquire);
    return *e.chunk;
}

// An empty optional removes the cell; otherwise the whole cell is replaced, including style,
// formula and spill mark. A blank Cell is still stored and counted, so removal needs the empty
// optional.
void CellStore::set(int64_t row, int64_t col, std::optional<Cell> cell) {
    touch();
    if (!cell) {
        // Removal: a silent no-op where nothing is stored.
        const Column* existing = columnAt(col);
        // The target is looked for read-only first, so removing nothing does not clone a shared
        // column.
        if (!existing || row < 0) return;
        int64_t pos = existing->findChunk(row >> kChunkShift);
        if (pos < 0) return;
        int offset = static_cast<int>(row & (kChunkRows - 1));
        if (!existing->chunks[static_cast<size_t>(pos)].chunk->has(offset)) return;

        // A clone keeps the chunks in the same order, so `pos` stays valid. From here on the new
        // reference is used in place of `existing`.
        Column& column = mutableColumn(col);
        ChunkEntry& entry = column.chunks[static_cast<size_t>(pos)];
        Chunk& ch = mutableChunk(entry);
        int slot = ch.rank(offset);
        ch.values.erase(ch.values.begin() + slot);
        if (Extras* x = ch.extras.get()) {
            if (!x->styles.empty()) {
                // The old entry must be read before it is erased. When the count reaches 0 the
                // array is dropped, so an array exists only while some cell in the chunk needs it.
                if (x->styles[slot] != 0) --x->styled;
                x->styles.erase(x->styles.begin() + slot);
                if (x->styled == 0) x->styles = {};
            }
            if (!x->formulas.empty()) {
                if (x->formulas[slot]) --x->withFormula;
                x->formulas.erase(x->formulas.begin() + slot);
                if (x->withFormula == 0) x->formulas = {};
            }
            if (x->spill[offset >> 6] & bitOf(offset)) {
                x->spill[offset >> 6] &= ~bitOf(offset);
                --x->spills;
            }
            if (x->unused()) ch.extras.reset();
        }
        ch.present[offset >> 6] &= ~bitOf(offset);
        --column.count;
        --count_;
        // Empty chunks and columns are removed at once. usedRange takes the first and last chunk
        // of a column without testing for any, and relies on this.
        if (ch.values.empty()) column.chunks.erase(column.chunks.begin() + pos);
        if (column.count == 0) {
            columns_[static_cast<size_t>(col)].reset();
            --columnCount_;
        }
        // maxRow_ and maxCol_ are not lowered by a removal, so they are upper limits until
        // recomputeBounds runs.
        return;
    }

    // Checked before mutableColumn, which would otherwise resize the table for a bad column.
    checkPosition(row, col);
    Column& column = mutableColumn(col);
    const int64_t index = row >> kChunkShift;
    int64_t pos = column.findChunk(index);
    if (pos < 0) {
        // Inserting at the lower bound keeps the chunks sorted by index, which the searches and
        // the first and last row calculations need.
        auto it = std::lower_bound(column.chunks.begin(), column.chunks.end(), index,
                                   [](const ChunkEntry& e, int64_t v) { return e.index < v; });
        it = column.chunks.insert(it, ChunkEntry{index, std::make_shared<Chunk>()});
        pos = it - column.chunks.begin();
    }
    Chunk& ch = mutableChunk(column.chunks[static_cast<size_t>(pos)]);
    const int offset = static_cast<int>(row & (kChunkRows - 1));
    const int slot = ch.rank(offset);
    const uint64_t bit = bitOf(offset);
    // Read before the bit is set below; it decides between overwriting and inserting, and whether
    // the counts grow.
    const bool existed = ch.has(offset);

    if (existed) {
        ch.values[slot] = std::move(cell->value);
    } else {
        // With offsets 2 and 7 in slots 0 and 1, a new offset 5 has rank 1 and moves 7 to slot 2.
        // Existing side arrays get a neutral entry at the same slot, or later cells would take on
        // their neighbours' styles and formulas.
        ch.values.insert(ch.values.begin() + slot, std::move(cell->value));
        if (Extras* x = ch.extras.get()) {
            if (!x->styles.empty()) x->styles.insert(x->styles.begin() + slot, 0);
            if (!x->formulas.empty()) x->formulas.insert(x->formulas.begin() + slot, nullptr);
        }
        ch.present[offset >> 6] |= bit;
    }
    if (!ch.extras && (cell->style != 0 || cell->formula || cell->isSpill))
        ch.extras = std::make_unique<Extras>();
    // Runs for a plain cell too, because overwriting has to clear the old style, formula and spill
    // mark.
    if (Extras* x = ch.extras.get()) {
        // Style ids beside the values, only while the chunk has a styled cell.
        if (cell->style != 0 && x->styles.empty()) x->styles.assign(ch.values.size(), 0);
        if (!x->styles.empty()) {
            // The old entry leaves the count before the new one joins, so replacing one style with
            // another leaves the total unchanged.
            if (x->styles[slot] != 0) --x->styled;
            x->styles[slot] = cell->style;
            if (cell->style != 0) ++x->styled;
            if (x->styled == 0) x->styles = {};
        }
        // Formula records likewise.
        if (cell->formula && x->formulas.empty()) x->formulas.assign(ch.values.size(), nullptr);
        if (!x->formulas.empty()) {
            if (x->formulas[slot]) --x->withFormula;
            x->formulas[slot] = std::move(cell->formula);
            if (x->formulas[slot]) ++x->withFormula;
            if (x->withFormula == 0) x->formulas = {};
        }
        // Spill marks are indexed by offset, not by slot, so inserting or erasing a value does not
        // shift them.
        const bool wasSpill = x->spill[offset >> 6] & bit;
        if (cell->isSpill && !wasSpill) {
            x->spill[offset >> 6] |= bit;
            ++x->spills;
        } else if (!cell->isSpill && wasSpill) {
            x->spill[offset >> 6] &= ~bit;
            --x->spills;
        }
        if (x->unused()) ch.extras.reset();
    }

    if (!existed) {
        ++column.count;
        ++count_;
    }
    maxRow_ = std::max(maxRow_, row);
    maxCol_ = std::max(maxCol_, col);
}

// Drops only this store's hold on its columns; those shared with a copy live on there. Bounds of
// -1 mean an empty store.
void CellStore::removeAll() {
    touch();
    columns_.clear();
    columnCount_ = 0;
    count_ = 0;
    maxRow_ = -1;
    maxCol_ = -1;
}

// Finds the exact bounds again from the bitmaps after removals. Only the last chunk of each column
// is read, since it holds the column's last row.
void CellStore::recomputeBounds() {
    touch();
    maxRow_ = -1;
    maxCol_ = -1;
    for (size_t c = 0; c < columns_.size(); ++c) {
        const Column* column = columns_[c].get();
        if (!column || column->chunks.empty()) continue;
        maxCol_ = static_cast<int64_t>(c);
        const ChunkEntry& lastChunk = column->chunks.back();
        for (int w = kWords - 1; w >= 0; --w) {
            if (uint64_t bits = lastChunk.chunk->present[w]) {
                // The highest set bit gives the row: if it is bit 5 of word 1, there are 58
                // leading zeros, 63 - 58 is 5, and the row is the chunk's first row plus 69.
                int64_t row = (lastChunk.index << kChunkShift) + w * 64 + (63 - std::countl_zero(bits));
                maxRow_ = std::max(maxRow_, row);
                break;
            }
        }
    }
}

// Needs cells sorted by row without repeats and moves their contents out. Two entries for one row
// would set one bit but append two values, shifting the slots of all later cells in the chunk.
std::shared_ptr<CellStore::Column> CellStore::buildColumn(std::vector<std::pair<int64_t, Cell>>& cells) {
    auto column = std::make_shared<Column>();
    size_t i = 0;
    while (i < cells.size()) {
        const int64_t index = cells[i].first >> kChunkShift;
        // Cells i up to but not including j fall into the same chunk.
        size_t j = i;
        while (j < cells.size() && (cells[j].first >> kChunkShift) == index) ++j;
        auto ch = std::make_shared<Chunk>();
        const size_t n = j - i;
        ch->values.reserve(n);
        for (size_t k = i; k < j; ++k) {
            Cell& cell = cells[k].second;
            const int offset = static_cast<int>(cells[k].first & (kChunkRows - 1));
            ch->present[offset >> 6] |= bitOf(offset);
            if (!ch->extras && (cell.style != 0 || cell.formula || cell.isSpill))
                ch->extras = std::make_unique<Extras>();
            if (Extras* x = ch->extras.get()) {
                if (cell.isSpill) {
                    x->spill[offset >> 6] |= bitOf(offset);
                    ++x->spills;
                }
                // The side arrays start at the first cell that needs them, filled up for the
                // cells before it.
                if (cell.style != 0 && x->styled++ == 0) x->styles.assign(ch->values.size(), 0);
                if (x->styled > 0) x->styles.push_back(cell.style);
                if (cell.formula && x->withFormula++ == 0) x->formulas.assign(ch->values.size(), nullptr);
                if (x->withFormula > 0) x->formulas.push_back(std::move(cell.formula));
            }
            // Appended last, because the side arrays take the size of the values as the number of
            // earlier cells.
            ch->values.push_back(std::move(cell.value));
        }
        column->chunks.push_back(ChunkEntry{index, std::move(ch)});
        column->count += static_cast<int64_t>(n);
        i = j;
    }
    return column;
}

// Puts a finished column in place of the present one and adjusts the counts; a null or empty
// column removes it. The caller has checked the positions, and the bounds only grow here.
void CellStore::installColumn(int64_t col, std::shared_ptr<Column> column) {
    touch();
    const Column* old = columnAt(col);
    // Read now because `old` may be destroyed when its entry is reset or replaced.
    const int64_t oldSize = old ? old->count : 0;
    if (!column || column->count == 0) {
        if (old) {
            columns_[static_cast<size_t>(col)].reset();
            --columnCount_;
        }
        count_ -= oldSize;
        return;
    }
    if (static_cast<int64_t>(columns_.size()) <= col) columns_.resize(static_cast<size_t>(col) + 1);
    if (!old) ++columnCount_;
    const ChunkEntry& lastChunk = column->chunks.back();
    int64_t lastRow = lastChunk.index << kChunkShift;
    for (int w = kWords - 1; w >= 0; --w) {
        if (uint64_t bits = lastChunk.chunk->present[w]) {
            lastRow += w * 64 + (63 - std::countl_zero(bits));
            break;
        }
    }
    count_ += column->count - oldSize;
    columns_[static_cast<size_t>(col)] = std::move(column);
    maxCol_ = std::max(maxCol_, col);
    maxRow_ = std::max(maxRow_, lastRow);
}

void CellStore::replaceColumn(int64_t col, const std::map<int64_t, Cell>& cells) {
    touch();
    if (cells.empty()) {
        if (columnAt(col)) installColumn(col, nullptr);
        return;
    }
    // The map is sorted by row, so checking its first and last key covers those between.
    checkPosition(cells.begin()->first, col);
    checkPosition(cells.rbegin()->first, col);
    std::vector<std::pair<int64_t, Cell>> sorted(cells.begin(), cells.end());
    installColumn(col, buildColumn(sorted));
}

void CellStore::replaceColumn(int64_t col, std::vector<std::pair<int64_t, Cell>> cells) {
    touch();
    if (cells.empty()) {
        if (columnAt(col)) installColumn(col, nullptr);
        return;
    }
    // The order is not known yet, so each row is checked.
    for (const auto& [row, cell] : cells) checkPosition(row, col);
    // Readers hand columns over in row order; sort only what is not sorted yet.
    const auto byRow = [](const auto& a, const auto& b) { return a.first < b.first; };
    // The sort must be stable: entries for one row keep their order, which is what lets the later
    // one win.
    if (!std::is_sorted(cells.begin(), cells.end(), byRow))
        std::stable_sort(cells.begin(), cells.end(), byRow);
    // Of two entries for one row the later wins; compacted in place, so a column read in row order
    // is not copied again.
    size_t kept = 0;
    // Rows 3, 3, 8 become 3, 8: the second 3 overwrites the first, 8 moves to position 1 and
    // `kept` ends at 2.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (kept > 0 && cells[kept - 1].first == cells[i].first) {
            cells[kept - 1] = std::move(cells[i]);
        } else {
            if (kept != i) cells[kept] = std::move(cells[i]);
            ++kept;
        }
    }
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(kept), cells.end());
    installColumn(col, buildColumn(cells));
}

// Offers each formula cell to `fresh`; a null result keeps the record. Columns and chunks are
// cloned only at their first replacement, so untouched ones stay shared. The callback must not
// change this store, as the walk holds raw pointers into it.
void CellStore::replaceFormulas(const std::function<FormulaPtr(int64_t, int64_t, const CellView&)>& fresh) {
    touch();
    for (size_t c = 0; c < columns_.size(); ++c) {
        Column* column = columns_[c].get();
        if (!column) continue;
        bool ownColumn = false;
        for (size_t i = 0; i < column->chunks.size(); ++i) {
            const Chunk* ch = column->chunks[i].chunk.get();
            if (!ch->extras || ch->extras->withFormula == 0) continue;
            Chunk* own = nullptr;
            const int64_t base = column->chunks[i].index << kChunkShift;
            int slot = 0;
            for (int w = 0; w < kWords; ++w) {
                // Clearing the lowest set bit and advancing the slot together keeps them in step
                // without counting. The slot moves on past cells without a formula too.
                for (uint64_t bits = ch->present[w]; bits; bits &= bits - 1, ++slot) {
                    if (!ch->extras->formulas[static_cast<size_t>(slot)]) continue;
                    const int offset = (w << 6) + std::countr_zero(bits);
                    FormulaPtr next =
                        fresh(base + offset, static_cast<int64_t>(c), viewAt(*ch, offset, slot));
                    if (!next) continue;
                    if (!own) {
                        if (!ownColumn) {
                            // The column may have been cloned, so the pointer is taken again; the
                            // clone has the same chunks at the same positions.
                            column = &mutableColumn(static_cast<int64_t>(c));
                            ownColumn = true;
                        }
                        own = &mutableChunk(column->chunks[i]);
                        // Further cells are read from the chunk being written. Its bitmap is the
                        // same, so the bits and the slot carry on unchanged.
                        ch = own;
                    }
                    own->extras->formulas[static_cast<size_t>(slot)] = std::move(next);
                }
            }
        }
    }
}

// Builds a copy in which columns without formulas are shared with this store and only chunks with
// formulas are cloned. `fresh` has to return a record for each call, since withFormula is not
// counted again.
CellStore CellStore::copyReplacingFormulas(const std::function<FormulaPtr(const Formula&)>& fresh) const {
    CellStore out;
    out.columns_.resize(columns_.size());
    for (size_t c = 0; c < columns_.size(); ++c) {
        const std::shared_ptr<Column>& source = columns_[c];
        if (!source) continue;
        auto hasFormulas = [](const ChunkEntry& e) {
            return e.chunk->extras && e.chunk->extras->withFormula > 0;
        };
        if (std::none_of(source->chunks.begin(), source->chunks.end(), hasFormulas)) {
            out.columns_[c] = source;  // shared until either side writes it
            continue;
        }
        auto column = std::make_shared<Column>(*source);
        // The contents now differ from the source, so the column needs its own stamp; shared
        // columns keep theirs.
        column->stamp = Generation::fresh();
        for (ChunkEntry& e : column->chunks) {
            if (!hasFormulas(e)) continue;
            e.chunk = std::make_shared<Chunk>(*e.chunk);
            for (FormulaPtr& f : e.chunk->extras->formulas)
                if (f) f = fresh(*f);
        }
        out.columns_[c] = std::move(column);
    }
    out.columnCount_ = columnCount_;
    out.count_ = count_;
    // The source's bounds may be too high after removals, so they are worked out from the cells.
    // The table is then cut after the last used column, to length 0 for an empty store.
    out.recomputeBounds();
    out.columns_.resize(static_cast<size_t>(out.maxCol_ + 1));
    return out;
}

namespace {

// Whether the cell at packed position `slot` of a chunk holds a formula or a value that is not blank.
template <class Chunk>
bool holdsContent(const Chunk& ch, size_t slot) {
    // A cell with only a style holds no content.
    if (!ch.values[slot].isBlank()) return true;
    const auto* x = ch.extras.get();
    return x && x->withFormula > 0 && !x->formulas.empty() && x->formulas[slot];
}

}  // namespace

// Visits cells by ascending row, with the slot following the set bits, and stops at the first one
// with content.
std::optional<int64_t> CellStore::firstContentRow(const Column& column) {
    for (const ChunkEntry& e : column.chunks) {
        const Chunk& ch = *e.chunk;
        size_t slot = 0;
        for (int w = 0; w < kWords; ++w)
            for (uint64_t bits = ch.present[w]; bits; bits &= bits - 1, ++slot)
                if (holdsContent(ch, slot)) return (e.index << kChunkShift) + w * 64 + std::countr_zero(bits);
    }
    return std::nullopt;
}

int64_t CellStore::lastContentRow(const Column& column) {
    for (auto it = column.chunks.rbegin(); it != column.chunks.rend(); ++it) {
        const Chunk& ch = *it->chunk;
        // Starts one past the last slot and steps back for each bit taken from the top. With
        // offsets 2, 5 and 70 stored, 70 is tested first, at slot 2.
        size_t slot = ch.values.size();
        for (int w = kWords - 1; w >= 0; --w)
            for (uint64_t bits = ch.present[w]; bits;) {
                const int high = 63 - std::countl_zero(bits);
                bits &= ~(uint64_t{1} << high);
                if (holdsContent(ch, --slot)) return (it->index << kChunkShift) + w * 64 + high;
            }
    }
    return -1;  // not reached for a column with a first content row
}

// The smallest rectangle around the stored cells or, with contentOnly, around those with a value
// or formula. It reads the chunks rather than maxRow_ and maxCol_, so it is exact after removals
// too.
std::optional<RangeRef> CellStore::usedRange(bool contentOnly) const {
    int64_t rMin = INT64_MAX, rMax = -1, cMin = INT64_MAX, cMax = -1;
    for (size_t c = 0; c < columns_.size(); ++c) {
        const Column* column = columns_[c].get();
        if (!column) continue;
        bool counted = false;
        if (!contentOnly) {
            // Extremes straight from the bitmaps of the first and last chunk.
            const ChunkEntry& f = column->chunks.front();
            const ChunkEntry& l = column->chunks.back();
            for (int w = 0; w < kWords; ++w)
                if (uint64_t bits = f.chunk->present[w]) {
                    rMin = std::min(rMin, (f.index << kChunkShift) + w * 64 + std::countr_zero(bits));
                    break;
                }
            for (int w = kWords - 1; w >= 0; --w)
                if (uint64_t bits = l.chunk->present[w]) {
                    rMax = std::max(rMax, (l.index << kChunkShift) + w * 64 + (63 - std::countl_zero(bits)));
                    break;
                }
            counted = true;
        } else if (const auto first = firstContentRow(*column)) {
            // The column's first and last cells with content, found from each end: reading every
            // cell of a large sheet would cost more than all else the extent is asked for.
            rMin = std::min(rMin, *first);
            rMax = std::max(rMax, lastContentRow(*column));
            counted = true;
        }
        if (counted) {
            cMin = std::min(cMin, static_cast<int64_t>(c));
            cMax = std::max(cMax, static_cast<int64_t>(c));
        }
    }
    // cMax is still -1 when no column counted, for instance when only styled blanks exist and
    // contentOnly is set.
    if (cMax < 0) return std::nullopt;
    return RangeRef(rMin, cMin, rMax, cMax);
}

}  // namespace DiduzCore
