#include "FunctionsNumeric/Detail/OrderIndex.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "DiduzCore/Model/ColumnScan.hpp"

namespace FunctionsNumeric::Detail {

namespace {

using DiduzCore::Limits::maxCols;
using DiduzCore::Limits::maxRows;
using Op = Criteria::Op;

std::atomic<bool> disabled{false};
std::atomic<std::uint64_t> answeredCalls{0};

bool ordering(const Criteria& c) {
    const Op op = c.op();
    return (op == Op::lt || op == Op::le || op == Op::gt || op == Op::ge) &&
           std::holds_alternative<Criteria::Number>(c.target());
}

bool oneColumnOnGrid(const Grid& g) {
    return g.isSheetBacked() && g.cols == 1 && g.range.r0 >= 0 && g.range.c0 >= 0 && g.range.r1 < maxRows &&
           g.range.c1 < maxCols;
}

// The two ranges by content: the column, first row and content stamp of each (the values range's are 0
// for a count). Rows are the same for both.
struct Key {
    Grid::ContentStamp criteriaStamp, valuesStamp;
    std::int64_t criteriaCol = 0, criteriaRow = 0, rows = 0;
    std::int64_t valuesCol = -1, valuesRow = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

// A position's winner of MAXIFS or MINIFS: the value and its row.
struct Winner {
    double value = 0;
    std::int32_t row = -1;  // -1: no number yet
};

// The scan's rules: a later value >= the largest so far replaces it; an earlier one < the smallest stays.
Winner maxOf(const Winner& a, const Winner& b) {
    if (a.row < 0) return b;
    if (b.row < 0) return a;
    const Winner& later = a.row > b.row ? a : b;
    const Winner& earlier = a.row > b.row ? b : a;
    return later.value >= earlier.value ? later : earlier;
}

Winner minOf(const Winner& a, const Winner& b) {
    if (a.row < 0) return b;
    if (b.row < 0) return a;
    const Winner& later = a.row > b.row ? a : b;
    const Winner& earlier = a.row > b.row ? b : a;
    return later.value < earlier.value ? later : earlier;
}

// The exponent of the lowest set bit of a finite non-zero double: x = odd · 2^result.
int lowestBitExponent(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (field != 0) mantissa |= std::uint64_t{1} << 52;
    return (field == 0 ? -1074 : field - 1075) + std::countr_zero(mantissa);
}

// The odd mantissa of a finite non-zero double, with its sign.
std::int64_t oddMantissa(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (field != 0) mantissa |= std::uint64_t{1} << 52;
    mantissa >>= std::countr_zero(mantissa);
    const auto m = static_cast<std::int64_t>(mantissa);
    return (bits >> 63) ? -m : m;
}

constexpr std::int64_t kExact = std::int64_t{1} << 53;

// A number of the criteria range and its row offset.
struct Entry {
    double key;
    std::int32_t row;
};

// The values range at one row: a number, an error, or nothing that counts.
struct Slot {
    enum class Kind : std::uint8_t { none, number, error };
    double x = 0;
    Kind kind = Kind::none;
};

class Index {
  public:
    std::vector<double> keys;          // the criteria range's numbers, ascending
    std::vector<std::int32_t> counts;  // counts[i]: numbers of the values range among keys[0..i)
    std::vector<std::int64_t> sums;    // sums[i]: their sum in units of 2^exponent (when summable)
    std::vector<Winner> maxBefore, maxFrom, minBefore, minFrom;  // winners of keys[0..i) and keys[i..n)
    int exponent = 0;
    bool accumulable = false;  // no error value at a criteria number
    bool summable = false;     // the lattice condition holds (see the header)
    // Where the lattice does not hold: rowPrefix[k] is the scan's compensated sum of the numbers at the
    // first k criteria numbers' rows in row order, and inRowOrder[b] says whether keys[0..b) are exactly
    // those first b rows (a column that grows down, read with "<" or "<="): the scan then adds the same
    // numbers in the same order from the same start.
    std::vector<DiduzCore::CompensatedSum> rowPrefix;
    std::vector<std::uint8_t> inRowOrder;
    std::size_t bytes = 0;

    // Reads both ranges through the store's column walks and sorts.
    void build(EvalContext& ctx, const Grid& criteria, const Grid* values) {
        std::vector<Entry> entries;
        const auto poll = [&ctx] { ctx.checkCancellation(); };
        const std::int64_t r0 = criteria.range.r0;
        DiduzCore::ColumnScan::values(criteria.sheet->cells(), criteria.range.c0, r0, criteria.range.r1, poll,
                                      [&](std::int64_t row, const Value& v) {
                                          if (v.isNumber())
                                              entries.push_back({v.asNumber(), static_cast<std::int32_t>(row - r0)});
                                          return true;
                                      });
        std::vector<std::int32_t> rowOrder;  // the criteria numbers' rows, ascending (the walk's order)
        if (values) {
            rowOrder.reserve(entries.size());
            for (const Entry& e : entries) rowOrder.push_back(e.row);
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.key < b.key || (!(b.key < a.key) && a.row < b.row);
        });
        keys.reserve(entries.size());
        for (const Entry& e : entries) keys.push_back(e.key);
        bytes = keys.size() * sizeof(double);
        if (!values) return;

        using Kind = Slot::Kind;
        // One slot per row up to the last criteria number's row (a whole-column range stores few).
        std::int32_t last = -1;
        for (const Entry& e : entries) last = std::max(last, e.row);
        std::vector<Slot> slots(static_cast<std::size_t>(last + 1));
        const std::int64_t v0 = values->range.r0;
        DiduzCore::ColumnScan::values(values->sheet->cells(), values->range.c0, v0, values->range.r1, poll,
                                      [&](std::int64_t row, const Value& v) {
                                          if (row - v0 > last) return false;
                                          Slot& s = slots[static_cast<std::size_t>(row - v0)];
                                          if (v.isNumber()) s = {v.asNumber(), Kind::number};
                                          if (v.isError()) s.kind = Kind::error;
                                          return true;
                                      });
        const std::size_t n = entries.size();
        int low = std::numeric_limits<int>::max();
        for (const Entry& e : entries) {
            const Slot& s = slots[static_cast<std::size_t>(e.row)];
            if (s.kind == Kind::error) return;  // left to the scan, which stops at the first error
            if (s.kind == Kind::number && s.x != 0 && std::isfinite(s.x)) low = std::min(low, lowestBitExponent(s.x));
        }
        accumulable = true;
        counts.assign(n + 1, 0);
        maxBefore.assign(n + 1, Winner{});
        minBefore.assign(n + 1, Winner{});
        maxFrom.assign(n + 1, Winner{});
        minFrom.assign(n + 1, Winner{});
        for (std::size_t i = 0; i < n; ++i) {
            const Slot& s = slots[static_cast<std::size_t>(entries[i].row)];
            const bool number = s.kind == Kind::number;
            counts[i + 1] = counts[i] + (number ? 1 : 0);
            const Winner w = number ? Winner{s.x, entries[i].row} : Winner{};
            maxBefore[i + 1] = maxOf(maxBefore[i], w);
            minBefore[i + 1] = minOf(minBefore[i], w);
        }
        for (std::size_t i = n; i-- > 0;) {
            const Slot& s = slots[static_cast<std::size_t>(entries[i].row)];
            const Winner w = s.kind == Kind::number ? Winner{s.x, entries[i].row} : Winner{};
            maxFrom[i] = maxOf(maxFrom[i + 1], w);
            minFrom[i] = minOf(minFrom[i + 1], w);
        }
        bytes += (n + 1) * (sizeof(std::int32_t) + 4 * sizeof(Winner));
        buildSums(entries, slots, low);
        if (!summable) buildRowPrefix(entries, slots, rowOrder);
    }

    // rowPrefix and inRowOrder, when every number of the values range at a criteria number is finite and
    // so is every partial sum (an infinity or NaN is left to the scan).
    void buildRowPrefix(const std::vector<Entry>& entries, const std::vector<Slot>& slots,
                        const std::vector<std::int32_t>& rowOrder) {
        const std::size_t n = entries.size();
        std::vector<DiduzCore::CompensatedSum> prefix(n + 1);
        for (std::size_t k = 0; k < n; ++k) {
            const Slot& s = slots[static_cast<std::size_t>(rowOrder[k])];
            prefix[k + 1] = prefix[k];
            if (s.kind != Slot::Kind::number) continue;
            if (!std::isfinite(s.x)) return;
            prefix[k + 1].add(s.x);
            if (!std::isfinite(prefix[k + 1].sum()) || !std::isfinite(prefix[k + 1].value())) return;
        }
        std::vector<std::uint8_t> order(n + 1, 1);
        std::int32_t highest = -1;
        for (std::size_t b = 1; b <= n; ++b) {
            highest = std::max(highest, entries[b - 1].row);
            order[b] = highest == rowOrder[b - 1] ? 1 : 0;
        }
        rowPrefix = std::move(prefix);
        inRowOrder = std::move(order);
        bytes += (n + 1) * (sizeof(DiduzCore::CompensatedSum) + 1);
    }

    // The prefix sums in units of 2^low, when every number is a multiple of it and their magnitudes add
    // up to less than 2^53 units (and stay far from overflow).
    void buildSums(const std::vector<Entry>& entries, const std::vector<Slot>& slots, int low) {
        if (low == std::numeric_limits<int>::max()) low = 0;  // only zeros (or no numbers)
        if (low > 900) return;
        std::vector<std::int64_t> out(entries.size() + 1, 0);
        std::int64_t magnitude = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Slot& s = slots[static_cast<std::size_t>(entries[i].row)];
            std::int64_t units = 0;
            if (s.kind == Slot::Kind::number && s.x != 0) {
                const int shift = lowestBitExponent(s.x) - low;
                const std::int64_t odd = oddMantissa(s.x);
                const std::uint64_t mag = static_cast<std::uint64_t>(odd < 0 ? -odd : odd);
                if (shift >= 53 || static_cast<int>(std::bit_width(mag)) + shift > 53) return;
                units = odd * (std::int64_t{1} << shift);
                magnitude += units < 0 ? -units : units;
                if (magnitude >= kExact) return;
            }
            out[i + 1] = out[i] + units;
        }
        sums = std::move(out);
        exponent = low;
        summable = true;
        bytes += sums.size() * sizeof(std::int64_t);
    }

    // The interval of keys at which every criterion holds.
    std::pair<std::size_t, std::size_t> interval(const std::vector<CriterionPair>& pairs) const {
        std::size_t a = 0, b = keys.size();
        for (const CriterionPair& p : pairs) {
            const double t = std::get<Criteria::Number>(p.criteria.target()).value;
            const auto lower = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), t) - keys.begin());
            const auto upper = static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), t) - keys.begin());
            switch (p.criteria.op()) {
                case Op::gt:
                    a = std::max(a, upper);
                    break;
                case Op::ge:
                    a = std::max(a, lower);
                    break;
                case Op::lt:
                    b = std::min(b, lower);
                    break;
                case Op::le:
                    b = std::min(b, upper);
                    break;
                default:
                    break;
            }
        }
        if (a > b) a = b;
        return {a, b};
    }
};

// Indexes by their ranges, shared by every thread. A range pair is indexed once it has been met often
// enough to repay the sort: twice for a range of up to 4,096 rows, eight times for a longer one (a sort
// costs some twenty scans of its range). There are slots for a pair of ranges on each of a few dozen
// sheets, which the threads of a parallel pass meet in turn.
class Cache {
  public:
    static constexpr std::size_t maxEntries = 32;
    static constexpr std::size_t maxBytes = std::size_t{256} << 20;

    // The index of the key, or null while it is not yet worth building. Builds it on the calling thread.
    // A thread answers calls for the index it was last given without the lock, which the threads of a
    // parallel recalculation, each calling for the same index, would otherwise take in turns.
    std::shared_ptr<const Index> get(EvalContext& ctx, const Key& key, const Grid& criteria, const Grid* values) {
        thread_local Kept last;
        if (last.index && last.key == key) return last.index;
        {
            std::lock_guard lock(mutex_);
            for (Kept& s : slots_) {
                if (s.index && s.key == key) {
                    s.lastUse = ++clock_;
                    last = Kept{key, s.index, 0};
                    return s.index;
                }
            }
            // While another thread builds the index, this call scans (as fast as waiting for the build,
            // and the threads of a parallel pass, meeting the ranges at once, would each build it).
            for (const Key& k : building_)
                if (k == key) return nullptr;
            if (!metEnough(key)) return nullptr;
            building_.push_back(key);
        }
        struct Built {
            Cache& cache;
            const Key& key;
            ~Built() {  // also when the build is interrupted
                std::lock_guard lock(cache.mutex_);
                std::erase(cache.building_, key);
            }
        };
        auto index = std::make_shared<Index>();
        {
            Built built{*this, key};
            index->build(ctx, criteria, values);
        }
        last = Kept{key, index, 0};
        std::lock_guard lock(mutex_);
        Kept* slot = nullptr;
        for (Kept& s : slots_) {
            if (s.index && s.key == key) return s.index;  // built meanwhile by another thread
            if (!slot || (slot->index && (!s.index || s.lastUse < slot->lastUse))) slot = &s;
        }
        const std::size_t freed = slot->index ? slot->index->bytes : 0;
        if (bytes_ - freed + index->bytes > maxBytes) return index;  // answers this call, kept for none
        bytes_ += index->bytes - freed;
        *slot = Kept{key, index, ++clock_};
        return index;
    }

  private:
    struct Kept {
        Key key;
        std::shared_ptr<const Index> index;
        std::uint64_t lastUse = 0;
    };
    struct Met {
        Key key;
        int times = 0;
    };

    // Counts a meeting of a key not indexed yet; whether it is now worth indexing.
    bool metEnough(const Key& key) {
        const int needed = key.rows <= 4096 ? 2 : 8;
        for (Met& m : met_) {
            if (m.times > 0 && m.key == key) return ++m.times >= needed;
        }
        met_[nextMet_] = Met{key, 1};
        nextMet_ = (nextMet_ + 1) % met_.size();
        return needed <= 1;
    }

    std::mutex mutex_;
    std::array<Kept, maxEntries> slots_;
    std::vector<Key> building_;  // the keys a thread is building an index of
    std::array<Met, 64> met_{};
    std::size_t nextMet_ = 0;
    std::uint64_t clock_ = 0;
    std::size_t bytes_ = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

bool OrderIndex::applies(const std::vector<CriterionPair>& pairs, const Grid* values) {
    if (pairs.empty() || disabled.load(std::memory_order_relaxed)) return false;
    const Grid& g = pairs.front().grid;
    if (!oneColumnOnGrid(g) || g.rows < minRows || g.rows > maxRows) return false;
    for (const CriterionPair& p : pairs) {
        if (!ordering(p.criteria) || !p.grid.sameCells(g)) return false;
        if (!std::isfinite(std::get<Criteria::Number>(p.criteria.target()).value)) return false;
    }
    return !values || (oneColumnOnGrid(*values) && values->rows == g.rows);
}

std::optional<OrderIndex::Answer> OrderIndex::answer(EvalContext& ctx, const std::vector<CriterionPair>& pairs,
                                                     const Grid* values, Need need) {
    if (!applies(pairs, values)) return std::nullopt;
    const Grid& g = pairs.front().grid;
    Key key;
    key.criteriaStamp = g.contentStamp(ctx);
    key.criteriaCol = g.range.c0;
    key.criteriaRow = g.range.r0;
    key.rows = g.rows;
    if (!key.criteriaStamp.known()) return std::nullopt;
    if (values) {
        key.valuesStamp = values->contentStamp(ctx);
        key.valuesCol = values->range.c0;
        key.valuesRow = values->range.r0;
        if (!key.valuesStamp.known()) return std::nullopt;
    }
    const std::shared_ptr<const Index> index = cache().get(ctx, key, g, values);
    if (!index) return std::nullopt;
    const auto [a, b] = index->interval(pairs);
    Answer out;
    out.matches = static_cast<std::int64_t>(b - a);
    if (values) {
        if (!index->accumulable) return std::nullopt;
        out.numbers = index->counts[b] - index->counts[a];
        switch (need) {
            case Need::count:
                break;
            case Need::sum:
                if (index->summable) {
                    out.sum = std::ldexp(static_cast<double>(index->sums[b] - index->sums[a]), index->exponent);
                } else if (a == 0 && !index->inRowOrder.empty() && index->inRowOrder[b]) {
                    out.sum = index->rowPrefix[b].value();
                } else {
                    return std::nullopt;
                }
                break;
            case Need::maximum:
            case Need::minimum: {
                const bool isMax = need == Need::maximum;
                // The winners are kept for prefixes and suffixes; an interval inside is scanned.
                const auto& before = isMax ? index->maxBefore : index->minBefore;
                const auto& from = isMax ? index->maxFrom : index->minFrom;
                Winner w;
                if (a == 0) {
                    w = before[b];
                } else if (b == index->keys.size()) {
                    w = from[a];
                } else if (out.numbers > 0) {
                    return std::nullopt;
                }
                (isMax ? out.maximum : out.minimum) = w.value;
                break;
            }
        }
    }
    answeredCalls.fetch_add(1, std::memory_order_relaxed);
    return out;
}

void OrderIndex::disable(bool off) {
    disabled.store(off, std::memory_order_relaxed);
}

std::uint64_t OrderIndex::answered() {
    return answeredCalls.load(std::memory_order_relaxed);
}

}  // namespace FunctionsNumeric::Detail
