#pragma once

// The model of one workbook window's AI conversation, shown by both AI panes of the window (the
// inspector's sidebar and the AI Studio). It holds the conversation, the composer's draft and context
// options, the window's model choice (a manual model or a router mode), privacy and autonomy (mirrored
// from the application's settings when made, written back when changed here), and carries requests
// through their checks to a notice, a streamed chat answer or an agent run that it follows event by
// event. Runs started for the same workbook elsewhere (the local API, an intent) are adopted.
//
// Work that may block (listing models, routing, streaming, starting and following runs, commands) runs on
// worker threads of the model; their results come back through the session's main queue and are dropped
// when the model is gone. Every chat task and run of the window is tracked: starting a chat answer cancels
// the previous one, and stop() and close() cancel them all.
//
// Threads: every member is main-thread only. `changed` fires after any observable member changed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DiduzAIHost/AIServices.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeatureAI/Backend.hpp"
#include "FeatureAI/Conversation.hpp"
#include "Platform/Dispatch/Workers.hpp"
#include "FeatureAI/LiveTextRouter.hpp"
#include "FeatureAI/ModelList.hpp"
#include "FeatureAI/RunState.hpp"
#include "FeatureAI/Suggestions.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureAI {

// A target of a change set: the sheet's name and the smallest range holding its changed cells.
struct ChangeTarget {
    std::string sheet;
    DiduzCore::RangeRef range;
    friend bool operator==(const ChangeTarget&, const ChangeTarget&) = default;
};

class AISidebarModel : public std::enable_shared_from_this<AISidebarModel> {
  public:
    using Privacy = DiduzAgent::AgentPrivacyMode;
    using Autonomy = DiduzAgent::AutonomyPolicy::Level;

    static constexpr std::size_t historyItems = 8;          // earlier items a chat model may see
    static constexpr std::size_t contextCharacters = 1800;  // of the selection's JSON at most; less on a small window
    static constexpr std::int64_t contextCells = 60;

    // Made by AIFeature::model(for:) (tests make their own). Reads the settings, restores the saved
    // conversation and subscribes to the settings notice and the agent host's announcements.
    static std::shared_ptr<AISidebarModel> make(DiduzUI::WorkbookSession& session, std::shared_ptr<AIBackend> backend);
    ~AISidebarModel();
    AISidebarModel(const AISidebarModel&) = delete;
    AISidebarModel& operator=(const AISidebarModel&) = delete;

    // ---- observable state ----
    DiduzUI::Signal<> changed;
    DiduzUI::Property<DiduzAIHost::ModelChoices> choices;
    DiduzUI::Property<bool> isLoadingModels{false};
    DiduzUI::Property<std::optional<HalyxCore::ModelRef>> selectedModel;
    DiduzUI::Property<DiduzAI::RouterMode> routerMode{DiduzAI::RouterMode::manual};
    DiduzUI::Property<std::optional<std::string>> routerNote;
    DiduzUI::Property<Privacy> privacyMode{Privacy::localOnly};
    DiduzUI::Property<Autonomy> autonomy{Autonomy::balanced};
    DiduzUI::Property<std::string> draft;
    DiduzUI::Property<bool> includeSelection{true};
    DiduzUI::Property<bool> includeSheetSample{true};
    DiduzUI::Property<std::int64_t> focusToken{0};
    DiduzUI::Property<std::vector<ConversationItem>> items;
    DiduzUI::Property<bool> showsTechnical{false};
    DiduzUI::Property<std::optional<AuditSummary>> audit;
    DiduzUI::Property<std::shared_ptr<ChatAnswer>> chatAnswer;
    DiduzUI::Property<bool> isStarting{false};
    DiduzUI::Property<bool> expandsActivity{false};

    // ---- derived ----
    // A request is starting, a run is active or a chat answer streams.
    bool isBusy() const;
    // The latest running run of the conversation.
    std::shared_ptr<RunState> activeRun() const;
    std::vector<std::shared_ptr<RunState>> runs() const;
    // The window's snapshot; none when the window is gone or not registered with the command layer.
    std::optional<DiduzAIHost::AppWorkspaceSnapshot> workspace() const;
    // Computed afresh from the window and the current audit.
    std::vector<Suggestion> suggestions() const;
    std::shared_ptr<DiduzUI::WorkbookSession> session() const { return session_.lock(); }
    const std::shared_ptr<AIBackend>& backend() const { return backend_; }

    // ---- models and settings ----
    // Reloads the choices (one shared listing for all windows asking at the same time) and repairs the
    // manual selection; `then` runs once the choices are stored.
    void refreshModels(bool refreshCloud, std::function<void()> then = {});
    // The manual choice: written to the provider settings (router mode manual), then every window is told.
    void select(const HalyxCore::ModelRef& model);
    void setPrivacy(Privacy mode);
    void setAutonomy(Autonomy level);

    // ---- requests ----
    // The composer's send: the trimmed draft, unless empty or busy (then nothing happens).
    void send();
    // Adds the user's message and starts the request's checks; never refuses (menu commands and
    // suggestions may start a request while another runs).
    void submit(const std::string& text);
    void use(const Suggestion& suggestion);
    // The refused run's wording.
    static std::string describe(const DiduzAgent::AgentRefusal& refusal);

    // ---- run control ----
    void decide(const std::shared_ptr<RunState>& run, const DiduzAgent::AgentApprovalRequest& request,
                const DiduzAgent::AgentApprovalDecision& decision);
    void showOnGrid(const DiduzAgent::AgentApprovalRequest& request);
    static std::vector<ChangeTarget> targets(const std::optional<DiduzCommands::ChangeSet>& changes);
    void resolveDisclosure(const std::shared_ptr<RunState>& run, bool approved);
    // The name the pickers show for a destination: a custom endpoint's own name, a service's name otherwise.
    std::string providerName(const DiduzAI::ProviderIdentity& destination) const;
    void answer(const std::shared_ptr<RunState>& run, const std::optional<std::string>& text);
    // Cancels every running run and every chat task of the window.
    void stop();
    void undo(const std::shared_ptr<RunState>& run);
    // Under the strict policy a checkpoint the workbook has moved past is refused; the refusal's notice
    // then offers to resume the run again under `reinspect`, where the agent reads the workbook anew.
    void resume(const std::shared_ptr<RunState>& run, DiduzAgent::ResumePolicy policy = DiduzAgent::ResumePolicy::strict);

    // ---- history and audit ----
    std::vector<DiduzAIHost::ConversationEntry> entries() const;
    void persistHistory();
    void clearConversation();
    // Brings `audit` up to the workbook's revision (one audit per 400 ms of quiet).
    void refreshAudit();

    // Ends the window's work: cancels its runs, chat tasks and audit, and stops following settings and
    // announcements. The model stays readable.
    void close();
    bool isClosed() const { return closed_; }

    // Where the model's worker results arrive; tests run it.
    Platform::MainQueue& mainQueue() const { return *queue_; }

  private:
    struct Token {};

  public:
    AISidebarModel(Token, DiduzUI::WorkbookSession& session, std::shared_ptr<AIBackend> backend);

  private:
    friend struct SidebarWork;
    struct ChatTask {
        std::uint64_t id = 0;
        Platform::CancellationToken stop;
    };
    struct RunTask {
        Platform::CancellationToken stop;
        std::shared_ptr<RunState> run;
    };

    void start(const std::string& text);
    void notice(std::string text, Tone tone, std::optional<NoticeAction> action = std::nullopt);
    void append(ConversationItem item);
    void watchBusy();
    void settingsChanged();
    void adopt(const DiduzAIHost::AgentHost::RunInfo& info);
    void attach(const Platform::Uuid& id, const std::string& goal, DiduzAIHost::AgentHost::Origin origin,
                std::optional<std::string> clientName, std::string modelName, bool isLocal,
                std::optional<HalyxCore::ModelRef> model);
    void finished(const std::shared_ptr<RunState>& run, const std::optional<DiduzAgent::AgentRunCheckpoint>& checkpoint);
    void checkModel(const std::string& text, const WorkbookLink& link, RouteResult routed);
    void resumeStart(DiduzAgent::AgentRunRequest request, DiduzAgent::AgentRunCheckpoint checkpoint,
                     const DiduzAIHost::ModelChoice& choice, const std::shared_ptr<RunState>& run,
                     DiduzAgent::ResumePolicy policy);
    // The notice of a run that could not start.
    void failedStart(std::exception_ptr error);
    // The notice of a stale checkpoint's refusal, offering to resume `run` with a fresh look.
    void offerReinspection(const std::shared_ptr<RunState>& run, const std::exception_ptr& error);
    // Runs `work` on a worker thread and `then` with its result on the main queue while the model lives.
    template <class W, class Then>
    void background(W work, Then then);
    void post(std::function<void(AISidebarModel&)> task);
    // Hands an answer to the run manager on a worker; its result is not waited for.
    void handOver(std::function<void()> work);
    void beginStarting();
    void endStarting();
    void startChat(const std::string& text, const DiduzAIHost::ModelChoice& choice, const WorkbookLink& link,
                   const std::string& reason);
    void startAgent(const std::string& text, const DiduzAIHost::ModelChoice& choice, const WorkbookLink& link);
    void streamChat(std::shared_ptr<ChatAnswer> answer, DiduzAI::DiduzGenerationRequest request);
    void follow(const std::shared_ptr<RunState>& run, const Platform::CancellationToken& stop);
    void restoreHistory();
    std::optional<DiduzAgent::AgentRunRequest> makeRequest(const std::string& goal, const HalyxCore::ModelRef& model,
                                                           const WorkbookLink& link);
    DiduzAIHost::ModelChoice choiceFor(const HalyxCore::ModelRef& model, const DiduzAI::ModelDescriptor& descriptor) const;

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::shared_ptr<AIBackend> backend_;
    Platform::MainQueue* queue_;
    std::shared_ptr<Platform::Outbox> outbox_;
    std::shared_ptr<LiveTextRouter> live_;
    std::shared_ptr<ModelList> modelList_;
    std::vector<DiduzUI::Subscription> watches_;
    // The busy state follows objects that change after their item was added (the chat answer's stream,
    // each run's status and report): these watches announce `changed` when isBusy() turns, so that the
    // composer's Stop turns back to Send when an answer or a run ends.
    std::vector<DiduzUI::Subscription> busyWatches_;
    bool wasBusy_ = false;
    DiduzUI::Subscription settingsWatch_;
    DiduzAIHost::AgentHost::Subscription announcements_;
    std::vector<ChatTask> chatTasks_;
    std::uint64_t nextChat_ = 1;
    std::map<Platform::Uuid, RunTask> runTasks_;
    std::optional<Platform::CancellationToken> auditTask_;
    int starting_ = 0;
    bool closed_ = false;
    Platform::Workers workers_;
};

}  // namespace FeatureAI
