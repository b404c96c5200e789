// Appending to a cell store: single cells and runs below every cell of their column (the loaders' fast path),
// whole chunks built elsewhere, and columns adopted from another store without copying their chunks.

#include <algorithm>
#include <bit>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/ColumnBlocks.hpp"

namespace DiduzCore {

namespace {
// Makes the column's last chunk the one of chunk `index`, for appending the cell at `offset` in it:
// starts a chunk when the column ends above it. False when the cell would not lie below every cell the
// column stores, which the caller then writes the general way.
template <class Column>
bool openAppendChunk(Column& column, int64_t index, int offset) {
    using Entry = typename decltype(column.chunks)::value_type;
    using ChunkType = typename decltype(Entry::chunk)::element_type;
    // Chunks are kept in ascending index order, so comparing with the last one is enough to know
    // whether the cell starts a new chunk at the end.
    if (column.chunks.empty() || column.chunks.back().index < index) {
        auto fresh = std::make_shared<ChunkType>();
        // A column whose last chunk is full is being filled densely: size the new one at once.
        if (!column.chunks.empty() && column.chunks.back().chunk->values.size() == ColumnBlocks::kBlockRows)
            fresh->values.reserve(ColumnBlocks::kBlockRows);
        // The chunk enters the column empty. The caller has to store its cell straight away, since
        // the row searches and counts expect chunks with cells in them.
        column.chunks.push_back(Entry{index, std::move(fresh)});
        return true;
    }
    // A last chunk with a higher index already lies below the cell, so an append would break the
    // row order.
    if (column.chunks.back().index != index) return false;
    const auto& present = column.chunks.back().chunk->present;
    const size_t w = static_cast<size_t>(offset >> 6);
    // The shift drops the bits above the cell's row and keeps its own bit and the later ones. For
    // offset 70 this is word 1 shifted by 6: a cell at offset 70 or 75 refuses the append, one at
    // 69 does not.
    if (present[w] >> (offset & 63)) return false;
    for (size_t k = w + 1; k < present.size(); ++k)
        if (present[k]) return false;
    return true;
}
}  // namespace

// Adds one cell at the packed end of the column's last chunk, which is correct because
// openAppendChunk has ruled out cells at or below its row. Otherwise the cell goes through set,
// with its value still unmoved.
void CellStore::append(int64_t row, int64_t col, Value value, int32_t style) {
    touch();
    checkPosition(row, col);
    Column& column = mutableColumn(col);
    const int64_t index = row >> kChunkShift;
    const int offset = static_cast<int>(row & (kChunkRows - 1));
    if (!openAppendChunk(column, index, offset)) {
        set(row, col, Cell(std::move(value), nullptr, style));
        return;
    }
    // Chunks can be shared with other columns, so the write goes through mutableChunk and not
    // through the entry's own pointer.
    Chunk& ch = mutableChunk(column.chunks.back());
    if (style != 0 && !ch.extras) ch.extras = std::make_unique<Extras>();
    if (Extras* x = ch.extras.get()) {
        // The first styled cell creates the style array with a zero for each cell already stored,
        // so this must run before the value is pushed. With three unstyled cells and a new style
        // 7, styles becomes 0, 0, 0 and then 0, 0, 0, 7.
        if (style != 0 && x->styled++ == 0) x->styles.assign(ch.values.size(), 0);
        // Once the array exists, style 0 is pushed too; skipping it would shift the styles of
        // later cells against their values.
        if (x->styled > 0) x->styles.push_back(style);
        if (x->withFormula > 0) x->formulas.push_back(nullptr);
    }
    ch.values.push_back(std::move(value));
    ch.present[offset >> 6] |= bitOf(offset);
    ++column.count;
    ++count_;
    maxRow_ = std::max(maxRow_, row);
    maxCol_ = std::max(maxCol_, col);
}

// Appends a cell that may carry a formula or a spill mark. Cells with neither are handed to
// append, so the code past that branch can count on needing extras.
void CellStore::appendCell(int64_t row, int64_t col, Cell cell) {
    touch();
    if (!cell.formula && !cell.isSpill) {
        append(row, col, std::move(cell.value), cell.style);
        return;
    }
    checkPosition(row, col);
    Column& column = mutableColumn(col);
    const int64_t index = row >> kChunkShift;
    const int offset = static_cast<int>(row & (kChunkRows - 1));
    if (!openAppendChunk(column, index, offset)) {
        set(row, col, std::move(cell));
        return;
    }
    Chunk& ch = mutableChunk(column.chunks.back());
    if (!ch.extras) ch.extras = std::make_unique<Extras>();
    Extras& x = *ch.extras;
    if (cell.style != 0 && x.styled++ == 0) x.styles.assign(ch.values.size(), 0);
    if (x.styled > 0) x.styles.push_back(cell.style);
    // The counter rises only for a cell with a formula, and the first one fills the array with
    // nulls for the cells before it. The pointer is tested here before the next line moves it
    // away.
    if (cell.formula && x.withFormula++ == 0) x.formulas.assign(ch.values.size(), nullptr);
    if (x.withFormula > 0) x.formulas.push_back(std::move(cell.formula));
    // Spill marks are a bitmap by row offset, not an array packed like values, so earlier cells
    // need no filling up.
    if (cell.isSpill) {
        x.spill[offset >> 6] |= bitOf(offset);
        ++x.spills;
    }
    ch.values.push_back(std::move(cell.value));
    ch.present[offset >> 6] |= bitOf(offset);
    ++column.count;
    ++count_;
    maxRow_ = std::max(maxRow_, row);
    maxCol_ = std::max(maxCol_, col);
}

namespace {
// Finds the lowest set presence bit: in chunk 0, an empty word 0 and a word 1 whose lowest bit is
// 3 give row 67. A chunk without cells yields its first row.
template <class Entry>
int64_t firstRowOf(const Entry& e) {
    for (size_t w = 0; w < e.chunk->present.size(); ++w)
        if (uint64_t bits = e.chunk->present[w])
            return ColumnBlocks::firstRowOf(e.index) + static_cast<int64_t>(w) * 64 + std::countr_zero(bits);
    return ColumnBlocks::firstRowOf(e.index);
}
// Walks the words from the end down to word 0; testing before the decrement keeps the unsigned
// index from wrapping. A chunk without cells yields its first row here too.
template <class Entry>
int64_t lastRowOf(const Entry& e) {
    for (size_t w = e.chunk->present.size(); w-- > 0;)
        if (uint64_t bits = e.chunk->present[w])
            return ColumnBlocks::firstRowOf(e.index) + static_cast<int64_t>(w) * 64 +
                   (63 - std::countl_zero(bits));
    return ColumnBlocks::firstRowOf(e.index);
}
}  // namespace

// Takes the column out of `from` and places it in one of three ways: installed whole when this
// store has no cells there, rebuilt cell by cell when the rows overlap, or else attached below the
// stored chunks.
void CellStore::adoptColumn(int64_t col, CellStore& from) {
    touch();
    from.touch();
    if (col < 0 || col >= static_cast<int64_t>(from.columns_.size()) ||
        !from.columns_[static_cast<size_t>(col)])
        return;
    // Checked before the column is taken, so a rejected position leaves `from` with its column and
    // counts intact.
    checkPosition(0, col);
    std::shared_ptr<Column> incoming = std::move(from.columns_[static_cast<size_t>(col)]);
    --from.columnCount_;
    from.count_ -= incoming->count;
    if (incoming->chunks.empty()) return;
    const Column* old = columnAt(col);
    if (!old || old->chunks.empty()) {
        installColumn(col, std::move(incoming));
        return;
    }
    // Equality counts as overlap because both columns then hold the same row. If the stored cells
    // end at row 99, an incoming column starting at 100 is attached and one starting at 99 is
    // rebuilt.
    if (firstRowOf(incoming->chunks.front()) <= lastRowOf(old->chunks.back())) {
        // Interleaved rows: rebuilt from both, the incoming cell winning where both have one.
        std::vector<std::pair<int64_t, Cell>> cells;
        cells.reserve(static_cast<size_t>(old->count + incoming->count));
        auto take = [&](int64_t row, int64_t, const CellView& v) { cells.emplace_back(row, Cell(v)); };
        // The stored cells are collected first, so where both columns have a row the incoming cell
        // is the later entry. The combined list is not in row order when it reaches replaceColumn.
        visitColumn(*old, col, 0, Limits::maxRows - 1, take);
        visitColumn(*incoming, col, 0, Limits::maxRows - 1, take);
        replaceColumn(col, std::move(cells));
        return;
    }
    // The chunk pointers are moved out of `incoming` further down. Without this copy, another
    // holder of the same column would be left with null chunks.
    if (incoming.use_count() > 1) incoming = std::make_shared<Column>(*incoming);  // chunks stay shared
    // The count and last row are read now, because the last chunk's pointer may be gone once the
    // entries have been moved.
    const int64_t added = incoming->count;
    const int64_t lastRow = lastRowOf(incoming->chunks.back());
    Column& column = mutableColumn(col);
    auto next = incoming->chunks.begin();
    if (column.chunks.back().index == next->index) {
        // The first incoming chunk continues the last stored one: its cells follow in row order. A column
        // filled row after row (the stored cells of the chunk and the incoming ones each without a gap, the
        // incoming from the row after the last stored) gets room for the rest of the chunk at once, so that
        // a chunk filled by several pieces is copied once and holds no more room than its rows.
        const ChunkEntry& last = column.chunks.back();
        const int64_t lastStored = lastRowOf(last), firstIncoming = firstRowOf(*next);
        const bool rowAfterRow =
            firstIncoming == lastStored + 1 &&
            lastStored - firstRowOf(last) + 1 == static_cast<int64_t>(last.chunk->values.size()) &&
            lastRowOf(*next) - firstIncoming + 1 == static_cast<int64_t>(next->chunk->values.size());
        // Room is the cells stored plus the rows from the first incoming one to the chunk's end.
        // Stored offsets 10 to 39 and an incoming start at 40 give 30 + kChunkRows - 40, which is
        // kChunkRows - 10. Zero means no extra reservation.
        const size_t room = rowAfterRow ? last.chunk->values.size() +
                                              static_cast<size_t>(ColumnBlocks::firstRowOf(next->index) + kChunkRows - firstIncoming)
                                        : 0;
        Chunk& ch = mutableChunk(column.chunks.back());
        const Chunk& src = *next->chunk;
        // The size before the merge tells how many zeros or nulls a side array needs when the
        // incoming cells are the first to use it.
        const size_t before = ch.values.size();
        if (room > ch.values.capacity()) ch.values.reserve(room);
        for (int w = 0; w < kWords; ++w) ch.present[w] |= src.present[w];
        // The values are copied, not moved, since the source chunk may still be shared with
        // another store.
        ch.values.insert(ch.values.end(), src.values.begin(), src.values.end());
        const Extras* sx = src.extras.get();
        if (sx) {
            if (!ch.extras) ch.extras = std::make_unique<Extras>();
            Extras& x = *ch.extras;
            // Styles must end up as long as values in both branches. With three unstyled stored
            // cells and incoming styles 5, 0 the array becomes 0, 0, 0, 5, 0; with styles on the
            // stored side alone, zeros are added for the incoming cells.
            if (sx->styled > 0) {
                if (room > x.styles.capacity()) x.styles.reserve(room);
                if (x.styled == 0) x.styles.assign(before, 0);
                x.styles.insert(x.styles.end(), sx->styles.begin(), sx->styles.end());
                x.styled += sx->styled;
            } else if (x.styled > 0) {
                if (room > x.styles.capacity()) x.styles.reserve(room);
                x.styles.resize(ch.values.size(), 0);
            }
            if (sx->withFormula > 0) {
                if (room > x.formulas.capacity()) x.formulas.reserve(room);
                if (x.withFormula == 0) x.formulas.assign(before, nullptr);
                x.formulas.insert(x.formulas.end(), sx->formulas.begin(), sx->formulas.end());
                x.withFormula += sx->withFormula;
            } else if (x.withFormula > 0) {
                if (room > x.formulas.capacity()) x.formulas.reserve(room);
                x.formulas.resize(ch.values.size());
            }
            for (int w = 0; w < kWords; ++w) x.spill[w] |= sx->spill[w];
            x.spills += sx->spills;
        } else if (Extras* x = ch.extras.get()) {
            // The incoming chunk has no side arrays, so those already in use here are padded to
            // the new number of values.
            if (x->styled > 0) x->styles.resize(ch.values.size(), 0);
            if (x->withFormula > 0) x->formulas.resize(ch.values.size());
        }
        ++next;
    }
    column.chunks.reserve(column.chunks.size() + static_cast<size_t>(incoming->chunks.end() - next));
    for (; next != incoming->chunks.end(); ++next) column.chunks.push_back(std::move(*next));
    // `added` covers the whole incoming column, including cells merged into the last stored chunk.
    column.count += added;
    count_ += added;
    maxRow_ = std::max(maxRow_, lastRow);
    maxCol_ = std::max(maxCol_, col);
}

// Attaches a finished chunk and updates the totals. The caller guarantees that `index` is above
// the column's last one, that values and presence bits agree, and that `styles` is empty or
// parallel to the values. Styles that are all zero create no extras.
void CellStore::pushNewChunk(Column& column, int64_t col, int64_t index, std::shared_ptr<Chunk> fresh,
                             std::span<const int32_t> styles, int64_t lastRow) {
    uint32_t styled = 0;
    for (const int32_t style : styles) styled += style != 0 ? 1 : 0;
    if (styled > 0) {
        fresh->extras = std::make_unique<Extras>();
        fresh->extras->styled = styled;
        fresh->extras->styles.assign(styles.begin(), styles.end());
    }
    // Read before the chunk is moved into its entry, which leaves `fresh` null.
    const auto n = static_cast<int64_t>(fresh->values.size());
    column.chunks.push_back(ChunkEntry{index, std::move(fresh)});
    column.count += n;
    count_ += n;
    maxRow_ = std::max(maxRow_, lastRow);
    maxCol_ = std::max(maxCol_, col);
}

// Stores a run of cells as one new chunk when its rows ascend strictly within a single chunk below
// the stored ones. Other runs go through append cell by cell. The values are moved from in both
// cases.
void CellStore::appendRun(int64_t col, std::span<const int64_t> rows, std::span<Value> values,
                          std::span<const int32_t> styles) {
    touch();
    const size_t n = rows.size();
    if (values.size() != n || (!styles.empty() && styles.size() != n))
        throw std::invalid_argument("appendRun: rows, values and styles differ in length");
    if (n == 0) return;
    const int64_t index = rows[0] >> kChunkShift;
    // Only the end rows are tested against the grid and the chunk; the strict ascent checked next
    // places the rows between them inside the same limits and rules out duplicates.
    bool oneChunk = rows[0] >= 0 && rows[n - 1] < Limits::maxRows && (rows[n - 1] >> kChunkShift) == index &&
                    col >= 0 && col < Limits::maxCols;
    for (size_t i = 1; oneChunk && i < n; ++i) oneChunk = rows[i] > rows[i - 1];
    if (oneChunk) {
        const Column* existing = columnAt(col);
        // A run that continues the column's last chunk does not qualify, because pushing a second
        // entry with the same index would break the chunk order.
        oneChunk = !existing || existing->chunks.empty() || existing->chunks.back().index < index;
    }
    if (!oneChunk) {
        // If append throws part way, the cells before that point stay in the store.
        for (size_t i = 0; i < n; ++i)
            append(rows[i], col, std::move(values[i]), styles.empty() ? 0 : styles[i]);
        return;
    }
    Column& column = mutableColumn(col);
    auto fresh = std::make_shared<Chunk>();
    fresh->values.assign(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    for (const int64_t row : rows) {
        const int offset = static_cast<int>(row & (kChunkRows - 1));
        fresh->present[offset >> 6] |= bitOf(offset);
    }
    pushNewChunk(column, col, index, std::move(fresh), styles, rows[n - 1]);
}

// Takes a chunk as a full presence bitmap with its packed values, and leaves `values` empty when
// it succeeds. Length mismatches are rejected before the column is changed.
void CellStore::appendChunk(int64_t col, int64_t index, std::span<const uint64_t> present,
                            ChunkValues& values, std::span<const int32_t> styles) {
    touch();
    const size_t n = values.size();
    size_t bits = 0;
    if (present.size() == static_cast<size_t>(kWords))
        for (const uint64_t w : present) bits += static_cast<size_t>(bitCount(w));
    if (present.size() != static_cast<size_t>(kWords) || bits != n || (!styles.empty() && styles.size() != n))
        throw std::invalid_argument("appendChunk: presence bits, values and styles differ in length");
    if (n == 0) return;
    const Column* existing = columnAt(col);
    const bool below = !existing || existing->chunks.empty() || existing->chunks.back().index < index;
    if (index < 0 || index > ((Limits::maxRows - 1) >> kChunkShift) || col < 0 || col >= Limits::maxCols ||
        !below) {
        // The bitmap is turned back into row numbers for appendRun, one set bit at a time from the
        // lowest. Bits 1 and 3 of word 1 become offsets 65 and 67.
        std::vector<int64_t> rows;
        rows.reserve(n);
        for (int w = 0; w < kWords; ++w)
            for (uint64_t b = present[static_cast<size_t>(w)]; b; b &= b - 1)
                rows.push_back((index << kChunkShift) + w * 64 + std::countr_zero(b));
        appendRun(col, rows, values, styles);
        values.clear();
        return;
    }
    Column& column = mutableColumn(col);
    auto fresh = std::make_shared<Chunk>();
    // The buffer is taken over only when it has no spare capacity; otherwise the values move into
    // a new one, so the stored chunk does not keep the builder's unused room.
    if (values.capacity() == n)
        fresh->values = std::move(values);
    else
        fresh->values.assign(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    values.clear();
    // Later non-empty words overwrite the result, so the highest cell remains: word 2 with top bit
    // 5 gives offset 133. At least one bit is set, as an empty chunk has already returned.
    int last = 0;
    for (int w = 0; w < kWords; ++w) {
        fresh->present[static_cast<size_t>(w)] = present[static_cast<size_t>(w)];
        if (present[static_cast<size_t>(w)])
            last = w * 64 + 63 - std::countl_zero(present[static_cast<size_t>(w)]);
    }
    pushNewChunk(column, col, index, std::move(fresh), styles, (index << kChunkShift) + last);
}

}  // namespace DiduzCore

