/*
 * Answers which formulas read a given cell and keeps that answer current as formulas come and go.
 * Precedents of one cell live in an open-addressing hash table. Larger ranges live in a map for
 * each sheet, and a lookup reaches their lists through interval trees over one column, trees over
 * blocks of columns, or a plain list of wide ranges. Removal swaps the last entry into the gap, so
 * lists have no lasting order, and long lists get a position index that must hear of each append.
 * The bulk loaders therefore fall back to one-by-one adds when such an index may exist. GridShift
 * separately maps areas through inserted or deleted rows and columns.
 */
#include "DiduzCore/Engine/DepGraph.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "DiduzCore/Model/SplitWork.hpp"

namespace DiduzCore {

namespace {

// Lexicographic order by (r0, r1, c0, c1): the search order of the interval trees.
inline bool rangeLess(const RangeRef& a, const RangeRef& b) {
    if (a.r0 != b.r0) return a.r0 < b.r0;
    if (a.r1 != b.r1) return a.r1 < b.r1;
    if (a.c0 != b.c0) return a.c0 < b.c0;
    return a.c1 < b.c1;
}

inline bool rangeEqual(const RangeRef& a, const RangeRef& b) {
    return a.r0 == b.r0 && a.c0 == b.c0 && a.r1 == b.r1 && a.c1 == b.c1;
}

// Last rows are below 2^20 by the grid limits, so the truncation to 32 bits is exact for valid ranges.
inline std::int32_t lastRow32(const RangeRef& r) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(r.r1));
}

// Removes the first occurrence of `dependent` by swapping it with the last entry; answers whether it was
// found.
template <class List>
inline bool swapRemoveFirst(List& list, std::uint64_t dependent) {
    auto it = std::find(list.begin(), list.end(), dependent);
    if (it == list.end()) return false;
    *it = list.back();
    list.pop_back();
    return true;
}

// Removes the entry at `position` by moving the last entry into it, keeping `index` pointing at valid
// positions of the moved dependent.
template <class List>
inline void swapRemoveAt(List& list, std::size_t position,
                         std::unordered_map<std::uint64_t, std::int32_t>& index) {
    const std::size_t last = list.size() - 1;
    // The last entry is read before the pop. When it is itself the entry to remove, the index is
    // left alone, so the caller must already have erased that entry. With {a, b, c} and position 0
    // the list becomes {c, b} and the index puts c at 0.
    const std::uint64_t moved = list[last];
    list.pop_back();
    if (position < last) {
        list[position] = moved;
        index[moved] = static_cast<std::int32_t>(position);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// IntervalTree

std::uint32_t IntervalTree::priorityOf(const RangeRef& range) {
    // The priority is computed from the range alone, not drawn at random, so checkAt can recompute
    // it and compare. The unsigned arithmetic wraps on overflow by definition.
    const auto r0 = static_cast<std::uint64_t>(range.r0);
    const auto r1 = static_cast<std::uint64_t>(range.r1);
    const auto c0 = static_cast<std::uint64_t>(range.c0);
    const auto c1 = static_cast<std::uint64_t>(range.c1);
    std::uint64_t h = r0 * 0x9E3779B97F4A7C15ULL;
    h ^= r1 + 0xBF58476D1CE4E5B9ULL + (h << 6) + (h >> 2);
    h ^= c0 + 0x94D049BB133111EBULL + (h << 6) + (h >> 2);
    h ^= c1 + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    return static_cast<std::uint32_t>(h);
}

// Sets maxEnd to the largest last row in the subtree of n. The children's values must already be
// right, so callers work from the bottom up: a node ending at row 7 whose children hold 4 and 12
// gets 12.
void IntervalTree::updateMaxEnd(std::int32_t n) {
    Node& node = nodes_[static_cast<std::size_t>(n)];
    std::int32_t m = lastRow32(node.range);
    if (node.left != -1) m = std::max(m, nodes_[static_cast<std::size_t>(node.left)].maxEnd);
    if (node.right != -1) m = std::max(m, nodes_[static_cast<std::size_t>(node.right)].maxEnd);
    node.maxEnd = m;
}

// Lifts the left child above n and hands that child's right subtree to n, which keeps the search
// order. The left child must exist, and the caller must store the returned position where n was
// linked.
std::int32_t IntervalTree::rotateRight(std::int32_t n) {
    const std::int32_t l = nodes_[static_cast<std::size_t>(n)].left;
    nodes_[static_cast<std::size_t>(n)].left = nodes_[static_cast<std::size_t>(l)].right;
    nodes_[static_cast<std::size_t>(l)].right = n;
    // n is now below l, so its maxEnd has to be settled first because l's value is computed from
    // it.
    updateMaxEnd(n);
    updateMaxEnd(l);
    return l;
}

// Mirror of rotateRight: the right child must exist, and its left subtree passes to n.
std::int32_t IntervalTree::rotateLeft(std::int32_t n) {
    const std::int32_t r = nodes_[static_cast<std::size_t>(n)].right;
    nodes_[static_cast<std::size_t>(n)].right = nodes_[static_cast<std::size_t>(r)].left;
    nodes_[static_cast<std::size_t>(r)].left = n;
    updateMaxEnd(n);
    updateMaxEnd(r);
    return r;
}

void IntervalTree::insert(const RangeRef& range, Payload payload) {
    root_ = insertAt(root_, range, payload);
    ++count_;
}

// Descends to an empty link by search order, then restores the heap order on the way back up,
// where no child has a higher priority than its parent. Returns the root of the changed subtree,
// which may differ from pos after a rotation.
std::int32_t IntervalTree::insertAt(std::int32_t pos, const RangeRef& range, Payload payload) {
    if (pos == -1) {
        Node node{range, -1, -1, priorityOf(range), lastRow32(range)};
        if (!free_.empty()) {
            // A slot given up by removeAt is used again before the arrays grow. Node and payload
            // share one position, so both are overwritten together.
            const std::int32_t slot = free_.back();
            free_.pop_back();
            nodes_[static_cast<std::size_t>(slot)] = node;
            payloads_[static_cast<std::size_t>(slot)] = payload;
            return slot;
        }
        assert(nodes_.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
        nodes_.push_back(node);
        payloads_.push_back(payload);
        return static_cast<std::int32_t>(nodes_.size() - 1);
    }
    // Note: nodes_ may grow during the recursive call, so no reference into it is held across it.
    if (!rangeLess(range, nodes_[static_cast<std::size_t>(pos)].range)) {
        const std::int32_t child = insertAt(nodes_[static_cast<std::size_t>(pos)].right, range, payload);
        nodes_[static_cast<std::size_t>(pos)].right = child;
        // Only a strictly higher child priority rotates, so equal priorities stay as they are.
        if (nodes_[static_cast<std::size_t>(pos)].priority <
            nodes_[static_cast<std::size_t>(child)].priority) {
            return rotateLeft(pos);
        }
    } else {
        const std::int32_t child = insertAt(nodes_[static_cast<std::size_t>(pos)].left, range, payload);
        nodes_[static_cast<std::size_t>(pos)].left = child;
        if (nodes_[static_cast<std::size_t>(pos)].priority <
            nodes_[static_cast<std::size_t>(child)].priority) {
            return rotateRight(pos);
        }
    }
    // Reached only without a rotation; the rotations refresh both nodes they touch themselves.
    updateMaxEnd(pos);
    return pos;
}

bool IntervalTree::remove(const RangeRef& range) {
    bool removed = false;
    root_ = removeAt(root_, range, removed);
    if (removed) {
        --count_;
        // An emptied tree gives its memory back. Every slot is free at this point, so the
        // positions in free_ go with the arrays they refer to, and the next insert starts again at
        // slot 0.
        if (count_ == 0) {
            nodes_.clear();
            nodes_.shrink_to_fit();
            payloads_.clear();
            payloads_.shrink_to_fit();
            free_.clear();
            free_.shrink_to_fit();
            root_ = -1;
        }
    }
    return removed;
}

// Finds the range by search order and rotates its node down until it has at most one child, which
// then takes its place. Returns the new root of the subtree; removed stays false when the range is
// absent, and then the links are written back unchanged.
std::int32_t IntervalTree::removeAt(std::int32_t pos, const RangeRef& range, bool& removed) {
    if (pos == -1) return -1;
    // This reference stays valid through the recursion, because a removal grows free_ but never
    // nodes_.
    Node& node = nodes_[static_cast<std::size_t>(pos)];
    if (rangeEqual(node.range, range)) {
        if (node.left == -1 || node.right == -1) {
            removed = true;
            free_.push_back(pos);
            // For a leaf this yields node.right, which is -1, so the parent's link becomes empty.
            return node.left != -1 ? node.left : node.right;
        }
        const std::uint32_t leftPriority = nodes_[static_cast<std::size_t>(node.left)].priority;
        const std::uint32_t rightPriority = nodes_[static_cast<std::size_t>(node.right)].priority;
        std::int32_t top;
        // The child with the higher priority has to rise; lifting the other one would put it above
        // a node of higher priority and break the heap order.
        if (rightPriority < leftPriority) {
            top = rotateRight(pos);
            // After the right rotation the node to remove is the right child of top, so the search
            // goes on there.
            const std::int32_t child = removeAt(nodes_[static_cast<std::size_t>(top)].right, range, removed);
            nodes_[static_cast<std::size_t>(top)].right = child;
        } else {
            top = rotateLeft(pos);
            const std::int32_t child = removeAt(nodes_[static_cast<std::size_t>(top)].left, range, removed);
            nodes_[static_cast<std::size_t>(top)].left = child;
        }
        // The removal below may have taken away the row that set the maximum, so top is computed
        // again after its link is updated.
        updateMaxEnd(top);
        return top;
    }
    if (rangeLess(range, node.range)) {
        const std::int32_t child = removeAt(node.left, range, removed);
        nodes_[static_cast<std::size_t>(pos)].left = child;
    } else {
        const std::int32_t child = removeAt(node.right, range, removed);
        nodes_[static_cast<std::size_t>(pos)].right = child;
    }
    updateMaxEnd(pos);
    return pos;
}

std::vector<RangeRef> IntervalTree::preorder() const {
    std::vector<RangeRef> out;
    out.reserve(static_cast<std::size_t>(count_));
    std::vector<std::int32_t> stack;
    if (root_ != -1) stack.push_back(root_);
    while (!stack.empty()) {
        const std::int32_t pos = stack.back();
        stack.pop_back();
        const Node& node = nodes_[static_cast<std::size_t>(pos)];
        out.push_back(node.range);
        // The right child is pushed first so that the left one is popped first, which gives the
        // order node, left subtree, right subtree.
        if (node.right != -1) stack.push_back(node.right);
        if (node.left != -1) stack.push_back(node.left);
    }
    return out;
}

// Checks one subtree against the bounds its ancestors impose: lo is inclusive, hi is exclusive,
// and null means unbounded. On success maxEnd receives the value computed from the ranges, so the
// parent does not rely on the stored one.
bool IntervalTree::checkAt(std::int32_t pos, const RangeRef* lo, const RangeRef* hi,
                           std::int32_t& maxEnd) const {
    const Node& node = nodes_[static_cast<std::size_t>(pos)];
    // Left subtree: strictly smaller than hi; right subtree: not smaller than lo.
    if (lo && rangeLess(node.range, *lo)) return false;
    if (hi && !rangeLess(node.range, *hi)) return false;
    if (node.priority != priorityOf(node.range)) return false;
    std::int32_t m = lastRow32(node.range);
    for (std::int32_t child : {node.left, node.right}) {
        if (child == -1) continue;
        // Equal priorities are allowed here because insertAt does not rotate on a tie.
        if (nodes_[static_cast<std::size_t>(child)].priority > node.priority) return false;
        std::int32_t childMax = 0;
        const bool ok = child == node.left ? checkAt(child, lo, &node.range, childMax)
                                           : checkAt(child, &node.range, hi, childMax);
        if (!ok) return false;
        m = std::max(m, childMax);
    }
    if (m != node.maxEnd) return false;
    maxEnd = m;
    return true;
}

bool IntervalTree::checkInvariants() const {
    if (root_ == -1) return count_ == 0;
    std::int32_t m = 0;
    if (!checkAt(root_, nullptr, nullptr, m)) return false;
    // Two counts must agree with count_: the nodes reachable from the root, and the slots not on
    // the free list. A slot that is neither linked nor free shows up as a difference between them.
    return static_cast<std::int64_t>(preorder().size()) == count_ &&
           nodes_.size() - free_.size() == static_cast<std::size_t>(count_);
}

// ---------------------------------------------------------------------------------------------------------------
// HotList

void HotList::noteAppended(std::uint64_t dependent, std::size_t position) {
    // Without an index there is nothing to maintain. For a dependent already in the list the entry
    // moves on to the newest occurrence.
    if (index) (*index)[dependent] = static_cast<std::int32_t>(position);
}

namespace {

// Both list types of the graph share one removal.
template <class List>
bool removeFrom(HotList& hot, std::uint64_t dependent, List& list) {
    // Removes one occurrence of the dependent and answers whether the hot record is still worth
    // keeping; on false the callers discard it. The first linearRemovalLimit calls scan the list,
    // and the next one pays for building the index, so a list with few removals never bears that
    // cost.
    auto& index = hot.index;
    if (!index) {
        auto& linearRemovals = hot.linearRemovals;
        // Calls are counted even when the dependent turns out not to be in the list, since the
        // scan costs the same.
        ++linearRemovals;
        if (linearRemovals <= DepGraph::linearRemovalLimit) {
            if (list.empty()) return false;
            swapRemoveFirst(list, dependent);
            return list.size() > DepGraph::hotThreshold;
        }
        assert(list.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
        auto& built = index.emplace();
        built.reserve(list.size());
        // Later occurrences overwrite earlier ones, so a repeated dependent is indexed at its last
        // position: {d, x, d} gives d at 2 and x at 1.
        for (std::size_t i = 0; i < list.size(); ++i) built[list[i]] = static_cast<std::int32_t>(i);
    }
    auto& idx = *index;
    auto it = idx.find(dependent);
    if (it != idx.end()) {
        const auto position = static_cast<std::size_t>(it->second);
        assert(position < list.size() && list[position] == dependent);
        // The entry is erased before the swap because the swap may write it again. With {d, d} and
        // d indexed at 0, the last d moves into position 0 and is indexed there anew; erasing
        // afterwards would lose that entry.
        idx.erase(it);
        swapRemoveAt(list, position, idx);
    } else {
        // The index knows one position per distinct dependent, so a dependent stored more than once under
        // this precedent loses its index entry with its first removal. Find the remaining occurrence by a
        // scan so that no stale dependent survives its formula.
        auto found = std::find(list.begin(), list.end(), dependent);
        if (found != list.end()) swapRemoveAt(list, static_cast<std::size_t>(found - list.begin()), idx);
    }
    // Once an index exists, a different threshold decides how long it is kept.
    return list.size() > DepGraph::indexedHotThreshold;
}

}  // namespace

bool HotList::remove(std::uint64_t dependent, std::vector<std::uint64_t>& list) {
    return removeFrom(*this, dependent, list);
}

bool HotList::remove(std::uint64_t dependent, KeyList& list) { return removeFrom(*this, dependent, list); }

// ---------------------------------------------------------------------------------------------------------------
// CellKeyTable

std::pair<CellKeyTable::iterator, bool> CellKeyTable::emplace(std::uint64_t key, List list) {
    // kEmpty marks a free slot, so it can never serve as a key.
    assert(key != kEmpty);
    // At most half of the slots are in use after an insertion: 16 slots take 8 keys, and the
    // ninth, 9 * 2 > 16, grows the table to 32. That leaves an empty slot to end each probe.
    // Growth moves the entries, so iterators and list references obtained earlier no longer hold.
    if ((size_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
    // The mask replaces a modulo, which works only while the slot count is a power of two.
    const std::size_t mask = slots_.size() - 1;
    value_type* const end = slots_.data() + slots_.size();
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
        value_type& slot = slots_[i];
        if (slot.first == key) return {iterator(&slot, end), false};
        if (slot.first == kEmpty) {
            slot.first = key;
            slot.second = std::move(list);
            ++size_;
            return {iterator(&slot, end), true};
        }
    }
}

// Closes the gap by shifting entries back, so no deletion marker is needed and probes can still
// stop at the first empty slot. Other entries may move, so iterators and references to them must
// not be used afterwards.
void CellKeyTable::erase(iterator it) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = static_cast<std::size_t>(it.at_ - slots_.data());
    // Entries after the hole in its probe run move back into it unless that would put them before the
    // slot their probe starts at.
    for (std::size_t j = (hole + 1) & mask; slots_[j].first != kEmpty; j = (j + 1) & mask) {
        const std::size_t start = hash(slots_[j].first) & mask;
        // Compares the distance of j from its probe start with its distance from the hole, both
        // modulo the table size. With the hole at 3 and an entry at 5, a start of 3 gives 2 >= 2
        // and the entry moves; a start of 4 gives 1 >= 2 and it stays, since a probe from 4 would
        // never look at 3.
        if (((j - start) & mask) >= ((j - hole) & mask)) {
            slots_[hole] = std::move(slots_[j]);
            hole = j;
        }
    }
    slots_[hole].first = kEmpty;
    // Swapping with a fresh list leaves the freed slot with an empty one, as emplace expects to
    // find it.
    List().swap(slots_[hole].second);
    --size_;
}

std::size_t CellKeyTable::erase(std::uint64_t key) {
    auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
}

void CellKeyTable::reserve(std::size_t n) {
    const std::size_t capacity = capacityFor(n);
    // Reserving never shrinks the table.
    if (capacity <= slots_.size()) return;
    if (slots_.empty()) {
        fillEmpty(capacity);
    } else {
        rehash(capacity);
    }
}

// The table of a large sheet's build is tens of megabytes of fresh pages, and the kernel clearing them on
// their first touch took most of the time of filling it on one thread: the slots are made in place on the
// pool's threads, each thread's in pages of their own (see SlotAllocator).
void CellKeyTable::fillEmpty(std::size_t capacity) {
    constexpr std::size_t slotsPerPage = 4096 / sizeof(value_type);
    Slots fresh;
    fresh.resize(capacity);  // made below
    value_type* const slots = fresh.data();
    // Rounded up so that a partly filled last page is covered. With 128 slots to a page, 1000
    // slots make 8 pages, and the last piece stops at 1000, not at 1024.
    const std::size_t pages = (capacity + slotsPerPage - 1) / slotsPerPage;
    splitWork(WorkPlan::of(pages, 512, ~std::size_t{0}),
              [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
                  const std::size_t last = std::min(end * slotsPerPage, capacity);
                  for (std::size_t i = begin * slotsPerPage; i < last; ++i)
                      ::new (static_cast<void*>(slots + i)) value_type(kEmpty, List{});
              });
    slots_ = std::move(fresh);
    size_ = 0;
}

// The larger storage is made as fillEmpty makes it (its pages touched on the pool's threads first): a
// workbook of 20 sheets of 60,000 formulas grows the table four times as its sheets register, and the
// kernel clearing the fresh pages on one thread took most of the time of each growth.
void CellKeyTable::rehash(std::size_t capacity) {
    Slots old = std::move(slots_);
    // fillEmpty resets size_ to zero, so the count is carried over by hand.
    const std::size_t size = size_;
    fillEmpty(capacity);
    size_ = size;
    const std::size_t mask = capacity - 1;
    for (value_type& slot : old) {
        if (slot.first == kEmpty) continue;
        // The old keys are distinct, so the probe looks only for a free slot and compares no keys.
        std::size_t i = hash(slot.first) & mask;
        while (slots_[i].first != kEmpty) i = (i + 1) & mask;
        slots_[i] = std::move(slot);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// RangeSet

bool RangeSet::insert(const RangeRef& range, const std::vector<std::uint64_t>* list) {
    // positions_ records where each range sits in entries_. A range already present keeps its
    // first list pointer and the call answers false.
    auto [it, inserted] = positions_.emplace(range, entries_.size());
    if (inserted) entries_.push_back({range, list});
    return inserted;
}

bool RangeSet::erase(const RangeRef& range) {
    auto it = positions_.find(range);
    if (it == positions_.end()) return false;
    const std::size_t position = it->second;
    positions_.erase(it);
    // The last entry fills the gap and its recorded position follows: erasing position 1 of 4
    // moves entry 3 to 1. If the erased entry was the last, nothing moves and its position must
    // not be written back.
    if (position + 1 < entries_.size()) {
        entries_[position] = entries_.back();
        positions_[entries_[position].range] = position;
    }
    entries_.pop_back();
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// SheetRanges

DepGraph::SheetRanges::SheetRanges(const SheetRanges& other) : deps(other.deps), hot(other.hot) {
    // The shape indexes hold pointers to dependent lists, so copying them would leave this object
    // pointing into the other's map. They are rebuilt over the copied lists instead, while the hot
    // records can be copied because they hold positions, not addresses.
    for (const auto& [range, list] : deps) index(range, &list);
}

DepGraph::SheetRanges& DepGraph::SheetRanges::operator=(const SheetRanges& other) {
    if (this != &other) {
        // The copy is completed before anything here changes, so an exception while copying leaves
        // this object as it was.
        SheetRanges copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Files the range by its width in exactly one of three places. A range of medium width goes into
// each block of columns it touches: with a blockShift of 4, columns 14 to 33 land in blocks 0, 1
// and 2. A lookup reads only the block of its own column, so it meets the range once.
void DepGraph::SheetRanges::index(const RangeRef& range, const std::vector<std::uint64_t>* list) {
    const std::int64_t width = range.c1 - range.c0 + 1;
    if (width == 1) {
        columns[range.c0].insert(range, list);
    } else if (width > maxBlockWidth) {
        wide.insert(range, list);
    } else {
        for (std::int64_t b = range.c0 >> blockShift; b <= (range.c1 >> blockShift); ++b) {
            blocks[b].insert(range, list);
        }
    }
}

// Must choose the place by the same width rules as index(), or an entry would stay behind with a
// pointer to a list that is gone.
void DepGraph::SheetRanges::unindex(const RangeRef& range) {
    const std::int64_t width = range.c1 - range.c0 + 1;
    if (width == 1) {
        auto it = columns.find(range.c0);
        if (it != columns.end()) {
            it->second.remove(range);
            // An emptied tree is dropped from its map; checkIndex() rejects trees without nodes.
            if (it->second.count() == 0) columns.erase(it);
        }
    } else if (width > maxBlockWidth) {
        wide.erase(range);
    } else {
        for (std::int64_t b = range.c0 >> blockShift; b <= (range.c1 >> blockShift); ++b) {
            auto it = blocks.find(b);
            if (it == blocks.end()) continue;
            it->second.remove(range);
            if (it->second.count() == 0) blocks.erase(it);
        }
    }
}

// Takes out one occurrence of the dependent, and the range itself once its list is empty. The
// range argument is read again after the map entry is erased, so it must not refer to that entry's
// key.
void DepGraph::SheetRanges::remove(std::uint64_t dependent, const RangeRef& range) {
    auto entry = deps.find(range);
    if (entry == deps.end()) return;
    auto& list = entry->second;
    auto hotIt = hot.find(range);
    // A list becomes hot by its length, and then stays on this path until its HotList asks to be
    // dropped, even if it is short by then.
    if (list.size() > hotThreshold || hotIt != hot.end()) {
        if (hotIt == hot.end()) hotIt = hot.emplace(range, HotList{}).first;
        if (!hotIt->second.remove(dependent, list)) hot.erase(hotIt);
    } else {
        swapRemoveFirst(list, dependent);
    }
    if (list.empty()) {
        deps.erase(entry);
        hot.erase(range);
        unindex(range);
    }
}

// Finds or makes the list of a range. A new list is indexed while still empty, so the caller has
// to append to it at once; checkIndex() treats an empty list as an error.
std::vector<std::uint64_t>& DepGraph::SheetRanges::listOf(const RangeRef& range) {
    auto entry = deps.find(range);
    if (entry == deps.end()) {
        // Map entries keep their address for their whole life, so the shape index can point at the list.
        entry = deps.emplace(range, DependentList{}).first;
        index(range, &entry->second);
    }
    return entry->second;
}

// ---------------------------------------------------------------------------------------------------------------
// DepGraph

void DepGraph::addSingle(std::uint64_t key, std::uint64_t dependent) {
    auto& list = singles_[key];
    // Repeats are kept: a dependent added twice for one cell holds two entries and needs two
    // removals.
    list.push_back(dependent);
    if (!hotSingles_.empty()) {
        auto hotIt = hotSingles_.find(key);
        if (hotIt != hotSingles_.end()) hotIt->second.noteAppended(dependent, list.size() - 1);
    }
}

void DepGraph::addSingles(const std::vector<std::vector<CellKeyTable::Append>>& pieces, std::size_t threads) {
    if (hotSingles_.empty()) {
        singles_.appendAll(pieces, threads);
        return;
    }
    // A hot list learns of every append; the graph of a build has none.
    for (const auto& piece : pieces)
        for (const CellKeyTable::Append& a : piece) addSingle(a.key, a.dependent);
}

void DepGraph::addSingleBatches(std::span<const CellKeyTable::Batch> batches, std::size_t threads) {
    if (!hotSingles_.empty()) {
        // A hot list learns of every append; the graph of a build has none.
        for (const CellKeyTable::Batch& batch : batches)
            for (const CellKeyTable::Piece& piece : batch)
                for (const CellKeyTable::Append& a : piece) addSingle(a.key, a.dependent);
        return;
    }
    // Room is made once for all keys that are not in the table yet, so the fills below need not
    // grow it step by step.
    singles_.reserve(singles_.size() + singles_.countAbsent(batches, threads));
    // The batches go to the table a few at a time: each fill wakes the pool's threads twice, and one of a
    // few hundred thousand entries keeps its copy of them (24 bytes an entry) small.
    constexpr std::size_t kEntriesPerFill = std::size_t{1} << 18;
    CellKeyTable::Batch group;
    std::size_t entries = 0;
    for (const CellKeyTable::Batch& batch : batches) {
        for (const CellKeyTable::Piece& piece : batch) {
            if (piece.empty()) continue;
            group.push_back(piece);
            entries += piece.size();
        }
        // The size is tested after a whole batch, so a batch is never split. With batches of
        // 200,000 entries the first falls short of 262,144 and the second brings the group to
        // 400,000, which is then written.
        if (entries < kEntriesPerFill) continue;
        singles_.appendAll(group, threads);
        group.clear();
        entries = 0;
    }
    if (!group.empty()) singles_.appendAll(group, threads);
}

// Remembers the list of the last range so that a run of equal precedents costs one lookup. The
// pointer is good only while that map entry lives and its list has no hot record, so no removal
// may come between calls on one Adder.
void DepGraph::Adder::add(const AreaRef& precedent, std::uint64_t dependent) {
    if (list_ && precedent.sheet == last_.sheet && RangeRefKeyEqual{}(precedent.range, last_.range)) {
        list_->push_back(dependent);
        return;
    }
    graph_.add(precedent, dependent);
    // Cleared first, so each early return below leaves nothing cached; the next call then takes
    // the full path.
    list_ = nullptr;
    const RangeRef& r = precedent.range;
    if (r.r0 == r.r1 && r.c0 == r.c1) return;
    SheetRanges& sheet = graph_.ranges_.at(precedent.sheet);
    // With hot lists on the sheet, appends have to go through DepGraph::add, which reports their
    // positions.
    if (!sheet.hot.empty()) return;
    list_ = &sheet.deps.find(r)->second;
    last_ = precedent;
}

void DepGraph::add(const AreaRef& precedent, std::uint64_t dependent) {
    const RangeRef& r = precedent.range;
    if (r.r0 == r.r1 && r.c0 == r.c1) {
        addSingle(CellKey::make(precedent.sheet, r.r0, r.c0), dependent);
        return;
    }
    SheetRanges& sheet = ranges_[precedent.sheet];
    DependentList& list = sheet.listOf(r);
    list.push_back(dependent);
    if (!sheet.hot.empty()) {
        auto hotIt = sheet.hot.find(r);
        if (hotIt != sheet.hot.end()) hotIt->second.noteAppended(dependent, list.size() - 1);
    }
}

// The entries are sorted by sheet on several threads, a list at a time (the areas lie in their
// formulas' records, all over the heap: read one after the other on this thread, 400,000 of them took
// 12 ms); each list's sorting names, for every sheet the list names, its entries of that sheet in order,
// each with a copy of its range, so that a sheet's thread reads its entries one after the other (the
// sheet of a workbook's assumptions, read by every other, has most of them).
// The sheets' tables are then made here, in the order the entries first name them (the order add() would
// make them in), so that each thread then touches only the table of the sheet it fills, taking that
// sheet's entries of the lists in turn. A sheet's entries are appended in their order.
void DepGraph::addRanges(std::span<const std::vector<RangeAppend>> lists, std::size_t threads) {
    std::size_t total = 0;
    for (const std::vector<RangeAppend>& list : lists) total += list.size();
    if (total == 0) return;
    struct Member {
        RangeRef range;
        std::uint64_t dependent;
    };
    struct SheetEntries {
        std::int64_t sheet;
        std::vector<Member> members;
    };
    std::vector<std::vector<SheetEntries>> sorted(lists.size());
    // Below 16,384 entries in total the sorting stays on one thread.
    splitWork(WorkPlan::of(lists.size(), 1, total >= 16384 ? threads : 1),
              [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
                  for (std::size_t l = begin; l < end; ++l) {
                      const std::vector<RangeAppend>& entries = lists[l];
                      std::vector<SheetEntries>& into = sorted[l];
                      SheetEntries* last = nullptr;
                      for (std::size_t i = 0; i < entries.size(); ++i) {
                          if (i + 8 < entries.size()) __builtin_prefetch(entries[i + 8].precedent);
                          const AreaRef& a = *entries[i].precedent;
                          assert(a.range.r0 != a.range.r1 || a.range.c0 != a.range.c1);
                          if (!last || last->sheet != a.sheet) {
                              // The pointer is looked up again whenever the sheet changes. Adding
                              // to the vector may move its elements, so an earlier pointer could
                              // not be kept.
                              last = nullptr;
                              for (SheetEntries& e : into)
                                  if (e.sheet == a.sheet) last = &e;
                              if (!last) last = &into.emplace_back(SheetEntries{a.sheet, {}});
                          }
                          last->members.push_back(Member{a.range, entries[i].dependent});
                      }
                  }
              });
    std::vector<SheetRanges*> tables;
    std::vector<std::vector<const std::vector<Member>*>> members;
    std::unordered_map<std::int64_t, std::size_t> tableOf;
    bool hot = false;
    for (const std::vector<SheetEntries>& list : sorted)
        for (const SheetEntries& e : list) {
            const auto [it, fresh] = tableOf.try_emplace(e.sheet, tables.size());
            if (fresh) {
                // Creates the sheet's table if it has none. The pointers kept here rely on ranges_
                // leaving its entries in place as further sheets are added.
                tables.push_back(&ranges_[e.sheet]);
                members.emplace_back();
                hot = hot || !tables.back()->hot.empty();
            }
            members[it->second].push_back(&e.members);
        }
    // With a single sheet there is nothing to share out. This path reads the original lists again,
    // in order, and goes through Adder, which handles hot lists.
    if (hot || threads <= 1 || tables.size() < 2) {
        // A hot list learns of every append; the graph of a build has none.
        Adder adder(*this);
        for (const std::vector<RangeAppend>& list : lists)
            for (const RangeAppend& e : list) adder.add(*e.precedent, e.dependent);
        return;
    }
    WorkPlan plan = WorkPlan::of(tables.size(), 1, threads);
    // One piece for each sheet, so that a sheet with many entries does not hold up others grouped
    // with it.
    plan.pieces = tables.size();
    splitWork(plan, [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            SheetRanges& table = *tables[t];
            // The lists of the last few ranges met: a column of formulas reads a few ranges in turn.
            struct Recent {
                const RangeRef* range = nullptr;
                DependentList* list = nullptr;
            };
            // A ring of four, with the oldest entry replaced next. Four ranges read in turn all
            // hit after the first round, while five in turn miss each time; a miss only costs the
            // map lookup in listOf().
            std::array<Recent, 4> recent{};
            std::size_t next = 0;
            for (const std::vector<Member>* piece : members[t])
                for (const Member& m : *piece) {
                    DependentList* list = nullptr;
                    for (const Recent& r : recent)
                        if (r.range && RangeRefKeyEqual{}(*r.range, m.range)) list = r.list;
                    if (!list) {
                        list = &table.listOf(m.range);
                        // Pointing at the member's range is sound because the sorted entries no
                        // longer change, and the list keeps its address while others are added.
                        recent[next] = Recent{&m.range, list};
                        next = (next + 1) % recent.size();
                    }
                    list->push_back(m.dependent);
                }
        }
    });
}

// Undoes one add() of the same pair. An unknown precedent is ignored, and the single-cell branch
// follows the same hot-list steps as SheetRanges::remove.
void DepGraph::remove(const AreaRef& precedent, std::uint64_t dependent) {
    const RangeRef& r = precedent.range;
    if (r.r0 == r.r1 && r.c0 == r.c1) {
        const std::uint64_t key = CellKey::make(precedent.sheet, r.r0, r.c0);
        auto entry = singles_.find(key);
        if (entry == singles_.end()) return;
        auto& list = entry->second;
        auto hotIt = hotSingles_.find(key);
        if (list.size() > hotThreshold || hotIt != hotSingles_.end()) {
            if (hotIt == hotSingles_.end()) hotIt = hotSingles_.emplace(key, HotList{}).first;
            if (!hotIt->second.remove(dependent, list)) hotSingles_.erase(hotIt);
        } else {
            swapRemoveFirst(list, dependent);
        }
        if (list.empty()) {
            // The list lives inside the table's slot and erasing may move other entries there, so
            // neither list nor entry may be used from here on.
            singles_.erase(entry);
            hotSingles_.erase(key);
        }
        return;
    }
    auto sheet = ranges_.find(precedent.sheet);
    if (sheet == ranges_.end()) return;
    sheet->second.remove(dependent, r);
}

// Appends to the given vector without clearing it. A dependent appears once for each stored edge
// that covers the cell, so one reading both the cell and a range around it is listed twice.
void DepGraph::dependents(std::int64_t sheet, std::int64_t row, std::int64_t col,
                          std::vector<std::uint64_t>& into) const {
    if (!singles_.empty()) {
        auto entry = singles_.find(CellKey::make(sheet, row, col));
        if (entry != singles_.end()) into.insert(into.end(), entry->second.begin(), entry->second.end());
    }
    auto sheetIt = ranges_.find(sheet);
    if (sheetIt == ranges_.end()) return;
    const SheetRanges& rs = sheetIt->second;
    auto emit = [&](const RangeRef&, IntervalTree::Payload payload) {
        // The payload is the address of the dependent list that index() stored with the range.
        const auto* list = static_cast<const DependentList*>(payload);
        into.insert(into.end(), list->begin(), list->end());
    };
    if (!rs.columns.empty()) {
        auto tree = rs.columns.find(col);
        if (tree != rs.columns.end()) tree->second.query(row, col, emit);
    }
    if (!rs.blocks.empty()) {
        auto tree = rs.blocks.find(col >> blockShift);
        if (tree != rs.blocks.end()) tree->second.query(row, col, emit);
    }
    // Wide ranges have no tree, so each one on the sheet is tested against the cell; the cost
    // grows with their number.
    for (const RangeSet::Entry& e : rs.wide) {
        const RangeRef& range = e.range;
        if (range.r0 <= row && row <= range.r1 && range.c0 <= col && col <= range.c1) {
            into.insert(into.end(), e.list->begin(), e.list->end());
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// GridShift

std::optional<AreaRef> GridShift::mapArea(const AreaRef& area) const {
    if (area.sheet != sheet) return area;
    RangeRef r = area.range;
    // These references select the axis being shifted, so the same arithmetic serves rows and
    // columns and writes straight into r.
    std::int64_t& lo = rows ? r.r0 : r.c0;
    std::int64_t& hi = rows ? r.r1 : r.c1;
    const std::int64_t last = limit() - 1;
    // An area spanning the full axis still spans it after the shift. Without this test a deletion
    // would shorten it.
    if (lo == 0 && hi == last) return area;
    if (insert) {
        // Inserting 2 at 5 turns 3..7 into 3..9 and 5..7 into 7..9. An end pushed past the grid is
        // cut to the last line, but an area whose start leaves the grid is lost.
        const std::int64_t newLo = lo >= at ? lo + count : lo;
        const std::int64_t newHi = hi >= at ? std::min(hi + count, last) : hi;
        if (newLo > last) return std::nullopt;
        lo = newLo;
        hi = newHi;
    } else {
        // Deleting 3 at 5 removes 5 to 7. A start inside the gap moves to 5 and an end inside it
        // moves to 4, so 3..6 becomes 3..4 and 6..10 becomes 5..7. An area wholly inside, such as
        // 5..7, ends up as 5..4 and is reported as lost.
        const std::int64_t newLo = lo < at ? lo : (lo < at + count ? at : lo - count);
        const std::int64_t newHi = hi < at ? hi : (hi < at + count ? at - 1 : hi - count);
        if (newHi < newLo) return std::nullopt;
        lo = newLo;
        hi = newHi;
    }
    return AreaRef(area.sheet, r);
}

// True only if each area comes through with its range unchanged; an area that is lost counts as
// changed, and an empty list as kept.
bool GridShift::keepsAll(const std::vector<AreaRef>& areas) const {
    for (const AreaRef& a : areas) {
        if (a.sheet != sheet) continue;
        const auto m = mapArea(a);
        if (!m || !(m->range == a.range)) return false;
    }
    return true;
}

// Gives the same answer as comparing mapAreas(areas) with target, but without building the vector.
// Lost areas are skipped, and the order of the rest matters.
bool GridShift::mapsOnto(const std::vector<AreaRef>& areas, const std::vector<AreaRef>& target) const {
    std::size_t at = 0;
    for (const AreaRef& a : areas) {
        const auto m = mapArea(a);
        if (!m) continue;
        if (at == target.size() || !(*m == target[at])) return false;
        ++at;
    }
    // Entries left over in target mean it names areas that the mapping does not produce.
    return at == target.size();
}

// Keeps the order and leaves out lost areas, so the result can be shorter and its positions need
// not match those of the input.
std::vector<AreaRef> GridShift::mapAreas(const std::vector<AreaRef>& areas) const {
    std::vector<AreaRef> out;
    out.reserve(areas.size());
    for (const AreaRef& a : areas)
        if (auto m = mapArea(a)) out.push_back(*m);
    return out;
}

// Looks only at the sheet, not at whether the area lies before or after the shifted lines.
bool GridShift::touches(const std::vector<AreaRef>& areas) const {
    for (const AreaRef& a : areas)
        if (a.sheet == sheet) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// DepGraph

void DepGraph::dropHotLists() {
    // Only the bookkeeping goes; the dependent lists stay. A later removal from a long list makes
    // a new record, whose count of linear removals starts from zero.
    hotSingles_.clear();
    for (auto& [sheet, rs] : ranges_) rs.hot.clear();
}

std::vector<DepGraph::Edge> DepGraph::edges() const {
    std::vector<Edge> out;
    for (const auto& [key, list] : singles_) {
        const std::int64_t sheet = CellKey::sheet(key), row = CellKey::row(key), col = CellKey::col(key);
        for (const std::uint64_t d : list) out.emplace_back(sheet, row, col, row, col, d);
    }
    for (const auto& [sheet, rs] : ranges_)
        for (const auto& [r, list] : rs.deps)
            for (const std::uint64_t d : list) out.emplace_back(sheet, r.r0, r.c0, r.r1, r.c1, d);
    // Sorting removes the traces of map order and of swapped list entries, so two graphs holding
    // the same edges give equal results however they were built. Repeated edges stay repeated.
    std::sort(out.begin(), out.end());
    return out;
}

// Compares what the shape indexes hold with what deps says they should hold, by counting for each
// range how often it is expected and how often it is found.
bool DepGraph::checkIndex() const {
    using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
    auto keyOf = [](const RangeRef& r) { return Key(r.r0, r.c0, r.r1, r.c1); };
    for (const auto& [sheet, rs] : ranges_) {
        // The entry of a sheet whose last range went stays, with nothing in its indexes.
        if (rs.deps.empty()) {
            if (!rs.columns.empty() || !rs.blocks.empty() || !rs.wide.empty()) return false;
            continue;
        }
        std::map<Key, std::int64_t> expected, found;
        for (const auto& [r, list] : rs.deps) {
            if (list.empty() || (r.r0 == r.r1 && r.c0 == r.c1)) return false;
            const std::int64_t width = r.c1 - r.c0 + 1;
            // A medium range is expected once for each block it touches: with a blockShift of 4,
            // columns 14 to 33 give 2 - 0 + 1 = 3.
            expected[keyOf(r)] +=
                width == 1 || width > maxBlockWidth ? 1 : (r.c1 >> blockShift) - (r.c0 >> blockShift) + 1;
        }
        for (const auto* trees : {&rs.columns, &rs.blocks}) {
            for (const auto& [at, tree] : *trees) {
                if (!tree.checkInvariants() || tree.empty()) return false;
                for (const RangeRef& r : tree.preorder()) ++found[keyOf(r)];
            }
        }
        for (const RangeSet::Entry& e : rs.wide) {
            auto list = rs.deps.find(e.range);
            // The address is compared, not the contents, because dependents() reads through this
            // pointer.
            if (list == rs.deps.end() || &list->second != e.list) return false;
            ++found[keyOf(e.range)];
        }
        // Comparing the whole maps catches both a range missing from an index and one left behind
        // after its list went.
        if (expected != found) return false;
    }
    return true;
}

void DepGraph::clear() {
    singles_.clear();
    singlesSpare_ = {};
    // The hot records describe positions in the lists just cleared, so they must not outlive them.
    hotSingles_.clear();
    ranges_.clear();
}

}  // namespace DiduzCore
