#pragma once

// The statistics of the selection that the status bar shows (count, numbers, sum, minimum, maximum).
// Small selections are summarised at once; large ones after a short pause, in time slices on the main
// thread with room for the interface between them, abandoned as soon as what they summarise is no
// longer current (another sheet, selection, content or calculating state). Main thread only; the
// deferred work runs as tasks and timers of the session's main queue and holds the model weakly.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Platform/Dispatch/Timer.hpp"

namespace DiduzUI {

class SelectionSummaryModel : public std::enable_shared_from_this<SelectionSummaryModel> {
  public:
    static constexpr std::int64_t immediateLimit = 20'000;
    static constexpr std::chrono::milliseconds debounce{140};
    static constexpr double sliceBudget = 0.004;

    struct Key {
        const DiduzCore::Sheet* sheet = nullptr;
        std::vector<DiduzCore::RangeRef> ranges;
        std::int64_t content = 0;
        bool calculating = false;
        friend bool operator==(const Key&, const Key&) = default;
    };

    static std::shared_ptr<SelectionSummaryModel> create() { return std::shared_ptr<SelectionSummaryModel>(new SelectionSummaryModel()); }

    Property<SelectionSummary> summary;
    Property<bool> isPending{false};
    std::int64_t computations() const { return computations_; }
    std::int64_t slices() const { return slices_; }
    double longestSlice() const { return longestSlice_; }

    void update(const std::shared_ptr<WorkbookSession>& session);

    static std::int64_t cost(const std::vector<DiduzCore::RangeRef>& ranges, std::int64_t stored);
    static std::vector<DiduzCore::RangeRef> bands(const DiduzCore::RangeRef& range, std::int64_t storedColumns,
                                                  std::int64_t stored);

  private:
    SelectionSummaryModel() = default;
    static Key keyOf(WorkbookSession& s);
    static void count(SelectionSummary& sum, const DiduzCore::CellView& v, bool& first);
    void runSlices(std::weak_ptr<WorkbookSession> session, std::uint64_t generation);

    std::optional<Key> key_;
    std::uint64_t generation_ = 0;  // a new key cancels the deferred work of the old one
    Platform::Timer timer_;
    // The deferred computation in flight.
    struct Work {
        Key key;
        std::vector<DiduzCore::RangeRef> bands;
        std::size_t next = 0;
        SelectionSummary sum;
        bool first = true;
    };
    std::optional<Work> work_;
    std::int64_t computations_ = 0, slices_ = 0;
    double longestSlice_ = 0;
};

}  // namespace DiduzUI
