/*
 * Computes the selection's statistics, either in one locked pass or in slices driven by a timer.
 * `update` compares a key of the session's state with the last one and picks the path by cost; the
 * slow path waits for the debounce, then `runSlices` works through row bands and re-arms the timer
 * until none are left. Both paths feed cells through `count`. `key_` and `generation_` tie each
 * deferred callback to the `update` that started it.
 */
#include "DiduzUI/Shell/SelectionSummaryModel.hpp"

#include <algorithm>

#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzUI {

using namespace DiduzCore;

SelectionSummaryModel::Key SelectionSummaryModel::keyOf(WorkbookSession& s) {
    return Key{&s.sheet(), s.selection().ranges, s.contentRevision.get(), s.isCalculating.get()};
}

// Bounds the cells a pass can visit: a range yields no more than its area or the sheet's stored
// cells. With 5,000 stored, a 10 by 10 range costs 100 and a huge one 5,000. Overlapping ranges
// add up, since each is walked separately.
std::int64_t SelectionSummaryModel::cost(const std::vector<RangeRef>& ranges, std::int64_t stored) {
    std::int64_t total = 0;
    for (const auto& r : ranges) total += std::min(stored, (r.r1 - r.r0 + 1) * (r.c1 - r.c0 + 1));
    return total;
}

// Cuts a range into row bands that are short to read. For 100,000 rows by 4 stored columns, all
// filled, 12,000 / 4 gives 3,000 rows a band, so 34 bands with 1,000 rows in the last. Wide ranges
// still get at least 256 rows a band.
std::vector<RangeRef> SelectionSummaryModel::bands(const RangeRef& range, std::int64_t storedColumns, std::int64_t stored) {
    const std::int64_t cells = (range.r1 - range.r0 + 1) * (range.c1 - range.c0 + 1);
    if (std::min(stored, cells) <= 60'000) return {range};
    const std::int64_t cols = range.c1 - range.c0 + 1;
    // Columns beyond the stored ones hold nothing to visit and must not make the bands shorter;
    // the floor of 1 keeps the divisor positive.
    const std::int64_t w = std::max<std::int64_t>(1, std::min(storedColumns, cols));
    const std::int64_t n = std::max<std::int64_t>(256, 12'000 / w);
    std::vector<RangeRef> out;
    for (std::int64_t r = range.r0; r <= range.r1; r += n) out.push_back(RangeRef(r, range.c0, std::min(range.r1, r + n - 1), range.c1));
    return out;
}

// Blank results are ignored, and other non-numeric values raise only `count`. `first` makes the
// first number set both extremes, as starting from zero would give a wrong minimum for 5 and 8.
void SelectionSummaryModel::count(SelectionSummary& sum, const CellView& v, bool& first) {
    const Value& x = v.computed();
    if (x.isBlank()) return;
    ++sum.count;
    if (!x.isNumber()) return;
    const double d = x.asNumber();
    ++sum.numericCount;
    sum.sum += d;
    if (first) {
        sum.min = sum.max = d;
        first = false;
    } else {
        if (d < sum.min) sum.min = d;
        // An equal value replaces the maximum but not the minimum, which can show only between 0.0
        // and -0.0.
        if (sum.max <= d) sum.max = d;
    }
}

void SelectionSummaryModel::update(const std::shared_ptr<WorkbookSession>& session) {
    WorkbookSession& s = *session;
    Key key = keyOf(s);
    if (key_ && *key_ == key) return;
    key_ = key;
    // Raising the generation makes a callback of the old key return early even if it still runs
    // after the timer is stopped.
    ++generation_;
    timer_.stop();
    work_.reset();
    const std::int64_t stored = s.read([&] { return s.sheet().cells().count(); });
    if (cost(key.ranges, stored) > immediateLimit) {
        // The old figures are cleared first, so they never stand beside a selection they don't
        // describe.
        summary.set(SelectionSummary{});
        isPending.set(true);
        std::weak_ptr<SelectionSummaryModel> self = weak_from_this();
        std::weak_ptr<WorkbookSession> weakSession = session;
        const std::uint64_t generation = generation_;
        timer_ = Platform::Timer::oneShot(s.mainQueue(), debounce, [self, weakSession, generation] {
            if (auto model = self.lock()) model->runSlices(weakSession, generation);
        });
        return;
    }
    ++computations_;
    SelectionSummary sum;
    bool first = true;
    {
        std::lock_guard guard(s.engine().lock());
        for (const auto& r : key.ranges)
            s.sheet().cells().forEach(r, [&](std::int64_t, std::int64_t, const CellView& v) { count(sum, v, first); });
    }
    summary.set(sum);
    isPending.set(false);
}

void SelectionSummaryModel::runSlices(std::weak_ptr<WorkbookSession> weakSession, std::uint64_t generation) {
    auto session = weakSession.lock();
    if (!session || generation != generation_ || !key_) return;
    WorkbookSession& s = *session;
    if (!work_) {
        // The session may have changed during the debounce without an `update`; the work then
        // isn't started for an outdated key.
        if (!(keyOf(s) == *key_)) return;
        ++computations_;
        Work w{*key_, {}, 0, {}, true};
        // Count and width come from one read so that they describe the same cells. `maxCol` is an
        // index, hence the 1 added.
        const auto [stored, storedColumns] = s.read([&] {
            const auto& cells = s.sheet().cells();
            return std::pair<std::int64_t, std::int64_t>{cells.count(), cells.maxCol() + 1};
        });
        for (const auto& r : w.key.ranges)
            for (const auto& b : bands(r, storedColumns, stored)) w.bands.push_back(b);
        work_ = std::move(w);
    }
    const auto start = std::chrono::steady_clock::now();
    while (work_->next < work_->bands.size()) {
        const RangeRef band = work_->bands[work_->next++];
        // Each band is a separate read, so the engine isn't held for a whole slice.
        s.read([&] {
            s.sheet().cells().forEach(band, [&](std::int64_t, std::int64_t, const CellView& v) { count(work_->sum, v, work_->first); });
        });
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The budget is tested after a band, so every slice makes progress but may overrun 4 ms by
        // part of one band. The last band doesn't yield, as only publishing remains.
        if (elapsed >= sliceBudget && work_->next < work_->bands.size()) {
            ++slices_;
            longestSlice_ = std::max(longestSlice_, elapsed);
            // Yield a millisecond to the interface; the next slice checks that its key is still current.
            std::weak_ptr<SelectionSummaryModel> self = weak_from_this();
            timer_ = Platform::Timer::oneShot(s.mainQueue(), std::chrono::milliseconds(1), [self, weakSession, generation] {
                if (auto model = self.lock()) {
                    auto session = weakSession.lock();
                    if (!session || generation != model->generation_ || !model->work_ || !(keyOf(*session) == model->work_->key)) {
                        model->work_.reset();
                        return;
                    }
                    model->runSlices(weakSession, generation);
                }
            });
            return;
        }
    }
    ++slices_;
    longestSlice_ = std::max(longestSlice_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (generation != generation_ || !(work_->key == *key_)) return;
    summary.set(work_->sum);
    isPending.set(false);
    work_.reset();
}

}  // namespace DiduzUI
