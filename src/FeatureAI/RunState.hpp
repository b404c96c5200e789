#pragma once

// The observable state of one agent run shown in a window's AI conversation (its run card), and the
// activity rows of its timeline. A run state is made when the window attaches a run and is then driven
// by the run's timeline events (apply), by the live text router (liveText, isThinking, sessionKey) and by
// the user's answers and the run's end (approvals, disclosure, question, resumable, the undo fields).
//
// apply() ignores an event whose sequence number is not above the last one applied: the run manager's
// stream replays a run from its first event, and a stream opened again (a resumed window, a second
// attach) must neither append an answer's text twice nor count a change twice.
//
// Threads: main thread only, like the views that read it. `changed` fires after each change of an
// observable member.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAIHost/AgentHost.hpp"
#include "DiduzAgent/Events/Timeline.hpp"
#include "DiduzAgent/Run/RunManager.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "Platform/Uuid.hpp"

namespace FeatureAI {

// The colour role of a timeline row or a notice.
enum class Tone { neutral, accent, good, warn, bad };
std::string_view toString(Tone tone);

// One activity row of a run's timeline.
struct TimelineRow {
    std::int64_t id = 0;        // the event's sequence number
    std::string type;           // the event's snake_case type name
    std::string symbol;         // icon name (icon-theme map of the design system)
    Tone tone = Tone::neutral;
    std::string title;          // localised
    std::string detail;         // one line, plain text
    bool technicalOnly = false; // shown only while the sidebar's technical view is on
    std::chrono::system_clock::time_point time;
    std::string technical;      // the event's technical JSON, indented
    friend bool operator==(const TimelineRow&, const TimelineRow&) = default;
};

namespace TimelinePresenter {
// None for events that get no row (model text).
std::optional<TimelineRow> row(const DiduzAgent::AgentTimelineEvent& event);
std::string detail(const DiduzAgent::AgentTimelineEvent& event);
}  // namespace TimelinePresenter

class RunState {
  public:
    using Origin = DiduzAIHost::AgentHost::Origin;

    RunState(Platform::Uuid id, std::string goal, Origin origin, std::optional<std::string> clientName,
             std::string modelName, bool isLocalModel);
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    // ---- constant ----
    const Platform::Uuid id;
    const std::string goal;
    const Origin origin;
    const std::optional<std::string> clientName;
    // The display name of the run's model. A run adopted from the local API or an intent is attached
    // before its model is known, with none; its start event names the model (nameModel).
    std::string modelName;
    // Whether the model runs on this computer. A run adopted from the local API or an intent is attached
    // before its model is known and starts as on-device; its start event names the model and settles it,
    // so that its card never calls a cloud run free and local.
    bool isLocalModel;
    // Gives a run attached without a model name the display name of its model; a name already given stays.
    void nameModel(std::string name) {
        if (modelName.empty()) modelName = std::move(name);
    }
    const std::chrono::system_clock::time_point startedAt;
    // When its report arrived (the time of the run's last event).
    std::optional<std::chrono::system_clock::time_point> finishedAt;

    // ---- observable ----
    DiduzUI::Signal<> changed;
    DiduzUI::Property<DiduzAgent::DiduzAgentRunStatus> status;
    DiduzUI::Property<std::optional<std::string>> phase;   // localised "Starting…" at first; none once finished
    DiduzUI::Property<std::string> toolCalling;            // "native" or "jsonActions"; empty until started
    DiduzUI::Property<std::vector<TimelineRow>> timeline;
    DiduzUI::Property<std::vector<std::string>> texts;     // the model's finished text segments
    DiduzUI::Property<std::string> liveText;               // streaming now (live text router)
    DiduzUI::Property<bool> isThinking{false};
    DiduzUI::Property<std::vector<std::string>> plan;      // "[done] Title" per step
    DiduzUI::Property<std::vector<DiduzAgent::AgentApprovalRequest>> approvals;
    DiduzUI::Property<std::optional<DiduzAgent::DisclosureProposal>> disclosure;
    DiduzUI::Property<std::optional<DiduzAgent::AgentQuestion>> question;
    DiduzUI::Property<std::optional<DiduzAgent::BudgetSnapshot>> budget;
    DiduzUI::Property<std::optional<DiduzAgent::AgentRunReport>> report;
    DiduzUI::Property<std::optional<std::int64_t>> contextCharacters;
    DiduzUI::Property<std::optional<std::int64_t>> contextTokens;
    DiduzUI::Property<std::int64_t> changeCount{0};
    DiduzUI::Property<bool> undone{false};
    DiduzUI::Property<std::optional<std::string>> undoMessage;
    DiduzUI::Property<bool> isUndoing{false};
    DiduzUI::Property<bool> resumable{false};
    // Resuming was refused because the workbook moved on since the checkpoint (or its tool outputs were
    // not kept); the refusal's notice offers to resume with the workbook read again.
    DiduzUI::Property<bool> reinspectable{false};
    DiduzUI::Property<std::optional<std::string>> sessionKey;
    DiduzUI::Property<bool> awaitingTurn{false};

    // The sequence number of the last event applied (0 before the first).
    std::int64_t lastSequence() const { return lastSequence_; }

    // Applies one event: appends its row and changes the state by its kind. An event at or below
    // lastSequence() changes nothing.
    void apply(const DiduzAgent::AgentTimelineEvent& event);

    // ---- derived ----
    bool isRunning() const;        // no report and the status is running
    bool needsUser() const;        // an approval, a disclosure or a question waits
    bool isStreamingText() const;  // running, with text of the answer streaming
    // The live text as the answer shows it: as it arrives, or for the JSON-action protocol the "answer"
    // of a final action so far (nothing while the reply is a tool call).
    std::string streamingText() const;
    // The finished segments (blank ones left out), the report's summary unless it repeats the last
    // segment, and the live text outside the JSON-action mode, separated by empty lines.
    std::string answerText() const;

  private:
    template <class P>
    void watch(P& property);
    std::vector<DiduzUI::Subscription> watches_;
    std::int64_t lastSequence_ = 0;
};

}  // namespace FeatureAI
