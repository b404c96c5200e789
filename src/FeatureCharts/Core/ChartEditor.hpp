#pragma once

// The one path by which the stored definition of an existing chart object changes while the user works
// in the inspector. A continuous control (a slider, a colour drag) previews every change at once and
// commits them as one undoable step 0.6 s after the last one, or earlier when another control is used
// or the edit is flushed; a discrete control commits its own step at once. Also the insertion of new
// chart objects. Main thread only.
//
// A preview writes the payload into the sheet's object list without an undo record, under the engine's
// lock (renders on other threads read snapshots, never the list). The session's flushers make a pending
// edit land before undo, redo, a sheet switch, saving and closing, so no Undo is half reverted by a later
// commit.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"
#include "Platform/Dispatch/Timer.hpp"

namespace FeatureCharts {

class ChartEditor : public std::enable_shared_from_this<ChartEditor> {
  public:
    struct Pending {
        ChartValue original, latest;
        std::string label;
    };
    using Read = std::function<std::optional<ChartValue>()>;
    using Commit = std::function<void(const ChartValue&, const std::string& label)>;
    using Preview = std::function<void(const ChartValue&)>;

    ChartEditor(Platform::MainQueue& queue, Read read, Commit commit, Preview preview);
    // The editor of the chart object with that id in the session (found again on every call).
    static std::shared_ptr<ChartEditor> object(const Platform::Uuid& id, const std::shared_ptr<DiduzUI::WorkbookSession>& session);

    std::optional<ChartValue> value() const;
    ChartSpec spec() const;  // a default column chart when there is no value
    bool pinTheme() const;
    bool isLive() const { return pending_.has_value(); }
    const std::optional<Pending>& pending() const { return pending_; }

    void live(const std::string& label, const std::function<void(ChartSpec&)>& mutate);
    void flush();
    void applyValue(const std::string& label, const std::function<void(ChartValue&)>& mutate);
    void apply(const std::string& label, const std::function<void(ChartSpec&)>& mutate);

    double coalesceDelay = 0.6;
    int commitCount() const { return commitCount_; }

  private:
    void restartTimer();
    Platform::MainQueue& queue_;
    Read read_;
    Commit commit_;
    Preview preview_;
    std::optional<Pending> pending_;
    Platform::Timer timer_;
    int commitCount_ = 0;
};

namespace ChartInsertion {

inline constexpr std::string_view nothingToChart = "Select cells that contain numbers to create a chart.";

std::optional<DiduzCore::SheetObject> quickInsert(DiduzCharts::ChartKind kind, DiduzUI::WorkbookSession& session);
std::optional<DiduzCore::SheetObject> insert(ChartSpec spec, DiduzUI::WorkbookSession& session,
                                             std::optional<std::pair<double, double>> size = std::nullopt);
DiduzCore::AreaRef selectionArea(DiduzUI::WorkbookSession& session);
std::string uniqueName(const std::string& base, const DiduzCore::Sheet& sheet);
// Where an object of that size goes on the sheet: at `origin` when nothing lies there, else moved right of
// the objects it would cover (below them when the sheet runs out of width), so a new object never
// lands on one already there.
std::pair<double, double> freeOrigin(std::pair<double, double> origin, std::pair<double, double> size,
                                     const std::vector<DiduzCore::SheetObject>& objects);

}  // namespace ChartInsertion

}  // namespace FeatureCharts
