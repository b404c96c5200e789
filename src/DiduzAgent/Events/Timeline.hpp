/*
 * Defines the value type for one timeline entry: a small envelope (number, time, run, agent)
 * around a variant whose alternatives are the payload structs. Consumers either ask the envelope
 * for its type name, sentence or JSON, or fetch the typed payload through as<T>(). Paired payloads
 * such as a request and its resolution are separate events, joined by the ids they carry. Payloads
 * and events are held by value and compare member by member, and the free functions at the end
 * declare the JSON round trip for a bare payload and for a whole event.
 */
#pragma once

// The timeline of a run: one event per step worth showing, numbered by the run's hub, with its machine
// type name, one English sentence and a technical JSON object (the form the automation API streams).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAgent/Events/RunReport.hpp"
#include "DiduzAgent/Interaction/Interaction.hpp"
#include "HalyxAgents/Model/AgentPlan.hpp"

namespace DiduzAgent {

// The payloads of the timeline's events, one per kind.
namespace TimelineKinds {
struct RunStarted {
    std::string goal, model, toolCalling, autonomy;
    std::vector<std::string> loadedTools;
    std::int64_t availableTools = 0, loadedToolTokens = 0;
    // A defaulted comparison is deleted when a member has none, so a payload without its own
    // operator== would also take the comparison away from Kind and AgentTimelineEvent.
    friend bool operator==(const RunStarted&, const RunStarted&) = default;
};
// Single-field payloads are wrapped in their own struct to give the variant distinct types:
// ModelText and BudgetWarning both hold one string, yet as<ModelText>() can tell them apart.
struct ContextBuilt { ContextReport report; friend bool operator==(const ContextBuilt&, const ContextBuilt&) = default; };
struct Planning { HalyxAgents::AgentPlan plan; friend bool operator==(const Planning&, const Planning&) = default; };
struct ModelTurnStarted { std::int64_t turn = 0; friend bool operator==(ModelTurnStarted, ModelTurnStarted) = default; };
// Describes the disclosure by destination, hash and character counts; the request text that
// DisclosureProposal holds in content has no field here. The id is what joins this event to its
// DisclosureResolved.
struct DisclosureRequested {
    Platform::Uuid id;
    std::int64_t turn = 0;
    std::string destination, sha256;
    std::int64_t workbookCharacters = 0, newWorkbookCharacters = 0;
    friend bool operator==(const DisclosureRequested&, const DisclosureRequested&) = default;
};
struct DisclosureResolved {
    Platform::Uuid id;
    // Starts as false, so a payload that was never filled in does not read as consent.
    bool approved = false;
    friend bool operator==(const DisclosureResolved&, const DisclosureResolved&) = default;
};
struct RequestSent { ModelRequestRecord record; friend bool operator==(const RequestSent&, const RequestSent&) = default; };
struct ModelText { std::string text; friend bool operator==(const ModelText&, const ModelText&) = default; };
struct ToolCallStarted { ToolCallInfo info; friend bool operator==(const ToolCallStarted&, const ToolCallStarted&) = default; };
// Holds the change set itself, not a reference, so the event stays complete after the call it
// belongs to has ended. callID links it to the other events of that call.
struct PreviewReady {
    std::string callID, commandID, summary;
    DiduzCommands::ChangeSet preview;
    friend bool operator==(const PreviewReady&, const PreviewReady&) = default;
};
struct ApprovalRequested {
    AgentApprovalRequest request;
    friend bool operator==(const ApprovalRequested&, const ApprovalRequested&) = default;
};
// The decision is plain text here, not an AgentApprovalDecision, so the replacement input of a
// modified approval has no field in this event. id and callID correspond to the request's fields
// of the same names.
struct ApprovalResolved {
    std::string id, callID, decision;
    bool automatic = false;
    std::string reason;
    friend bool operator==(const ApprovalResolved&, const ApprovalResolved&) = default;
};
struct ChangesApplied { RunChange change; friend bool operator==(const ChangesApplied&, const ChangesApplied&) = default; };
struct Verification {
    VerificationResult result;
    friend bool operator==(const Verification&, const Verification&) = default;
};
struct ToolCallFinished {
    ToolCallOutcome outcome;
    friend bool operator==(const ToolCallFinished&, const ToolCallFinished&) = default;
};
struct ToolsLoaded { std::vector<std::string> names; friend bool operator==(const ToolsLoaded&, const ToolsLoaded&) = default; };
struct Question { AgentQuestion question; friend bool operator==(const Question&, const Question&) = default; };
// Names the tool call and the categories; the flagged text itself has no field.
struct InjectionFlagged {
    std::string callID;
    std::vector<std::string> categories;
    friend bool operator==(const InjectionFlagged&, const InjectionFlagged&) = default;
};
struct Error { std::string code, message; friend bool operator==(const Error&, const Error&) = default; };
struct Recovery { std::string kind, detail; friend bool operator==(const Recovery&, const Recovery&) = default; };
struct Budget { BudgetSnapshot snapshot; friend bool operator==(const Budget&, const Budget&) = default; };
struct BudgetWarning { std::string text; friend bool operator==(const BudgetWarning&, const BudgetWarning&) = default; };
struct CheckpointSaved {
    std::int64_t revision = 0, step = 0;
    // Empty and present-but-blank are different values, and the comparison keeps them apart.
    std::optional<std::string> path;
    friend bool operator==(const CheckpointSaved&, const CheckpointSaved&) = default;
};
struct SpecialistStarted {
    std::string name, task;
    friend bool operator==(const SpecialistStarted&, const SpecialistStarted&) = default;
};
// Shares just the name with SpecialistStarted; there is no separate id to match the two events by.
struct SpecialistFinished {
    std::string name, status;
    friend bool operator==(const SpecialistFinished&, const SpecialistFinished&) = default;
};
struct Finished { AgentRunReport report; friend bool operator==(const Finished&, const Finished&) = default; };

}  // namespace TimelineKinds

// The aliases let callers write AgentTimelineEvent::Error without naming the inner namespace. A
// new payload needs its struct, an alias and a place in Kind, and the type name, sentence and JSON
// functions have to cover it too.
struct AgentTimelineEvent {
    using RunStarted = TimelineKinds::RunStarted;
    using ContextBuilt = TimelineKinds::ContextBuilt;
    using Planning = TimelineKinds::Planning;
    using ModelTurnStarted = TimelineKinds::ModelTurnStarted;
    using DisclosureRequested = TimelineKinds::DisclosureRequested;
    using DisclosureResolved = TimelineKinds::DisclosureResolved;
    using RequestSent = TimelineKinds::RequestSent;
    using ModelText = TimelineKinds::ModelText;
    using ToolCallStarted = TimelineKinds::ToolCallStarted;
    using PreviewReady = TimelineKinds::PreviewReady;
    using ApprovalRequested = TimelineKinds::ApprovalRequested;
    using ApprovalResolved = TimelineKinds::ApprovalResolved;
    using ChangesApplied = TimelineKinds::ChangesApplied;
    using Verification = TimelineKinds::Verification;
    using ToolCallFinished = TimelineKinds::ToolCallFinished;
    using ToolsLoaded = TimelineKinds::ToolsLoaded;
    using Question = TimelineKinds::Question;
    using InjectionFlagged = TimelineKinds::InjectionFlagged;
    using Error = TimelineKinds::Error;
    using Recovery = TimelineKinds::Recovery;
    using Budget = TimelineKinds::Budget;
    using BudgetWarning = TimelineKinds::BudgetWarning;
    using CheckpointSaved = TimelineKinds::CheckpointSaved;
    using SpecialistStarted = TimelineKinds::SpecialistStarted;
    using SpecialistFinished = TimelineKinds::SpecialistFinished;
    using Finished = TimelineKinds::Finished;

    using Kind = std::variant<RunStarted, ContextBuilt, Planning, ModelTurnStarted, DisclosureRequested,
                              DisclosureResolved, RequestSent, ModelText, ToolCallStarted, PreviewReady,
                              ApprovalRequested, ApprovalResolved, ChangesApplied, Verification, ToolCallFinished,
                              ToolsLoaded, Question, InjectionFlagged, Error, Recovery, Budget, BudgetWarning,
                              CheckpointSaved, SpecialistStarted, SpecialistFinished, Finished>;

    std::int64_t sequence = 0;
    Date time;
    Platform::Uuid runID;
    std::string agent;
    // A default-constructed event holds an empty RunStarted, because that is the variant's first
    // alternative.
    Kind kind;

    // Returns null when the event holds another payload: on an event with a Budget,
    // as<ModelText>() is null. The pointer refers into this event, so it must not outlive it or be
    // used after kind is reassigned. A T that is not an alternative of Kind does not compile.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&kind);
    }
    // The snake_case name ("run_started", "reading_workbook", …, "final_report").
    std::string type() const;
    // One English sentence.
    std::string compact() const;
    // {"sequence", "time", "runId" (lower case), "agent", "type", "compact", "data"}.
    DiduzCommands::JSONValue technical() const;
    // Sequence and time take part, so two events with the same payload but different numbers are
    // not equal.
    friend bool operator==(const AgentTimelineEvent&, const AgentTimelineEvent&) = default;

    // Takes the bare payload, so a name or sentence can be had before there is an envelope with a
    // number and a time.
    static std::string typeOf(const Kind& kind);
    static std::string compactOf(const Kind& kind);
};

// Handles the payload alone, without sequence, time, run or agent; the overload for
// AgentTimelineEvent takes the whole envelope.
Json toJSON(const AgentTimelineEvent::Kind& kind);
AgentTimelineEvent::Kind decodeTimelineKind(const Json& j);
Json toJSON(const AgentTimelineEvent& e);
AgentTimelineEvent decodeTimelineEvent(const Json& j);

}  // namespace DiduzAgent
