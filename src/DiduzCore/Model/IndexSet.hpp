#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace DiduzCore {

/// A set of non-negative row or column indexes kept as sorted, disjoint, non-adjacent runs,
/// so that hiding a million rows costs one run rather than a million entries.
class IndexSet {
  public:
    /// One run of consecutive indexes, `first` to `last` inclusive.
    struct Run {
        int64_t first = 0;
        int64_t last = 0;
        int64_t size() const { return last - first + 1; }
        bool operator==(const Run&) const = default;
    };

    IndexSet() = default;
    IndexSet(std::initializer_list<int64_t> indexes);

    bool contains(int64_t index) const;
    bool empty() const { return runs_.empty(); }
    /// Number of indexes in the set.
    int64_t count() const;
    /// Number of indexes of the set that lie in first..last (inclusive).
    int64_t countIn(int64_t first, int64_t last) const;
    std::optional<int64_t> first() const;
    std::optional<int64_t> last() const;

    /// Adds one index; negative indexes are ignored.
    void insert(int64_t index) { insert(index, index); }
    /// Adds first..last inclusive (clipped at 0); an inverted range adds nothing.
    void insert(int64_t first, int64_t last);
    void remove(int64_t index) { remove(index, index); }
    /// Removes first..last inclusive; an inverted range removes nothing.
    void remove(int64_t first, int64_t last);
    void clear() { runs_.clear(); }

    /// Makes room for `n` new indexes at `at`: indexes >= at move up by n.
    void shiftForInsert(int64_t at, int64_t n);
    /// Removes at..at+n-1 and moves the indexes above them down by n.
    void shiftForDelete(int64_t at, int64_t n);

    /// The runs in ascending order.
    const std::vector<Run>& runs() const { return runs_; }

    /// Calls f(index) for every index in ascending order.
    template <class F>
    void forEach(F&& f) const {
        for (const Run& r : runs_)
            for (int64_t i = r.first; i <= r.last; ++i) f(i);
    }
    /// Every index in ascending order (use on sets known to be small).
    std::vector<int64_t> indexes() const;

    bool operator==(const IndexSet&) const = default;

  private:
    std::vector<Run> runs_;
};

}  // namespace DiduzCore
