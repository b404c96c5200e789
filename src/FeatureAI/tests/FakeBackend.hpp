/*
 * Answers the AI backend interface from public fields that a test fills in, and records the calls
 * it receives in vectors the test reads back. For an agent run, start() stores the request, makes
 * an event hub under a fresh id and remembers that id; the test then fetches it with lastRun(),
 * emits through hub(), and the code under test reads the same hub through eventStream(). Chats
 * instead play chatScript on a stream. One mutex guards the recorded calls and the run maps. It is
 * not recursive, so a test that holds it must not call a method that takes it.
 */
#pragma once

// A scripted stand-in for the application's AI services: settings in memory, a fixed model list, a chat
// stream that plays a script (and can stay open until cancelled), agent runs whose timelines the test
// emits through real event hubs, recorded answers, announcements on demand, the generation tap, and a
// window connection computed from the test's session.

#include <filesystem>
#include <mutex>
#include <thread>

#include "DiduzAgent/Events/EventHub.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAI/Backend.hpp"

namespace FeatureAITest {

using namespace FeatureAI;
using HalyxCore::ModelRef;
using HalyxCore::ProviderKind;

inline ModelRef localModel() { return ModelRef(ProviderKind::mlx, "tiny-local"); }
inline ModelRef cloudModel() { return ModelRef(ProviderKind::openAI, "gpt-test"); }
inline ModelRef appleModel() { return ModelRef(ProviderKind::appleFoundation, "on-device"); }

inline DiduzAI::ModelDescriptor descriptorOf(const ModelRef& ref, std::string name) {
    DiduzAI::ModelDescriptor d;
    d.info.ref = ref;
    d.info.displayName = std::move(name);
    return d;
}

// The default support is a default-made AgentSupport, the same value agentSupport() returns for
// every model, so only a choice given another one is listed as limited.
inline DiduzAIHost::ModelChoice choiceOf(const ModelRef& ref, std::string name, DiduzAIHost::AgentSupport support = {},
                                         bool loaded = false) {
    DiduzAIHost::ModelChoice c;
    c.descriptor = descriptorOf(ref, std::move(name));
    c.providerName = std::string(HalyxCore::displayName(ref.provider));
    c.isLoaded = loaded;
    c.agentSupport = std::move(support);
    return c;
}

class FakeBackend final : public AIBackend {
  public:
    // Sets up two local choices and one cloud choice. Only the tiny local model is marked loaded,
    // and the on-device one is listed as chat only, which gives tests a model that answers without
    // agent runs. Conversations are stored under the folder passed in, so a separate folder for
    // each test keeps their stores apart.
    explicit FakeBackend(std::filesystem::path folder) : store(folder / "Conversations") {
        const ModelRef local = localModel(), apple = appleModel(), cloud = cloudModel();
        listed.local = {choiceOf(local, "Tiny Local", {}, true),
                        choiceOf(apple, "On-device", {DiduzAIHost::AgentSupport::Kind::chatOnly, "This model answers only."})};
        listed.cloud = {choiceOf(cloud, "GPT Test")};
        host.privacyMode = DiduzAgent::AgentPrivacyMode::cloudWithDisclosure;
    }

    // ---- scripted state (set by the test before use) ----
    std::mutex lock;
    std::optional<ModelRef> defaultModel_ = localModel();
    DiduzAI::RouterMode routerMode_ = DiduzAI::RouterMode::manual;
    DiduzAIHost::AIHostSettings host;
    DiduzAIHost::ModelChoices listed;
    // Counts every modelChoices() call, so a test can tell a fresh listing from a reused one. It
    // is atomic because it is raised outside the lock.
    std::atomic<int> listings{0};
    std::chrono::microseconds listingTime{0};  // what one listing costs (benchmarks)
    RouteResult routed;
    bool budgetUsedUp = false;
    std::vector<HalyxCore::StreamEvent> chatScript;
    bool holdChatOpen = false;  // after the script, the stream waits until cancelled
    std::vector<DiduzAI::DiduzGenerationRequest> chatRequests;
    // Raised when stream() is called and lowered when its producer ends, so with holdChatOpen it
    // stays at 1 for a single chat until that chat is cancelled.
    std::atomic<int> openChats{0};
    // Holds an exception pointer so a test can pick any exception type; start() rethrows it as it
    // is.
    std::optional<std::exception_ptr> refuseStart;
    std::vector<DiduzAgent::AgentRunRequest> started;
    std::vector<std::optional<DiduzAgent::AgentRunCheckpoint>> resumes;
    std::vector<DiduzAgent::ResumePolicy> policies;
    bool refuseOnlyStrict = false;  // refuseStart holds for strict starts only, as a stale checkpoint's refusal
    std::map<std::string, std::string> endpointNames;  // by endpoint id
    // Filled by start(), one hub for each accepted run; checkpoints and proposals below are filled
    // by the test instead.
    std::map<Platform::Uuid, std::shared_ptr<DiduzAgent::EventHub>> hubs;
    std::map<Platform::Uuid, DiduzAgent::AgentRunCheckpoint> checkpoints;
    std::map<Platform::Uuid, DiduzAgent::DisclosureProposal> proposals;
    std::vector<std::pair<std::string, DiduzAgent::AgentApprovalDecision>> approvals;
    std::vector<std::pair<Platform::Uuid, bool>> disclosures;
    std::vector<std::pair<std::string, std::optional<std::string>>> answers;
    std::vector<Platform::Uuid> cancelled;
    // Answers undo() with the same result for any run until a test replaces it.
    std::function<DiduzAgent::UndoRunResult(const Platform::Uuid&)> undoer = [](const Platform::Uuid&) {
        return DiduzAgent::UndoRunResult{3, {"Set cells"}, 9};
    };
    // The default echoes the input's range with a one-element values array, so input with range
    // "A1" gives range "A1" and values [1]. It runs without the lock held.
    std::function<DiduzCommands::JSONValue(const std::string&, const DiduzCommands::JSONValue&)> commands =
        [](const std::string&, const DiduzCommands::JSONValue& input) {
            return DiduzCommands::JSONValue::object({{"range", input["range"]}, {"values", DiduzCommands::JSONValue::array({1})}});
        };
    std::vector<std::string> commandsRun;
    bool connected = true;
    std::optional<std::filesystem::path> file;
    std::int64_t revision = 1;
    DiduzAIHost::AgentHost::Listener announce;
    std::shared_ptr<DiduzAIHost::GenerationTap> tap_ = DiduzAIHost::GenerationTap::make();
    DiduzAIHost::ConversationStore store;
    DiduzCommands::WorkbookID workbook{"wb-1"};

    // Throws std::out_of_range for an id that start() never returned, so a wrong id fails at once.
    // The shared pointer is copied out, so the test can emit after the lock is released.
    std::shared_ptr<DiduzAgent::EventHub> hub(const Platform::Uuid& id) {
        std::lock_guard g(lock);
        return hubs.at(id);
    }
    // Gives a default Uuid before the first start. A refused start is recorded in started but
    // leaves lastID alone, so this still names the last accepted run.
    Platform::Uuid lastRun() {
        std::lock_guard g(lock);
        return started.empty() ? Platform::Uuid() : lastID;
    }

    // ---- settings ----
    std::optional<ModelRef> defaultModel() const override { return defaultModel_; }
    DiduzAI::RouterMode routerMode() const override { return routerMode_; }
    // A name registered for the endpoint id wins over the provider's own. A destination with no
    // endpoint id, or one missing from endpointNames, gets the provider's display name.
    std::string destinationName(const DiduzAI::ProviderIdentity& d) const override {
        if (d.endpointID)
            if (auto it = endpointNames.find(*d.endpointID); it != endpointNames.end()) return it->second;
        return std::string(HalyxCore::displayName(d.kind));
    }
    void setDefaultModel(const std::optional<ModelRef>& m) override { defaultModel_ = m; }
    void setRouterMode(DiduzAI::RouterMode m) override { routerMode_ = m; }
    DiduzAIHost::AIHostSettings hostSettings() const override { return host; }
    void updateHostSettings(const std::function<void(DiduzAIHost::AIHostSettings&)>& change) override { change(host); }

    // ---- models ----
    DiduzAIHost::ModelChoices modelChoices(bool) override {
        ++listings;
        if (listingTime.count() > 0) std::this_thread::sleep_for(listingTime);
        std::lock_guard g(lock);
        return listed;
    }
    RouteResult route(const RouteAsk&) override { return routed; }
    // A model that is not listed still gets a descriptor, with its model id as the display name,
    // so callers never have to handle a missing one.
    DiduzAI::ModelDescriptor descriptor(const ModelRef& m) override {
        std::lock_guard g(lock);
        if (auto c = listed.choice(m)) return c->descriptor;
        return descriptorOf(m, m.modelID);
    }
    DiduzAIHost::AgentSupport agentSupport(const DiduzAI::ModelDescriptor&) const override { return {}; }
    // Local models pass even when the budget is used up; with budgetUsedUp set, the tiny local
    // model returns normally and the GPT test model throws.
    void checkDailyBudget(const ModelRef& m) override {
        if (budgetUsedUp && !HalyxCore::isLocal(m.provider)) throw DiduzAIHost::AIBudgetRefusal(5.2, 5.0);
    }
    DiduzAI::RequestOptions chatOptions(const std::string& purpose) const override {
        DiduzAI::RequestOptions o;
        o.purpose = purpose;
        return o;
    }
    // The request is recorded and the script copied under the lock, so changing chatScript later
    // affects only later chats. The producer captures this to lower openChats, so the backend must
    // outlive every stream it hands out.
    HalyxCore::EventStream stream(const DiduzAI::DiduzGenerationRequest& request, const Platform::CancellationToken& stop) override {
        std::vector<HalyxCore::StreamEvent> script;
        {
            std::lock_guard g(lock);
            chatRequests.push_back(request);
            script = chatScript;
        }
        ++openChats;
        return HalyxCore::EventStream::start(
            [this, script, hold = holdChatOpen](const HalyxCore::EventStream::Continuation& out) {
                for (const auto& e : script)
                    if (!out.yield(e)) break;
                while (hold && !out.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --openChats;
            },
            {}, HalyxCore::EventStream::defaultLimit, {}, stop);
    }
    std::shared_ptr<DiduzAIHost::GenerationTap> tap() const override { return tap_; }

    // ---- agent runs ----
    DiduzAgent::AgentRunRequest agentRequest(std::string goal, DiduzCommands::WorkbookID wb, ModelRef model,
                                             DiduzAgent::AutonomyPolicy policy, DiduzAgent::AgentPrivacyMode privacy,
                                             DiduzAgent::AgentWorkspace workspace) const override {
        DiduzAgent::AgentRunRequest r;
        r.goal = std::move(goal);
        r.workbook = std::move(wb);
        r.model = std::move(model);
        r.autonomy = std::move(policy);
        r.privacy = privacy;
        r.workspace = std::make_shared<DiduzAgent::FixedWorkspaceProvider>(std::move(workspace));
        return r;
    }
    bool pythonCommand = true;
    // Knows one command only, and clearing pythonCommand makes even that one unknown.
    bool hasCommand(std::string_view id) const override { return pythonCommand && id == "python.execute"; }
    DiduzAgent::AgentRunSnapshot start(const DiduzAgent::AgentRunRequest& request,
                                       const std::optional<DiduzAgent::AgentRunCheckpoint>& resume,
                                       DiduzAgent::ResumePolicy policy) override {
        // The attempt is recorded before any refusal, so started, resumes and policies grow
        // together and the same index in each describes the same attempt, refused or not.
        std::lock_guard g(lock);
        started.push_back(request);
        resumes.push_back(resume);
        policies.push_back(policy);
        // With refuseOnlyStrict set, a start under another policy throws while a reinspect start
        // goes through. A strict try followed by a reinspect retry thus leaves two entries in
        // started but only one hub. The throw also comes before the id and hub are made, so a
        // refused start creates no run.
        if (refuseStart && !(refuseOnlyStrict && policy == DiduzAgent::ResumePolicy::reinspect)) std::rethrow_exception(*refuseStart);
        DiduzAgent::AgentRunSnapshot s;
        s.id = Platform::Uuid::random();
        s.goal = request.goal;
        hubs[s.id] = DiduzAgent::EventHub::make(s.id);
        lastID = s.id;
        return s;
    }
    // An unknown run gives a null stream here, where hub() would throw.
    std::unique_ptr<DiduzAgent::TimelineStream> eventStream(const Platform::Uuid& run) override {
        std::lock_guard g(lock);
        const auto it = hubs.find(run);
        return it == hubs.end() ? nullptr : it->second->stream();
    }
    // Proposals are looked up by their own id and the run id is ignored, so ids must be unique
    // across runs.
    std::optional<DiduzAgent::DisclosureProposal> disclosure(const Platform::Uuid&, const Platform::Uuid& id) override {
        std::lock_guard g(lock);
        const auto it = proposals.find(id);
        return it == proposals.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<DiduzAgent::AgentRunCheckpoint> checkpoint(const Platform::Uuid& run) override {
        std::lock_guard g(lock);
        const auto it = checkpoints.find(run);
        return it == checkpoints.end() ? std::nullopt : std::optional(it->second);
    }
    // Accepts any id and only records the decision. Nothing is emitted in reply, so a test that
    // needs the run to move on must emit the next event itself; the same holds for the three
    // methods below.
    bool approve(const Platform::Uuid&, const std::string& id, const DiduzAgent::AgentApprovalDecision& d) override {
        std::lock_guard g(lock);
        approvals.emplace_back(id, d);
        return true;
    }
    bool resolveDisclosure(const Platform::Uuid&, const Platform::Uuid& id, bool approved) override {
        std::lock_guard g(lock);
        disclosures.emplace_back(id, approved);
        return true;
    }
    // A missing text is recorded as such, which keeps it distinct from an empty answer.
    bool answer(const Platform::Uuid&, const std::string& id, const std::optional<std::string>& text) override {
        std::lock_guard g(lock);
        answers.emplace_back(id, text);
        return true;
    }
    bool cancel(const Platform::Uuid& run) override {
        std::lock_guard g(lock);
        cancelled.push_back(run);
        return true;
    }
    DiduzAgent::UndoRunResult undo(const Platform::Uuid& run) override { return undoer(run); }
    // Keeps one listener, so a second call replaces the first. The test calls announce itself to
    // deliver an announcement; the returned subscription is default-made and has no tie to it.
    DiduzAIHost::AgentHost::Subscription announcements(DiduzAIHost::AgentHost::Listener listener) override {
        announce = std::move(listener);
        return {};
    }
    std::vector<DiduzAIHost::AgentHost::RunInfo> running;  // what runningRuns() answers
    std::vector<DiduzAIHost::AgentHost::RunInfo> runningRuns() override { return running; }

    // ---- the window ----
    std::optional<WorkbookLink> link(DiduzUI::WorkbookSession&) override {
        if (!connected) return std::nullopt;
        return WorkbookLink{workbook, revision, "Budget.xlsx", file, std::nullopt};
    }
    std::optional<DiduzAIHost::AppWorkspaceSnapshot> snapshot(DiduzUI::WorkbookSession& s) override {
        if (!connected) return std::nullopt;
        DiduzAIHost::AppWorkspaceSnapshot snap;
        snap.workbook = workbook;
        snap.workbookName = "Budget.xlsx";
        snap.activeSheet = s.sheet().name();
        const auto sel = s.selection();
        const auto r = sel.primary();
        snap.selection = r.a1();
        snap.activeCell = sel.active.a1();
        const auto cell = s.sheet().cell(sel.active.row, sel.active.col);
        // An empty active cell may yield no cell at all, so its presence is checked before its
        // formula flag.
        snap.activeCellIsFormula = cell && cell->formula;
        // Both corners belong to the range, hence the + 1: rows 0 to 1 and columns 0 to 2 give 2 *
        // 3 = 6 cells, and a single cell gives 1.
        snap.selectionCellCount = (r.r1 - r.r0 + 1) * (r.c1 - r.c0 + 1);
        snap.revision = revision;
        return snap;
    }
    // The lock covers only the recording and is released before the scripted function runs, so
    // that function may take the lock or call back into the backend.
    DiduzCommands::JSONValue readOnly(const std::string& command, const DiduzCommands::JSONValue& input) override {
        {
            std::lock_guard g(lock);
            commandsRun.push_back(command);
        }
        return commands(command, input);
    }
    const DiduzAIHost::ConversationStore& conversations() const override { return store; }

  private:
    // Written under the lock by start() once a run is accepted.
    Platform::Uuid lastID;
};

}  // namespace FeatureAITest
