#pragma once

// Dependency graph: which formula cells depend on a given cell.
//
// One-cell precedents live in an open-addressing table from cell key to dependents. Range precedents live per
// sheet in a hash map from range to dependents and are additionally indexed by shape: one-column ranges in an
// interval tree per column, ranges of 2 to 64 columns in an interval tree per block of 16 columns, wider
// ranges in a plain set. Long dependent lists get a side index (a hot list) so that removing one dependent
// stops being a linear scan.
//
// The graph has no lock of its own: its owner serialises every access.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/KeyList.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace Platform {
struct WorkPlan;
}  // namespace Platform

namespace DiduzCore {

using WorkPlan = Platform::WorkPlan;

// A formula cell packed into one unsigned 64-bit key: sheet << 34 | row << 14 | column. Ascending keys order
// cells by sheet, row and column. Rows must be below 2^20 and columns below 2^14 (the grid limits); arguments
// are never negative. No instances: keys are plain std::uint64_t values.
struct CellKey {
    CellKey() = delete;

    static constexpr std::uint64_t make(std::int64_t sheet, std::int64_t row, std::int64_t col) {
        return (static_cast<std::uint64_t>(sheet) << 34) | (static_cast<std::uint64_t>(row) << 14) |
               static_cast<std::uint64_t>(col);
    }
    static constexpr std::int64_t row(std::uint64_t key) {
        return static_cast<std::int64_t>((key >> 14) & 0xFFFFF);
    }
    static constexpr std::int64_t col(std::uint64_t key) { return static_cast<std::int64_t>(key & 0x3FFF); }
    static constexpr std::int64_t sheet(std::uint64_t key) { return static_cast<std::int64_t>(key >> 34); }
};

// Insertion or deletion of `count` whole rows (or columns) before index `at` of one sheet, as a mapping of
// positions: where a cell, a formula key or a precedent area of the old grid lies on the new one. An
// insertion moves the indexes from `at` on by `count` (those pushed past the grid's edge are gone); a
// deletion drops the indexes `at` ... `at` + `count` - 1 and moves the later ones back. An area grows or
// shrinks with the lines inserted or deleted inside it; an area spanning the whole axis stays as it is.
struct GridShift {
    std::int64_t sheet = 0;
    bool rows = true;    // rows, else columns
    bool insert = true;  // insertion, else deletion
    std::int64_t at = 0;
    std::int64_t count = 0;

    // The mapping back: deletion for an insertion and the other way round.
    GridShift inverse() const {
        GridShift g = *this;
        g.insert = !insert;
        return g;
    }
    std::int64_t limit() const { return rows ? Limits::maxRows : Limits::maxCols; }
    // One index along the axis.
    std::optional<std::int64_t> mapIndex(std::int64_t i) const {
        if (insert) {
            if (i < at) return i;
            if (i >= limit() - count) return std::nullopt;
            return i + count;
        }
        if (i < at) return i;
        if (i < at + count) return std::nullopt;
        return i - count;
    }
    // A cell key (see CellKey); keys of other sheets stay.
    std::optional<std::uint64_t> mapKey(std::uint64_t key) const {
        if (CellKey::sheet(key) != sheet) return key;
        const std::int64_t row = CellKey::row(key), col = CellKey::col(key);
        const auto moved = mapIndex(rows ? row : col);
        if (!moved) return std::nullopt;
        return rows ? CellKey::make(sheet, *moved, col) : CellKey::make(sheet, row, *moved);
    }
    // A precedent area; areas of other sheets stay.
    std::optional<AreaRef> mapArea(const AreaRef& area) const;
    // Every area of a list that survives, in order.
    std::vector<AreaRef> mapAreas(const std::vector<AreaRef>& areas) const;
    // Whether any area of the list lies on the shifted sheet.
    bool touches(const std::vector<AreaRef>& areas) const;
    // Whether the shift leaves every area of the list where it is (mapAreas would give the list back).
    bool keepsAll(const std::vector<AreaRef>& areas) const;
    // Whether mapAreas(areas) would give exactly `target`.
    bool mapsOnto(const std::vector<AreaRef>& areas, const std::vector<AreaRef>& target) const;
};

// Hash of a range for the graph's tables. It keeps locality: ranges of neighbouring rows get neighbouring
// hash codes, as cell keys do, so filling a sheet of similar formulas walks the table in order instead of
// jumping across memory. The standard tables reduce codes modulo
// a prime, which spreads the regular patterns. Deliberately not declared noexcept: the standard tables then
// keep each entry's hash code, so walking a bucket compares codes instead of 32-byte keys.
struct RangeRefKeyHash {
    std::size_t operator()(const RangeRef& r) const {
        const auto r0 = static_cast<std::uint64_t>(r.r0);
        const auto c0 = static_cast<std::uint64_t>(r.c0);
        const auto height = static_cast<std::uint64_t>(r.r1 - r.r0);
        const auto width = static_cast<std::uint64_t>(r.c1 - r.c0);
        return static_cast<std::size_t>(r0 ^ (c0 << 20) ^ (height << 34) ^ (width << 54) ^ (width >> 10));
    }
};

struct RangeRefKeyEqual {
    bool operator()(const RangeRef& a, const RangeRef& b) const noexcept {
        return a.r0 == b.r0 && a.c0 == b.c0 && a.r1 == b.r1 && a.c1 == b.c1;
    }
};

// A treap over ranges, ordered by (r0, r1, c0, c1), balanced by priorities derived from the range, stored in
// an array of nodes linked by 32-bit positions with a free list for reuse. Each node keeps the largest last
// row of its subtree, so a point query skips subtrees that end above the queried row.
class IntervalTree {
  public:
    // Each stored range may carry an opaque payload pointer handed back by queries (the graph stores the
    // range's dependent list there, saving a hash lookup per range found).
    using Payload = const void*;

    // Inserts one range (duplicates are stored as separate nodes).
    void insert(const RangeRef& range, Payload payload = nullptr);
    // Removes one node holding exactly this range; answers whether one was found. A tree whose last range is
    // removed is reset to empty (no nodes, no free slots).
    bool remove(const RangeRef& range);

    // Calls emit(const RangeRef&, Payload) for every stored range containing (row, col), in ascending range
    // order.
    template <class Emit>
    void query(std::int64_t row, std::int64_t col, Emit&& emit) const {
        queryAt(root_, row, col, emit);
    }

    std::int64_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::int32_t root() const { return root_; }
    // Node slots in storage (live nodes plus free slots).
    std::size_t slotCount() const { return nodes_.size(); }
    std::size_t freeCount() const { return free_.size(); }

    // The stored ranges in pre-order; for a search tree of distinct ranges this determines the shape.
    std::vector<RangeRef> preorder() const;
    // Checks search order, heap order and maxEnd of every node (for tests and debugging).
    bool checkInvariants() const;

    // The heap priority of a range: a deterministic mix of its four bounds, low 32 bits.
    static std::uint32_t priorityOf(const RangeRef& range);

  private:
    struct Node {
        RangeRef range;
        std::int32_t left;
        std::int32_t right;
        std::uint32_t priority;
        std::int32_t maxEnd;
    };

    std::int32_t insertAt(std::int32_t pos, const RangeRef& range, Payload payload);
    std::int32_t removeAt(std::int32_t pos, const RangeRef& range, bool& removed);
    std::int32_t rotateRight(std::int32_t n);
    std::int32_t rotateLeft(std::int32_t n);
    void updateMaxEnd(std::int32_t n);
    bool checkAt(std::int32_t pos, const RangeRef* lo, const RangeRef* hi, std::int32_t& maxEnd) const;

    template <class Emit>
    void queryAt(std::int32_t pos, std::int64_t row, std::int64_t col, Emit& emit) const {
        while (pos != -1) {
            const Node& node = nodes_[static_cast<std::size_t>(pos)];
            if (node.maxEnd < row) return;
            if (node.left != -1) queryAt(node.left, row, col, emit);
            if (row < node.range.r0) return;
            if (node.range.r1 >= row && node.range.c0 <= col && col <= node.range.c1) {
                emit(node.range, payloads_[static_cast<std::size_t>(pos)]);
            }
            pos = node.right;
        }
    }

    std::vector<Node> nodes_;
    std::vector<Payload> payloads_;  // parallel to nodes_
    std::vector<std::int32_t> free_;
    std::int32_t root_ = -1;
    std::int64_t count_ = 0;
};

// Side index of a long list of dependents: counts removals by linear scan, then maps each dependent to its
// position so that a removal becomes a swap with the last entry.
struct HotList {
    std::int64_t linearRemovals = 0;
    std::optional<std::unordered_map<std::uint64_t, std::int32_t>> index;

    // Removes one occurrence of `dependent` from `list` (the list this hot list belongs to) and answers
    // whether the list is still hot, i.e. whether this hot list is to be kept. A range's list or a cell's.
    bool remove(std::uint64_t dependent, std::vector<std::uint64_t>& list);
    bool remove(std::uint64_t dependent, KeyList& list);

    // Records that `dependent` was appended at position `position` of the list.
    void noteAppended(std::uint64_t dependent, std::size_t position);
};

// A set of ranges kept in one contiguous array (fast to scan), with a position map for constant-time
// removal. Iteration order is not specified.
class RangeSet {
  public:
    struct Entry {
        RangeRef range;
        const std::vector<std::uint64_t>* list;
    };

    // Inserts the range unless present; answers whether it was inserted.
    bool insert(const RangeRef& range, const std::vector<std::uint64_t>* list = nullptr);
    // Removes the range if present; answers whether it was present.
    bool erase(const RangeRef& range);
    bool contains(const RangeRef& range) const { return positions_.count(range) != 0; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  private:
    std::vector<Entry> entries_;
    std::unordered_map<RangeRef, std::size_t, RangeRefKeyHash, RangeRefKeyEqual> positions_;
};

// The dependents of single cells: an open-addressing table from cell key (see CellKey) to a list of
// dependents, probed linearly over one array of slots, which stays at most half full. A list keeps one or two
// dependents inside its slot (most cells have no more), so filling the table allocates only for the rest. A walk over the table
// (or a move of the whole table, as a structural shift does) reads the slots in order instead of chasing
// one node per key. Removal shifts later entries of a probe run back, so the table keeps no tombstones.
// Any insertion or removal invalidates iterators and references into the table. Iteration order is not
// specified.
class CellKeyTable {
  public:
    using List = KeyList;
    // A slot: key and list; the key must not be changed through an iterator.
    using value_type = std::pair<std::uint64_t, List>;
    // The slot array's allocator makes nothing of a slot made without a value (resize(n)): fillEmpty makes
    // the empty slots of a fresh array in place on the pool's threads, where resize(n, empty) wrote the
    // 64 MB of a build of 1,200,000 formulas on one (8-10 ms). Every other way of making slots passes
    // their value.
    template <class T>
    struct SlotAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = SlotAllocator<U>;
        };
        SlotAllocator() noexcept = default;
        template <class U>
        SlotAllocator(const SlotAllocator<U>&) noexcept {}  // NOLINT: converts as std::allocator does
        template <class U>
        void construct(U*) noexcept {}
        template <class U, class... Args>
        void construct(U* at, Args&&... args) {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    };
    using Slots = std::vector<value_type, SlotAllocator<value_type>>;

    template <bool Const>
    class Iter {
      public:
        using Slot = std::conditional_t<Const, const CellKeyTable::value_type, CellKeyTable::value_type>;
        using iterator_category = std::forward_iterator_tag;
        using value_type = CellKeyTable::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = Slot*;
        using reference = Slot&;

        Iter() = default;
        Iter(Slot* at, Slot* end) : at_(at), end_(end) { skip(); }
        // An iterator converts to a const_iterator.
        template <bool C = Const, std::enable_if_t<C, int> = 0>
        Iter(const Iter<false>& other) : at_(other.at_), end_(other.end_) {}  // NOLINT: implicit on purpose
        reference operator*() const { return *at_; }
        pointer operator->() const { return at_; }
        Iter& operator++() {
            ++at_;
            skip();
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }

      private:
        friend class CellKeyTable;
        friend class Iter<!Const>;
        void skip() {
            while (at_ != end_ && at_->first == kEmpty) ++at_;
        }
        Slot* at_ = nullptr;
        Slot* end_ = nullptr;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    CellKeyTable() = default;
    CellKeyTable(const CellKeyTable&) = default;
    CellKeyTable& operator=(const CellKeyTable&) = default;
    CellKeyTable(CellKeyTable&& other) noexcept
        : slots_(std::move(other.slots_)), size_(std::exchange(other.size_, 0)) {
        other.slots_.clear();
    }
    CellKeyTable& operator=(CellKeyTable&& other) noexcept {
        slots_ = std::move(other.slots_);
        other.slots_.clear();
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }
    // Slots in the array (a power of two, or 0 while empty and never filled).
    std::size_t capacity() const noexcept { return slots_.size(); }

    iterator begin() { return iterator(slots_.data(), slots_.data() + slots_.size()); }
    iterator end() { return iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size()); }
    const_iterator begin() const { return const_iterator(slots_.data(), slots_.data() + slots_.size()); }
    const_iterator end() const {
        return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size());
    }

    iterator find(std::uint64_t key) {
        const std::size_t at = locate(key);
        return at == npos ? end() : iterator(slots_.data() + at, slots_.data() + slots_.size());
    }
    const_iterator find(std::uint64_t key) const {
        const std::size_t at = locate(key);
        return at == npos ? end() : const_iterator(slots_.data() + at, slots_.data() + slots_.size());
    }
    std::size_t count(std::uint64_t key) const { return locate(key) == npos ? 0 : 1; }
    // The key's list, inserted empty when the key is absent.
    List& operator[](std::uint64_t key) { return emplace(key, List{}).first->second; }
    // Inserts the key with `list` unless present; answers the slot and whether it was inserted.
    std::pair<iterator, bool> emplace(std::uint64_t key, List list);
    void erase(iterator it);
    std::size_t erase(std::uint64_t key);
    void clear() noexcept {
        slots_.clear();
        slots_.shrink_to_fit();
        size_ = 0;
    }
    // Makes room for `n` keys without growing again.
    void reserve(std::size_t n);

    // A dependent to append to the list of a key (appendAll).
    struct Append {
        std::uint64_t key;
        std::uint64_t dependent;
    };
    // operator[](key).push_back(dependent) for every entry of `pieces`, piece after piece and in order inside
    // each, on up to `threads` threads. The lists come out as those calls one after the other leave them;
    // only the slots that new keys take may differ. The table grows only for keys that do not fit the room
    // it has, and then on the calling thread (reserve first for a large fill).
    void appendAll(const std::vector<std::vector<Append>>& pieces, std::size_t threads);
    // A run of entries, and the pieces of one appendAll.
    using Piece = std::span<const Append>;
    using Batch = std::vector<Piece>;
    void appendAll(std::span<const Piece> pieces, std::size_t threads);
    // How many keys appendAll of every batch would add: the distinct keys of their entries that the table
    // does not hold. Counted on up to `threads` threads, which only read the table.
    std::size_t countAbsent(std::span<const Batch> batches, std::size_t threads) const;

    // Where a key's probe run starts: the first slot the key can occupy. (Prefetching.)
    const value_type* home(std::uint64_t key) const noexcept {
        return slots_.empty() ? nullptr : slots_.data() + (hash(key) & (slots_.size() - 1));
    }

    // No valid key is all ones (the sheet field would be out of range).
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  private:
    static constexpr std::size_t npos = ~std::size_t{0};
    // Eight cells that follow each other down a column share one mixed hash and take neighbouring slots,
    // so walking a column (a chain of formulas, a filled-down block) reads the table a few cache lines at a
    // time instead of one random line per cell.
    static std::size_t hash(std::uint64_t key) noexcept {
        constexpr std::uint64_t rowLow = std::uint64_t{7} << 14;
        const std::uint64_t group = key & ~rowLow;
        std::uint64_t h = group ^ (group >> 29);
        h *= 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 32;
        return static_cast<std::size_t>((h << 3) | ((key & rowLow) >> 14));
    }
    std::size_t locate(std::uint64_t key) const noexcept {
        if (size_ == 0) return npos;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const std::uint64_t k = slots_[i].first;
            if (k == key) return i;
            if (k == kEmpty) return npos;
        }
    }
    void rehash(std::size_t capacity);
    // appendAll on several threads, for a table with room for at least two runs of slots.
    void appendInRuns(std::span<const Piece> pieces, std::size_t threads, std::size_t runs);
    // Makes the empty table's slot array of `capacity` slots, all empty.
    void fillEmpty(std::size_t capacity);
    // The slot count that holds `n` keys.
    static std::size_t capacityFor(std::size_t n) {
        std::size_t capacity = 16;
        while (capacity < n * 2) capacity *= 2;
        return capacity;
    }
    friend class DepGraph;  // moves the whole table along with a shift

    Slots slots_;
    std::size_t size_ = 0;
};

class DepGraph {
  public:
    // Range precedents of one sheet, with their shape index.
    struct SheetRanges {
        std::unordered_map<RangeRef, std::vector<std::uint64_t>, RangeRefKeyHash, RangeRefKeyEqual> deps;
        std::unordered_map<RangeRef, HotList, RangeRefKeyHash, RangeRefKeyEqual> hot;
        std::unordered_map<std::int64_t, IntervalTree> columns;
        std::unordered_map<std::int64_t, IntervalTree> blocks;
        RangeSet wide;

        SheetRanges() = default;
        // The shape index points into `deps`, so a copy rebuilds it over its own lists; moves keep the map
        // nodes and so the pointers.
        SheetRanges(const SheetRanges& other);
        SheetRanges& operator=(const SheetRanges& other);
        SheetRanges(SheetRanges&&) noexcept = default;
        SheetRanges& operator=(SheetRanges&&) noexcept = default;

        // Places a range in the shape index / takes it out again. `list` is the range's entry in `deps`.
        void index(const RangeRef& range, const std::vector<std::uint64_t>* list = nullptr);
        void unindex(const RangeRef& range);
        // Removes one occurrence of `dependent` from the range's list; drops the range when its list empties.
        void remove(std::uint64_t dependent, const RangeRef& range);
        // The range's list of dependents, made empty (and indexed) when the range is new.
        std::vector<std::uint64_t>& listOf(const RangeRef& range);
    };

    // The dependents of a range (a single cell's are a CellKeyTable::List).
    using DependentList = std::vector<std::uint64_t>;

    // Records that the formula at `dependent` reads `precedent`. Duplicates are stored as given.
    void add(const AreaRef& precedent, std::uint64_t dependent);
    // add() of one-cell precedents in bulk: each entry's dependent reads the cell whose CellKey is the
    // entry's key. The lists come out as add() of every entry, piece after piece and in order inside each,
    // would leave them; the work is shared by up to `threads` threads (see CellKeyTable::appendAll).
    void addSingles(const std::vector<std::vector<CellKeyTable::Append>>& pieces, std::size_t threads);
    // addSingles of every batch, one after the other, with the table of single cells sized once for the
    // keys they add (counted exactly), so that it does not grow, and move its entries, on the way.
    void addSingleBatches(std::span<const CellKeyTable::Batch> batches, std::size_t threads);
    // add() for many precedents one after the other, meant for ranges: a run of one range (a column of
    // formulas that read one table) finds the range's list once. Valid while the graph changes only
    // through it.
    class Adder {
      public:
        explicit Adder(DepGraph& graph) : graph_(graph) {}
        void add(const AreaRef& precedent, std::uint64_t dependent);

      private:
        DepGraph& graph_;
        // The list of the last range added, while appending to it needs nothing else (no hot list to tell).
        DependentList* list_ = nullptr;
        AreaRef last_;
    };
    // A range precedent for addRanges: the area (which must not be a single cell) and its dependent.
    struct RangeAppend {
        const AreaRef* precedent;
        std::uint64_t dependent;
    };
    // add() of every entry of the lists, in order. The lists, the shape index and the table of sheets come
    // out as add() of one entry after the other leaves them: each sheet's ranges are filled in the entries'
    // order, on up to `threads` threads, one sheet at a time on each.
    void addRanges(std::span<const std::vector<RangeAppend>> lists, std::size_t threads);
    // Removes one occurrence of the pair; a pair that is not stored changes no list of dependents.
    void remove(const AreaRef& precedent, std::uint64_t dependent);
    // Appends every dependent of one cell, one entry per stored pair whose precedent contains the cell: first
    // one-cell precedents, then one-column ranges, then block ranges, then wide ranges. Not cleared, not
    // de-duplicated.
    void dependents(std::int64_t sheet, std::int64_t row, std::int64_t col,
                    std::vector<std::uint64_t>& into) const;

    // Read access to the tables (inspection, tests).
    const CellKeyTable& singles() const { return singles_; }
    const std::unordered_map<std::uint64_t, HotList>& hotSingles() const { return hotSingles_; }
    const std::unordered_map<std::int64_t, SheetRanges>& ranges() const { return ranges_; }

    // Empties the whole graph.
    void clear();
    // Makes room for `n` more one-cell precedents, so that a build adding that many does not regrow (and
    // move) the table of single cells on the way.
    void reserveSingles(std::size_t n) { singles_.reserve(singles_.size() + n); }

    // Moves the whole graph along with a row or column insertion or deletion: every dependent key and every
    // precedent area of the sheet goes where `shift` puts it. Dependents and areas that the shift drops
    // are removed, areas that come to coincide share one list. The side indexes of long lists are dropped.
    void shift(const GridShift& shift);
    // Drops the side indexes of long lists (a freshly built graph has none).
    void dropHotLists();

    // Every stored pair as (sheet, r0, c0, r1, c1, dependent), sorted: two graphs holding the same pairs
    // give the same list whatever order their lists keep (tests and debugging).
    using Edge =
        std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::uint64_t>;
    std::vector<Edge> edges() const;
    // Checks that the shape index holds exactly the stored ranges, pointing at their lists, and that every
    // interval tree keeps its invariants (tests and debugging).
    bool checkIndex() const;

    // Width bounds of the shape index.
    static constexpr std::int64_t blockShift = 4;
    static constexpr std::int64_t maxBlockWidth = 64;
    // A list longer than this gets a hot list on its first removal.
    static constexpr std::size_t hotThreshold = 32;
    // An indexed list stays hot while it is longer than this.
    static constexpr std::size_t indexedHotThreshold = 16;
    // Removals by linear scan before a hot list builds its index.
    static constexpr std::int64_t linearRemovalLimit = 7;

  private:
    using RangeNode = decltype(SheetRanges::deps)::node_type;

    // add() of a one-cell precedent, by its cell key.
    void addSingle(std::uint64_t key, std::uint64_t dependent);

    // The phases of a shift (DepGraphShift.cpp): the one-cell table, then the ranges, then the sheets left
    // without ranges.
    void shiftSingles(const GridShift& shift);
    std::vector<std::uint64_t> remapSingleLists(const GridShift& shift, const WorkPlan& plan, bool& moves);
    void rebuildSingles(const GridShift& shift, const WorkPlan& plan, std::size_t remaining);
    static std::size_t placeSinglesInParallel(const GridShift& shift, CellKeyTable::Slots& from,
                                              CellKeyTable::Slots& into, const WorkPlan& work);
    void shiftRanges(const GridShift& shift);
    void placeMovedRanges(std::int64_t sheet, SheetRanges& rs,
                          std::vector<std::pair<RangeRef, RangeNode>>& movedRanges);
    void dropEmptySheets();

    CellKeyTable singles_;
    // The slot array a shift's rebuild of `singles_` left behind, all empty, for the next one to fill.
    CellKeyTable::Slots singlesSpare_;
    std::unordered_map<std::uint64_t, HotList> hotSingles_;
    std::unordered_map<std::int64_t, SheetRanges> ranges_;
};

}  // namespace DiduzCore
