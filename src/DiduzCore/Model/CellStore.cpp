#include "DiduzCore/Model/CellStore.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace DiduzCore {

void CellStore::checkPosition(int64_t row, int64_t col) {
    if (row < 0 || row >= Limits::maxRows || col < 0 || col >= Limits::maxCols)
        throw std::out_of_range("cell position outside the sheet grid");
}

std::vector<int64_t> CellStore::columnIndexes() const {
    std::vector<int64_t> out;
    out.reserve(static_cast<size_t>(columnCount_));
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c]) out.push_back(static_cast<int64_t>(c));
    return out;
}

std::optional<CellView> CellStore::find(int64_t row, int64_t col) const {
    const Column* column = columnAt(col);
    if (!column || row < 0) return std::nullopt;
    int64_t pos = column->findChunk(row >> kChunkShift);
    if (pos < 0) return std::nullopt;
    const Chunk& ch = *column->chunks[static_cast<size_t>(pos)].chunk;
    int offset = static_cast<int>(row & (kChunkRows - 1));
    if (!ch.has(offset)) return std::nullopt;
    return viewAt(ch, offset, ch.rank(offset));
}

const Value* CellStore::storedValue(int64_t row, int64_t col) const {
    if (auto v = find(row, col)) return &v->value;
    return nullptr;
}

CellStore::Column& CellStore::mutableColumn(int64_t col) {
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
    return *slot;
}

CellStore::Chunk& CellStore::mutableChunk(ChunkEntry& e) {
    if (e.chunk.use_count() > 1)
        e.chunk = std::make_shared<Chunk>(*e.chunk);
    else
        std::atomic_thread_fence(std::memory_order_acquire);
    return *e.chunk;
}

namespace {
inline uint64_t bitOf(int offset) {
    return uint64_t{1} << (offset & 63);
}
}  // namespace

void CellStore::set(int64_t row, int64_t col, std::optional<Cell> cell) {
    if (!cell) {
        // Removal: a silent no-op where nothing is stored.
        const Column* existing = columnAt(col);
        if (!existing || row < 0) return;
        int64_t pos = existing->findChunk(row >> kChunkShift);
        if (pos < 0) return;
        int offset = static_cast<int>(row & (kChunkRows - 1));
        if (!existing->chunks[static_cast<size_t>(pos)].chunk->has(offset)) return;

        Column& column = mutableColumn(col);
        ChunkEntry& entry = column.chunks[static_cast<size_t>(pos)];
        Chunk& ch = mutableChunk(entry);
        int slot = ch.rank(offset);
        ch.values.erase(ch.values.begin() + slot);
        if (Extras* x = ch.extras.get()) {
            if (!x->styles.empty()) {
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
        if (ch.values.empty()) column.chunks.erase(column.chunks.begin() + pos);
        if (column.count == 0) {
            columns_[static_cast<size_t>(col)].reset();
            --columnCount_;
        }
        return;
    }

    checkPosition(row, col);
    Column& column = mutableColumn(col);
    const int64_t index = row >> kChunkShift;
    int64_t pos = column.findChunk(index);
    if (pos < 0) {
        auto it = std::lower_bound(column.chunks.begin(), column.chunks.end(), index,
                                   [](const ChunkEntry& e, int64_t v) { return e.index < v; });
        it = column.chunks.insert(it, ChunkEntry{index, std::make_shared<Chunk>()});
        pos = it - column.chunks.begin();
    }
    Chunk& ch = mutableChunk(column.chunks[static_cast<size_t>(pos)]);
    const int offset = static_cast<int>(row & (kChunkRows - 1));
    const int slot = ch.rank(offset);
    const uint64_t bit = bitOf(offset);
    const bool existed = ch.has(offset);

    if (existed) {
        ch.values[slot] = std::move(cell->value);
    } else {
        ch.values.insert(ch.values.begin() + slot, std::move(cell->value));
        if (Extras* x = ch.extras.get()) {
            if (!x->styles.empty()) x->styles.insert(x->styles.begin() + slot, 0);
            if (!x->formulas.empty()) x->formulas.insert(x->formulas.begin() + slot, nullptr);
        }
        ch.present[offset >> 6] |= bit;
    }
    if (!ch.extras && (cell->style != 0 || cell->formula || cell->isSpill))
        ch.extras = std::make_unique<Extras>();
    if (Extras* x = ch.extras.get()) {
        // Style ids beside the values, only while the chunk has a styled cell.
        if (cell->style != 0 && x->styles.empty()) x->styles.assign(ch.values.size(), 0);
        if (!x->styles.empty()) {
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

void CellStore::append(int64_t row, int64_t col, Value value, int32_t style) {
    checkPosition(row, col);
    Column& column = mutableColumn(col);
    const int64_t index = row >> kChunkShift;
    const int offset = static_cast<int>(row & (kChunkRows - 1));
    if (column.chunks.empty() || column.chunks.back().index < index) {
        auto fresh = std::make_shared<Chunk>();
        // A column whose last chunk is full is being filled densely: size the new one at once.
        if (!column.chunks.empty() && column.chunks.back().chunk->values.size() == kChunkRows)
            fresh->values.reserve(kChunkRows);
        column.chunks.push_back(ChunkEntry{index, std::move(fresh)});
    } else {
        const Chunk& last = *column.chunks.back().chunk;
        bool below = column.chunks.back().index == index;
        if (below) {
            const int w = offset >> 6;
            if (last.present[w] >> (offset & 63)) below = false;
            for (int k = w + 1; below && k < kWords; ++k)
                if (last.present[k]) below = false;
        }
        if (!below) {
            set(row, col, Cell(std::move(value), nullptr, style));
            return;
        }
    }
    Chunk& ch = mutableChunk(column.chunks.back());
    if (style != 0 && !ch.extras) ch.extras = std::make_unique<Extras>();
    if (Extras* x = ch.extras.get()) {
        if (style != 0 && x->styled++ == 0) x->styles.assign(ch.values.size(), 0);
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

void CellStore::removeAll() {
    columns_.clear();
    columnCount_ = 0;
    count_ = 0;
    maxRow_ = -1;
    maxCol_ = -1;
}

void CellStore::recomputeBounds() {
    maxRow_ = -1;
    maxCol_ = -1;
    for (size_t c = 0; c < columns_.size(); ++c) {
        const Column* column = columns_[c].get();
        if (!column || column->chunks.empty()) continue;
        maxCol_ = static_cast<int64_t>(c);
        const ChunkEntry& lastChunk = column->chunks.back();
        for (int w = kWords - 1; w >= 0; --w) {
            if (uint64_t bits = lastChunk.chunk->present[w]) {
                int64_t row = (lastChunk.index << kChunkShift) + w * 64 + (63 - std::countl_zero(bits));
                maxRow_ = std::max(maxRow_, row);
                break;
            }
        }
    }
}

std::shared_ptr<CellStore::Column> CellStore::buildColumn(std::vector<std::pair<int64_t, Cell>>& cells) {
    auto column = std::make_shared<Column>();
    size_t i = 0;
    while (i < cells.size()) {
        const int64_t index = cells[i].first >> kChunkShift;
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
            ch->values.push_back(std::move(cell.value));
        }
        column->chunks.push_back(ChunkEntry{index, std::move(ch)});
        column->count += static_cast<int64_t>(n);
        i = j;
    }
    return column;
}

void CellStore::installColumn(int64_t col, std::shared_ptr<Column> column) {
    const Column* old = columnAt(col);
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
    if (cells.empty()) {
        if (columnAt(col)) installColumn(col, nullptr);
        return;
    }
    checkPosition(cells.begin()->first, col);
    checkPosition(cells.rbegin()->first, col);
    std::vector<std::pair<int64_t, Cell>> sorted(cells.begin(), cells.end());
    installColumn(col, buildColumn(sorted));
}

void CellStore::replaceColumn(int64_t col, std::vector<std::pair<int64_t, Cell>> cells) {
    if (cells.empty()) {
        if (columnAt(col)) installColumn(col, nullptr);
        return;
    }
    for (const auto& [row, cell] : cells) checkPosition(row, col);
    // Readers hand columns over in row order; sort only what is not sorted yet.
    const auto byRow = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(cells.begin(), cells.end(), byRow))
        std::stable_sort(cells.begin(), cells.end(), byRow);
    // Of two entries for one row the later wins; compacted in place, so a column read in row order
    // is not copied again.
    size_t kept = 0;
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

void CellStore::shiftRows(int64_t col, int64_t from,
                          const std::function<std::optional<int64_t>(int64_t)>& map) {
    const Column* old = columnAt(col);
    if (!old || from >= Limits::maxRows) return;
    from = std::max<int64_t>(from, 0);
    const int64_t firstIndex = from >> kChunkShift;
    auto split = std::lower_bound(old->chunks.begin(), old->chunks.end(), firstIndex,
                                  [](const ChunkEntry& e, int64_t v) { return e.index < v; });
    if (split == old->chunks.end()) return;  // nothing at or below `from`
    if (split + 1 == old->chunks.end() && split->index == firstIndex) {
        // Only the chunk holding `from`: unchanged (and still shared) unless it has a cell at `from` or
        // below. (Otherwise it is rebuilt: cells from later chunks may move into it.)
        bool any = false;
        visitChunk(*split->chunk, split->index, static_cast<int>(from & (kChunkRows - 1)),
                   static_cast<int>(kChunkRows - 1), col, [&](int64_t, int64_t, const CellView&) {
                       any = true;
                       return false;
                   });
        if (!any) return;
    }

    // The cells of the chunks from the one holding `from` onward, at their new rows; cells above
    // `from` in that first chunk keep their rows.
    auto cellsIn = [](const Chunk& ch) {
        int64_t n = 0;
        for (uint64_t word : ch.present) n += bitCount(word);
        return n;
    };
    const int64_t keptBelow = firstIndex << kChunkShift;
    std::vector<std::pair<int64_t, Cell>> moved;
    int64_t rowsSeen = 0;
    for (auto it = split; it != old->chunks.end(); ++it) rowsSeen += cellsIn(*it->chunk);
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
        column->count += cellsIn(*it->chunk);
    }
    for (ChunkEntry& e : built->chunks) column->chunks.push_back(std::move(e));
    column->count += built->count;
    installColumn(col, column->count > 0 ? std::move(column) : nullptr);
}

void CellStore::shiftColumns(int64_t from, const std::function<std::optional<int64_t>(int64_t)>& map) {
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
    out.recomputeBounds();
    out.columns_.resize(static_cast<size_t>(out.maxCol_ + 1));
    return out;
}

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
        } else {
            for (const ChunkEntry& e : column->chunks) {
                visitChunk(*e.chunk, e.index, 0, kChunkRows - 1, static_cast<int64_t>(c),
                           [&](int64_t row, int64_t, const CellView& v) {
                               if (v.hasContent()) {
                                   rMin = std::min(rMin, row);
                                   rMax = std::max(rMax, row);
                                   counted = true;
                               }
                           });
            }
        }
        if (counted) {
            cMin = std::min(cMin, static_cast<int64_t>(c));
            cMax = std::max(cMax, static_cast<int64_t>(c));
        }
    }
    if (cMax < 0) return std::nullopt;
    return RangeRef(rMin, cMin, rMax, cMax);
}

}  // namespace DiduzCore
