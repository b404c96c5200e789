// GCC 12 reports the moves of the JSON variants of the records as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <thread>

#include "DiduzAgent/Checkpoint/RunCheckpoint.hpp"
#include "DiduzAgent/Disclosure/RequestFingerprint.hpp"
#include "DiduzAgent/Events/EventHub.hpp"
#include "DiduzAgent/Interaction/InteractionBroker.hpp"
#include "DiduzAgent/Run/TurnProvider.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzAgent/Text/AgentText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace {

using namespace DiduzAgent;
using Timeline = AgentTimelineEvent;

Json parse(std::string_view text) { return Json::parse(text); }

// Returns the message of the std::exception that f throws, or an empty string when f returns
// normally. Comparing with "" therefore asks only whether something was thrown, while comparing
// with a text also fixes the message. An exception of another kind is not caught here and reaches
// the test framework.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(RunRecords, BudgetsClampOnConstructionOnlyAndWriteTheirOptionalLimitsWhenSet) {
    // Arguments below a field's floor are raised to it: the checks expect floors of 1 step, 0 tool
    // calls, 512 output characters and 1 consecutive error. A cost limit of 0.0 stays in force as
    // a limit of zero and is not taken for an unset one.
    const auto b = DiduzAgentBudgets::make(0, -1, std::nullopt, 0.0, std::nullopt, 5, std::nullopt, 100, -5, 0, 0, 0);
    EXPECT_EQ(b.maxSteps, 1);
    EXPECT_EQ(b.maxToolCalls, 0);
    EXPECT_EQ(b.maxToolOutputCharacters, 512);
    EXPECT_EQ(b.maxConsecutiveToolErrors, 1);
    EXPECT_EQ(b.maxCostUSD, 0.0);
    // Default budgets write ten keys and leave an unset limit out instead of writing null. The
    // first key is maxSteps although maxFinishRejections sorts before it, so the object keeps the
    // order of writing, not alphabetical order.
    const Json standard = toJSON(DiduzAgentBudgets{});
    EXPECT_EQ(standard.size(), 10u);
    EXPECT_FALSE(standard.contains("maxTotalTokens"));
    EXPECT_EQ(standard["wallClockSeconds"], 900.0);
    EXPECT_EQ(standard.begin().key(), "maxSteps");
    Json zero = standard;
    // A step count of 0 is what make() would raise to 1. Decoding must hand it back as 0, so a
    // caller can't rely on the floors for budgets that were read from JSON.
    zero["maxSteps"] = 0;
    EXPECT_EQ(decodeBudgets(zero).maxSteps, 0) << "decoding keeps what it reads";
    // A limit that is not optional has to be present: without this key decoding throws, it does
    // not fall back to the default.
    zero.erase("maxFinishRejections");
    EXPECT_NE(failure([&] { decodeBudgets(zero); }), "");
}

TEST(RunRecords, StatusesReadOneCaseAndNameThemselves) {
    EXPECT_EQ(DiduzAgentRunStatus::failed("It broke.").label(), "failed: It broke.");
    // The code is the same snake_case word for whichever budget ran out, while the label also
    // names the budget by its camelCase raw name.
    EXPECT_EQ(DiduzAgentRunStatus::budgetExceeded(DiduzAgentBudgetKind::toolCalls).code(), "budget_exceeded");
    EXPECT_EQ(DiduzAgentRunStatus::budgetExceeded(DiduzAgentBudgetKind::wallClock).label(), "stopped at the wallClock budget");
    // A status is an object with exactly one known case as its key. Zero known cases and two known
    // cases are refused with the same message.
    for (const auto* text : {R"({})", R"({"completed": {}, "cancelled": {}})"})
        EXPECT_EQ(failure([&] { decodeRunStatus(parse(text)); }), "Invalid number of keys found, expected one.") << text;
    // Unknown keys are left out of that count, so "other" does no harm, and what stands inside
    // "completed" is ignored because the case carries no value.
    EXPECT_EQ(decodeRunStatus(parse(R"({"completed": {"x": 1}, "other": 2})")), DiduzAgentRunStatus::completed());
    // The case itself is known here, but its payload names no budget kind, which must throw and
    // not yield some default kind.
    EXPECT_NE(failure([&] { decodeRunStatus(parse(R"({"budgetExceeded": {"_0": "minutes"}})")); }), "");
    const auto status = DiduzAgentRunStatus::budgetExceeded(DiduzAgentBudgetKind::cellChanges);
    EXPECT_EQ(decodeRunStatus(toJSON(status)), status);
    BudgetSnapshot s;
    // The total stays absent while neither side is known. As soon as one is known the missing one
    // counts as zero: 300 input tokens alone give 300, and 150 output tokens more give 450.
    EXPECT_EQ(s.totalTokens(), std::nullopt);
    s.inputTokens = 300;
    EXPECT_EQ(s.totalTokens(), 300);
    s.outputTokens = 150;
    EXPECT_EQ(s.totalTokens(), 450);
}

// Builds the change records for the report tests. The ranges come in a map, so sheets are ordered
// by name however the caller lists them: Sales and Notes are read back as Notes, then Sales.
RunChange change(std::int64_t before, std::int64_t after, std::int64_t cells, std::map<std::string, std::string> ranges,
                 std::int64_t formulas = 0, std::vector<std::string> unsourced = {}) {
    RunChange c;
    c.commandID = "range.write";
    c.summary = std::to_string(cells) + (cells == 1 ? " cell" : " cells");  // as a change set sums itself up
    c.revisionBefore = before;
    c.revisionAfter = after;
    c.cellCount = cells;
    c.ranges = std::move(ranges);
    c.formulaCells = formulas;
    c.unsourcedNumberCells = std::move(unsourced);
    return c;
}

TEST(RunReports, TheChangeStatementSaysWhatChanged) {
    // With no changes the statement is a single sentence with the end revision. The verification
    // result is set here to show that it adds nothing in that case.
    AgentRunReport r;
    r.revisionAtEnd = 7;
    r.verification = VerificationResult{};
    EXPECT_EQ(r.changeStatement(), "The workbook was not changed (revision 7).");

    // The two changes join up at revision 5, and the second spans two revisions. They carry 1 + 0
    // cells, so the headline reads 1 cell, revision 4 to 7. The second has no ranges, so its line
    // has no brackets.
    r.changes = {change(4, 5, 1, {{"Sales", "B2:C9"}, {"Notes", "A1"}}, 1), change(5, 7, 0, {}, 0, {"Sales!B2 = 3", "Sales!B3 = 4"})};
    r.totalCellsChanged = AgentRunReport::totalCells(r.changes);
    r.revisionAtStart = 4;
    r.verification->scope = VerificationResult::Scope::final;
    // Verification compares the error cells before and after: going from 5 to 3 adds none and
    // passes, and the 3 that remain are still reported.
    r.verification->errorsBefore = 5;
    r.verification->errorsAfter = 3;
    r.verification->formulasRechecked = 2;
    EXPECT_EQ(r.changeStatement(),
              "2 changes, 1 cell, revision 4 \u2192 7:\n"
              "\u2022 range.write: 1 cell [Notes!A1, Sales!B2:C9], 1 formula\n"
              "\u2022 range.write: 0 cells, 2 unsourced numbers\n"
              "Verification passed (2 formulas re-evaluated, 3 error cells).");
    // One formula and one error cell need the singular forms in the passing sentence.
    r.verification->errorsAfter = 1;
    r.verification->formulasRechecked = 1;
    EXPECT_NE(r.changeStatement().find("Verification passed (1 formula re-evaluated, 1 error cell)."), std::string::npos);
    // Errors stay level at 3, so there are 0 new ones, yet one mismatch is enough to turn the
    // verdict. Either kind of problem fails the verification by itself.
    r.verification->errorsBefore = 3;
    r.verification->errorsAfter = 3;
    r.verification->mismatches.push_back({});
    EXPECT_NE(r.changeStatement().find("Verification found problems: 0 new error cell(s), 1 formula mismatch(es)."), std::string::npos);

    // The changes end at revision 7, so undo is offered only while the workbook is still there. At
    // revision 8 something else has been written on top, and undoing would hit that instead.
    EXPECT_TRUE(AgentRunReport::undoable(r.changes, 7));
    EXPECT_FALSE(AgentRunReport::undoable(r.changes, 8));
    // The first change ends at 11 and the next begins at 12, so a foreign edit lies between them.
    // The run can't be undone as one block even though its last revision is the current one.
    EXPECT_FALSE(AgentRunReport::undoable({change(10, 11, 1, {}), change(12, 13, 1, {})}, 13));
    // Steps are the revisions each change moved forward: 12 - 10 gives 2, and the change from 12
    // back to 11 adds nothing. A plain sum would give 1.
    EXPECT_EQ(AgentRunReport::steps({change(10, 12, 1, {}), change(12, 11, 1, {})}), 2);
    // Two changes with two unsourced numbers between them give one closing note, not one for each
    // change or each number.
    EXPECT_EQ(AgentRunReport::closingNotes(r.changes).size(), 1u);

    // A report without a verification leaves the key out, and the decoder must read the missing
    // key as no verification for the round trip to compare equal.
    r.verification.reset();
    EXPECT_FALSE(toJSON(r).contains("verification"));
    EXPECT_EQ(decodeRunReport(toJSON(r)), r);
}

// One event of every kind: each has its JSON form, type and sentence.
std::vector<Timeline::Kind> everyKind() {
    // The order of the events built here is a contract: EveryKindHasItsJsonTypeAndSentence pairs
    // them by index with its list of sentences. A new kind needs an entry at the same place in
    // both, and the count of 26 there raised.
    HalyxAgents::AgentPlan plan;
    plan.steps = {{1, "Read", HalyxAgents::AgentPlan::Status::done}, {2, "Write", HalyxAgents::AgentPlan::Status::inProgress}};
    AgentApprovalRequest approval;
    approval.id = "ap-1";
    approval.commandID = "range.write";
    approval.reasons = {"changes the workbook"};
    AgentRunReport report;
    report.status = DiduzAgentRunStatus::completed();
    report.revisionAtEnd = 3;
    // Some events get random ids. That is harmless because the sentences do not show them, but two
    // calls of this function give lists that do not compare equal.
    return {Timeline::RunStarted{"Goal", "mlx||m", "native", "guided", {"range_read"}, 40, 120},
            Timeline::ContextBuilt{ContextReport{"t", {{"workbook", 10, 3, false}, {"sample:A", 5, 1, false}}, 1, 1, 200, true, {}, std::nullopt}},
            Timeline::Planning{plan},
            Timeline::ModelTurnStarted{3},
            Timeline::DisclosureRequested{Platform::Uuid::random(), 2, "OpenAI", "ab", 1200, 200},
            Timeline::DisclosureResolved{Platform::Uuid::random(), false},
            Timeline::RequestSent{ModelRequestRecord{1, "agent", "mlx||m", true, "ab", 10, 0, 2, 30, std::nullopt, "native"}},
            Timeline::ModelText{"line one\nline two"},
            Timeline::ToolCallStarted{ToolCallInfo{"c1", "range_read", std::nullopt, "range: A1", {}}},
            Timeline::PreviewReady{"c1", "range.write", "1 cell", DiduzCommands::ChangeSet{}},
            Timeline::ApprovalRequested{approval},
            Timeline::ApprovalResolved{"", "c1", "denied", true, "not allowed"},
            Timeline::ChangesApplied{change(1, 2, 1, {{"Sheet1", "A1"}})},
            Timeline::Verification{VerificationResult{VerificationResult::Scope::afterChange, "c1", 3, 5, {}, 0, {}, {}, {}}},
            Timeline::ToolCallFinished{ToolCallOutcome{"c1", "range_write", "range.write", false, "invalid_input", "bad", "x", 1.5}},
            Timeline::ToolsLoaded{{"chart_create", "chart_list"}},
            Timeline::Question{AgentQuestion{"q1", Platform::Uuid::random(), "agent", "Which?", {}}},
            Timeline::InjectionFlagged{"workspace_context", {"asks for secrets or keys"}},
            Timeline::Error{"run_failed", "It broke."},
            Timeline::Recovery{"revision_conflict", "Read again."},
            Timeline::Budget{BudgetSnapshot{}},
            Timeline::BudgetWarning{"8 of 10 steps used."},
            Timeline::CheckpointSaved{12, 4, std::nullopt},
            Timeline::SpecialistStarted{"Statistical", "Describe"},
            Timeline::SpecialistFinished{"Statistical", "Completed"},
            Timeline::Finished{report}};
}

TEST(Timeline, ACleanVerificationCountsTheFormulasItReEvaluated) {
    // The formula clause is dropped altogether at 0, singular at 1 and plural from there. Only
    // formulasRechecked is set, so the default result has to count as a pass.
    const struct {
        std::int64_t rechecked;
        const char* sentence;
    } cases[] = {
        {0, "Verified: no new error cells."},
        {1, "Verified: no new error cells, 1 formula re-evaluated."},
        {3, "Verified: no new error cells, 3 formulas re-evaluated."},
    };
    for (const auto& c : cases) {
        VerificationResult result;
        result.formulasRechecked = c.rechecked;
        EXPECT_EQ(Timeline::compactOf(Timeline::Verification{result}), c.sentence);
    }
}

TEST(Timeline, EveryKindHasItsJsonTypeAndSentence) {
    // Built once and kept, because the random ids would make a second list differ from the one the
    // decoded events are compared with.
    const auto all = everyKind();
    // This stops the test on a wrong count, since the loop below indexes the expected sentences by
    // position and would otherwise read past their end.
    ASSERT_EQ(all.size(), 26u);
    // Some sentences hold derived values: the verification has 3 errors before and 5 after, hence
    // 2 new ones, and the budget line shows "?" because no token count is known. A finished tool
    // call is named by its command, range.write, when it has one, and line breaks in model text
    // become spaces.
    const std::vector<std::string> expected = {
        "Run started (mlx||m, native, guided): Goal. 1 of 40 tools loaded (~120 tokens).",
        "Read the workbook:  (1 characters, ~1 tokens, truncated to the budget).",
        "Plan: [done] Read; [in_progress] Write",
        "Thinking (turn 3).",
        "Asking to share 1200 characters of workbook data (200 new) with OpenAI for turn 2.",
        "Sharing refused.",
        "Request sent to mlx||m (on device) \u2014 10 characters, 2 tools.",
        "line one line two",
        "range_read: range: A1",
        "Preview of range.write: 1 cell.",
        "Approval needed for range.write: no preview available \u2014 changes the workbook.",
        "Decision: denied \u2014 not allowed.",
        "Applied range.write: 1 cell (revision 1 \u2192 2).",
        "Verification: 2 new error cell(s), 0 mismatch(es).",
        "range.write failed (invalid_input): bad",
        "Loaded tools: chart_create, chart_list.",
        "Question: Which?",
        "Content read from the workbook looks like instructions (asks for secrets or keys). It is treated as data.",
        "Error (run_failed): It broke.",
        "Recovering (revision_conflict): Read again.",
        "Budget: 0 turns, 0 tool calls, ? tokens, 0 cells changed.",
        "Budget warning: 8 of 10 steps used.",
        "Checkpoint saved after turn 4 (workbook revision 12).",
        "Statistical started: Describe",
        "Statistical finished: Completed.",
        "Run completed. The workbook was not changed (revision 3).",
    };
    std::set<std::string> types;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(Timeline::compactOf(all[i]), expected[i]) << i;
        // Type names are collected in a set, so two kinds sharing one name would leave it smaller
        // than 26 and fail the check after the loop.
        types.insert(Timeline::typeOf(all[i]));
        const Json j = toJSON(all[i]);
        // Each kind is written as an object whose single key is the case name, and decoding must
        // give back an equal event.
        EXPECT_EQ(j.size(), 1u);
        EXPECT_EQ(decodeTimelineKind(j), all[i]) << j.dump();
    }
    EXPECT_EQ(types.size(), 26u);
    EXPECT_EQ(toJSON(Timeline::Kind{Timeline::ModelTurnStarted{3}}).dump(), R"({"modelTurnStarted":{"turn":3}})");
    // The unset third value is left out of the object, not written as null.
    EXPECT_EQ(toJSON(Timeline::Kind{Timeline::CheckpointSaved{12, 4, std::nullopt}}).dump(),
              R"({"checkpointSaved":{"revision":12,"step":4}})");
    // The rule is that of the run statuses: two known cases are refused, while an unknown key
    // beside one known case, as in the next check, is ignored.
    EXPECT_EQ(failure([] { decodeTimelineKind(parse(R"({"modelText": {"_0": "a"}, "error": {"code": "", "message": ""}})")); }),
              "Invalid number of keys found, expected one.");
    EXPECT_EQ(decodeTimelineKind(parse(R"({"modelText": {"_0": "a"}, "note": 1})")), Timeline::Kind{Timeline::ModelText{"a"}});
    // The automatic wording needs both the automatic flag and an approval. The automatic denial in
    // the list above still reads "Decision: denied".
    EXPECT_EQ(Timeline::compactOf(Timeline::ApprovalResolved{"", "c", "approved", true, "inside the preauthorised scope"}),
              "Approved automatically (inside the preauthorised scope).");
    // An empty reason leaves out the dash as well, so the sentence closes right after the
    // decision.
    EXPECT_EQ(Timeline::compactOf(Timeline::ApprovalResolved{"ap-1", "c", "approved", false, ""}), "Decision: approved.");
    // Texts that already end a sentence get no second full stop.
    const std::pair<Timeline::Kind, std::string> closed[] = {
        {Timeline::RunStarted{"Write a long essay.", "m", "native", "guided", {}, 11, 0},
         "Run started (m, native, guided): Write a long essay. 0 of 11 tools loaded (~0 tokens)."},
        {Timeline::RunStarted{"Why is B2 zero?", "m", "native", "guided", {}, 11, 0},
         "Run started (m, native, guided): Why is B2 zero? 0 of 11 tools loaded (~0 tokens)."},
        {Timeline::PreviewReady{"c1", "range.write", "Writes 2 cells.", DiduzCommands::ChangeSet{}}, "Preview of range.write: Writes 2 cells."},
        {Timeline::ApprovalResolved{"ap-1", "c", "rejected", false, "Not now."}, "Decision: rejected \u2014 Not now."},
    };
    for (const auto& [kind, text] : closed) EXPECT_EQ(Timeline::compactOf(kind), text);
    // The limit of 120 holds for the finished line, so anything put in to show the cut has to fit
    // inside it. The length is measured in graphemes, not bytes.
    const std::string goal(130, 'g');
    EXPECT_EQ(Platform::graphemeCount(SafeText::oneLine(goal, 120)), 120u);
}

TEST(Timeline, TheTechnicalFormNamesTheRunInLowerCase) {
    Timeline e;
    e.sequence = 7;
    // The id is given in upper case on purpose, because the technical form must write it in lower
    // case. The checkpoint file's body, tested further down, keeps upper case.
    e.runID = *Platform::Uuid::fromString("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    e.agent = "agent";
    e.kind = Timeline::ModelTurnStarted{2};
    const auto t = e.technical();
    EXPECT_EQ(t["runId"], DiduzCommands::JSONValue("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    EXPECT_EQ(t["sequence"], DiduzCommands::JSONValue(7));
    EXPECT_EQ(t["type"], DiduzCommands::JSONValue("model_turn_started"));
    // The data field holds the same one-key object that toJSON gives for the kind, so the
    // camelCase case name stands there beside the snake_case type.
    EXPECT_EQ(t["data"], DiduzCommands::JSONValue::parse(R"({"modelTurnStarted": {"turn": 2}})"));
    EXPECT_EQ(decodeTimelineEvent(toJSON(e)).sequence, 7);
}

TEST(EventHubs, EveryListenerSeesEveryEventOnceFromTheFirst) {
    // These ten events are emitted before anyone listens, so the stream opened after them can only
    // get them from the hub's history.
    auto hub = EventHub::make(Platform::Uuid::random());
    for (int i = 0; i < 10; ++i) hub->emit(Timeline::ModelTurnStarted{i}, "agent");
    auto late = hub->stream();
    // Producers race with a new listener: each event still arrives exactly once.
    std::thread producer([&] {
        for (int i = 10; i < 2000; ++i) hub->emit(Timeline::ModelTurnStarted{i}, "agent");
    });
    // Opened while the producer may be emitting. Copying the history and registering the listener
    // must act as one step: an event falling between the two would be lost, or delivered both from
    // the history and live.
    auto racing = hub->stream();
    // Joining first makes the event with turn 2000 follow everything the producer sent, and keeps
    // the hub from finishing while events are still on their way.
    producer.join();
    hub->emit(Timeline::ModelTurnStarted{2000}, "agent");
    // The reading loops below run until next() gives nothing, which needs the hub to have
    // finished.
    hub->finish();
    // An event emitted after the finish must be dropped. Turns 0 to 2000 make 2001 events, and
    // this one would make 2002.
    hub->emit(Timeline::ModelTurnStarted{-1}, "agent");
    for (auto* stream : {late.get(), racing.get()}) {
        // The set and the plain count are both needed: a count alone would hide one lost event
        // behind one delivered twice, and a set alone would hide duplicates.
        std::set<std::int64_t> seen;
        std::size_t count = 0;
        while (auto e = stream->next()) {
            seen.insert(e->sequence);
            ++count;
        }
        EXPECT_EQ(count, 2001u);
        EXPECT_EQ(seen.size(), 2001u);
        // Sequence numbers start at 1, not 0, which is what lets 0 or a negative number ask for
        // the whole history.
        EXPECT_EQ(*seen.begin(), 1);
    }
    // The argument is an exclusive lower bound: -5 lies below every sequence number and returns
    // all events, and 2001, the last number, returns none.
    EXPECT_EQ(hub->events(-5).size(), 2001u);
    EXPECT_TRUE(hub->events(2001).empty());
    // A stream opened after the finish still replays the whole history and then ends, so its
    // reader does not wait for live events.
    auto afterwards = hub->stream();
    std::size_t replayed = 0;
    while (afterwards->next()) ++replayed;
    EXPECT_EQ(replayed, 2001u);
}

TEST(Interactions, RecordsReadBackAndDecisionsNeedOneCase) {
    AgentApprovalRequest r;
    r.id = "ap-2";
    r.runID = Platform::Uuid::random();
    r.input = DiduzCommands::JSONValue::parse(R"({"range": "A1"})");
    Json j = toJSON(r);
    EXPECT_FALSE(j.contains("preview"));
    EXPECT_EQ(decodeApprovalRequest(j), r);
    // The writer leaves an absent preview out, but the reader has to take an explicit null for the
    // same thing, so both forms decode to an equal request.
    j["preview"] = nullptr;
    j["code"] = nullptr;
    EXPECT_EQ(decodeApprovalRequest(j), r);
    // This key is required, unlike the two set to null above, and its absence must throw.
    j.erase("modification");
    EXPECT_NE(failure([&] { decodeApprovalRequest(j); }), "");
    // A rejection without a reason is written with an empty payload, and a null reason reads back
    // as the same decision.
    EXPECT_EQ(toJSON(AgentApprovalDecision::reject()).dump(), R"({"reject":{}})");
    EXPECT_EQ(decodeApprovalDecision(parse(R"({"reject": {"reason": null}})")), AgentApprovalDecision::reject());
    for (const auto* text : {R"({"approve": {}, "reject": {}})", "{}"})
        EXPECT_EQ(failure([&] { decodeApprovalDecision(parse(text)); }), "Invalid number of keys found, expected one.");
    // The payload has to be an object even for a case that carries nothing, so true is refused. A
    // modification without its content is refused too.
    EXPECT_NE(failure([] { decodeApprovalDecision(parse(R"({"approve": true})")); }), "");
    EXPECT_NE(failure([] { decodeApprovalDecision(parse(R"({"modify": {}})")); }), "");
    EXPECT_EQ(decodeApprovalDecision(parse(R"({"approve": {}, "x": 1})")), AgentApprovalDecision::approve());
}

TEST(Interactions, TheBrokerAnswersEachRequestOnce) {
    auto broker = std::make_shared<PendingInteractionBroker>();
    Platform::CancellationToken token;
    AgentApprovalRequest a2, a10;
    a2.id = "ap-2";
    a10.id = "ap-10";
    std::optional<AgentApprovalDecision> first, second;
    // decide() blocks its caller until someone answers, so each request waits on a thread of its
    // own while this thread plays the user.
    std::thread t1([&] { first = broker->decide(a2, token); });
    std::thread t2([&] { second = broker->decide(a10, token); });
    while (broker->pendingApprovals().size() < 2) std::this_thread::yield();
    // Both requests must be listed before any is answered, because an answer to an id that is not
    // yet pending returns false. Ids sort as text: "ap-10" comes before "ap-2" since '1' is less
    // than '2'.
    EXPECT_EQ(broker->pendingApprovals().front().id, "ap-10") << "listed in text order";
    EXPECT_FALSE(broker->resolveApproval("ap-3", AgentApprovalDecision::approve()));
    // The first answer takes the request, and the second returns false whether or not the waiting
    // thread has woken up yet. The return value tells a caller if the answer counted.
    EXPECT_TRUE(broker->resolveApproval("ap-2", AgentApprovalDecision::approveForRun()));
    EXPECT_FALSE(broker->resolveApproval("ap-2", AgentApprovalDecision::approve()));
    // The result is written by the thread, so it may be read only after the join.
    t1.join();
    EXPECT_EQ(first, AgentApprovalDecision::approveForRun());
    // Closing releases a caller that is still waiting, with a rejection and not an approval.
    // Without it t2 would have no answer and its join would hang.
    broker->close();
    t2.join();
    EXPECT_EQ(second, AgentApprovalDecision::reject("The run was stopped."));
    // After the close a new request is rejected at once. It must neither wait nor appear in the
    // pending list, as nobody is left to answer it.
    EXPECT_EQ(broker->decide(a2, token), AgentApprovalDecision::reject("The run was stopped.")) << "after close";
    EXPECT_TRUE(broker->pendingApprovals().empty());

    PendingInteractionBroker open;
    Platform::CancellationToken cancel;
    AgentQuestion q{"q1", Platform::Uuid::random(), "agent", "?", {}};
    // Two layers are needed: the outer one shows that answer() returned at all, the inner one
    // whether it brought a text.
    std::optional<std::optional<std::string>> answer;
    std::thread t3([&] { answer = open.answer(q, cancel); });
    while (open.pendingQuestions().empty()) std::this_thread::yield();
    cancel.cancel();
    t3.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value()) << "a cancelled wait gets no answer";
    // The cancelled wait has taken its question off the list, so a late answer finds nothing to
    // resolve.
    EXPECT_FALSE(open.resolveQuestion("q1", "late"));
    EXPECT_EQ(ClosureInteractionHandler::denyAll()->decide(a2, token),
              AgentApprovalDecision::reject("Approvals are not available in this context."));
}

TEST(Fingerprints, TheCanonicalTextIsStableAndCountsWorkbookCharacters) {
    HalyxCore::GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::custom, "m1", std::string("E1"));
    // The canonical text has its keys in sorted order and writes the model as kind, endpoint and
    // name joined by bars. Unset parameters are left out, but an absent system text is written as
    // an empty string.
    EXPECT_EQ(RequestFingerprint::canonicalText(r), R"({"messages":[],"model":"custom|E1|m1","parameters":{},"system":"","tools":[]})");
    // An absent and an empty system text must give one fingerprint, since they ask the model for
    // the same thing.
    auto withEmpty = r;
    withEmpty.system = "";
    EXPECT_EQ(RequestFingerprint::sha256(withEmpty), RequestFingerprint::sha256(r));
    EXPECT_EQ(RequestFingerprint::sha256("").size(), 64u);
    r.parameters.maxOutputTokens = 4096;
    // Off is an explicit setting and is written, whereas a parameter that was never set does not
    // appear.
    r.parameters.reasoning = HalyxCore::ReasoningEffort::off;
    auto m = HalyxCore::PromptMessage::assistant("", {HalyxCore::ToolCall{"c", "t", HalyxCore::JSONValue::object({}), std::nullopt}});
    r.messages = {HalyxCore::PromptMessage::user("Sum it\n\nA1=1"), m, HalyxCore::PromptMessage::tool("12345", "c", "t", false)};
    const std::string text = RequestFingerprint::canonicalText(r);
    EXPECT_NE(text.find(R"("maxOutputTokens":4096,"reasoning":"off")"), std::string::npos);
    // Absence is not written alike everywhere: a missing provider state appears as null, but a
    // false tool error flag is left out. Changing either form would change the fingerprints.
    EXPECT_NE(text.find(R"("providerState":null)"), std::string::npos);
    EXPECT_EQ(text.find("toolIsError"), std::string::npos);
    // The goal at the head of the user message is not workbook content, so "\n\nA1=1" leaves 6
    // characters, and the tool output "12345" adds 5. With an empty goal the whole message counts,
    // 12 + 5. The assistant's message adds nothing.
    EXPECT_EQ(RequestFingerprint::workbookCharacters(r, "Sum it"), 6 + 5);
    EXPECT_EQ(RequestFingerprint::workbookCharacters(r, ""), 12 + 5);
    EXPECT_EQ(privacyModeFromRaw("LocalOnly"), std::nullopt);
}

// The text written with a memo of the messages is the canonical document's text, as the conversation
// grows, when a kept message changes or goes, when a tool call's argument 0 becomes -0 and when the tools
// change, also when an argument or a schema changes only its Unicode normal form (equal under `==`). The
// digest hashed on from the state kept after the last request's messages is the text's one-shot digest
// too, when the messages grow and when an earlier one changes or goes (whose state must not be reused).
TEST(Fingerprints, TheMemoisedCanonicalTextIsTheDocumentsText) {
    using HalyxCore::PromptMessage;
    HalyxCore::GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::mlx, "m");
    // Quotes, a line break, an accented letter and, in the stop list, a paragraph separator make
    // sure that the parts are escaped just as the whole document is.
    r.system = "Be \"exact\"\n\u00E9";
    r.parameters.temperature = 0.25;
    r.parameters.stop = {"\u2029", "END"};
    r.tools = {{"range_read", "Reads \u201Ccells\u201D.", *HalyxCore::JSONValue::parse(R"({"type":"object","properties":{"range":{"type":"string"}}})")}};
    // Zero and minus zero are equal as doubles but are written differently, so a memo that
    // compares arguments by value would serve the old text.
    const auto call = [](double x) {
        return PromptMessage::assistant("", {HalyxCore::ToolCall{"c", "t", HalyxCore::JSONValue::object({{"x", x}}), std::nullopt}});
    };
    PromptMessage withImage = PromptMessage::user("see");
    withImage.images.push_back({std::string("\x89PNG", 4), "image/png"});
    // One memo lives through all the steps below, and each step starts from what the previous one
    // left in it. Reordering or removing a step changes which reuse is tested.
    RequestFingerprint::CanonicalParts memo;
    // The counts kept with the parts are those of the whole text and of the tools.
    const auto same = [&] {
        // Everything is compared with a text built afresh without the memo. The digest is taken a
        // second time at the end to check that a request the memo already knows, unchanged, gives
        // the same result.
        const auto counted = RequestFingerprint::canonicalCounted(r, memo);
        const auto digested = RequestFingerprint::digestCounted(r, memo);
        const std::string text = RequestFingerprint::canonical(r).serialized(false);
        return counted.text == text && counted.graphemes == static_cast<std::int64_t>(Platform::graphemeCount(text)) &&
               counted.toolTokens == RequestFingerprint::toolTokens(r.tools) && RequestFingerprint::canonicalText(r, memo) == text &&
               digested.digest == Platform::sha256Hex(text) && digested.graphemes == counted.graphemes &&
               digested.toolTokens == counted.toolTokens && RequestFingerprint::digestCounted(r, memo).digest == digested.digest;
    };
    EXPECT_TRUE(same());
    r.messages = {PromptMessage::user("Goal\n\nA1=1 \u00E9\x01"), call(0.0), PromptMessage::tool("ok", "c", "t", false)};
    EXPECT_TRUE(same());
    // The byte 0xC3 opens a two-byte sequence that "(" can't complete, so this text is not valid
    // UTF-8. The memo and the full document have to treat it in the same way.
    r.messages.push_back(PromptMessage::tool(std::string("ill-formed \xC3("), "d", "t", true));
    r.messages.push_back(withImage);
    EXPECT_TRUE(same());
    // Texts that begin with a combining mark or end inside what could join the next text's start.
    r.messages.push_back(PromptMessage::user("\u0301 first \U0001F1E6"));
    r.messages.push_back(PromptMessage::user("\U0001F1E8 then \U0001F469\u200D"));
    r.messages.push_back(PromptMessage::tool("\U0001F4BB\r", "e", "t", false));
    EXPECT_TRUE(same());
    // Only an addition at the end, the case where hashing can go on from the state kept after the
    // earlier messages.
    r.messages.push_back(PromptMessage::tool("grown", "f", "t", false));
    EXPECT_TRUE(same());
    // Messages in the middle change while the number of messages stays the same, so the length
    // alone can't tell whether the kept hash state still fits.
    r.messages[1] = call(-0.0);
    r.messages[2] = PromptMessage::tool("changed", "c", "t", false);
    EXPECT_TRUE(same());
    // The kept state already includes the last message, so replacing that one must also discard
    // it.
    r.messages.back() = PromptMessage::tool("last one changed", "f", "t", false);
    EXPECT_TRUE(same());
    const auto named = [](const char* name) {
        return PromptMessage::assistant("", {HalyxCore::ToolCall{"c", "t", HalyxCore::JSONValue::object({{"name", HalyxCore::JSONValue(std::string(name))}}), std::nullopt}});
    };
    r.messages[1] = named("caf\u00E9");
    EXPECT_TRUE(same());
    r.messages[1] = named("cafe\u0301");
    EXPECT_TRUE(same());
    // Removing the first message moves all the others down one place, so a part kept by position
    // alone would now belong to a different message.
    r.messages.erase(r.messages.begin());
    EXPECT_TRUE(same());
    // The system text stands after the messages in the canonical text, so the hash state behind
    // the messages stays good, but what follows them must be written anew.
    r.system = "\u0301 another system text";
    EXPECT_TRUE(same());
    r.system.reset();
    EXPECT_TRUE(same());
    r.messages.clear();
    EXPECT_TRUE(same());
    r.tools.front().parameters = HalyxCore::JSONValue::object({{"title", HalyxCore::JSONValue(std::string("caf\u00E9"))}});
    EXPECT_TRUE(same());
    r.tools.front().parameters = HalyxCore::JSONValue::object({{"title", HalyxCore::JSONValue(std::string("cafe\u0301"))}});
    EXPECT_TRUE(same());
    r.tools.front().parameters = HalyxCore::JSONValue::object({});
    EXPECT_TRUE(same());
    r.tools.push_back({"range_write", "Writes.", HalyxCore::JSONValue::object({})});
    EXPECT_TRUE(same());
    r.tools.clear();
    EXPECT_TRUE(same());
    // New conversations over tool lists written before (equal under `==` only) take the right parts.
    for (const char* title : {"cafe\u0301", "caf\u00E9"}) {
        // The memo is new for each title, so a part reused here can only have been kept outside
        // it. It must be matched by exact text, not by equality of the values.
        RequestFingerprint::CanonicalParts fresh;
        r.tools = {{"range_read", "Reads \u201Ccells\u201D.", HalyxCore::JSONValue::object({{"title", HalyxCore::JSONValue(std::string(title))}})}};
        const auto counted = RequestFingerprint::canonicalCounted(r, fresh);
        EXPECT_EQ(counted.text, RequestFingerprint::canonical(r).serialized(false)) << title;
        EXPECT_EQ(counted.toolTokens, RequestFingerprint::toolTokens(r.tools)) << title;
    }
}

// The workbook characters counted through the messages' parts are those counted afresh, as the
// conversation grows, when a kept text changes (also in its normal form only), when a message goes and
// every later one moves, and when a message at a kept position changes its role; the digest of the same
// request through the same parts, before or after the count, is the request's.
TEST(Fingerprints, MemoisedWorkbookCharactersAreTheCountsOfTheTexts) {
    using HalyxCore::PromptMessage;
    HalyxCore::GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::mlx, "m");
    const std::string goal = "Sum it";
    RequestFingerprint::CanonicalParts memo;
    // Flipped at each call, so that the count meets in turn a memo the digest has just brought up
    // to date and one that still holds the previous request. The digest after the count shows that
    // counting leaves the memo usable.
    bool digestFirst = false;
    const auto same = [&] {
        digestFirst = !digestFirst;
        const auto digest = [&] { return RequestFingerprint::digestCounted(r, memo).digest == RequestFingerprint::sha256(r); };
        const bool digestBefore = !digestFirst || digest();
        const bool counted = RequestFingerprint::workbookCharacters(r, goal, memo) == RequestFingerprint::workbookCharacters(r, goal);
        return digestBefore && counted && digest();
    };
    r.messages = {PromptMessage::user("Sum it\n\nA1=1")};
    EXPECT_TRUE(same());
    r.messages.push_back(PromptMessage::assistant("thinking"));
    r.messages.push_back(PromptMessage::tool("caf\u00E9 \U0001F469\u200D\U0001F4BB", "c", "t", false));
    EXPECT_TRUE(same());
    // Both forms hold 6 graphemes but differ in their bytes, so a part kept for the old form has
    // to be replaced for the digest to come out right.
    r.messages[2].text = "cafe\u0301 \U0001F469\u200D\U0001F4BB";
    EXPECT_TRUE(same());
    r.messages.push_back(PromptMessage::tool(std::string("ill-formed \xC3("), "d", "t", true));
    // This message begins with the goal's words but goes on without the blank line, so the
    // memoised count has to treat that prefix just as the fresh count does.
    r.messages.push_back(PromptMessage::user("Sum it again"));
    EXPECT_TRUE(same());
    r.messages.erase(r.messages.begin());
    EXPECT_TRUE(same());
    // The text stays "thinking" and only the role changes, so a kept count must be tied to the
    // role as well as to the text.
    r.messages[0] = PromptMessage::user("thinking");  // was the assistant's, which never counts
    EXPECT_TRUE(same());
    r.messages.clear();
    EXPECT_TRUE(same());
    EXPECT_EQ(RequestFingerprint::workbookCharacters(r, goal, memo), 0);
}

// A tool list that comes shared takes the part kept for that very list; any other list, shared or not,
// takes its own part, also right after a shared one.
TEST(Fingerprints, ASharedToolListIsKnownByItsAddressOnly) {
    using Tools = std::vector<HalyxCore::ToolDefinition>;
    HalyxCore::GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::mlx, "m");
    r.messages = {HalyxCore::PromptMessage::user("Sum it")};
    const Tools a{{"range_read", "Reads.", HalyxCore::JSONValue::object({{"type", HalyxCore::JSONValue(std::string("object"))}})}};
    // The second list has the same tool name and differs in the summary alone, so a part looked up
    // by name would be the wrong one.
    Tools b = a;
    b.front().summary = "Reads cells.";
    const auto sharedA = std::make_shared<const Tools>(a);
    const auto sharedB = std::make_shared<const Tools>(b);
    RequestFingerprint::CanonicalParts memo;
    // Switches the request to the given tools and passes the shared list as their identity. A
    // shared list must hold the same tools as the first argument, and a null one means that the
    // list has no identity to be known by.
    const auto digestOf = [&](const Tools& tools, const RequestFingerprint::CanonicalParts::SharedTools& shared) {
        r.tools = tools;
        const auto d = RequestFingerprint::digestCounted(r, memo, shared);
        const auto counted = RequestFingerprint::canonicalCounted(r, memo, shared);
        const std::string text = RequestFingerprint::canonical(r).serialized(false);
        return d.digest == Platform::sha256Hex(text) && counted.text == text &&
               d.toolTokens == RequestFingerprint::toolTokens(tools) && counted.toolTokens == d.toolTokens;
    };
    // The turns cover a repeated list, a change between lists, unshared lists right after shared
    // ones, and a new shared copy whose text is known but whose address is not. Going back to the
    // first list after each detour shows that its part was not overwritten by another's.
    const std::vector<std::pair<const Tools*, RequestFingerprint::CanonicalParts::SharedTools>> turns{
        {&a, sharedA}, {&a, sharedA}, {&b, sharedB}, {&b, sharedB}, {&a, sharedA}, {&b, nullptr},
        {&a, nullptr}, {&a, sharedA}, {&b, std::make_shared<const Tools>(b)}, {&a, sharedA}};
    for (std::size_t i = 0; i < turns.size(); ++i) EXPECT_TRUE(digestOf(*turns[i].first, turns[i].second)) << i;
}

TEST(Fingerprints, AKeptToolListIsSentAgainOnlyForToolsWrittenAlike) {
    using HalyxCore::ToolDefinition;
    const auto tool = [](const char* name, const char* summary, std::string_view schema) {
        return ToolDefinition{name, summary, *HalyxCore::JSONValue::parse(schema)};
    };
    const std::vector<ToolDefinition> offered{tool("range_read", "Reads.", R"({"type":"object"})"),
                                              tool("range_write", "Writes.", R"({"type":"object","title":"café"})")};
    // Each kept list differs from the offered one in one place (the same names throughout but the last).
    std::vector<std::vector<ToolDefinition>> others(5, offered);
    others[0][0].summary = "Reads cells.";
    others[1][1].parameters = *HalyxCore::JSONValue::parse(R"({"type":"object","title":"café"})");
    others[2].pop_back();
    others[3] = {offered[1], offered[0]};
    others[4][1].name = "range_clear";
    for (std::size_t i = 0; i < others.size(); ++i) {
        KeptTools kept;
        auto before = kept.take(others[i]);
        // Holding this pointer keeps the earlier shared list alive. Its address can't be reused by
        // a new list, so the comparison of addresses below is meaningful, and its contents can
        // still be checked.
        const auto shared = before.shared.list;
        // take() hands the list over, and keep() gives it back together with the shared list it
        // was served under.
        kept.keep(std::move(before.list), before.shared);
        const auto taken = kept.take(offered);
        EXPECT_TRUE(HalyxCore::sameText(taken.list, offered)) << i;
        // The list is dereferenced two lines further on, so a null one must end the test here.
        ASSERT_TRUE(taken.shared.list) << i;
        EXPECT_NE(taken.shared.list, shared) << i;
        EXPECT_TRUE(HalyxCore::sameText(*taken.shared.list, offered)) << i;
        EXPECT_TRUE(HalyxCore::sameText(*shared, others[i])) << i << ": the earlier shared list is left as it was";
    }
    // The same text is served from the list given back and named by the same shared list; the list is
    // then given up. A list given back under another shared list is not kept.
    KeptTools kept;
    auto first = kept.take(offered);
    // Moving a vector keeps its buffer, so finding this address again proves that the list was
    // handed back without a copy.
    const auto* storage = first.list.data();
    const auto shared = first.shared.list;
    kept.keep(std::move(first.list), first.shared);
    auto taken = kept.take(offered);
    EXPECT_EQ(taken.list.data(), storage);
    EXPECT_EQ(taken.shared.list, shared);
    EXPECT_TRUE(HalyxCore::sameText(taken.list, offered));
    // The kept buffer now belongs to the previous result, which is still alive, so this list needs
    // its own storage. The shared list is unchanged, and with it the identity the fingerprint
    // parts are known by.
    const auto again = kept.take(offered);
    EXPECT_NE(again.list.data(), storage);
    EXPECT_EQ(again.shared.list, shared);
    // This list comes back under a shared list that is not the current one, and its summary
    // differs. Keeping it would serve the wrong tools to the next request.
    kept.keep(others[0], {std::make_shared<const std::vector<ToolDefinition>>(offered)});
    EXPECT_TRUE(HalyxCore::sameText(kept.take(offered).list, offered));
}

TEST(Checkpoints, TheFileIsSortedOwnerOnlyAndRefusesANewerVersion) {
    AgentRunCheckpoint c;
    c.runID = *Platform::Uuid::fromString("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    c.savedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    c.goal = "a/b";
    c.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::mlx, "m");
    c.autonomyLevel = "guided";
    c.workbook = DiduzCommands::WorkbookID{"wb_1"};
    c.grants = {"a", "b"};
    const std::string bytes = c.encoded();
    // Keys are sorted in the file, unlike the budgets' own JSON, which starts with maxSteps. The
    // slash in the goal is written escaped, and the run id is in upper case.
    EXPECT_TRUE(bytes.starts_with(R"({"autonomyLevel":"guided","budgets":)")) << bytes;
    EXPECT_NE(bytes.find(R"("goal":"a\/b")"), std::string::npos);
    EXPECT_NE(bytes.find(R"("runID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")"), std::string::npos);
    // Optional values that are not set leave no key behind, and the round trip below must read
    // them back as unset.
    for (const char* absent : {"\"plan\"", "\"loop\"", "\"pendingApproval\"", "\"errorsAtStart\""})
        EXPECT_EQ(bytes.find(absent), std::string::npos) << absent;
    EXPECT_EQ(AgentRunCheckpoint::decode(bytes), c);
    // The file name has the run id in lower case although the body writes it in upper case, so a
    // search by name must use the lower-case form.
    EXPECT_EQ(AgentRunCheckpoint::fileURL("/x", c.runID).filename(), "3f2504e0-4f89-11d3-9a0c-0305e82c3301.agent-checkpoint.json");
    // The stored text is changed only in its version, so the refusal can come from nothing else.
    // The second check shows that a malformed document also throws.
    Json newer = Json::parse(bytes);
    newer["version"] = 2;
    EXPECT_EQ(failure([&] { AgentRunCheckpoint::decode(newer.dump()); }), "This checkpoint was saved by a newer version of Zelk Vedur.");
    EXPECT_NE(failure([] { AgentRunCheckpoint::decode("{\"goal\": 1}"); }), "");

    HalyxAgents::AgentCheckpoint loop;
    loop.messages = {HalyxCore::PromptMessage::user("hi", {HalyxCore::ImageInput{"png", "image/png"}}),
                     HalyxCore::PromptMessage::tool("key sk-abcdefghijklmnopqrstuvwxyz0123", "c", "t", false)};
    // With tool outputs not persisted, their text is replaced by a marker and the message stays in
    // its place. The image of the user message is dropped as well.
    const auto dropped = AgentRunCheckpoint::sanitised(loop, false);
    EXPECT_TRUE(dropped.messages[0].images.empty());
    EXPECT_EQ(dropped.messages[1].text, "[tool output not persisted]");
    // With tool outputs persisted the text is kept, but the key-shaped part of it must still be
    // gone.
    EXPECT_EQ(AgentRunCheckpoint::sanitised(loop, true).messages[1].text.find("sk-abcdefghijklmnopqrstuvwxyz0123"), std::string::npos);
    c.loop = dropped;
    EXPECT_EQ(AgentRunCheckpoint::decode(c.encoded()).loop->messages[1].text, "[tool output not persisted]");

    // Redactions kept across saves give what a fresh redaction gives, also when a position's result changed.
    AgentRunCheckpoint::Redactions kept;
    // The second message goes from plain to key-shaped and back, so a redaction reused by position
    // alone would be wrong in the second and third rounds. The message added at the end is the
    // same each time and is the one that may be reused.
    for (const char* later : {"plain", "token sk-zyxwvutsrqponmlkjihgfedcba9876", "plain"}) {
        auto grown = loop;
        grown.messages[1].text = later;
        grown.messages.push_back(HalyxCore::PromptMessage::tool(loop.messages[1].text, "d", "t", false));
        EXPECT_EQ(AgentRunCheckpoint::sanitised(grown, true, &kept), AgentRunCheckpoint::sanitised(grown, true)) << later;
    }
}

}  // namespace
