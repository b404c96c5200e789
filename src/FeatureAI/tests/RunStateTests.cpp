// The run card's state from a run's timeline: rows and their looks, the state changes of each kind,
// a replayed event applied once, the answer text and what the end clears.

#include <gtest/gtest.h>

#include "FeatureAI/RunState.hpp"
#include "FeatureAI/tests/Events.hpp"

using namespace FeatureAI;
using namespace FeatureAITest;
using Status = DiduzAgent::DiduzAgentRunStatus;

namespace {

// The run stands alone, without a sidebar or backend. Events are applied by direct calls, so these
// tests can check the state right after each one and need no waiting.
std::shared_ptr<RunState> makeRun() {
    return std::make_shared<RunState>(Platform::Uuid::random(), "Square the numbers", RunState::Origin::interface, std::nullopt,
                                      "Tiny Local", true);
}

// Without a command the card has just the tool's name to show, while with one it shows the command
// and the summary. The call id and the tool are fixed, as the tests vary nothing else.
TK::ToolCallStarted toolCall(std::optional<std::string> command, std::string summary) {
    DiduzAgent::ToolCallInfo info;
    info.callID = "c1";
    info.tool = "write_cells";
    info.commandID = std::move(command);
    info.inputSummary = std::move(summary);
    return TK::ToolCallStarted{info};
}

}  // namespace

TEST(RunState, ReplayedEventsAreAppliedOnce) {
    // The run manager's stream replays from the first event: a stream opened again must not show the
    // model's text twice nor count a change twice.
    auto run = makeRun();
    // The sequence numbers 1 to 3 are what makes a repeat recognisable. Two passes and one extra
    // event make seven calls of apply, of which the first three take effect; the other four carry
    // numbers no higher than 3, the last one applied.
    const std::vector<AgentTimelineEvent> events = {event(1, TK::ModelTurnStarted{1}), event(2, text("Done: B2:B5 hold squares.")),
                                                    event(3, TK::ChangesApplied{})};
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& e : events) run->apply(e);
    run->apply(events[1]);
    EXPECT_EQ(run->texts.get(), std::vector<std::string>{"Done: B2:B5 hold squares."});
    EXPECT_EQ(run->changeCount.get(), 1);
    EXPECT_EQ(run->timeline.get().size(), 2u) << "model text has no row";
    EXPECT_EQ(run->lastSequence(), 3);
    // The content is the same as that of event 3, but the number 4 is new, so it counts: the
    // number decides, not what the event holds.
    run->apply(event(4, TK::ChangesApplied{}));
    EXPECT_EQ(run->changeCount.get(), 2) << "a new event still counts";
}

TEST(RunState, RowsFollowTheEventKinds) {
    DiduzAgent::VerificationResult failed;
    // More errors after the run than before it, 2 against 0, make the validation row a warning. A
    // result left at its defaults counts as passed.
    failed.errorsBefore = 0;
    failed.errorsAfter = 2;
    DiduzAgent::ToolCallOutcome bad;
    bad.ok = false;
    bad.tool = "write_cells";
    // A kind appears twice in the table where its look depends on what it carries: a decision on
    // whether it was granted, a tool call on whether it has a command, a tool result on whether it
    // succeeded, and the end on its status. The last field tells whether the row is marked as
    // technical only.
    struct Case {
        AgentTimelineEvent::Kind kind;
        const char* title;
        const char* symbol;
        Tone tone;
        bool technical;
    } cases[] = {
        {TK::RunStarted{"goal", "m", "native", "balanced", {}, 3, 100}, "Started", "play.circle", Tone::accent, false},
        {TK::DisclosureResolved{{}, false}, "Sharing decision", "xmark.circle", Tone::warn, false},
        {TK::DisclosureResolved{{}, true}, "Sharing decision", "checkmark.circle", Tone::good, false},
        {TK::RequestSent{}, "Request sent", "paperplane", Tone::neutral, true},
        {toolCall(std::nullopt, ""), "Tool call", "gearshape", Tone::accent, false},
        {toolCall("range.write", "B2:B5"), "Tool call", "wrench.and.screwdriver", Tone::accent, false},
        {TK::ApprovalResolved{"ap-1", "c", "rejected", false, "no"}, "Your decision", "xmark.circle", Tone::warn, false},
        {TK::ApprovalResolved{"ap-1", "c", "approved", true, "rule"}, "Approved automatically", "checkmark.circle", Tone::good, false},
        {TK::Verification{failed}, "Validation", "exclamationmark.shield", Tone::warn, false},
        {TK::Verification{}, "Validation", "checkmark.shield", Tone::good, false},
        {TK::ToolCallFinished{bad}, "Tool error", "exclamationmark.triangle", Tone::bad, false},
        {TK::ToolCallFinished{}, "Tool result", "checkmark", Tone::neutral, true},
        {TK::Budget{}, "Budget", "gauge.with.dots.needle.50percent", Tone::neutral, true},
        {finished(Status::completed()), "Finished", "flag.checkered", Tone::good, false},
        {finished(Status::budgetExceeded(DiduzAgent::DiduzAgentBudgetKind::cost)), "Finished", "flag.checkered", Tone::warn, false},
    };
    // The number 7 is arbitrary, but it must come back as the row's id, which is taken from the
    // event's sequence number.
    for (const auto& c : cases) {
        const auto row = TimelinePresenter::row(event(7, c.kind));
        ASSERT_TRUE(row) << c.title;
        EXPECT_EQ(row->title, c.title);
        EXPECT_EQ(row->symbol, c.symbol) << c.title;
        EXPECT_EQ(row->tone, c.tone) << c.title << " " << c.symbol;
        EXPECT_EQ(row->technicalOnly, c.technical) << c.title;
        EXPECT_EQ(row->id, 7);
    }
    // Model text gives no row at all, so callers have to be ready for an empty result.
    EXPECT_FALSE(TimelinePresenter::row(event(1, text("hi"))));
    // With neither command nor summary the detail falls back to the tool's name; with both, they
    // are joined by a dash.
    EXPECT_EQ(TimelinePresenter::detail(event(1, toolCall(std::nullopt, ""))), "write_cells");
    EXPECT_EQ(TimelinePresenter::detail(event(1, toolCall("range.write", "B2:B5"))), "range.write — B2:B5");
    EXPECT_EQ(TimelinePresenter::detail(event(1, finished(Status::budgetExceeded(DiduzAgent::DiduzAgentBudgetKind::cost)))),
              "stopped at the cost budget");
}

TEST(RunState, EventsMoveThePhaseAndThePendingCards) {
    auto run = makeRun();
    EXPECT_EQ(run->phase.get(), "Starting…");
    run->apply(event(1, TK::ModelTurnStarted{1}));
    EXPECT_TRUE(run->isThinking.get());
    EXPECT_TRUE(run->awaitingTurn.get());
    // The tool call ends the thinking state and names the tool in the phase, as there is no
    // command to name.
    run->apply(event(2, toolCall(std::nullopt, "")));
    EXPECT_EQ(run->phase.get(), "Running write_cells…");
    EXPECT_FALSE(run->isThinking.get());

    const auto request = approvalRequest("ap-1");
    run->apply(event(3, TK::ApprovalRequested{request}));
    // This repeat has a sequence number of its own, so it is not dropped as a replay. It is the
    // request's id that keeps the list at one card.
    run->apply(event(4, TK::ApprovalRequested{request}));
    EXPECT_EQ(run->approvals.get().size(), 1u) << "one copy of a pending request";
    EXPECT_EQ(run->phase.get(), "Waiting for your approval…");
    EXPECT_TRUE(run->needsUser());
    run->apply(event(5, TK::ApprovalResolved{"ap-1", "call-ap-1", "approved", false, ""}));
    EXPECT_TRUE(run->approvals.get().empty());
    EXPECT_EQ(run->phase.get(), "Waiting for your approval…") << "the phase stays";

    // Streamed text is put in place before the next turn starts, because a turn counts as thinking
    // only while there is no such text to show.
    run->liveText.set("partial");
    run->apply(event(6, TK::ModelTurnStarted{2}));
    EXPECT_FALSE(run->isThinking.get()) << "text is already showing";
    DiduzAgent::AgentQuestion q;
    q.id = "q1";
    q.question = "Which sheet?";
    run->apply(event(7, TK::Question{q}));
    EXPECT_EQ(run->question.get()->question, "Which sheet?");
    EXPECT_EQ(run->phase.get(), "Waiting for your answer…");

    // The end has to clear what would otherwise ask for the user in vain: the open question, the
    // phase and the partial text. The question was never answered, so needsUser() turns false by
    // this event alone.
    run->apply(event(8, finished(Status::cancelled(), "Stopped.")));
    EXPECT_FALSE(run->isRunning());
    EXPECT_FALSE(run->phase.get());
    EXPECT_FALSE(run->question.get());
    EXPECT_TRUE(run->liveText.get().empty());
    EXPECT_FALSE(run->needsUser());
    EXPECT_EQ(run->status.get(), Status::cancelled());
}

TEST(RunState, AnswerTextJoinsSegmentsWithoutRepeatingTheSummary) {
    auto run = makeRun();
    // A segment of blanks and line breaks adds nothing, so the joined text does not begin with an
    // empty paragraph.
    run->apply(event(1, text("  \n")));
    run->apply(event(2, text("B2:B5 now hold the squares.")));
    // Text still streaming is joined to the finished segments by a blank line.
    run->liveText.set("More");
    EXPECT_EQ(run->answerText(), "B2:B5 now hold the squares.\n\nMore");
    // Two things happen here: the end drops the streamed word, and the summary is compared without
    // its outer spaces. It then equals the last segment and is not added again.
    run->apply(event(3, finished(Status::completed(), " B2:B5 now hold the squares. ")));
    EXPECT_EQ(run->answerText(), "B2:B5 now hold the squares.") << "the summary repeats the last segment";

    auto json = makeRun();
    // The mode named in the start event, jsonActions, is what makes the run read its streamed text
    // as JSON from here on.
    json->apply(event(1, TK::RunStarted{"g", "m", "jsonActions", "balanced", {}, 0, 0}));
    // A JSON-action reply shows its final answer as it streams, and never the JSON around it.
    const struct {
        const char* live;
        const char* shown;
    } replies[] = {
        {"{\"action\":", ""},
        {"{\"action\": \"fin", ""},
        {"{\"action\": \"range.read\", \"arguments\": {\"answer\": \"x\"}}", ""},
        {"{\"action\": \"final\", \"answer\": \"B2 hol", "B2 hol"},
        {"{\"action\":\"final\",\"answer\":\"Line\\none \\\"q\\\" caf\\u00e9 \\ud83d\\ude00.\"}", "Line\none \"q\" caf\u00e9 \U0001F600."},
        {"{\"action\": \"final\", \"answer\": \"cut \\u00", "cut "},
    };
    for (const auto& r : replies) {
        json->liveText.set(r.live);
        // The comparison looks at the first character of the expected text: it is zero for an
        // empty string, so the run must report streaming text exactly when there is something to
        // show.
        EXPECT_EQ(json->isStreamingText(), *r.shown != 0) << r.live;
        EXPECT_EQ(json->answerText(), r.shown) << r.live;
    }
}

TEST(RunState, AnAdoptedRunLearnsFromItsStartWhetherItsModelIsLocal) {
    // A run started through the local API is attached before its model is known; its card must not call a
    // cloud run "on device, no cost".
    const std::pair<std::string, bool> cases[] = {
        {"custom|E1|fake-1", false}, {"anthropic||claude-x", false}, {"mlx||m", true}, {"appleFoundation||system", true}, {"", true}};
    for (const auto& [model, local] : cases) {
        // The run is made as a local one on purpose, so the two cases that expect false pass only
        // if the start event corrects it. An empty model id says nothing about the provider, and
        // the value given here stays.
        RunState run(Platform::Uuid::random(), "Summarize", RunState::Origin::api, "admin", "", true);
        run.apply(event(1, TK::RunStarted{"Summarize", model, "jsonActions", "read_only", {}, 0, 0}));
        EXPECT_EQ(run.isLocalModel, local) << model;
    }
}
