#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Cell.hpp"

namespace DiduzCore {

/// Set bits of a word. Without the POPCNT instruction std::popcount is a library call, so the portable
/// build counts inline.
inline int bitCount(uint64_t x) {
#if defined(__POPCNT__)
    return std::popcount(x);
#else
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
#endif
}

/// One large block of storage from which a loader takes the value arrays of many chunks, so that
/// filling thousands of chunks costs a few allocations instead of one each. A chunk's storage taken
/// from a slab keeps the slab alive (through the chunk's allocator); the block is freed with the last
/// such chunk. Storage is only taken until the slab is sealed; later growth of those chunks comes from
/// the heap.
///
/// The storage is ordinary pages, not large ones: asking for large pages (MADV_HUGEPAGE) made the
/// kernel compact memory on the first touch of a slab whenever no large page was free, which stalled
/// a load of 160 MB of values by 0.3 to 0.6 s in most runs on a machine whose memory the page cache
/// filled; faulting ordinary pages on the loader's threads costs about 0.1 s every time.
class ValueSlab {
  public:
    /// A slab of `bytes` (rounded up to whole 2 MiB) of usable storage; null when the memory is not
    /// available.
    static std::shared_ptr<ValueSlab> make(size_t bytes);
    ValueSlab(const ValueSlab&) = delete;
    ValueSlab& operator=(const ValueSlab&) = delete;
    ~ValueSlab();

    /// `bytes` of storage aligned for any value, or null when the slab is sealed or lacks the room.
    void* take(size_t bytes) noexcept;
    bool owns(const void* p) const noexcept { return p >= begin_ && p < end_; }
    /// Storage left to take.
    size_t room() const noexcept { return static_cast<size_t>(end_ - next_.load(std::memory_order_relaxed)); }
    /// No storage is taken from here on.
    void seal() noexcept { sealed_.store(true, std::memory_order_release); }

  private:
    ValueSlab() = default;
    void* raw_ = nullptr;
    char* begin_ = nullptr;
    char* end_ = nullptr;
    std::atomic<char*> next_{nullptr};
    std::atomic<bool> sealed_{false};
};

/// The allocator of a chunk's values: storage from a slab while the slab lends it, from the heap
/// otherwise. A copy of a container starts on the heap, so copies never keep a slab alive.
template <class T>
struct SlabAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    std::shared_ptr<ValueSlab> slab;

    SlabAllocator() noexcept = default;
    explicit SlabAllocator(std::shared_ptr<ValueSlab> s) noexcept : slab(std::move(s)) {}
    template <class U>
    SlabAllocator(const SlabAllocator<U>& other) noexcept : slab(other.slab) {}

    T* allocate(size_t n) {
        if (slab && n <= std::numeric_limits<size_t>::max() / sizeof(T))
            if (void* p = slab->take(n * sizeof(T))) return static_cast<T*>(p);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (slab && slab->owns(p)) return;  // freed with the slab
        std::allocator<T>().deallocate(p, n);
    }
    SlabAllocator select_on_container_copy_construction() const noexcept { return SlabAllocator(); }
    template <class U>
    friend bool operator==(const SlabAllocator& a, const SlabAllocator<U>& b) noexcept {
        return a.slab == b.slab;
    }
};

/// The sparse, column-wise store of one sheet's cells.
///
/// Layout: one entry per stored column, indexed directly by column number; a column is a sorted
/// list of chunks of 256 consecutive rows; a chunk holds a presence bitmap and the values of its
/// stored rows packed in row order, with style ids, formula records and spill marks kept beside
/// them only when the chunk has any. Columns and chunks are shared between copies of a store and
/// cloned on the first write (copy-on-write), so copying a store costs one pointer per column and
/// a copy that is never changed shares everything.
///
/// Walks visit cells in ascending column order and, inside a column, in ascending row order.
///
/// Positions must lie on the grid (0 <= row < Limits::maxRows, 0 <= col < Limits::maxCols): reads
/// outside it find nothing, writes outside it throw std::out_of_range and change nothing.
class CellStore {
  public:
    static constexpr int64_t kPollThreshold = 4096;

    CellStore() = default;

    // ---- bookkeeping ----
    /// Number of stored cells (style-only cells included).
    int64_t count() const { return count_; }
    /// Upper bound of the stored row indexes (-1 until a cell is stored); not lowered by removals.
    int64_t maxRow() const { return maxRow_; }
    /// Upper bound of the stored column indexes; not lowered by removals.
    int64_t maxCol() const { return maxCol_; }
    /// Number of column entries (columns holding at least one cell).
    int64_t columnCount() const { return columnCount_; }
    bool hasColumn(int64_t col) const { return columnAt(col) != nullptr; }
    /// Number of cells stored in one column (0 when it has no entry).
    int64_t columnSize(int64_t col) const {
        const Column* c = columnAt(col);
        return c ? c->count : 0;
    }
    /// Indexes of the column entries, ascending.
    std::vector<int64_t> columnIndexes() const;

    // ---- reading ----
    /// The stored cell, or absent.
    std::optional<Cell> cell(int64_t row, int64_t col) const {
        if (auto v = find(row, col)) return Cell(*v);
        return std::nullopt;
    }
    std::optional<Cell> operator[](int64_t row, int64_t col) const { return cell(row, col); }
    /// The stored cell without copying it; the view is valid until the store is next changed.
    std::optional<CellView> find(int64_t row, int64_t col) const;
    /// The stored value of a cell (not the formula result), or null when no cell is stored.
    const Value* storedValue(int64_t row, int64_t col) const;
    /// The stored value and the formula record of a cell, found in one step without building a view:
    /// both null when no cell is stored, `formula` null for a cell without a formula. Valid until the
    /// store is next changed.
    struct Found {
        const Value* value = nullptr;
        Formula* formula = nullptr;
    };
    Found lookup(int64_t row, int64_t col) const;
    /// Where lookup(row, col, cursor) found its last chunk, so that lookups that follow each other in one
    /// chunk of rows of one column skip finding the column and the chunk. Checked against the store's
    /// generation at each use: a cursor may be used with any store, and stays safe across its changes.
    struct Cursor {
        uint64_t generation = 0;
        int64_t col = -1;
        int64_t index = -1;           // row >> kChunkShift
        const void* chunk = nullptr;  // null when the column holds no such chunk
        // The offset in the chunk of the row after the last one looked up, and that row's packed
        // position, so that a walk down the column needs no counting (-1: not known).
        int32_t nextOffset = -1;
        int32_t nextSlot = 0;
    };
    /// lookup() through a cursor.
    Found lookup(int64_t row, int64_t col, Cursor& cursor) const;
    /// A number that changes with every change of the store and that no other store (a copy included)
    /// ever has: while it stays the same, what lookup() answered stays valid and current. Never 0, so 0
    /// can stand for "nothing remembered".
    uint64_t generation() const { return generation_.value; }
    /// A number that names what rows r0..r1 of column `col` hold, for caches of what is worked out from a
    /// range of constants: while it stays the same so do those cells, in this store or any other that
    /// answers the same number. 0 when a cell there holds a formula (its value changes without the column
    /// changing) or the rows are out of order.
    uint64_t constantsStamp(int64_t col, int64_t r0, int64_t r1) const;
    /// The stamp of column `col` whatever it holds: renewed by every write of one of its cells (a formula's
    /// result is not such a write). 1 for a column that holds nothing.
    uint64_t columnStamp(int64_t col) const {
        const Column* column = columnAt(col);
        return column ? column->stamp : 1;
    }
    /// The formula record of a cell, or null when it has none.
    Formula* formulaAt(int64_t row, int64_t col) const { return lookup(row, col).formula; }
    bool contains(int64_t row, int64_t col) const { return find(row, col).has_value(); }

    // ---- writing ----
    /// Stores, replaces or (with an absent cell) removes one cell.
    void set(int64_t row, int64_t col, std::optional<Cell> cell);
    void set(int64_t row, int64_t col, Cell cell) { set(row, col, std::optional<Cell>(std::move(cell))); }
    void remove(int64_t row, int64_t col) { set(row, col, std::nullopt); }
    /// Stores a cell without formula or spill mark, as set() would. Fast when the row lies below
    /// every cell already stored in its column (a column filled in row order, as loaders do);
    /// any other position takes the general path.
    void append(int64_t row, int64_t col, Value value, int32_t style = 0);
    /// append() for a run of cells of one column, rows strictly ascending; the values are moved
    /// from, and `styles` is empty (every style 0) or parallel to them. A run that lies in one
    /// chunk of rows below the column's stored chunks becomes a new chunk in one step.
    void appendRun(int64_t col, std::span<const int64_t> rows, std::span<Value> values,
                   std::span<const int32_t> styles = {});
    /// Stores a whole cell (formula and spill mark included) as set() would, with the fast path of
    /// append() for a row below every cell already stored in its column.
    void appendCell(int64_t row, int64_t col, Cell cell);
    /// Moves column `col` of `from` into this store, with the result of set() of each of its cells in
    /// row order; `from` loses the column. The chunks are taken over without copying their cells
    /// when they all lie below every cell of this store's column (a column built elsewhere, e.g. on
    /// another thread, piece by piece).
    void adoptColumn(int64_t col, CellStore& from);
    /// Back to the initial state.
    void removeAll();
    /// Sets maxRow and maxCol to the exact largest stored indexes (-1 when nothing is stored).
    void recomputeBounds();
    /// Replaces one whole column; an empty map removes it. Bounds are raised, never lowered.
    void replaceColumn(int64_t col, const std::map<int64_t, Cell>& cells);
    /// The same from (row, cell) pairs in any order; of two pairs for one row the later wins.
    void replaceColumn(int64_t col, std::vector<std::pair<int64_t, Cell>> cells);

    // ---- structural moves ----
    /// Moves the cells of one column at rows >= `from` to the rows `map` gives (absent: the cell is
    /// dropped); cells above `from` stay. `map` must be increasing and give rows >= `from` on the
    /// grid. Chunks wholly above `from` keep being shared with copies of the store. Bounds are
    /// raised, never lowered.
    void shiftRows(int64_t col, int64_t from, const std::function<std::optional<int64_t>(int64_t)>& map);
    /// Moves whole columns >= `from` to the columns `map` gives (absent: the column is dropped);
    /// columns before `from` stay. `map` must be increasing and give columns >= `from` on the
    /// grid. The moved columns keep being shared with copies of the store. Bounds are raised,
    /// never lowered.
    void shiftColumns(int64_t from, const std::function<std::optional<int64_t>(int64_t)>& map);
    /// shiftRows for the common mapping: in column `col`, the cells of rows `from` ... `from` +
    /// `drop` - 1 are dropped and the cells of later rows move by `by` (cells that land off the grid
    /// are dropped); `from` + `drop` + `by` must not lie below `from`. Chunks are copied slice by
    /// slice instead of cell by cell, and when all three numbers are whole chunks the moved chunks are
    /// only renumbered (still shared with copies of the store).
    void shiftRowsBy(int64_t col, int64_t from, int64_t drop, int64_t by);
    /// shiftRowsBy for every column, the columns of a large store built on several threads.
    void shiftAllRowsBy(int64_t from, int64_t drop, int64_t by);
    /// Replaces formula records in place: `fresh` sees every formula cell (row, column, view) in walk
    /// order and gives the record to store there, or null to keep the cell as it is. Values, styles
    /// and spill marks stay; only the columns and chunks that get a new record stop being shared.
    void replaceFormulas(const std::function<FormulaPtr(int64_t, int64_t, const CellView&)>& fresh);

    // ---- extents ----
    /// The exact bounding rectangle of the stored cells; with contentOnly only cells holding a
    /// formula or a non-blank value count. Absent when no cell counts.
    std::optional<RangeRef> usedRange(bool contentOnly = false) const;

    // ---- traversal ----
    // A visitor takes (int64_t row, int64_t col, const CellView&) (or const Cell&) and returns
    // void, or bool where false stops the walk. A visitor or poll that throws stops the walk and
    // the exception reaches the caller; the store is never changed by a walk.

    /// Every stored cell.
    template <class Visitor>
    void forEachAll(Visitor&& visit) const {
        for (int64_t c = 0; c < static_cast<int64_t>(columns_.size()); ++c) {
            const Column* column = columns_[c].get();
            if (!column) continue;
            for (const ChunkEntry& e : column->chunks)
                if (!visitChunk(*e.chunk, e.index, 0, kChunkRows - 1, c, visit)) return;
        }
    }

    /// The number of stored cells that have a formula (read from the chunks' counts, no cell is visited).
    int64_t formulaCount() const {
        int64_t n = 0;
        for (const auto& column : columns_)
            if (column)
                for (const ChunkEntry& e : column->chunks)
                    if (e.chunk->extras) n += e.chunk->extras->withFormula;
        return n;
    }

    /// Every stored cell that has a formula, in the same order; storage without formulas is
    /// skipped without being read cell by cell.
    template <class Visitor>
    void forEachFormula(Visitor&& visit) const {
        for (int64_t c = 0; c < static_cast<int64_t>(columns_.size()); ++c) {
            const Column* column = columns_[c].get();
            if (!column) continue;
            for (const ChunkEntry& e : column->chunks) {
                const Chunk& ch = *e.chunk;
                if (!ch.extras || ch.extras->withFormula == 0) continue;
                int slot = 0;
                for (int w = 0; w < kWords; ++w) {
                    for (uint64_t bits = ch.present[w]; bits; bits &= bits - 1, ++slot) {
                        if (!ch.extras->formulas[slot]) continue;
                        int offset = (w << 6) + std::countr_zero(bits);
                        if (!call(visit, (e.index << kChunkShift) + offset, c, viewAt(ch, offset, slot)))
                            return;
                    }
                }
            }
        }
    }

    /// Every stored cell with the spill mark, in the same order; storage without spill marks is
    /// skipped without being read cell by cell.
    template <class Visitor>
    void forEachSpillMark(Visitor&& visit) const {
        for (int64_t c = 0; c < static_cast<int64_t>(columns_.size()); ++c) {
            const Column* column = columns_[c].get();
            if (!column) continue;
            for (const ChunkEntry& e : column->chunks) {
                const Chunk& ch = *e.chunk;
                if (!ch.extras || ch.extras->spills == 0) continue;
                int slot = 0;
                for (int w = 0; w < kWords; ++w) {
                    for (uint64_t bits = ch.present[w]; bits; bits &= bits - 1, ++slot) {
                        int offset = (w << 6) + std::countr_zero(bits);
                        if (!ch.isSpill(offset)) continue;
                        if (!call(visit, (e.index << kChunkShift) + offset, c, viewAt(ch, offset, slot)))
                            return;
                    }
                }
            }
        }
    }
    /// Every stored cell inside the rectangle (bounds inclusive). An inverted rectangle is empty.
    template <class Visitor>
    void forEach(const RangeRef& r, Visitor&& visit) const {
        walk(r, nullptr_poll{}, visit);
    }

    /// As forEach, calling `poll` before a column once about 4096 cells have been reached since
    /// the last poll.
    template <class Poll, class Visitor>
    void forEach(const RangeRef& r, Poll&& poll, Visitor&& visit) const {
        walk(r, poll, visit);
    }

    /// A copy in which every formula cell gets the record `fresh` makes from the original record
    /// (called once per formula cell); storage without formulas is shared copy-on-write. The copy's
    /// bounds are the exact extent of its cells.
    CellStore copyReplacingFormulas(const std::function<FormulaPtr(const Formula&)>& fresh) const;

    /// Whether two stores share the storage of a column (copy-on-write bookkeeping).
    bool sharesColumnWith(const CellStore& other, int64_t col) const {
        const Column* a = columnAt(col);
        return a && a == other.columnAt(col);
    }

  private:
    // The chunk layout: every other module reads and writes whole blocks of rows through ColumnReader
    // and ColumnWriter (with the geometry in ColumnBlocks), which are friends (below).
    static constexpr int kChunkShift = 8;
    static constexpr int64_t kChunkRows = int64_t{1} << kChunkShift;
    static constexpr int kChunkWords = static_cast<int>(kChunkRows / 64);

    /// The values of a chunk as the store keeps them (see ValueSlab). Reached through ColumnWriter::Values.
    using ChunkValues = std::vector<Value, SlabAllocator<Value>>;
    /// appendRun() for a run of chunk `index` (rows index << kChunkShift and on) given by its
    /// kChunkRows / 64 presence words (bit o for offset o) and its values in row order. The
    /// container's storage becomes the chunk's when it has no spare capacity (wherever it was
    /// allocated), else its values are moved; either way `values` is left empty. `styles` is empty
    /// (every style 0) or parallel. Loaders call it through ColumnWriter::appendBlock().
    void appendChunk(int64_t col, int64_t index, std::span<const uint64_t> present, ChunkValues& values,
                     std::span<const int32_t> styles = {});
    // Bulk reading and writing of whole chunks (the blocks of rows those types hand out and take).
    friend struct ColumnBlocks;
    friend class ColumnReader;
    friend class ColumnWriter;

    static constexpr int kWords = kChunkWords;
    /// The bit of a chunk offset in its presence word.
    static constexpr uint64_t bitOf(int offset) { return uint64_t{1} << (offset & 63); }

    /// What a chunk keeps beside its values only while some cell of it needs it.
    struct Extras {
        std::array<uint64_t, kWords> spill{};  // by offset
        std::vector<int32_t> styles;           // empty, or parallel to the values
        std::vector<FormulaPtr> formulas;      // empty, or parallel to the values
        uint32_t styled = 0;                   // cells with a style other than 0
        uint32_t withFormula = 0;              // cells with a formula
        uint32_t spills = 0;                   // cells with the spill mark
        bool unused() const { return styled == 0 && withFormula == 0 && spills == 0; }
    };
    struct Chunk {
        std::array<uint64_t, kWords> present{};
        ChunkValues values;  // packed, in row order
        std::unique_ptr<Extras> extras;

        Chunk() = default;
        Chunk(const Chunk& o)
            : present(o.present),
              values(o.values),
              extras(o.extras ? std::make_unique<Extras>(*o.extras) : nullptr) {}
        Chunk& operator=(const Chunk&) = delete;

        /// Packed position of the cell at offset (whether or not it is present).
        int rank(int offset) const {
            int w = offset >> 6, n = 0;
            for (int i = 0; i < w; ++i) n += bitCount(present[i]);
            uint64_t below = (offset & 63) ? (present[w] & ((uint64_t{1} << (offset & 63)) - 1)) : 0;
            return n + bitCount(below);
        }
        bool has(int offset) const { return (present[offset >> 6] >> (offset & 63)) & 1; }
        /// Cells present (the values are packed).
        int64_t size() const { return static_cast<int64_t>(values.size()); }
        bool isSpill(int offset) const {
            return extras && ((extras->spill[offset >> 6] >> (offset & 63)) & 1);
        }
    };
    struct ChunkEntry {
        int64_t index;  // row >> kChunkShift
        std::shared_ptr<Chunk> chunk;
    };
    struct Column {
        std::vector<ChunkEntry> chunks;  // ascending by index
        int64_t count = 0;
        // Names the column's content: renewed by every write (mutableColumn), kept by moves and by
        // copies shared between stores, so equal stamps mean equal cells.
        uint64_t stamp = Generation::fresh();

        /// Position in `chunks` of the chunk with this index, or -1.
        int64_t findChunk(int64_t index) const {
            auto n = static_cast<int64_t>(chunks.size());
            if (index < n && chunks[static_cast<size_t>(index)].index == index) return index;  // dense
            auto it = std::lower_bound(chunks.begin(), chunks.end(), index,
                                       [](const ChunkEntry& e, int64_t v) { return e.index < v; });
            return (it != chunks.end() && it->index == index) ? it - chunks.begin() : -1;
        }
    };
    struct nullptr_poll {
        void operator()() const {}
    };

    const Column* columnAt(int64_t col) const {
        return (col >= 0 && col < static_cast<int64_t>(columns_.size())) ? columns_[col].get() : nullptr;
    }
    static const FormulaPtr& noFormula() {
        static const FormulaPtr none;
        return none;
    }
    static CellView viewAt(const Chunk& ch, int offset, int slot) {
        const Extras* x = ch.extras.get();
        if (!x) return CellView{ch.values[slot], noFormula(), 0, false};
        return CellView{ch.values[slot], x->formulas.empty() ? noFormula() : x->formulas[slot],
                        x->styles.empty() ? 0 : x->styles[slot], ch.isSpill(offset)};
    }

    template <class Visitor>
    static bool call(Visitor& visit, int64_t row, int64_t col, const CellView& v) {
        if constexpr (std::is_same_v<decltype(visit(row, col, v)), bool>) {
            return visit(row, col, v);
        } else {
            visit(row, col, v);
            return true;
        }
    }

    /// Visits the present cells of a chunk at offsets lo..hi; false when the visitor stopped.
    template <class Visitor>
    static bool visitChunk(const Chunk& ch, int64_t chunkIndex, int lo, int hi, int64_t col,
                           Visitor&& visit) {
        int slot = ch.rank(lo);
        const int64_t base = chunkIndex << kChunkShift;
        for (int w = lo >> 6; w <= (hi >> 6); ++w) {
            uint64_t bits = ch.present[w];
            if (w == (lo >> 6) && (lo & 63)) bits &= ~((uint64_t{1} << (lo & 63)) - 1);
            if (w == (hi >> 6) && (hi & 63) != 63) bits &= (uint64_t{1} << ((hi & 63) + 1)) - 1;
            while (bits) {
                int offset = (w << 6) + std::countr_zero(bits);
                bits &= bits - 1;
                if (!call(visit, base + offset, col, viewAt(ch, offset, slot))) return false;
                ++slot;
            }
        }
        return true;
    }

    // The first and the last row of a column whose cell holds a formula or a non-blank value, read
    // from each end of the column (lastContentRow only for a column that has a first one).
    static std::optional<int64_t> firstContentRow(const Column& column);
    static int64_t lastContentRow(const Column& column);

    template <class Visitor>
    static bool visitColumn(const Column& column, int64_t col, int64_t r0, int64_t r1, Visitor&& visit) {
        const int64_t first = r0 >> kChunkShift, last = r1 >> kChunkShift;
        auto it = std::lower_bound(column.chunks.begin(), column.chunks.end(), first,
                                   [](const ChunkEntry& e, int64_t v) { return e.index < v; });
        for (; it != column.chunks.end() && it->index <= last; ++it) {
            int lo = it->index == first ? static_cast<int>(r0 & (kChunkRows - 1)) : 0;
            int hi = it->index == last ? static_cast<int>(r1 & (kChunkRows - 1))
                                       : static_cast<int>(kChunkRows - 1);
            if (!visitChunk(*it->chunk, it->index, lo, hi, col, visit)) return false;
        }
        return true;
    }

    template <class Poll, class Visitor>
    void walk(const RangeRef& r, Poll&& poll, Visitor&& visit) const {
        if (r.r1 < r.r0 || r.c1 < r.c0) return;
        const int64_t r0 = std::max<int64_t>(r.r0, 0), r1 = std::min<int64_t>(r.r1, Limits::maxRows - 1);
        const int64_t c0 = std::max<int64_t>(r.c0, 0);
        const int64_t c1 = std::min<int64_t>(r.c1, static_cast<int64_t>(columns_.size()) - 1);
        if (r1 < r0 || c1 < c0) return;
        const int64_t rowSpan = r1 - r0 + 1;  // clipped to the grid: no overflow
        int64_t estimate = 0;
        for (int64_t c = c0; c <= c1; ++c) {
            const Column* column = columns_[c].get();
            if (!column) continue;
            if constexpr (!std::is_same_v<std::decay_t<Poll>, nullptr_poll>) {
                int64_t sum = estimate + std::min(column->count, rowSpan);
                if (sum < kPollThreshold) {
                    estimate = sum;
                } else {
                    poll();
                    estimate = 0;
                }
            }
            if (!visitColumn(*column, c, r0, r1, visit)) return;
        }
    }

    template <bool Instruction>
    Found lookupIn(int64_t row, int64_t col) const;
    Found lookupByInstruction(int64_t row, int64_t col) const;
    /// The cell at `offset` of a chunk, as lookup() answers it.
    static Found foundIn(const Chunk& ch, int offset);

    Column& mutableColumn(int64_t col);
    /// The first chunk of `old` (the column at `col`) that a row shift from `from` on rebuilds, or its end
    /// when the shift leaves the column as it is: no chunk at or below `from`, or only the chunk holding
    /// `from` with no cell from there on.
    std::vector<ChunkEntry>::const_iterator firstShiftedChunk(const Column& old, int64_t col,
                                                              int64_t from) const;
    /// Places a chunk built whole below the last chunk of `column` (at column index `col`): its styles
    /// (empty, or one per value) and the counts and bounds of the store.
    /// The column `col` after shiftRowsBy(col, from, drop, by) (null when nothing stays), or absent when
    /// the shift leaves it as it is; the store is not changed.
    std::optional<std::shared_ptr<Column>> shiftedColumn(int64_t col, int64_t from, int64_t drop,
                                                         int64_t by) const;
    void pushNewChunk(Column& column, int64_t col, int64_t index, std::shared_ptr<Chunk> fresh,
                      std::span<const int32_t> styles, int64_t lastRow);
    static Chunk& mutableChunk(ChunkEntry& e);
    static std::shared_ptr<Column> buildColumn(std::vector<std::pair<int64_t, Cell>>& sorted);
    void installColumn(int64_t col, std::shared_ptr<Column> column);
    static void checkPosition(int64_t row, int64_t col);

    std::vector<std::shared_ptr<Column>> columns_;  // index = column; null where no entry
    int64_t columnCount_ = 0;
    int64_t count_ = 0;
    int64_t maxRow_ = -1;
    int64_t maxCol_ = -1;

    /// The store's generation. Each store takes numbers from its own block of a process-wide sequence (a
    /// fresh block when it is made, copied, moved or assigned, and when its block runs out), so no two
    /// stores share a number.
    struct Generation {
        uint64_t value = fresh();
        Generation() = default;
        Generation(const Generation&) noexcept : value(fresh()) {}
        Generation(Generation&& o) noexcept : value(fresh()) { o.value = fresh(); }
        Generation& operator=(const Generation&) noexcept {
            value = fresh();
            return *this;
        }
        Generation& operator=(Generation&& o) noexcept {
            value = fresh();
            o.value = fresh();
            return *this;
        }
        void bump() noexcept {
            if ((++value & (kBlock - 1)) == 0) value = fresh();
        }
        static constexpr uint64_t kBlock = uint64_t{1} << 20;
        static uint64_t fresh() noexcept;
    };
    Generation generation_;
    /// Marks the store as changed (every writing member calls it before it changes anything).
    void touch() noexcept { generation_.bump(); }
};

}  // namespace DiduzCore
