#pragma once

// The state of one window's assistant pane: the selected task and request, what the engine was given
// (the grounding of the selection and the exact prompt text it would send), the phase of the current run
// and its results, and the actions on them (insert a suggested formula, copy, hand code to the Python
// Studio). It never changes the workbook by itself; only insert() writes, as one undoable step.
//
// Threads: every member is main-thread only. Nothing here reads the live workbook off the main thread,
// and nothing heavy reads it on the main thread either: a refresh or a run takes a copy-on-write snapshot
// of the workbook inside the session's read section (cheap: storage is shared until written), then builds
// the formula context, table profile, result table, sheet context and audit from that snapshot on the
// shared pool. The engine is called on the pool too. Work holds the model and the session weakly and
// posts its results to the session's main queue, where a result for a model, session or run that is gone
// or superseded is dropped; each run has a cancellation token that stop() sets.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzIntelligence/ContextBuilder.hpp"
#include "DiduzIntelligence/Intelligence.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureIntelligence/AssistantTask.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace FeatureIntelligence {

struct AssistantPhase {
    enum class Kind { idle, running, finished, failed };
    Kind kind = Kind::idle;
    std::optional<DiduzIntelligence::IntelligenceError> error;  // failed

    static AssistantPhase idle() { return {}; }
    static AssistantPhase running() { return {Kind::running, std::nullopt}; }
    static AssistantPhase finished() { return {Kind::finished, std::nullopt}; }
    static AssistantPhase failed(DiduzIntelligence::IntelligenceError e) { return {Kind::failed, std::move(e)}; }
    friend bool operator==(const AssistantPhase&, const AssistantPhase&) = default;
};

// Where a suggested formula goes: the sheet by its stable id (its index and name as they were when the
// run started, for display), and the cell.
struct InsertTarget {
    std::int64_t sheetID = 0;
    std::int64_t sheetIndex = 0;
    DiduzCore::CellRef cell;
    std::string name;
    friend bool operator==(const InsertTarget&, const InsertTarget&) = default;
};

struct ReviewScope {
    std::string name;
    std::optional<std::string> usedRange;
    friend bool operator==(const ReviewScope&, const ReviewScope&) = default;
};

class AssistantModel : public std::enable_shared_from_this<AssistantModel> {
  public:
    using Intelligence = DiduzIntelligence::Intelligence;
    using Table = std::vector<std::vector<std::string>>;

    // Every context of the pane is built within these limits (sample values as the toggle says).
    static DiduzIntelligence::ContextLimits limits(bool includeSampleValues);
    // Data blocks above this many cells get no profile; sheets above this many stored cells get no
    // documentation preview (the shared text is still shown).
    static constexpr std::int64_t maxProfiledCells = DiduzIntelligence::ContextBuilder::maxProfiledCells;
    static constexpr std::int64_t maxDocumentedCells = 100'000;

    explicit AssistantModel(std::shared_ptr<const Intelligence> intelligence);
    ~AssistantModel();
    AssistantModel(const AssistantModel&) = delete;
    AssistantModel& operator=(const AssistantModel&) = delete;

    // ---- observable state; `changed` fires after any of these changed ----
    DiduzUI::Signal<> changed;
    DiduzUI::Property<std::optional<DiduzIntelligence::IntelligenceAvailability>> availability;
    DiduzUI::Property<std::optional<DiduzIntelligence::AnswerLanguage>> language;
    DiduzUI::Property<AssistantTask> task{AssistantTask::explain};
    DiduzUI::Property<std::string> request;
    DiduzUI::Property<bool> includeSampleValues{true};
    DiduzUI::Property<AssistantPhase> phase;
    DiduzUI::Property<std::string> answer;
    DiduzUI::Property<bool> answerIsMarkdown{false};
    DiduzUI::Property<std::optional<std::vector<std::string>>> unverifiedNumbers;
    DiduzUI::Property<std::vector<DiduzIntelligence::FormulaSuggestion>> suggestions;
    DiduzUI::Property<std::vector<DiduzIntelligence::ChartSuggestion>> charts;
    DiduzUI::Property<std::vector<DiduzIntelligence::PlanStep>> plan;
    DiduzUI::Property<std::optional<DiduzIntelligence::PythonSuggestion>> python;
    DiduzUI::Property<std::optional<DiduzIntelligence::ErrorReview>> review;
    DiduzUI::Property<std::optional<AssistantTask>> outputTask;
    DiduzUI::Property<std::optional<InsertTarget>> target;
    DiduzUI::Property<std::optional<DiduzIntelligence::FormulaContext>> formula;
    DiduzUI::Property<std::optional<DiduzIntelligence::TableProfile>> profile;
    DiduzUI::Property<std::optional<std::vector<DiduzIntelligence::AuditFindingSummary>>> findings;
    DiduzUI::Property<std::optional<std::string>> documentation;
    DiduzUI::Property<std::optional<DiduzCore::RangeRef>> dataRange;
    DiduzUI::Property<std::string> sharedContext;
    DiduzUI::Property<bool> focusRequest{false};
    DiduzUI::Property<bool> wantsContextPreview{false};
    // True while a context is being read from a snapshot (the pane's run button waits for it).
    DiduzUI::Property<bool> isReadingContext{false};
    // True while the auditor runs for the review task.
    DiduzUI::Property<bool> isAuditing{false};

    // ---- plain state ----
    std::optional<DiduzIntelligence::SheetContext> sheetContext;
    std::optional<Table> report;
    ReviewScope reviewScope;
    // Writes a text to the pasteboard as plain text; replaceable. By default the pasteboard of the
    // session the model was made for.
    std::function<void(const std::string&)> copy;

    // ---- derived ----
    bool isAvailable() const;
    bool isRunning() const { return phase.get().kind == AssistantPhase::Kind::running; }
    bool hasOutput() const;
    const std::optional<std::string>& debugMarker() const { return intelligence_->debugMarker(); }
    const std::shared_ptr<const Intelligence>& intelligence() const { return intelligence_; }

    // ---- context ----
    // Asks the engine (on the pool) for its availability and then its answer language; `then` runs on
    // the main thread once both are stored.
    void refreshAvailability(DiduzUI::WorkbookSession& session, std::function<void()> then = {});
    // Why the current task cannot run, localised, or nothing.
    std::optional<std::string> blocker(const DiduzUI::WorkbookSession& session) const;
    // Brings the context fields and the prompt preview up to date with the window. A refresh whose
    // inputs (task, sheet, active cell, primary range, content revision, sample toggle, preview) are
    // unchanged does nothing unless forced, except re-rendering the preview after the request changed.
    void refresh(DiduzUI::WorkbookSession& session, bool force);

    // ---- runs ----
    // Selects the task and refreshes; a task that needs a request asks the pane to focus its field and
    // starts nothing, any other runs once the availability is known and nothing blocks it.
    void start(AssistantTask task, DiduzUI::WorkbookSession& session);
    // Runs the selected task; false when nothing was started (a blocker, or an input missing). A run
    // asked for while the context is being read starts when it has been read.
    bool run(DiduzUI::WorkbookSession& session);
    // Cancels the running task: the phase returns to idle, or to finished when answer text arrived.
    void stop();
    // Audits a snapshot of the workbook on the pool and keeps the current sheet's findings.
    void runAuditor(DiduzUI::WorkbookSession& session);

    // ---- result actions ----
    // Writes a valid suggestion's formula into the target cell as one undoable step, after validating it
    // again against the workbook as it is now. Refuses, with a status message, when the target's sheet is
    // gone, when the formula no longer validates, or when the cell is protected; false then.
    bool insert(const DiduzIntelligence::FormulaSuggestion& suggestion, DiduzUI::WorkbookSession& session);
    void copyText(const std::string& text, DiduzUI::WorkbookSession& session);
    void openInPythonStudio(const DiduzIntelligence::PythonSuggestion& suggestion, DiduzUI::WorkbookSession& session);
    // One line per plan step: "1. Title [A, B] → [C]: detail".
    std::string planText() const;

  private:
    struct Work;
    friend struct Work;

    std::optional<Intelligence::Request> pendingRequest() const;
    std::optional<Intelligence::Request> publishPrompt();
    bool continueRun(DiduzUI::WorkbookSession& session);
    void clearOutput();
    void finish(std::uint64_t run, const std::optional<DiduzIntelligence::IntelligenceError>& error);
    // Posts `task` to the session's main queue, run only while the model and the session live.
    void post(DiduzUI::WorkbookSession& session, std::function<void(AssistantModel&, DiduzUI::WorkbookSession&)> task);
    template <class P>
    void watch(P& property);

    std::shared_ptr<const Intelligence> intelligence_;
    std::vector<DiduzUI::Subscription> watches_;
    std::string signature_;
    std::string previewedRequest_;
    std::uint64_t contextGeneration_ = 0;
    bool runWhenRead_ = false;
    std::uint64_t currentRun_ = 0;
    std::optional<Platform::CancellationToken> work_;
    Platform::CancellationToken contextToken_;
};

}  // namespace FeatureIntelligence
