// The assistant's model against a scripted backend: every task from start to its result, the number
// check, stopping, failures, the refresh signature, and inserting a suggestion into the sheet it was
// asked for (by identity, as one undo step, refused when the sheet is gone, the formula no longer
// validates or the cell is protected).

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIntelligence/tests/support/ScriptedBackend.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureIntelligence/AssistantModel.hpp"
#include "FeatureIntelligence/Localization.hpp"

using namespace FeatureIntelligence;
using DiduzIntelligence::IntelligenceAvailability;
using DiduzIntelligence::IntelligenceError;
using DiduzIntelligence::UnavailableReason;
using DiduzIntelligence::Testing::ScriptedBackend;
using DiduzIntelligence::Testing::Step;
using Kind = AssistantPhase::Kind;

namespace {

// Streams its first snapshot, then holds the stream open until the run is stopped.
class HoldingBackend : public ScriptedBackend {
  public:
    // Neither returns normally nor finishes by itself: it polls the cancel check every 2 ms and
    // then throws the cancelled error. A run on this backend therefore lasts until the test stops
    // it, replaces it or destroys the model.
    void stream(const std::string&, const std::string&, const DiduzIntelligence::GenerationOptions&, const SnapshotSink& sink,
                const CancelCheck& cancelled) override {
        // An empty snapshot is not sent at all, so the run is under way with no partial text.
        // Stopping such a run has a different outcome from stopping one that has text.
        if (!first.empty()) sink(first);
        while (!cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw IntelligenceError::cancelled();
    }
    // Read once when a stream begins, so a test sets it before calling run().
    std::string first;
};

// A session with the sheets "Data" and "Other". Data holds a block of region and sales in A1:B5
// (sales 10, 20, 30, 40) and their sum, 100, in B7. That makes 11 stored cells: 2 headers, 8
// values and 1 formula. Tests below rely on the count, the block's edges and the total, so a
// change here must be carried through to them.
struct Fixture : DiduzUITest::SessionFixture {
    std::shared_ptr<ScriptedBackend> backend;
    std::shared_ptr<AssistantModel> model;

    // A test that needs another backend passes it in; the others get a ScriptedBackend, which they
    // load with answers before they start a run.
    explicit Fixture(std::shared_ptr<ScriptedBackend> b = std::make_shared<ScriptedBackend>())
        : SessionFixture({"Data", "Other"}), backend(std::move(b)) {
        // Comes before the formula is calculated and before the standard function registry is
        // handed to the model.
        DiduzEngine::bootstrap();
        put("A1", "Region");
        put("B1", "Sales");
        const char* regions[] = {"North", "South", "North", "East"};
        // Fills rows 2 to 5: i = 0 gives A2 "North" and B2 10, i = 3 gives A5 "East" and B5 40.
        for (int i = 0; i < 4; ++i) {
            put("A" + std::to_string(i + 2), regions[i]);
            put("B" + std::to_string(i + 2), std::to_string(10 * (i + 1)));
        }
        // Row 6 stays blank between the data and its total. The block found around a data cell is
        // then A1:B5, without the formula cell.
        put("B7", "=SUM(B2:B5)");
        // B7 must hold its value before a context is read from the sheet, since the number check
        // compares answers with it.
        session->recalculateAndWait(false);
        model = std::make_shared<AssistantModel>(std::make_shared<DiduzIntelligence::Intelligence>(
            backend, "en_US", DiduzCore::FunctionRegistry::standard()));
        // Set by hand so that run() can go ahead at once. Tests of an unknown or missing model
        // overwrite it.
        model->availability.set(IntelligenceAvailability::available("Scripted model"));
    }
    // Runs the main loop until the condition holds, for up to 20 seconds. Callers assert the
    // result, so a run that hangs becomes a failed test.
    bool wait(const std::function<bool()>& done) { return main.runUntil(done, std::chrono::seconds(20)); }
    // A run, a context read and an audit each have their own flag, and all three must be down
    // before the state is compared. It tells only that nothing is going on, not that a run
    // succeeded: a failed run settles too, so callers also check the phase.
    bool settle() {
        return wait([&] { return !model->isRunning() && !model->isReadingContext.get() && !model->isAuditing.get(); });
    }
    // Uses the one cell both as the selected range and as the active cell. The sheet is a
    // zero-based position: 0 is "Data", 1 is "Other".
    void selectCell(const std::string& a1, std::int64_t sheet = 0) {
        session->select(range(a1), cell(a1), sheet);
    }
    // The answer must be scripted and the cell selected beforehand. The assertions leave only this
    // helper, not the calling test, so a test goes on after a failure here and should check the
    // phase itself.
    void runTask(AssistantTask task, const std::string& request = {}) {
        model->task.set(task);
        model->request.set(request);
        ASSERT_TRUE(model->run(*session)) << id(task);
        ASSERT_TRUE(settle());
    }
};

// Each case gets its own fixture, so no answer, suggestion or plan from one task can satisfy the
// check of the next.
TEST(AssistantModel, EachTaskRunsToItsResult) {
    struct Case {
        AssistantTask task;
        const char* cell;
        const char* request;
        Step answer;
        std::function<bool(const AssistantModel&)> result;
    };
    // For unverifiedNumbers an empty list and no value are different results: the list means that
    // the check ran and found nothing to mark, no value means that it did not run. Explain and
    // statistics expect the empty list, describe accepts any list, and document expects no value.
    // Comparing an optional without a value to an empty vector gives false, so the two cannot be
    // mixed up.
    const Case cases[] = {
        {AssistantTask::explain, "B7", "", Step{{"It adds", "It adds the four sales to 100."}, std::nullopt},
         [](const AssistantModel& m) { return m.answer.get() == "It adds the four sales to 100." && m.unverifiedNumbers.get() == std::vector<std::string>{}; }},
        {AssistantTask::describe, "A2", "", Step::answer("Four rows of sales."),
         [](const AssistantModel& m) { return m.answer.get() == "Four rows of sales." && m.unverifiedNumbers.get(); }},
        {AssistantTask::statistics, "A1", "", Step::answer("Sales run from 10 to 40."),
         [](const AssistantModel& m) { return m.unverifiedNumbers.get() == std::vector<std::string>{}; }},
        {AssistantTask::document, "A1", "", Step::answer("Sales by region."),
         [](const AssistantModel& m) { return m.answerIsMarkdown.get() && !m.unverifiedNumbers.get() && m.answer.get().find("Sales by region.") != std::string::npos; }},
        {AssistantTask::suggest, "B8", "total sales", Step::answer("FORMULA: =SUM(B2:B5)\nWHY: Adds them."),
         [](const AssistantModel& m) { return m.suggestions.get().size() == 1 && m.suggestions.get()[0].validation.isValid() && m.target.get(); }},
        {AssistantTask::charts, "A2", "", Step::answer(R"({"charts": [{"kind": "bar", "x": "Region", "y": ["Sales"]}]})"),
         [](const AssistantModel& m) { return m.charts.get().size() == 1; }},
        {AssistantTask::plan, "A2", "tidy", Step::answer(R"({"steps": [{"operation": "sort", "columns": ["Sales"]}]})"),
         [](const AssistantModel& m) { return m.plan.get().size() == 1 && m.plan.get()[0].isValid(); }},
        {AssistantTask::python, "A1", "plot it", Step::answer("```python\nimport zelk\n```\nImports."),
         [](const AssistantModel& m) { return m.python.get() && m.python.get()->code.starts_with("import zelk"); }},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.selectCell(c.cell);
        // The backend takes its answers from the script, so this has to come before the run.
        f.backend->script(c.answer);
        f.runTask(c.task, c.request);
        EXPECT_EQ(f.model->phase.get(), AssistantPhase::finished()) << id(c.task);
        EXPECT_EQ(f.model->outputTask.get(), c.task);
        EXPECT_TRUE(c.result(*f.model)) << id(c.task) << ": " << f.model->answer.get();
        EXPECT_FALSE(f.model->sharedContext.get().empty()) << id(c.task);
        // B8 is the cell the suggest case was asked for. It stays blank even there, because a
        // suggestion is written only by insert().
        EXPECT_EQ(f.input("B8"), "") << "the model never writes by itself";
    }
}

// Covers both ways out of start(). Suggest needs a typed request, so it only asks for the focus
// and the phase stays idle; explain needs none, so it runs, although the availability is unknown
// when it is started.
TEST(AssistantModel, StartFocusesTheRequestOrRunsOnceAvailabilityIsKnown) {
    Fixture f;
    // No value means that the model has not been looked for yet, which is not the same as
    // unavailable.
    f.model->availability.set(std::nullopt);
    f.selectCell("B7");
    f.model->start(AssistantTask::suggest, *f.session);
    EXPECT_TRUE(f.model->focusRequest.get());
    EXPECT_EQ(f.model->phase.get(), AssistantPhase::idle());

    f.backend->script(Step::answer("It sums the sales."));
    f.model->start(AssistantTask::explain, *f.session);
    // Waits for the finished phase and not for settle(), which would also be content with a run
    // that had not begun yet.
    ASSERT_TRUE(f.wait([&] { return f.model->phase.get() == AssistantPhase::finished(); }));
    EXPECT_TRUE(f.model->isAvailable());
    EXPECT_EQ(f.model->answer.get(), "It sums the sales.");
}

// B7 evaluates to 100, so that number passes; 250 occurs nowhere in the formula or its cells and
// is listed, as text. A marked number does not replace the answer.
TEST(AssistantModel, TheNumberCheckMarksANumberTheFormulaDoesNotHold) {
    Fixture f;
    f.selectCell("B7");
    f.backend->script(Step::answer("The total is 100, up from 250."));
    f.runTask(AssistantTask::explain);
    EXPECT_EQ(f.model->unverifiedNumbers.get(), std::vector<std::string>{"250"});
}

// No answer is scripted: with nothing found, the review reaches its end on the auditor's result
// alone.
TEST(AssistantModel, ReviewOfASheetWithoutFindingsRunsTheAuditorAndFinishes) {
    Fixture f;
    // Position 1 is "Other", which has no cells. "Data" would not do for the scope check at the
    // end, which expects this sheet's name.
    f.selectCell("A1", 1);
    f.runTask(AssistantTask::review);
    EXPECT_EQ(f.model->phase.get(), AssistantPhase::finished());
    // An empty list is the result of a completed audit, while no value would mean there is none.
    // The assertion also guards the dereference below.
    ASSERT_TRUE(f.model->findings.get());
    EXPECT_TRUE(f.model->findings.get()->empty());
    ASSERT_TRUE(f.model->review.get());
    EXPECT_EQ(f.model->review.get()->totalFindings, 0);
    EXPECT_EQ(f.model->reviewScope.name, "Other");
}

// The document joins the model's scripted sentence with what the auditor found. The finding must
// come from the audit, since the script does not mention it.
TEST(AssistantModel, TheSheetDocumentTellsWhatTheAuditorFinds) {
    Fixture f;
    f.put("C2", "=B2+B9");  // reads a blank cell
    // The new formula is calculated before the task reads the sheet.
    f.session->recalculateAndWait(false);
    f.selectCell("A1");
    f.backend->script(Step::answer("Sales by region."));
    f.runTask(AssistantTask::document);
    EXPECT_EQ(f.model->phase.get(), AssistantPhase::finished());
    const std::string doc = f.model->answer.get();
    EXPECT_EQ(doc.find("The auditor reported no findings."), std::string::npos) << doc;
    // The text up to the bracket fixes the singular form: "1 findings (" would not match.
    EXPECT_NE(doc.find("The auditor reported 1 finding ("), std::string::npos) << doc;
    EXPECT_NE(doc.find("at Data!C2"), std::string::npos) << doc;
}

// "Explain This Formula" on a function the app does not have: the shared text names it.
TEST(AssistantModel, TheSharedTextOfAFormulaNamesAFunctionTheAppDoesNotHave) {
    Fixture f;
    f.put("C7", "=FOOBAR(B2)+SUM(B2:B3)");
    f.session->recalculateAndWait(false);
    f.selectCell("C7");
    f.backend->script(Step::answer("FOOBAR is not known."));
    f.runTask(AssistantTask::explain);
    const std::string shared = f.model->sharedContext.get();
    // The lines are matched as one string, so the unknown function must come first, as in the
    // formula, and be followed directly by the entry for SUM.
    EXPECT_NE(shared.find("Functions used:\n- FOOBAR: NOT a function of this app\n- SUM("), std::string::npos)
        << shared;
    // Guards the index below and shows that one run sends one prompt.
    ASSERT_EQ(f.backend->calls().size(), 1u);
    EXPECT_EQ(f.backend->calls()[0].prompt, shared);
}

// The text shown as shared is the text the model is sent, on sheets on either side of the documentation
// preview's limit, whether the text is opened before the run or during it.
TEST(AssistantModel, TheSharedTextIsWhatTheModelIsSentOnSheetsOfAnySize) {
    // Two sizes and two orders give four runs: exactly at the limit and one cell above it, each
    // with the preview read before the run and after it.
    for (const std::int64_t cells :
         {AssistantModel::maxDocumentedCells, AssistantModel::maxDocumentedCells + 1}) {
        for (const bool openedFirst : {true, false}) {
            const std::string what =
                std::to_string(cells) + (openedFirst ? " cells, opened first" : " cells, opened later");
            Fixture f;
            // The fixture's 11 cells, and numbers in columns D to H up to `cells`.
            f.session->perform("Fill", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
                // Goes row by row through five columns, with zero-based positions: k = 0 lands in
                // D1, and k = 7 in row 7 / 5 = 1 and column 3 + 2 = 5, which is F2. Columns D to H
                // are free in the fixture, so no write replaces one of its 11 cells.
                for (std::int64_t k = 0; k < cells - 11; ++k)
                    e.writeCell(0, k / 5, 3 + k % 5,
                                DiduzCore::Cell(DiduzCore::Value::num(static_cast<double>(k % 89))));
            });
            // The test depends on the exact count. A cell more or less in the fixture would put
            // both sizes on the same side of the limit, so this must be adjusted together with the
            // 11 above.
            ASSERT_EQ(f.session->workbook().sheets[0]->cells().count(), cells);
            f.selectCell("A1");
            // Here the preview is built with no run before it, so the text has to be complete
            // without a model answer.
            if (openedFirst) {
                f.model->wantsContextPreview.set(true);
                f.model->task.set(AssistantTask::document);
                f.model->refresh(*f.session, false);
                ASSERT_TRUE(f.settle());
                EXPECT_NE(f.model->sharedContext.get(), "") << what;
            }
            f.backend->script(Step::answer("A sheet of numbers."));
            f.runTask(AssistantTask::document);
            // Here the run has already sent its prompt, and the preview read afterwards must give
            // the same text again.
            if (!openedFirst) {
                f.model->wantsContextPreview.set(true);
                f.model->refresh(*f.session, false);
                ASSERT_TRUE(f.settle());
            }
            // Building a preview asks nothing of the model, so the run's call is the only one in
            // either order.
            ASSERT_EQ(f.backend->calls().size(), 1u) << what;
            const std::string sent = f.backend->calls()[0].prompt;
            // Makes sure that the comparison below is not one of two empty texts.
            EXPECT_NE(sent.find("\"Data\""), std::string::npos) << what << ": " << sent;
            EXPECT_EQ(f.model->sharedContext.get(), sent) << what;
            // The limit is inclusive: a sheet of exactly maxDocumentedCells has a documentation
            // preview, one with a cell more has none. The shared text has to match the prompt in
            // both cases.
            EXPECT_EQ(f.model->documentation.get().has_value(), cells <= AssistantModel::maxDocumentedCells)
                << what;
        }
    }
}

// What stop() leaves behind depends on the text received: with "Partial" the phase is finished and
// the text stays, with nothing received it is idle and the answer is empty.
TEST(AssistantModel, StoppingKeepsPartialTextAndALateCancellationDisturbsNoNewerRun) {
    auto backend = std::make_shared<HoldingBackend>();
    Fixture f(backend);
    f.selectCell("B7");
    backend->first = "Partial";
    f.model->task.set(AssistantTask::explain);
    ASSERT_TRUE(f.model->run(*f.session));
    // The snapshot has to arrive before the stop. Otherwise the run might be stopped without text
    // and end idle.
    ASSERT_TRUE(f.wait([&] { return f.model->answer.get() == "Partial"; }));
    f.model->stop();
    EXPECT_EQ(f.model->phase.get(), AssistantPhase::finished());
    EXPECT_EQ(f.model->answer.get(), "Partial");

    // The same backend serves the next runs, which now stream no text.
    backend->first.clear();
    ASSERT_TRUE(f.model->run(*f.session));
    ASSERT_TRUE(f.wait([&] { return f.model->isRunning(); }));
    ASSERT_TRUE(f.model->run(*f.session));  // the first of these two is cancelled by the second
    // Gives the cancelled run time to report its end. If the model took that report for the
    // current run, it would no longer be running on the next line.
    f.main.runFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(f.model->isRunning());
    f.model->stop();
    EXPECT_EQ(f.model->phase.get(), AssistantPhase::idle());
    EXPECT_EQ(f.model->answer.get(), "");
}

// There is no expectation after the window is gone: the test passes when the late result is
// delivered without touching the destroyed model.
TEST(AssistantModel, ALateResultForAClosedWindowIsDropped) {
    auto backend = std::make_shared<HoldingBackend>();
    Fixture f(backend);
    f.selectCell("B7");
    f.model->task.set(AssistantTask::explain);
    ASSERT_TRUE(f.model->run(*f.session));
    ASSERT_TRUE(f.wait([&] { return f.model->isRunning(); }));
    // The session goes first and the model second, while the backend is still holding the stream
    // open.
    f.session.reset();
    f.model.reset();  // cancels the run; what it still posts finds nobody
    // Keeps the main loop going so that late posts are really delivered. settle() cannot be used
    // here, as it reads the model that was just released.
    f.main.runFor(std::chrono::milliseconds(100));
}

// Covers errors thrown by the backend as well as answers that arrive but cannot be used. Both end
// in the failed phase with an error of the expected kind.
TEST(AssistantModel, FailuresEndTheRunWithTheirError) {
    struct Case {
        AssistantTask task;
        Step answer;
        IntelligenceError::Kind kind;
    };
    const Case cases[] = {
        {AssistantTask::explain, Step::failure(IntelligenceError::guardrailViolation()), IntelligenceError::Kind::guardrailViolation},
        {AssistantTask::explain, Step::failure(IntelligenceError::unavailable(UnavailableReason::Kind::modelNotReady)),
         IntelligenceError::Kind::unavailable},
        // answers in the wrong shape
        {AssistantTask::charts, Step::answer(R"({"graphs": []})"), IntelligenceError::Kind::invalidResponse},
        {AssistantTask::suggest, Step::answer("I would rather not."), IntelligenceError::Kind::invalidResponse},
        // streamed answers that end blank or never came
        {AssistantTask::explain, Step::answer("   \n"), IntelligenceError::Kind::invalidResponse},
        {AssistantTask::describe, Step{{}, std::nullopt}, IntelligenceError::Kind::invalidResponse},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Explain needs a formula cell, the other tasks a cell inside the data block. With the
        // wrong cell the run would be blocked before it reached the scripted failure.
        f.selectCell(c.task == AssistantTask::explain ? "B7" : "A2");
        f.backend->script(c.answer);
        // Suggest does not run on a blank request, so each case passes a short one.
        f.runTask(c.task, "x");
        // Must be an assertion, since the error is dereferenced next.
        ASSERT_EQ(f.model->phase.get().kind, Kind::failed) << id(c.task);
        EXPECT_EQ(f.model->phase.get().error->kind(), c.kind);
        // An unavailable error also changes the model's availability. The other failures concern
        // one answer and leave the model available.
        EXPECT_EQ(f.model->isAvailable(), c.kind != IntelligenceError::Kind::unavailable);
        EXPECT_FALSE(f.model->unverifiedNumbers.get())
            << id(c.task) << ": no number check of a failed answer";
    }
}

// Availability is settled first, and the per-task cases after it all run with an available model.
// No value from blocker() means that the task may run.
TEST(AssistantModel, BlockersNameWhatIsMissing) {
    Fixture f;
    f.model->availability.set(std::nullopt);
    EXPECT_EQ(f.model->blocker(*f.session), "Checking the on-device model…");
    f.model->availability.set(IntelligenceAvailability::unavailable(UnavailableReason::Kind::modelNotReady));
    EXPECT_EQ(f.model->blocker(*f.session), "The on-device model is unavailable.");
    f.model->availability.set(IntelligenceAvailability::available("m"));
    struct Case {
        AssistantTask task;
        const char* cell;
        const char* request;
        std::optional<std::string> blocker;
    };
    // A request of only spaces and line breaks counts as missing. A1 is a text cell, so explain is
    // blocked there but not on B7. F20 lies outside the data, which blocks describe and statistics
    // but not document and review.
    const Case cases[] = {
        {AssistantTask::suggest, "A1", " \n ", "Type a request first."},
        {AssistantTask::suggest, "A1", "total", std::nullopt},
        {AssistantTask::explain, "A1", "", "Select a cell that contains a formula."},
        {AssistantTask::explain, "B7", "", std::nullopt},
        {AssistantTask::describe, "F20", "", "Select a cell inside a block of data."},
        {AssistantTask::describe, "A3", "", std::nullopt},
        {AssistantTask::statistics, "F20", "", "Select the table of results to explain."},
        {AssistantTask::document, "F20", "", std::nullopt},
        {AssistantTask::review, "F20", "", std::nullopt},
    };
    // One fixture serves all cases, so each must set cell, task and request anew and then refresh.
    // Asking before settle() could give an answer based on the previous selection.
    for (const auto& c : cases) {
        f.selectCell(c.cell);
        f.model->task.set(c.task);
        f.model->request.set(c.request);
        f.model->refresh(*f.session, true);
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(f.model->blocker(*f.session), c.blocker) << id(c.task) << " " << c.cell;
    }
}

// Steps through three situations on one model: nothing changed, only the request changed, and a
// cell changed. The steps build on each other, so their order matters.
TEST(AssistantModel, AnUnchangedSignatureSkipsTheRefresh) {
    Fixture f;
    f.selectCell("A3");
    f.model->task.set(AssistantTask::describe);
    f.model->refresh(*f.session, false);
    // Checked before the main loop runs again: refresh() returns with the read still open, and the
    // profile appears only after settle().
    EXPECT_TRUE(f.model->isReadingContext.get()) << "the profile is read off the main thread";
    EXPECT_FALSE(f.model->profile.get());
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.model->profile.get());
    // The single cell A3 is widened to the block around it. The blank row 6 ends the block, so the
    // total in B7 is not part of it.
    EXPECT_EQ(f.model->dataRange.get(), f.range("A1:B5"));
    // Same cell, task and request as before, so no read starts and the profile already there is
    // kept.
    f.model->refresh(*f.session, false);
    EXPECT_FALSE(f.model->isReadingContext.get());
    EXPECT_TRUE(f.model->profile.get());

    // Only the request changed: the preview is rendered again, no context is read.
    f.model->task.set(AssistantTask::plan);
    f.model->refresh(*f.session, true);
    ASSERT_TRUE(f.settle());
    // Taken after settling, so that the text differs later only because of the request.
    const std::string before = f.model->sharedContext.get();
    f.model->request.set("one row per region");
    f.model->refresh(*f.session, false);
    EXPECT_FALSE(f.model->isReadingContext.get());
    EXPECT_NE(f.model->sharedContext.get(), before);
    EXPECT_NE(f.model->sharedContext.get().find("one row per region"), std::string::npos);

    // An edit changes the signature.
    f.put("B2", "11");
    // Selection, task and request are as before, and so is the second argument; the changed cell
    // alone makes the model read again.
    f.model->refresh(*f.session, false);
    EXPECT_TRUE(f.model->isReadingContext.get());
    ASSERT_TRUE(f.settle());
}

// Leaves the user on A1 of "Data" while the suggestion belongs to C4 of "Other". An insert that
// used the current selection would therefore write to the wrong cell and be noticed.
struct InsertFixture : Fixture {
    DiduzIntelligence::FormulaSuggestion suggestion;
    // A suggestion asked for on C4 of the second sheet.
    explicit InsertFixture(const std::string& formula = "=SUM(Data!B2:B5)") {
        selectCell("C4", 1);
        backend->script(Step::answer("FORMULA: " + formula + "\nWHY: It adds."));
        runTask(AssistantTask::suggest, "total");
        // A constructor cannot use ASSERT_EQ, which returns from the function. The at() below
        // throws when the list is empty instead of reading past its end.
        EXPECT_EQ(model->suggestions.get().size(), 1u);
        suggestion = model->suggestions.get().at(0);
        selectCell("A1", 0);  // the user moves on
    }
};

TEST(AssistantModel, InsertWritesTheTargetAsOneUndoStep) {
    InsertFixture f;
    // An edit is open on A1 of "Data" when the insert begins, so its text must not end up in any
    // cell.
    f.session->beginEdit(std::string("typing"), true);
    ASSERT_TRUE(f.model->insert(f.suggestion, *f.session));
    EXPECT_FALSE(f.session->isEditing.get()) << "the open edit is discarded";
    EXPECT_EQ(f.input("C4", 1), "=SUM(Data!B2:B5)");
    // The insert also moves the view: the target's sheet and cell become the active ones.
    EXPECT_EQ(f.session->sheetIndex(), 1);
    EXPECT_EQ(f.session->selection().active, f.cell("C4"));
    EXPECT_EQ(f.session->statusMessage.get(), "Formula inserted in C4. Undo with Ctrl+Z.");
    // A single undo has to empty the cell again, which shows that the insert is one step.
    f.session->undo();
    EXPECT_EQ(f.input("C4", 1), "");
}

TEST(AssistantModel, InsertFollowsTheSheetItWasAskedFor) {
    InsertFixture f;
    // The positions swap: "Other" goes from 1 to 0 and "Data" from 0 to 1. A target remembered by
    // position would now point into "Data".
    f.session->moveSheet(1, 0);  // "Other" is now first
    ASSERT_TRUE(f.model->insert(f.suggestion, *f.session));
    EXPECT_EQ(f.session->workbook().sheets[0]->name(), "Other");
    EXPECT_EQ(f.input("C4", 0), "=SUM(Data!B2:B5)");
    EXPECT_EQ(f.input("C4", 1), "") << "the sheet now at the old position is untouched";
}

TEST(AssistantModel, InsertRefusesWhenTheTargetSheetIsGone) {
    InsertFixture f;
    f.session->removeSheet(1);
    // With the new sheet there is a valid position 1 again, so a check of the position alone would
    // let the insert through. The sheet count is asserted for the same reason.
    f.session->addSheet();  // a new sheet takes the old position
    ASSERT_EQ(f.session->workbook().sheets.size(), 2u);
    EXPECT_FALSE(f.model->insert(f.suggestion, *f.session));
    EXPECT_EQ(f.input("C4", 1), "");
    EXPECT_EQ(f.session->statusMessage.get(), "The sheet this formula was suggested for no longer exists. Nothing was inserted.");
}

TEST(AssistantModel, InsertRefusesAFormulaThatNoLongerValidatesOrAProtectedCell) {
    InsertFixture f;
    // The suggestion names the sheet "Data", which no longer exists under that name. The target
    // sheet itself is unchanged, so only validating the formula again can stop the insert.
    ASSERT_TRUE(f.session->renameSheet(0, "Renamed"));
    EXPECT_FALSE(f.model->insert(f.suggestion, *f.session));
    EXPECT_EQ(f.session->statusMessage.get(), "The formula is no longer valid for this sheet. Nothing was inserted.");
    EXPECT_EQ(f.input("C4", 1), "");

    // This formula refers to no sheet or cell and stays valid, so the protection is the only
    // reason left to refuse it.
    InsertFixture g("=1+2");
    g.session->workbook().sheets[1]->meta().isProtected = true;
    EXPECT_FALSE(g.model->insert(g.suggestion, *g.session));
    EXPECT_EQ(g.input("C4", 1), "");
    // Only the presence of a message is checked here, not its wording.
    EXPECT_TRUE(g.session->statusMessage.get());
}

TEST(AssistantModel, PlanTextAndCopies) {
    Fixture f;
    using DiduzIntelligence::PlanOperation;
    // The first step has a remark and an entry "bad" in its last list; the remark follows a colon
    // and "bad" does not appear in the text. The second has new columns, shown after an arrow, and
    // the third has neither, so its line is just the number and title.
    f.model->plan.set({{1, PlanOperation::sort, {"Region", "Sales"}, {}, "largest first", {"bad"}},
                       {2, PlanOperation::rename, {"Sales"}, {"Total"}, "", {}},
                       {3, PlanOperation::removeDuplicates, {}, {}, "", {}}});
    EXPECT_EQ(f.model->planText(), "1. Sort [Region, Sales]: largest first\n2. Rename column [Sales] \u2192 [Total]\n3. Remove duplicates");
    f.model->plan.set({});
    EXPECT_EQ(f.model->planText(), "");

    std::vector<std::string> copied;
    // Replaces the copy function with one that records its texts, so that the order and content of
    // both copies can be compared.
    f.model->copy = [&](const std::string& t) { copied.push_back(t); };
    f.model->copyText("abc", *f.session);
    // Copies the code, opens the studio pane and sets the status message, in place of running
    // anything.
    f.model->openInPythonStudio(DiduzIntelligence::PythonSuggestion{"print(1)", "", {}, {}}, *f.session);
    EXPECT_EQ(copied, (std::vector<std::string>{"abc", "print(1)"}));
    EXPECT_EQ(f.session->studioPane.get(), "python");
    EXPECT_EQ(f.session->statusMessage.get(), "Code copied. Paste it into the Python Studio editor (Ctrl+V). It has not been run.");
}

}  // namespace
