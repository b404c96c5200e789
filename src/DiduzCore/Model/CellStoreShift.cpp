// The structural shifts of a cell store: rows inserted or deleted in one column or in all of them (the
// latter split across threads for large stores), and columns moved, inserted or deleted.

#include <algorithm>
#include <functional>
#include <optional>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/SplitWork.hpp"

namespace DiduzCore {

std::vector<CellStore::ChunkEntry>::const_iterator CellStore::firstShiftedChunk(const Column& old,
                                                                                int64_t col,
                                                                                int64_t from) const {
    const int64_t firstIndex = from >> kChunkShift;
    const auto split = std::lower_bound(old.chunks.begin(), old.chunks.end(), firstIndex,
                                        [](const ChunkEntry& e, int64_t v) { return e.index < v; });
    if (split == old.chunks.end()) return split;  // nothing at or below `from`
    if (split + 1 == old.chunks.end() && split->index == firstIndex) {
        // Only the chunk holding `from`: unchanged (and still shared) unless it has a cell at `from` or
        // below. (Otherwise it is rebuilt: cells from later chunks may move into it.)
        bool any = false;
        visitChunk(*split->chunk, split->index, static_cast<int>(from & (kChunkRows - 1)),
                   static_cast<int>(kChunkRows - 1), col, [&](int64_t, int64_t, const CellView&) {
                       any = true;
                       return false;
                   });
        if (!any) return old.chunks.end();
    }
    return split;
}

void CellStore::shiftRows(int64_t col, int64_t from,
                          const std::function<std::optional<int64_t>(int64_t)>& map) {
    touch();
    const Column* old = columnAt(col);
    if (!old || from >= Limits::maxRows) return;
    from = std::max<int64_t>(from, 0);
    const int64_t firstIndex = from >> kChunkShift;
    const auto split = firstShiftedChunk(*old, col, from);
    if (split == old->chunks.end()) return;

    // The cells of the chunks from the one holding `from` onward, at their new rows; cells above
    // `from` in that first chunk keep their rows.
    const int64_t keptBelow = firstIndex << kChunkShift;
    std::vector<std::pair<int64_t, Cell>> moved;
    int64_t rowsSeen = 0;
    for (auto it = split; it != old->chunks.end(); ++it) rowsSeen += it->chunk->size();
    moved.reserve(static_cast<size_t>(rowsSeen));
    bool sorted = true;
    for (auto it = split; it != old->chunks.end(); ++it) {
        visitChunk(
            *it->chunk, it->index, 0, static_cast<int>(kChunkRows - 1), col,
            [&](int64_t row, int64_t, const CellView& v) {
                int64_t target = row;
                if (row >= from) {
                    const auto m = map(row);
                    if (!m) return;
                    checkPosition(*m, col);
                    if (*m < keptBelow)
                        throw std::invalid_argument("A row shift may not move cells above its first row.");
                    target = *m;
                }
                if (!moved.empty() && moved.back().first >= target) sorted = false;
                moved.emplace_back(target, Cell(v));
            });
    }
    if (!sorted) {
        std::stable_sort(moved.begin(), moved.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::pair<int64_t, Cell>> unique;
        unique.reserve(moved.size());
        for (auto& e : moved) {
            if (!unique.empty() && unique.back().first == e.first)
                unique.back() = std::move(e);
            else
                unique.push_back(std::move(e));
        }
        moved = std::move(unique);
    }

    std::shared_ptr<Column> built = buildColumn(moved);
    auto column = std::make_shared<Column>();
    column->chunks.reserve(static_cast<size_t>(split - old->chunks.begin()) + built->chunks.size());
    for (auto it = old->chunks.begin(); it != split; ++it) {
        column->chunks.push_back(*it);
        column->count += it->chunk->size();
    }
    for (ChunkEntry& e : built->chunks) column->chunks.push_back(std::move(e));
    column->count += built->count;
    installColumn(col, column->count > 0 ? std::move(column) : nullptr);
}

void CellStore::shiftColumns(int64_t from, const std::function<std::optional<int64_t>(int64_t)>& map) {
    touch();
    from = std::max<int64_t>(from, 0);
    if (from >= static_cast<int64_t>(columns_.size())) return;
    std::vector<std::pair<int64_t, std::shared_ptr<Column>>> moving;
    for (int64_t c = from; c < static_cast<int64_t>(columns_.size()); ++c) {
        std::shared_ptr<Column>& slot = columns_[static_cast<size_t>(c)];
        if (!slot) continue;
        if (const auto m = map(c)) {
            checkPosition(0, *m);
            if (*m < from || (!moving.empty() && *m <= moving.back().first))
                throw std::invalid_argument(
                    "A column shift must keep its columns in order at or after its first column.");
            moving.emplace_back(*m, slot);
        }
    }
    for (int64_t c = from; c < static_cast<int64_t>(columns_.size()); ++c)
        if (columns_[static_cast<size_t>(c)]) installColumn(c, nullptr);
    for (auto& [c, column] : moving) installColumn(c, std::move(column));
}

std::optional<std::shared_ptr<CellStore::Column>> CellStore::shiftedColumn(int64_t col, int64_t from,
                                                                           int64_t drop, int64_t by) const {
    const Column* old = columnAt(col);
    if (!old || from >= Limits::maxRows) return std::nullopt;
    from = std::max<int64_t>(from, 0);
    drop = std::max<int64_t>(drop, 0);
    const int64_t moveFrom = from + drop;  // the first row that moves
    if (moveFrom + by < from)
        throw std::invalid_argument("A row shift may not move cells above its first row.");
    const auto split = firstShiftedChunk(*old, col, from);
    if (split == old->chunks.end()) return std::nullopt;

    auto column = std::make_shared<Column>();
    column->chunks.reserve(old->chunks.size() + 1);
    for (auto it = old->chunks.begin(); it != split; ++it) {
        column->chunks.push_back(*it);
        column->count += it->chunk->size();
    }
    constexpr int64_t mask = kChunkRows - 1;
    constexpr int64_t lastIndex = (Limits::maxRows - 1) >> kChunkShift;
    if ((from & mask) == 0 && (drop & mask) == 0 && (by & mask) == 0) {
        // Whole chunks: renumber them.
        const int64_t firstMoved = moveFrom >> kChunkShift;
        const int64_t step = by / kChunkRows;
        for (auto it = split; it != old->chunks.end(); ++it) {
            if (it->index < firstMoved) continue;
            const int64_t index = it->index + step;
            if (index > lastIndex) break;
            column->chunks.push_back(ChunkEntry{index, it->chunk});
            column->count += it->chunk->size();
        }
    } else {
        // Slice by slice into fresh chunks, in row order (the targets ascend): a slice is a run of one
        // source chunk that lands in one target chunk, copied as one block of packed values (and side
        // arrays) with its presence bits moved along. The side arrays come out as buildColumn lays them
        // out: present from the first cell that needs them on, filled up for the cells before it.
        std::shared_ptr<Chunk> cur;
        int64_t curIndex = -1;
        auto flush = [&] {
            if (!cur) return;
            // A chunk sized for a full source chunk may end up holding far fewer cells (the last one):
            // the history keeps every such chunk, so it gives back what it does not use.
            if (cur->values.capacity() > cur->values.size() + 8) {
                cur->values.shrink_to_fit();
                if (Extras* x = cur->extras.get()) {
                    x->styles.shrink_to_fit();
                    x->formulas.shrink_to_fit();
                }
            }
            column->count += static_cast<int64_t>(cur->values.size());
            column->chunks.push_back(ChunkEntry{curIndex, std::move(cur)});
            cur.reset();
        };
        auto rangeMask = [](int w, int lo, int hi) {
            uint64_t m = ~uint64_t{0};
            if (w == (lo >> 6) && (lo & 63)) m &= ~((uint64_t{1} << (lo & 63)) - 1);
            if (w == (hi >> 6) && (hi & 63) != 63) m &= (uint64_t{1} << ((hi & 63) + 1)) - 1;
            return m;
        };
        // The cells of `src` at offsets lo..hi, into chunk `index` at offsets from `to` on.
        auto slice = [&](const Chunk& src, int lo, int hi, int64_t index, int to) {
            const int s0 = src.rank(lo);
            const int s1 = src.rank(hi) + (src.has(hi) ? 1 : 0);
            if (s1 == s0) return;
            const auto n = static_cast<size_t>(s1 - s0);
            if (index != curIndex) {
                flush();
                cur = std::make_shared<Chunk>();
                cur->values.reserve(src.values.size());
                curIndex = index;
            }
            Chunk& out = *cur;
            const int move = to - lo;
            const Extras* sx = src.extras.get();
            uint32_t spills = 0;
            for (int w = lo >> 6; w <= (hi >> 6); ++w) {
                const uint64_t m = rangeMask(w, lo, hi);
                for (uint64_t bits = src.present[w] & m; bits; bits &= bits - 1) {
                    const int t = (w << 6) + std::countr_zero(bits) + move;
                    out.present[t >> 6] |= bitOf(t);
                }
                if (sx && sx->spills) spills += static_cast<uint32_t>(bitCount(sx->spill[w] & m));
            }
            uint32_t styled = 0, withFormula = 0;
            const bool srcStyles = sx && !sx->styles.empty();
            const bool srcFormulas = sx && !sx->formulas.empty();
            if (srcStyles)
                for (int i = s0; i < s1; ++i) styled += sx->styles[static_cast<size_t>(i)] != 0 ? 1 : 0;
            if (srcFormulas)
                for (int i = s0; i < s1; ++i) withFormula += sx->formulas[static_cast<size_t>(i)] ? 1 : 0;
            const size_t at = out.values.size();  // packed position of the slice
            if (!out.extras && (styled || withFormula || spills)) out.extras = std::make_unique<Extras>();
            if (Extras* x = out.extras.get()) {
                if (spills) {
                    for (int w = lo >> 6; w <= (hi >> 6); ++w)
                        for (uint64_t bits = sx->spill[w] & rangeMask(w, lo, hi); bits; bits &= bits - 1) {
                            const int t = (w << 6) + std::countr_zero(bits) + move;
                            x->spill[t >> 6] |= bitOf(t);
                        }
                    x->spills += spills;
                }
                if (styled && x->styled == 0) {
                    x->styles.reserve(out.values.capacity());
                    x->styles.assign(at, 0);
                }
                if (styled) {
                    x->styles.insert(x->styles.end(), sx->styles.begin() + s0, sx->styles.begin() + s1);
                } else if (x->styled > 0) {
                    x->styles.insert(x->styles.end(), n, 0);
                }
                x->styled += styled;
                if (withFormula && x->withFormula == 0) {
                    x->formulas.reserve(out.values.capacity());
                    x->formulas.assign(at, nullptr);
                }
                if (withFormula) {
                    x->formulas.insert(x->formulas.end(), sx->formulas.begin() + s0,
                                       sx->formulas.begin() + s1);
                } else if (x->withFormula > 0) {
                    x->formulas.insert(x->formulas.end(), n, nullptr);
                }
                x->withFormula += withFormula;
            }
            out.values.insert(out.values.end(), src.values.begin() + s0, src.values.begin() + s1);
        };
        for (auto it = split; it != old->chunks.end(); ++it) {
            const Chunk& ch = *it->chunk;
            const int64_t base = it->index << kChunkShift;
            const int64_t last = base + kChunkRows - 1;
            if (base < from) slice(ch, 0, static_cast<int>(std::min(last, from - 1) - base), it->index, 0);
            int64_t lo = std::max(base, moveFrom);
            if (lo > last) continue;
            // Rows whose target lies past the grid are dropped, and so is every later row.
            const int64_t hiRow = std::min(last, Limits::maxRows - 1 - by);
            while (lo <= hiRow) {
                const int64_t target = lo + by;
                const int64_t index = target >> kChunkShift;
                const int64_t segmentEnd = std::min(hiRow, ((index + 1) << kChunkShift) - 1 - by);
                slice(ch, static_cast<int>(lo - base), static_cast<int>(segmentEnd - base), index,
                      static_cast<int>(target & mask));
                lo = segmentEnd + 1;
            }
            if (hiRow < last) break;
        }
        flush();
    }
    if (column->count == 0) column.reset();
    return column;
}

void CellStore::shiftRowsBy(int64_t col, int64_t from, int64_t drop, int64_t by) {
    touch();
    if (auto column = shiftedColumn(col, from, drop, by)) installColumn(col, std::move(*column));
}

namespace {
// Below this many cells, a shift of all columns stays on the calling thread.
constexpr int64_t kParallelShiftCells = 200'000;
}  // namespace

void CellStore::shiftAllRowsBy(int64_t from, int64_t drop, int64_t by) {
    touch();
    const std::vector<int64_t> cols = columnIndexes();
    // Each column is built apart (a large sheet's on several threads), then all are put in place.
    std::vector<std::optional<std::shared_ptr<Column>>> built(cols.size());
    int64_t cells = 0;
    for (int64_t c : cols) cells += columnAt(c)->count;
    WorkPlan plan = WorkPlan::of(cols.size(), 1, std::min<size_t>(8, static_cast<size_t>(cells / 65536) + 1));
    if (cells < kParallelShiftCells) plan = WorkPlan::of(cols.size(), cols.size() + 1);
    splitWork(plan, [&](size_t, size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) built[i] = shiftedColumn(cols[i], from, drop, by);
    });
    for (size_t i = 0; i < cols.size(); ++i)
        if (built[i]) installColumn(cols[i], std::move(*built[i]));
}

}  // namespace DiduzCore
