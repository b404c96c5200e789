#pragma once

// The state behind a window's auditor pane: one model per session, kept in a process-wide registry that
// holds the session weakly. Runs the model auditor on a snapshot in the background, keeps the last report
// with the content revision it describes, and holds the filter, the ignored findings and the selection.
//
// Threads: every member is main-thread only. A run leaves the main thread on the shared pool with a
// cancellation token; the work holds the model weakly and posts progress and the result to the session's
// main queue, where a result for a model or session that is gone is dropped. A run number drops the
// results of cancelled or superseded runs. Nothing waits for a running stage: cancelling or closing the
// window returns at once, and the stage in flight finishes on its own and is discarded.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audit/Auditor/AuditModel.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Auditor/AuditRunner.hpp"
#include "FeatureAudit/Auditor/FindingsFilter.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace FeatureAudit {

class AuditorModel : public std::enable_shared_from_this<AuditorModel> {
  public:
    // The session's model, created on first use (with the ignored findings the workbook stores).
    static std::shared_ptr<AuditorModel> model(DiduzUI::WorkbookSession& session);
    // Models in the registry (tests).
    static std::size_t registeredCount();

    // ---- observed state: `changed` fires after every change the pane shows ----
    DiduzUI::Signal<> changed;
    const std::optional<Audit::AuditReport>& report() const { return report_; }
    bool isRunning() const { return isRunning_; }
    const std::optional<AuditRunner::Progress>& progress() const { return progress_; }
    std::optional<std::int64_t> analysedRevision() const { return analysedRevision_; }
    const FindingsFilter& filter() const { return filter_; }
    void setFilter(FindingsFilter filter);
    const IgnoredFindings& ignored() const { return ignored_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<std::string> id);

    // ---- derived ----
    std::vector<Audit::AuditFinding> visibleFindings() const;
    std::vector<FindingsFilter::Group> groups() const;
    std::optional<Audit::AuditFinding> selected() const;
    std::int64_t ignoredCount() const;
    std::optional<Audit::AuditReport> exportReport() const;
    // Findings of the severity that are not ignored, whatever the filter.
    std::int64_t count(Audit::AuditSeverity severity) const;
    bool isStale(const DiduzUI::WorkbookSession& session) const;

    // ---- operations ----
    // Starts a background audit (cancelling one in flight); `completion` runs on the main thread once this
    // run's report is applied, never for a cancelled or superseded run.
    void run(DiduzUI::WorkbookSession& session, const Audit::AuditOptions& options,
             std::function<void(bool)> completion = {});
    // Audits on the calling thread.
    void runNow(DiduzUI::WorkbookSession& session, const Audit::AuditOptions& options);
    void cancel();
    void ignore(const Audit::AuditFinding& finding, DiduzUI::WorkbookSession& session);
    void ignore(Audit::AuditRule rule, DiduzUI::WorkbookSession& session);
    // Stops ignoring the finding and its rule.
    void restore(const Audit::AuditFinding& finding, DiduzUI::WorkbookSession& session);
    void restoreAll(DiduzUI::WorkbookSession& session);
    std::optional<std::string> markdown() const;
    // Writes the report (less ignored findings) into a new sheet as one undoable step and shows it.
    std::optional<std::int64_t> insertReportSheet(DiduzUI::WorkbookSession& session);

    AuditorModel() = default;

  private:
    void finish(std::optional<Audit::AuditReport> report, std::uint64_t token, std::int64_t revision,
                const std::function<void(bool)>& completion);
    void store(DiduzUI::WorkbookSession& session);
    void selectFirstVisibleIfNone();

    std::optional<Audit::AuditReport> report_;
    bool isRunning_ = false;
    std::optional<AuditRunner::Progress> progress_;
    std::optional<std::int64_t> analysedRevision_;
    FindingsFilter filter_;
    IgnoredFindings ignored_;
    std::optional<std::string> selectedID_;
    Platform::CancellationToken flag_;
    std::uint64_t runToken_ = 0;
};

// The first free name among "Audit Report", "Audit Report 2", ... (localised).
std::string auditSheetName(const DiduzCore::Workbook& workbook);

}  // namespace FeatureAudit
