// The workflow editor's model without a display: storing and editing with their trust moves, grants that
// belong to one workflow's content, and runs against a fake engine (prompts, consent, live rows, and the
// merge back that keeps what the user changed during the run).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "DiduzAutomation/Model/StepFields.hpp"
#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace FeatureAutomation;
using namespace DiduzAutomation;
using DiduzUI::WorkbookSession;
using O = JSONValue::Object;
using Source = AutomationModel::Source;
namespace fs = std::filesystem;

WorkflowStep step(StepKind kind, O settings = {}) { return WorkflowStep(kind, JSONValue(std::move(settings))); }

// Gives each test a window session on a one-sheet workbook, a temporary support folder and a
// replaceable engine. The session gets pointers to `main` and `workspace`, which are declared
// before it and therefore destroyed after it.
struct Pane : ::testing::Test {
    TestSupport::TempDir support{"zelk-flowedit"};
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    // What the fake engine does: by default it writes "ran" into B2 of its copy.
    std::function<WorkflowEngine::Result(const Workflow&, const AutomationModel::Values&, WorkflowHostPtr, DiduzCore::WorkbookPtr,
                                         ProgressCallback)>
        engine;
    std::vector<WorkflowHostPtr> hosts;

    void SetUp() override {
        // This setting is shared by the whole process, so it must point into the temporary folder
        // before a store is used. TearDown resets it for the tests that follow.
        WorkflowPaths::setSupportDirectory(support.path / "support");
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), true, "en_US", services);
        // Stands in for a run: it reports the first step as started, writes "ran" into B2 of the
        // copy it was handed and returns that copy with a run record. It ignores the settings of
        // the steps, so a "ran" in B2 of the open workbook can only have come through the merge.
        engine = [](const Workflow& w, const auto&, WorkflowHostPtr, DiduzCore::WorkbookPtr book, ProgressCallback progress) {
            WorkflowProgress started{WorkflowProgress::Started{}, {0}, "Set cell", std::nullopt, 0};
            progress(started);
            if (book) {
                DiduzCore::CalcEngine e(book, DiduzCore::FunctionRegistry::standard(), true);
                // Sheet, row and column count from zero, so 0, 1, 1 is B2 on the first sheet.
                e.transaction("run", [&] { e.set(0, 1, 1, DiduzCore::CellInput::value(DiduzCore::Value::text("ran"))); });
            }
            WorkflowRun run;
            run.id = Platform::Uuid::random();
            run.workflowID = w.id;
            run.workflowName = w.name;
            run.stepResults.push_back(StepResult{Platform::Uuid::random(), 0, {0}, StepKind::setCell, "Set cell", StepStatus::succeeded, 0.01, "Done.", {}, {}, std::nullopt});
            return WorkflowEngine::Result{run, book};
        };
    }
    void TearDown() override { WorkflowPaths::resetSupportDirectory(); }

    // Background and main-thread jobs run at once inside the call that hands them over. A run is
    // therefore finished when requestRun or confirmTrust returns, and tests can check the result
    // on the next line without waiting.
    std::shared_ptr<AutomationModel> model() {
        AutomationModel::Environment env;
        env.background = [](std::function<void()> job) { job(); };
        env.main = [](std::function<void()> task) { task(); };
        env.runner = [this](const Workflow& w, const AutomationModel::Values& v, WorkflowHostPtr host, DiduzCore::WorkbookPtr book,
                            ProgressCallback progress, CancelFlagPtr) {
            hosts.push_back(host);
            // `engine` is looked up when a run starts, not when the model is made, so a test may
            // replace it after calling model().
            return engine(w, v, host, book, progress);
        };
        auto m = AutomationModel::make(session, env);
        m->baseDirectory = support.path;
        return m;
    }

    Workflow cellFlow(const std::string& name = "Fill") {
        Workflow w;
        w.name = name;
        w.steps = Workflow::itemsOf({step(StepKind::setCell, {{"cell", JSONValue("B2")}, {"input", JSONValue("x")}})});
        return w;
    }
    // A workflow stored in the window's workbook, selected and not approved.
    std::shared_ptr<AutomationModel> withWorkbookFlow(const Workflow& w) {
        // Goes straight to the store, past the model, so no approval is recorded and the first run
        // has to ask for consent.
        WorkflowStore::save(w, session->workbook());
        auto m = model();
        m->select(w.id, Source::workbook);
        return m;
    }
    // An absent cell and a cell without text both give the empty string, so "" in the tests means
    // that no text arrived in B2.
    std::string b2() {
        const auto c = session->workbook().sheets[0]->cell(1, 1);
        return c && c->value.isText() ? std::string(c->value.textView()) : "";
    }
};

// Follows the approval through a chain of copies and edits: template to library copy, edit,
// export, import, and a copy of the import. Approval belongs to content, so each step checks which
// version holds it.
TEST_F(Pane, EditsMoveTheApprovalToTheNewContentAndCopiesFollowTheirOrigin) {
    auto m = model();
    ASSERT_EQ(m->selectedSource, Source::template_);  // an empty window starts on the first template
    EXPECT_TRUE(m->isTrusted());
    EXPECT_FALSE(m->isEditable());

    m->duplicateSelected();  // a template's copy goes to the library, approved
    ASSERT_EQ(m->selectedSource, Source::library);
    const Workflow first = *m->workflow();
    EXPECT_TRUE(WorkflowTrust::isTrusted(first));
    m->addStep(StepKind::recalculate);
    const Workflow edited = *m->workflow();
    EXPECT_TRUE(WorkflowTrust::isTrusted(edited));
    // The approval has moved rather than spread: going back to the earlier content would need a
    // new consent.
    EXPECT_FALSE(WorkflowTrust::isTrusted(first));
    EXPECT_EQ(WorkflowStore::library().front(), edited);  // written at once

    const fs::path file = support.path / "out.zelkflow";
    m->exportSelected(file);
    m->importWorkflow(file);
    ASSERT_EQ(m->libraryFlows.size(), 2u);
    // The import gets an id of its own, so it stands beside the exported workflow instead of
    // replacing it.
    EXPECT_NE(m->workflow()->id, edited.id);
    EXPECT_FALSE(m->isTrusted());  // imported: asked before its first run
    m->duplicateSelected();
    EXPECT_FALSE(m->isTrusted());  // a copy of an unapproved workflow is not approved either

    // An edit that changes nothing stores nothing.
    const auto revisions = session->untrackedChanges();
    auto w = withWorkbookFlow(cellFlow());
    const auto field = fields(StepKind::setCell)[1];
    // Writes back the value the field already has. The count was read before the workflow was
    // stored, so this also expects the direct store and the selection to leave it alone.
    w->setField(field, valueOf(w->workflow()->steps[0].step, field), {0});
    EXPECT_EQ(session->untrackedChanges(), revisions);
}

TEST_F(Pane, AFailedOrImpossibleStoreIsReportedAndChangesNothing) {
    auto m = model();
    m->newWorkflow(Source::library);
    m->addStep(StepKind::createChart);
    const Workflow before = *m->workflow();
    const auto widthField = fields(StepKind::createChart);
    const auto width = *std::find_if(widthField.begin(), widthField.end(), [](const StepField& f) { return f.kind == StepField::Kind::number; });

    // JSON has no notation for NaN or infinity, so a number field has to refuse both. The whole
    // workflow is compared, so a partly applied change would show up as well.
    for (double bad : {std::nan(""), static_cast<double>(INFINITY)}) {
        m->setField(width, bad, {0});
        EXPECT_EQ(*m->workflow(), before);
        EXPECT_TRUE(m->noticeIsError);
    }
}

// The model's list and the library on disk are allowed to differ while writes fail. The test
// checks that the user is told of each failure, that the edited version stays in the list, and
// that a later write catches up.
TEST_F(Pane, ALibraryThatCannotBeWrittenIsSaidSoAndTheListKeepsTheNewVersion) {
    auto m = model();
    const Workflow* first = m->newWorkflow(Source::library);
    ASSERT_TRUE(first);
    const Platform::Uuid firstID = first->id;
    // A copy of the content, taken now because the workflow in the model is edited further down.
    const Workflow stored = *first;
    ASSERT_EQ(WorkflowStore::library(), std::vector<Workflow>{stored});

    // The library folder turned into a file: no write can succeed there.
    fs::remove_all(WorkflowPaths::library());
    TestSupport::writeText(WorkflowPaths::library(), "not a folder");
    // Tells whether a save error is showing and then clears the notice, so each call speaks just
    // for what happened since the one before.
    const auto refused = [&] {
        const bool said =
            m->noticeIsError && m->notice && m->notice->starts_with("The workflow could not be saved: ");
        m->show("", false);
        return said;
    };

    // A new workflow in the library: said so, yet listed and selected.
    const Workflow* made = m->newWorkflow(Source::library);
    EXPECT_TRUE(refused());
    ASSERT_TRUE(made);
    const Platform::Uuid madeID = made->id;
    EXPECT_EQ(m->selectedID, madeID);
    EXPECT_EQ(m->libraryFlows.size(), 2u);

    // An edit of the first one's description, written when another workflow is selected: said so, and
    // the description stays as edited.
    m->select(firstID, Source::library);
    m->edit([](Workflow& w) { w.summary = "Edited while the library was read-only."; });
    m->addStep(StepKind::recalculate);
    // The two edits above are still waiting. Selecting another workflow writes them, and that is
    // when the failure appears.
    m->select(madeID, Source::library);
    EXPECT_TRUE(refused());
    m->select(firstID, Source::library);
    EXPECT_EQ(m->workflow()->summary, "Edited while the library was read-only.");
    // The new workflow started without steps, so the one step is the recalculation added while
    // nothing could be written.
    EXPECT_EQ(m->workflow()->steps.size(), 1u);

    // Once the folder can be written again, the next edit saves the whole kept version.
    fs::remove(WorkflowPaths::library());
    // The file is out of the way, so the write can create the folder again. The edit touches the
    // name alone, yet the summary from the failed write has to arrive with it.
    m->edit([](Workflow& w) { w.name = "Saved again"; });
    m->flushEdits();
    EXPECT_FALSE(m->noticeIsError);
    const auto library = WorkflowStore::library();
    // The model lists two workflows, but the one created during the failure has not been written
    // since: this save stores the edited workflow, not the whole list.
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0], *m->workflow());
    EXPECT_EQ(library[0].summary, "Edited while the library was read-only.");
}

TEST_F(Pane, EditsAreWrittenTogetherAfterTheirTurnAndBeforeTheSessionReadsTheWorkbook) {
    // As in the application: what the model posts to the main thread waits for the queue.
    const Workflow flow = cellFlow();
    WorkflowStore::save(flow, session->workbook());
    WorkflowTrust::approve(flow, &session->workbook());
    AutomationModel::Environment env;
    env.background = [](std::function<void()> job) { job(); };
    // Tasks wait in the queue until processPending, which lets the test look at the state between
    // an edit and its write. The fixture's model() would run them at once and hide that state.
    env.main = [this](std::function<void()> task) { main.post(std::move(task)); };
    auto m = AutomationModel::make(session, env);
    m->select(flow.id, Source::workbook);
    const auto input = fields(StepKind::setCell)[2];
    // Loads from the workbook at each call, so it shows what is really stored and not the model's
    // version.
    const auto stored = [&] { return WorkflowStore::load(session->workbook()).at(0); };
    const auto writes = session->untrackedChanges();

    // Two edits: the model and its findings have both at once, the workbook neither yet, and the
    // workflow still counts as approved (the write moves the approval along).
    m->setField(input, std::string("one"), {0});
    m->setField(input, std::string("two"), {0});
    EXPECT_EQ(*m->workflow()->steps[0].step.member("input")->stringValue(), "two");
    EXPECT_EQ(stored(), flow);
    EXPECT_TRUE(m->hasPendingEdits());
    EXPECT_TRUE(m->isTrusted());
    main.processPending();
    EXPECT_FALSE(m->hasPendingEdits());
    EXPECT_EQ(stored(), *m->workflow());
    // Both edits were waiting when the queue ran, so the workbook was written once, with "two" as
    // the final value.
    EXPECT_EQ(session->untrackedChanges(), writes + 1) << "one write for both edits";
    EXPECT_TRUE(WorkflowTrust::isTrusted(*m->workflow(), &session->workbook()));
    EXPECT_FALSE(WorkflowTrust::isTrusted(flow, &session->workbook()));

    // The session's save, undo and close write a waiting edit before they read the workbook; so does
    // the selection of another workflow.
    m->setField(input, std::string("three"), {0});
    session->flushPendingEdits();
    EXPECT_EQ(stored(), *m->workflow());
    m->addStep(StepKind::recalculate);
    m->edit([](Workflow& w) { w.summary = "Changed before switching."; });
    // Copied before the selection changes, because workflow() then answers for the template.
    const Workflow last = *m->workflow();
    m->select(m->templates().front().id, Source::template_);
    EXPECT_EQ(stored(), last);
    main.processPending();  // the write asked for meanwhile finds nothing left to do
    // Three writes since the start: one for "one" and "two", one for "three" at the flush, and one
    // for the added step and the summary at the selection. The task still in the queue adds none.
    EXPECT_EQ(session->untrackedChanges(), writes + 3);
    EXPECT_TRUE(WorkflowTrust::isTrusted(last, &session->workbook()));
}

// A view remembers the serial it was built at and asks what changed since. A list of paths means
// that those steps can be refreshed in place; none means that the view has to be built again.
TEST_F(Pane, ViewsLearnWhichStepsChangedInPlaceAndWhenToBuildAgain) {
    Workflow w = cellFlow();
    w.steps.push_back(Workflow::itemsOf({step(StepKind::setCell, {{"cell", JSONValue("C3")}, {"input", JSONValue("y")}})}).front());
    auto m = withWorkbookFlow(w);
    const auto input = fields(StepKind::setCell)[2];
    const auto from = m->editSerial();
    EXPECT_EQ(m->stepsChangedSince(from), std::vector<IndexPath>{});

    // The later step is edited first and a policy second. The expected answer is {0}, {1}, so it
    // covers both kinds of change and does not follow the order of the edits.
    m->setField(input, std::string("one"), {1});
    m->edit([](Workflow& x) { WorkflowEditing::setPolicy(ErrorPolicy::continue_, x, {0}); });
    const auto middle = m->editSerial();
    // Comes after `middle`, so asking from there finds no step, while asking from `from` still
    // finds both earlier changes.
    m->edit([](Workflow& x) { x.name = "Renamed"; });
    EXPECT_EQ(m->stepsChangedSince(from), (std::vector<IndexPath>{{0}, {1}}));
    EXPECT_EQ(m->stepsChangedSince(middle), std::vector<IndexPath>{}) << "a rename changes no step";
    m->setField(input, std::string("one"), {1});  // the same value changes nothing
    EXPECT_EQ(m->stepsChangedSince(middle), std::vector<IndexPath>{});

    // Anything else asks for a new build, from any serial before it.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { m->addStep(StepKind::recalculate); }, [&] { m->moveStep({0}, 1); }, [&] { m->removeStep({2}); },
             [&] { m->select(m->templates().front().id, Source::template_); }, [&] { m->reload(); }}) {
        const auto before = m->editSerial();
        change();
        // An empty optional asks for a new build and is not the same as the empty list expected on
        // the next line, which says that nothing has changed.
        EXPECT_FALSE(m->stepsChangedSince(before));
        EXPECT_EQ(m->stepsChangedSince(m->editSerial()), std::vector<IndexPath>{});
        // The change that selects a template leaves the workbook's workflow, so it is selected
        // again for the reload that follows.
        if (m->selectedSource == Source::template_) m->select(w.id, Source::workbook);
    }
}

// A grant is tied to the content that holds the chosen path. It has to survive the delayed write
// of that very content and end with the next change.
TEST_F(Pane, ALocationChosenForAFieldIsGrantedToTheContentThatHoldsIt) {
    Workflow w = cellFlow();
    w.steps.push_back(Workflow::itemsOf({step(StepKind::exportPDF, {{"path", JSONValue("report.pdf")}})}).front());
    WorkflowStore::save(w, session->workbook());
    AutomationModel::Environment env;
    env.background = [](std::function<void()> job) { job(); };
    env.main = [this](std::function<void()> task) { main.post(std::move(task)); };
    auto m = AutomationModel::make(session, env);
    m->select(w.id, Source::workbook);
    const fs::path chosen = support.path / "out" / "report.pdf";
    m->chooseLocation(fields(StepKind::exportPDF)[0], chosen.string(), {1}, FileAccess::write);
    EXPECT_TRUE(m->hasPendingEdits());
    // The grant is there while the edit is still waiting, so it does not depend on the workbook
    // having been written.
    EXPECT_EQ(m->granted(FileAccess::write), std::vector<fs::path>{chosen});
    main.processPending();  // the write of the edit keeps the grant of the content it writes
    EXPECT_FALSE(m->hasPendingEdits());
    EXPECT_EQ(m->granted(FileAccess::write), std::vector<fs::path>{chosen});

    // A path the step refuses grants nothing; any later change withdraws the grant.
    m->chooseLocation(fields(StepKind::setCell)[2], "x", {9}, FileAccess::read);
    EXPECT_TRUE(m->granted(FileAccess::read).empty());
    // The edit is in step 0 while the granted path is in step 1. The grant still ends, as it
    // covers the workflow's content as a whole.
    m->setField(fields(StepKind::setCell)[2], std::string("changed"), {0});
    main.processPending();
    EXPECT_TRUE(m->granted(FileAccess::write).empty());
}

TEST_F(Pane, ImportRefusesBadFilesWithAClearNotice) {
    auto m = model();
    const auto count = m->libraryFlows.size();
    TestSupport::writeText(support.path / "bad.zelkflow", "{not json");
    const fs::path fifo = support.path / "pipe.zelkflow";
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. An
    // import that simply opened the file would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [file, words] : std::vector<std::pair<fs::path, std::string>>{
             {support.path / "bad.zelkflow", "is not a valid workflow file"}, {fifo, "pipe.zelkflow"}, {support.path / "none.zelkflow", "Cannot read"}}) {
        // Clears the notice of the previous file, so an error seen below belongs to this one.
        m->show("", false);
        m->importWorkflow(file);
        EXPECT_TRUE(m->noticeIsError) << file;
        EXPECT_NE(m->notice->find(words), std::string::npos) << *m->notice;
    }
    // A refused file leaves no entry behind in the library list.
    EXPECT_EQ(m->libraryFlows.size(), count);
}

// Goes through the questions in order: parameters, then consent, then the run and its merge. Three
// runs follow one another, with consent for a single run, consent that lasts, and no question at
// all.
TEST_F(Pane, ARunAsksConsentForTheShownContentAndMergesBackAsOneUndoStep) {
    Workflow w = cellFlow("Fill");
    w.parameters = {WorkflowParameter::make("who", "Who")};
    auto m = withWorkbookFlow(w);
    ASSERT_TRUE(m->runsOnOpenWorkbook);

    m->requestRun();
    ASSERT_TRUE(m->prompt);
    EXPECT_EQ(m->prompt->kind, RunPrompt::Kind::parameters);
    // Without a value for "who" the prompt stays open and carries the problem, and the run does
    // not start.
    m->submitParameters({});
    ASSERT_TRUE(m->prompt);
    EXPECT_EQ(m->prompt->problems.size(), 1u);  // the required value is missing
    m->submitParameters({{"who", "me"}});
    ASSERT_TRUE(m->prompt);
    ASSERT_EQ(m->prompt->kind, RunPrompt::Kind::trust);
    // The question carries the hash of the content it shows, which ties the answer to that
    // content.
    EXPECT_EQ(m->prompt->digest, *WorkflowTrust::hash(*m->workflow()));

    // False allows this one run without recording an approval. The run and the merge are over when
    // the call returns, as the fixture works without waiting.
    m->confirmTrust(false);
    EXPECT_EQ(m->phase, AutomationModel::Phase::finished);
    EXPECT_EQ(b2(), "ran");
    ASSERT_TRUE(m->appliedSummary);
    EXPECT_EQ(m->appliedSummary->cellsChanged, 1);
    // A single undo returns the one label and empties B2 again, so the merge went in as one step.
    EXPECT_EQ(session->undo(), (std::vector<std::string>{"Run Workflow \u201CFill\u201D"}));
    EXPECT_EQ(b2(), "");
    EXPECT_EQ(m->history.front().workflowName, "Fill");
    EXPECT_FALSE(m->isTrusted());  // run once: asked again next time

    m->requestRun();
    m->submitParameters({{"who", "me"}});
    ASSERT_EQ(m->prompt->kind, RunPrompt::Kind::trust);
    m->confirmTrust(true);
    EXPECT_TRUE(m->isTrusted());
    m->requestRun();
    m->submitParameters({{"who", "me"}});
    // The parameters are still asked for on each run; it is the consent question that falls away.
    EXPECT_FALSE(m->prompt);  // approved: no question
}

TEST_F(Pane, ConsentForContentThatChangedMeanwhileRunsNothing) {
    auto m = withWorkbookFlow(cellFlow());
    m->requestRun();
    ASSERT_EQ(m->prompt->kind, RunPrompt::Kind::trust);
    // From here on the content differs from what the open question showed, so the answer below no
    // longer fits it.
    m->addStep(StepKind::recalculate);  // the workflow changes under the open question
    m->confirmTrust(true);
    // Idle and not finished: no run was started. The approval is refused too, although the answer
    // asked for a lasting one.
    EXPECT_EQ(m->phase, AutomationModel::Phase::idle);
    EXPECT_TRUE(m->noticeIsError);
    EXPECT_FALSE(m->isTrusted());
    EXPECT_EQ(b2(), "");
}

// Three sides meet in the merge: the copy the run started from, the run's result, and the workbook
// as the user left it. C3 was changed by the user alone, B2 by both, and each side stored a
// workflow.
TEST_F(Pane, TheMergeBackKeepsWhatTheUserChangedDuringTheRun) {
    Workflow w = cellFlow();
    w.steps.push_back(WorkflowItem{Platform::Uuid::random(), step(StepKind::recalculate), std::nullopt});
    auto m = withWorkbookFlow(w);
    // Keeps the fixture's engine under another name. Calling `engine` from inside its own
    // replacement would recurse without end.
    const auto inner = engine;
    engine = [&](const Workflow& wf, const auto& v, WorkflowHostPtr host, DiduzCore::WorkbookPtr book, ProgressCallback p) {
        // While the run works on its copy the user types into C3 and B2, and adds a workflow to the workbook.
        session->perform("Typing", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
            e.set(0, 2, 2, DiduzCore::CellInput::value(DiduzCore::Value::text("mine")));
            e.set(0, 1, 1, DiduzCore::CellInput::value(DiduzCore::Value::text("typed")));
        });
        WorkflowStore::save(cellFlow("Added meanwhile"), session->workbook());
        auto result = inner(wf, v, host, book, p);
        // Stored in the run's copy, not in the open workbook, so it has to come across with the
        // merge.
        WorkflowStore::save(cellFlow("Added by the run"), *result.workbook);
        return result;
    };
    m->requestRun();
    m->confirmTrust(false);
    const auto& book = session->workbook();
    EXPECT_EQ(std::string(book.sheets[0]->cell(2, 2)->value.textView()), "mine");
    EXPECT_EQ(b2(), "typed");  // both changed B2: the user's text stays and the place is reported
    // B2 is the one place that both sides changed, to "ran" and to "typed". C3 and the stored
    // workflows raise no conflict.
    ASSERT_EQ(m->conflicts.size(), 1u);
    EXPECT_EQ(m->conflicts[0].where, "Sheet1!B2");
    EXPECT_TRUE(m->noticeIsError);
    std::vector<std::string> names;
    for (const auto& f : WorkflowStore::load(book)) names.push_back(f.name);
    // The run's workflow, the user's and the one that was run are all there, so neither side's
    // addition pushed out the other's.
    EXPECT_EQ(names, (std::vector<std::string>{"Added by the run", "Added meanwhile", "Fill"}));
}

TEST_F(Pane, StaleEventsAndFailedRunsLeaveTheWorkbookAlone) {
    auto m = withWorkbookFlow(cellFlow());
    // Approved in advance, so requestRun goes straight to the run without a consent question.
    WorkflowTrust::approve(*m->workflow(), &session->workbook());
    engine = [](const Workflow& w, const auto&, WorkflowHostPtr, DiduzCore::WorkbookPtr book, ProgressCallback) {
        WorkflowRun run;
        run.id = Platform::Uuid::random();
        run.workflowName = w.name;
        // The run is marked as failed, yet it still writes to its copy below. That shows that the
        // status keeps the text out of the workbook, not a lack of changes.
        run.status = RunStatus::failed;
        DiduzCore::CalcEngine e(book, DiduzCore::FunctionRegistry::standard(), true);
        e.transaction("run", [&] { e.set(0, 1, 1, DiduzCore::CellInput::value(DiduzCore::Value::text("ran"))); });
        return WorkflowEngine::Result{run, book};
    };
    m->requestRun();
    EXPECT_EQ(m->phase, AutomationModel::Phase::finished);
    EXPECT_EQ(b2(), "");
    EXPECT_FALSE(m->appliedSummary);

    m->handle(WorkflowProgress{WorkflowProgress::Started{}, {0}, "Late", std::nullopt, 0.5}, 0);
    // This engine reports no progress, so the list was empty before and an entry could only have
    // come from the late event.
    EXPECT_EQ(m->liveSteps.size(), 0u);  // an earlier run's event is dropped
}

// Looks at the two ways a run may write to a place: a folder worked out from a path that is
// completed during the run, and a grant given by the user.
TEST_F(Pane, GrantsBelongToOneWorkflowsContentAndRunTimeFoldersStaySafe) {
    const fs::path out = support.path / "reports";
    fs::create_directories(out);
    Workflow w;
    w.name = "Loop";
    w.parameters = {WorkflowParameter::make("target", "Target", WorkflowParameter::Kind::folder)};
    WorkflowStep each = step(StepKind::forEachFile, {{"folder", JSONValue(support.path.string())}});
    // {{target}} is known once the parameters are filled in, while {{input.name}} differs for each
    // file of the loop. The folder can therefore be checked before the run, but the file name
    // cannot.
    each.items() = Workflow::itemsOf({step(StepKind::exportFile, {{"path", JSONValue("{{target}}/{{input.name}}.csv")}})});
    w.steps = Workflow::itemsOf({step(StepKind::newWorkbook), each});
    auto m = withWorkbookFlow(w);

    const AutomationModel::Values resolved{{"target", out.string()}};
    const auto folder = m->dynamicFolder("{{target}}/{{input.name}}.csv", resolved);
    ASSERT_TRUE(folder);
    // Compared in canonical form, since a temporary folder may be reached through a symbolic link.
    EXPECT_EQ(*folder, WorkflowPaths::canonical(out));
    // Here the fixed part of the path is the home folder, the root, nothing at all, or the parent
    // of the home folder. None of them narrows down where the run may write, so no folder is
    // given.
    for (const char* unsafe : {"~/{{input.name}}.csv", "/{{input.name}}.csv", "{{input.name}}.csv", "~/../{{input.name}}.csv"})
        EXPECT_FALSE(m->dynamicFolder(unsafe, {})) << unsafe;
    // The model's own support folder is refused as well, although it is a definite folder.
    EXPECT_FALSE(m->dynamicFolder((WorkflowPaths::supportDirectory().string() + "/{{input.name}}"), {}));

    const auto host = m->runHost(w, resolved);
    EXPECT_TRUE(host->isAuthorized(out / "a.csv", FileAccess::write));
    EXPECT_FALSE(host->isAuthorized(out / "sub" / "a.csv", FileAccess::write));  // the run-time part is one name
    // This file sits in the parent of the permitted folder, so permission for a folder does not
    // reach upwards.
    EXPECT_FALSE(host->isAuthorized(support.path / "elsewhere.csv", FileAccess::write));

    m->grant(support.path / "granted", FileAccess::write);
    EXPECT_EQ(m->granted(FileAccess::write).size(), 1u);
    // A granted folder covers a file inside it, and the host made for the run takes the grant over
    // from the model.
    EXPECT_TRUE(m->runHost(*m->workflow(), resolved)->isAuthorized(support.path / "granted" / "x.csv", FileAccess::write));
    // Another workflow of the window does not inherit the grant; an edit withdraws it.
    m->newWorkflow(Source::workbook);
    EXPECT_TRUE(m->granted(FileAccess::write).empty());
    m->select(w.id, Source::workbook);
    // The grant belonged to the content before this step was added, so the same workflow has lost
    // it now.
    m->addStep(StepKind::recalculate);
    EXPECT_TRUE(m->granted(FileAccess::write).empty());

    // The consent list shows the folder a run-time path may write in.
    m->requestRun();
    m->submitParameters(resolved);
    ASSERT_TRUE(m->prompt && m->prompt->kind == RunPrompt::Kind::trust);
    // Looks for the access whose path is completed during the run; the others in the list have a
    // fixed place.
    const auto dynamic = std::find_if(m->prompt->accesses.begin(), m->prompt->accesses.end(), [](const auto& a) { return a.access.isDynamic; });
    ASSERT_NE(dynamic, m->prompt->accesses.end());
    EXPECT_EQ(dynamic->grantedFolder, WorkflowPaths::canonical(out).string());
}

// The consent text makes a promise about programs, and that promise has to change as soon as a
// Python step is present. The plain workflow at the end checks that the promise is still made
// where it holds.
TEST_F(Pane, TheConsentTextNamesPythonStepsInsteadOfDenyingThem) {
    Workflow w = cellFlow();
    w.steps.push_back(WorkflowItem{Platform::Uuid::random(), step(StepKind::runPython, {{"script", JSONValue("Forecast")}}), std::nullopt});
    auto m = withWorkbookFlow(w);
    EXPECT_EQ(m->trustSubtitle().find("cannot run programs"), std::string::npos);
    EXPECT_NE(m->trustSubtitle().find("Python"), std::string::npos);
    m->requestRun();
    ASSERT_TRUE(m->prompt);
    // One Python step gives one line, and the line names the script, so the user can see what
    // would run.
    ASSERT_EQ(m->prompt->programLines.size(), 1u);
    EXPECT_NE(m->prompt->programLines[0].find("Forecast"), std::string::npos);
    // The step runs restricted without the network, and the sheet says so.
    EXPECT_NE(m->prompt->programLines[0].find("in restricted mode"), std::string::npos) << m->prompt->programLines[0];
    EXPECT_NE(m->prompt->programLines[0].find("cannot use the network"), std::string::npos) << m->prompt->programLines[0];
    // The step is restricted, so a warning that it could do as much as the user would overstate
    // it.
    EXPECT_EQ(m->trustSubtitle().find("anything you can"), std::string::npos);

    auto plain = withWorkbookFlow(cellFlow("Plain"));
    EXPECT_NE(plain->trustSubtitle().find("cannot run programs"), std::string::npos);
}

// Every choice a step field or a parameter kind offers has a readable English text; a language's table
// gives its own, and a raw value nobody wrote a text for shows its key.
TEST(AutomationTexts, ChoiceLabels) {
    // rfind with position 0 matches at the start alone, so it tests for a prefix. A label that
    // starts with "choice." is a bare key, which means that its text is missing.
    for (const StepKind kind : allStepKinds())
        for (const auto& field : fields(kind))
            for (const auto& option : field.options)
                EXPECT_EQ(Auto::choiceLabel(option).rfind("choice.", 0), std::string::npos)
                    << field.key << " " << option;
    for (const auto k :
         {WorkflowParameter::Kind::text, WorkflowParameter::Kind::number, WorkflowParameter::Kind::boolean,
          WorkflowParameter::Kind::file, WorkflowParameter::Kind::folder, WorkflowParameter::Kind::choice})
        EXPECT_EQ(Auto::choiceLabel(toString(k)).rfind("choice.", 0), std::string::npos) << toString(k);
    // An empty option stands for the automatic choice and still needs a readable label.
    EXPECT_EQ(Auto::choiceLabel(""), "Automatic");
    EXPECT_EQ(Auto::choiceLabel("portrait"), "Portrait");
    EXPECT_EQ(Auto::choiceLabel("sideways"), "choice.sideways");

    AutomationStrings::install([](std::string_view lang) -> AutomationStrings::TablePtr {
        // The provider answers null for languages it has no table for.
        if (lang != "de") return nullptr;
        auto t = std::make_shared<AutomationStrings::Table>();
        t->language = "de";
        t->strings["choice.portrait"] = "Hochformat";
        // The empty option is looked up under its English text, not under a key with the "choice."
        // prefix.
        t->strings["Automatic"] = "Automatisch";
        return t;
    });
    AutomationStrings::forceLanguage("de");
    EXPECT_EQ(Auto::choiceLabel("portrait"), "Hochformat");
    EXPECT_EQ(Auto::choiceLabel(""), "Automatisch");
    // Language and provider are shared by the whole process, so both are put back, or later tests
    // would read German texts.
    AutomationStrings::forceLanguage(std::nullopt);
    AutomationStrings::install(nullptr);
}

TEST(AutomationTexts, DurationsAndSwappedTables) {
    // The unit follows the size: 0.2 s is given in milliseconds, 12.34 s with one decimal, and
    // 75.4 s as 1 min and 15 whole seconds. A negative or non-finite value has no sensible length
    // and gives a dash.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0001, "< 1 ms"}, {0.2, "200 ms"}, {12.34, "12.3 s"}, {75.4, "1 min 15 s"}, {NAN, "\u2014"}, {-1, "\u2014"}, {INFINITY, "\u2014"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Auto::duration(seconds), text) << seconds;
    // The number of seconds is finite but far beyond the range of the integer types. The text must
    // still come out in minutes.
    EXPECT_NE(Auto::duration(1e300).find(" min "), std::string::npos);

    AutomationStrings::install([](std::string_view lang) -> AutomationStrings::TablePtr {
        if (lang != "de") return nullptr;
        auto t = std::make_shared<AutomationStrings::Table>();
        t->language = "de";
        t->strings["Failed"] = "Fehlgeschlagen";
        return t;
    });
    AutomationStrings::forceLanguage("de");
    // Holds a reference to the German table across the switch below, as a caller would that is
    // still reading from it.
    const auto held = AutomationStrings::current();
    EXPECT_EQ(Auto::label(StepStatus::failed), "Fehlgeschlagen");
    AutomationStrings::forceLanguage(std::nullopt);
    EXPECT_EQ(held->strings.at("Failed"), "Fehlgeschlagen");  // a table in use stays valid after the swap
    EXPECT_EQ(Auto::label(StepStatus::failed), "Failed");
    AutomationStrings::install(nullptr);
}

}  // namespace
