#pragma once

// The model behind one studio of one workbook window: its tools, the selected tool, every tool's form
// values and last run state, progress, status line and report settings. A run resolves the form on the
// main thread, computes on the shared thread pool with a cancel flag, and publishes the outcome back on
// the session's main queue. At most one run per model; closing the model cancels its run (the pool
// finishes or drops the task; its result then finds no model and is dropped).
//
// Main thread only, except ProgressRelay::report, which any thread may call.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "AnalysisKit/Model/Tool.hpp"
#include "DiduzUI/Design/Property.hpp"

namespace Platform {
class Executor;
}

namespace AnalysisKit {

struct RunState {
    enum class Kind { idle, running, done, failed, cancelled };
    Kind kind = Kind::idle;
    std::shared_ptr<const ToolResult> result;  // done
    std::string message;                       // failed
    bool is(Kind k) const { return kind == k; }
};

// Carries progress from a run to the main queue: at most one report per 60 ms, the first and any report
// of 1 or more always pass; fractions are clamped to 0 ... 1.
class ProgressRelay {
  public:
    ProgressRelay(Platform::Executor& queue, std::function<void(double)> apply) : queue_(queue), apply_(std::move(apply)) {}
    void report(double fraction);
    static constexpr std::chrono::milliseconds interval{60};

  private:
    Platform::Executor& queue_;
    std::function<void(double)> apply_;
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

class ToolSessionModel : public std::enable_shared_from_this<ToolSessionModel> {
  public:
    ToolSessionModel(std::string studio, std::vector<ToolDescriptor> tools);
    ~ToolSessionModel();
    ToolSessionModel(const ToolSessionModel&) = delete;
    ToolSessionModel& operator=(const ToolSessionModel&) = delete;

    const std::string& studio() const { return studio_; }
    const std::vector<ToolDescriptor>& tools() const { return tools_; }
    const ToolDescriptor* tool(std::string_view id) const;
    const ToolDescriptor* selected() const { return tool(selectedID_); }
    const std::string& selectedID() const { return selectedID_; }
    void select(const std::string& id);  // a different id clears the status line

    RunState state(std::string_view id) const;
    FormValues formValues(std::string_view id) const;
    // A range or cell typed or picked without a sheet name is chosen on the session's active sheet: it is
    // stored with that sheet's name (a name or a formula as written), so it keeps naming the same cells
    // whichever sheet the window shows later (a report, a pivot table, a query's results, a chart).
    void setValues(const std::string& id, FormValues values);
    // The session whose active sheet the forms' ranges are chosen on (the store sets it).
    void attach(DiduzUI::WorkbookSession& session) { session_ = &session; }
    double progress() const { return progress_; }
    const std::optional<std::string>& runningID() const { return runningID_; }
    bool isRunning() const { return runningID_.has_value(); }
    const std::optional<std::string>& status() const { return status_; }
    void setStatus(std::optional<std::string> status);

    bool writeToNewSheet = true;
    std::string destinationCell;
    bool includeCharts = true;
    void setReportSettings(bool toNewSheet, std::string cell, bool charts);

    struct GroupEntry {
        std::string name;
        std::vector<const ToolDescriptor*> tools;
    };
    std::vector<GroupEntry> groups() const;

    void prepare(const std::string& id, DiduzUI::WorkbookSession& session);
    void loadDemo(const std::string& id, DiduzUI::WorkbookSession& session);
    // Starts a run and returns its state at once (running, or failed when the form does not resolve, or the
    // current state when the id names no tool or a run is under way). `done` is called on the main queue
    // with the final state.
    RunState run(const std::string& id, DiduzUI::WorkbookSession& session,
                 std::function<void(const RunState&)> done = {});
    void cancel();
    void writeReport(const std::string& id, DiduzUI::WorkbookSession& session);
    // Range and cell texts without a sheet name are read on the active sheet. After something made another
    // sheet active (a report or a chart written to a new sheet), every such text that would now name other
    // cells gets the name of `sheet`, the sheet it was chosen on, so the forms keep reading the same data.
    // This model's forms only: StudioStore::keepRangeSheets does it for every studio of the window.
    void keepRangeSheets(std::int64_t sheet, DiduzUI::WorkbookSession& session);
    // Runs a result action; when it shows another sheet, every studio's forms keep naming their data.
    void perform(const ResultAction& action, DiduzUI::WorkbookSession& session);

    // Any observed member changed.
    DiduzUI::Subscription observe(std::function<void()> f) { return changed_.subscribe(std::move(f)); }

  private:
    void notify() { changed_.emit(); }
    void finish(std::int64_t generation, const std::string& id, RunState state);

    std::string studio_;
    DiduzUI::WorkbookSession* session_ = nullptr;
    std::vector<ToolDescriptor> tools_;
    std::string selectedID_;
    std::map<std::string, FormValues, std::less<>> values_;
    std::map<std::string, RunState, std::less<>> states_;
    double progress_ = 0;
    std::optional<std::string> runningID_;
    std::optional<std::string> status_;
    std::shared_ptr<CancelFlag> flag_;
    std::set<std::string> presetDone_;
    std::int64_t generation_ = 0;
    std::vector<std::function<void(const RunState&)>> waiting_;
    DiduzUI::Signal<> changed_;
};

// One model per workbook session and studio id; sessions are held weakly, so a closed window's models go
// at the next lookup. Main thread only.
namespace StudioStore {
std::shared_ptr<ToolSessionModel> model(const std::string& studio, DiduzUI::WorkbookSession& session,
                                        const std::function<std::vector<ToolDescriptor>()>& tools);
// The model if one exists (no creation).
std::shared_ptr<ToolSessionModel> existing(const std::string& studio, DiduzUI::WorkbookSession& session);
// ToolSessionModel::keepRangeSheets for the forms of every studio of the session and for `also` (the model
// that showed the new sheet, which may stand outside the store), so that a form filled in before, in any
// studio or in the inspector, still reads the data it was given and not the report or chart now shown.
void keepRangeSheets(std::int64_t sheet, DiduzUI::WorkbookSession& session, ToolSessionModel* also = nullptr);
void clear();  // tests
}  // namespace StudioStore

}  // namespace AnalysisKit
