#pragma once

// A tool is a static descriptor: its id, title, group, form, notes and the function that turns resolved
// input into a result. The resolver turns a form into that input on the main thread, reading each visible
// range into a frame under the engine's value lock and, for tools that evaluate formulas, taking a clone
// of the workbook under the same lock. The private engine over the clone is built (and recalculated when
// formulas were pending) on the run's own thread, with the run's cancellation, the first time the run
// asks for it: the main thread never builds or recalculates an engine for a run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AnalysisKit/Model/DataFrame.hpp"
#include "AnalysisKit/Model/Form.hpp"
#include "AnalysisKit/Model/Report.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace DiduzCore {
class CalcEngine;
class Workbook;
class FunctionRegistry;
}  // namespace DiduzCore

namespace DiduzUI {
class WorkbookSession;
class PaneView;
}  // namespace DiduzUI

namespace AnalysisKit {

// One run's cancellation request; goes from false to true once. Thread-safe. The token is what library
// calls of the run poll (they take a Platform::TaskContext).
class CancelFlag {
  public:
    void cancel() { token_.cancel(); }
    bool isCancelled() const { return token_.isCancelled(); }
    const Platform::CancellationToken& token() const { return token_; }

  private:
    Platform::CancellationToken token_;
};

// Thrown by checkCancelled(); the session model turns it into the cancelled state.
class ToolCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "The computation was cancelled."; }
};

// The clone a run evaluates formulas on, and the engine built over it on first use.
class ModelCopy {
  public:
    ModelCopy(std::shared_ptr<DiduzCore::Workbook> clone, std::shared_ptr<DiduzCore::FunctionRegistry> registry,
              bool trustCachedValues, std::int64_t maxDepth);
    ~ModelCopy();
    // Builds the engine (recalculating it once when formulas were pending, polling `isCancelled`).
    DiduzCore::CalcEngine& engine(const std::function<bool()>& isCancelled);
    bool trustsCachedValues() const { return trust_; }

  private:
    std::mutex mutex_;
    std::shared_ptr<DiduzCore::Workbook> clone_;
    std::shared_ptr<DiduzCore::FunctionRegistry> registry_;
    bool trust_;
    std::int64_t maxDepth_;
    std::unique_ptr<DiduzCore::CalcEngine> engine_;
};

struct ToolInput {
    FormValues values;
    std::map<std::string, DataFrame, std::less<>> frames;
    std::map<std::string, std::vector<CellAddress>, std::less<>> cellLists;
    std::shared_ptr<ModelCopy> model;  // present exactly when the descriptor needs a model
    std::int64_t activeSheet = 0;
    bool date1904 = false;
    std::string locale = "en_US";
    std::int64_t contentRevision = 0;  // the session's at resolution
    // What the resolution had to say about the input (a range cut at the row limit), shown as warnings
    // at the top of the result.
    std::vector<std::string> warnings;
    std::function<void(double)> progress = [](double) {};
    std::function<bool()> isCancelled = [] { return false; };
    Platform::CancellationToken token;  // the run's flag, for library calls

    // The run's token and progress for library calls that take a task context.
    Platform::TaskContext context() const;
    const DataFrame& frame(std::string_view id) const;
    const DataColumn& column(std::string_view id, std::string_view in) const;
    const DataColumn* optionalColumn(std::string_view id, std::string_view in) const;
    std::vector<const DataColumn*> columns(std::string_view id, std::string_view in, std::int64_t atLeast) const;
    const CellAddress& cell(std::string_view id) const;
    const std::vector<CellAddress>& cells(std::string_view id) const;
    DiduzCore::CalcEngine& requireModel() const;
    void checkCancelled() const {
        if (isCancelled()) throw ToolCancelled();
    }
};

// What an extra form receives: the session and read-write access to the tool's values.
struct ToolFormContext {
    DiduzUI::WorkbookSession* session = nullptr;
    std::function<FormValues()> get;
    std::function<void(FormValues)> set;
};

struct ToolDescriptor {
    std::string id, title, group, systemImage, summary;
    std::vector<FormField> fields;
    std::vector<std::string> info, conventions;
    bool needsModel = false;
    std::optional<std::string> runTitle;
    std::function<ToolResult(const ToolInput&)> run;
    // Views of the tool's own, built by the desktop layer (a WidgetPaneView); none for most tools.
    std::function<std::unique_ptr<DiduzUI::PaneView>(const ToolFormContext&)> extraForm;
    std::function<std::unique_ptr<DiduzUI::PaneView>(DiduzUI::WorkbookSession&)> customPanel;
    std::function<void(DiduzUI::WorkbookSession&, FormValues&)> demo;

    const FormField* field(std::string_view id) const;
};

namespace ToolInputResolver {

// Main thread. Reads the visible range and cell fields (stopping at the first failure, with its message)
// and, with needsModel, clones the workbook under the value lock.
ToolInput resolve(const ToolDescriptor& tool, const FormValues& values, DiduzUI::WorkbookSession& session,
                  std::function<void(double)> progress, std::function<bool()> isCancelled,
                  Platform::CancellationToken token = {});
// The frame of a range value on the session's active sheet; none when it does not resolve or read.
std::optional<DataFrame> frame(const RangeValue& value, DiduzUI::WorkbookSession& session);
// Fills empty (all, with force) preset range fields from the selection, then the column defaults.
void preset(const ToolDescriptor& tool, FormValues& values, DiduzUI::WorkbookSession& session, bool force);
// Makes column choices valid for the data of their ranges; each range is read at most once.
void applyColumnDefaults(const ToolDescriptor& tool, FormValues& values, DiduzUI::WorkbookSession& session, bool reset);
// The same with the frames already read (the form view keeps them), by range field id. A choice made is
// kept while its range holds it; a default is a column no earlier field of the same range took.
void applyColumnDefaults(const ToolDescriptor& tool, FormValues& values,
                         const std::map<std::string, DataFrame, std::less<>>& frames, bool reset);
// After a range field was read anew (`before` the frames read for the previous ranges, `after` those for
// the current ones): each column choice of a changed range moves to the same sheet column in the new
// range, and is cleared where the new range does not hold that column or another field's choice moved onto
// it, so that the defaults choose it.
// A choice is a position within its range; without this a widened range would give it another column.
void carryColumns(const ToolDescriptor& tool, FormValues& values, const std::map<std::string, DataFrame, std::less<>>& before,
                  const std::map<std::string, DataFrame, std::less<>>& after);
// After the user chose another column in the required column field `id` (it held `previous`): the column
// leaves every column list of the same range, and a list of every other column takes back the one the
// field gave up, so that changing the dependent never leaves it among the regressors nor drops a regressor.
void columnChanged(const ToolDescriptor& tool, FormValues& values, std::string_view id,
                   std::optional<std::int64_t> previous);

}  // namespace ToolInputResolver

// Decision of every result action: the sheet the frame was read from, found by its id, and the frame's
// block unchanged since the run. Main thread; returns the sheet's current index or throws the message.
std::int64_t checkFrameUnchanged(DiduzUI::WorkbookSession& session, const DataFrame& frame);

}  // namespace AnalysisKit
