// The workflow editor's model at the sizes the pane meets. Each figure comes with its baseline in the
// same run:
// - the library's approval marks for 200 workflows, against one read of the trust store plus the 200
//   digests (the marks must read the store once per refresh, not once per row);
// - one field edit on a 300-step workflow (the step replaced, revalidation), against the validation alone;
//   the write that follows it (attachment, digest, trust move) runs on the main queue after the edit, as
//   in the application, and is timed with the edit in BM_FieldEdit300Stored;
// - the same edit as a user makes it in the pane (widgets under the offscreen platform): a value typed
//   into the inspector's field of step 151 and committed with Return, the model's edit and the pane's
//   update (cards, badges, layout and painting) until the event loop has nothing left to deliver, in
//   turns with the validation alone;
// - the least such an edit can cost: the model's edit with its revalidation, then the changed card's new
//   summary measured at the card's width and the badges brought up to date, on a canvas of the same
//   workflow at the pane's size, with no key, inspector, top bar or event-loop turn; in turns with the
//   validation alone, with and without a typed value drawn between the turns as in the pane.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <set>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include "DiduzAutomation/Engine/Validator.hpp"
#include "DiduzAutomation/Model/StepFields.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAutomation/Views/Workflows/AutomationPane.hpp"
#include "FeatureAutomation/Views/Workflows/FlowCanvas.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"
#include "in_turns.hpp"

namespace {

using namespace DiduzAutomation;
using FeatureAutomation::AutomationModel;
using O = JSONValue::Object;

struct World {
    TestSupport::TempDir support{"zelk-bench-pane"};
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    World() {
        DiduzEngine::bootstrap();
        WorkflowPaths::setSupportDirectory(support.path);
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), true, "en_US", services);
    }
    // Runs are inline; what the model posts to the main thread waits on the world's queue until
    // main.processPending(), as it waits for the end of the current event in the application.
    std::shared_ptr<AutomationModel> model() {
        AutomationModel::Environment env;
        env.background = [](std::function<void()> job) { job(); };
        env.main = [this](std::function<void()> task) { main.post(std::move(task)); };
        return AutomationModel::make(session, env);
    }
};

World& world() {
    static World w;
    return w;
}

Workflow flowOf(int steps, int seed) {
    Workflow w;
    w.name = "Flow " + std::to_string(seed);
    std::vector<WorkflowStep> list;
    for (int i = 0; i < steps; ++i)
        list.push_back(WorkflowStep(StepKind::setCell, JSONValue(O{{"cell", JSONValue("A" + std::to_string(i + 1))}, {"input", JSONValue(std::to_string(seed))}})));
    w.steps = Workflow::itemsOf(std::move(list));
    return w;
}

std::shared_ptr<AutomationModel> libraryOf200() {
    World& w = world();  // the support folder is the run's own before anything is written
    static const bool filled = [] {
        for (int i = 0; i < 200; ++i) {
            const Workflow flow = flowOf(5, i);
            WorkflowStore::saveToLibrary(flow);
            if (i % 2 == 0) WorkflowTrust::approve(flow);
        }
        return true;
    }();
    (void)filled;
    auto model = w.model();
    if (model->libraryFlows.size() != 200) std::abort();
    return model;
}

void BM_LibraryApprovals(benchmark::State& state) {
    auto model = libraryOf200();
    for (auto _ : state) benchmark::DoNotOptimize(model->libraryApprovals());
}
BENCHMARK(BM_LibraryApprovals)->Unit(benchmark::kMillisecond);

void BM_LibraryApprovalsBaseline(benchmark::State& state) {
    auto model = libraryOf200();
    for (auto _ : state) {
        const auto records = WorkflowTrust::records();
        std::size_t n = records.size();
        for (const auto& w : model->libraryFlows) n += WorkflowTrust::hash(w)->size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_LibraryApprovalsBaseline)->Unit(benchmark::kMillisecond);

std::shared_ptr<AutomationModel> bigFlow() {
    static std::shared_ptr<AutomationModel> model = [] {
        const Workflow w = flowOf(300, 7);
        WorkflowStore::save(w, world().session->workbook());
        auto m = world().model();
        m->select(w.id, AutomationModel::Source::workbook);
        return m;
    }();
    return model;
}

void BM_FieldEdit300(benchmark::State& state) {
    auto model = bigFlow();
    const StepField field = fields(StepKind::setCell)[2];
    int n = 0;
    for (auto _ : state) model->setField(field, std::string("value ") + std::to_string(++n), {150});
    world().main.processPending();
    if (model->hasPendingEdits() || model->noticeIsError) std::abort();
}
BENCHMARK(BM_FieldEdit300)->Unit(benchmark::kMillisecond);

// The edit with its write: what the main thread spends on one edit in all.
void BM_FieldEdit300Stored(benchmark::State& state) {
    auto model = bigFlow();
    const StepField field = fields(StepKind::setCell)[2];
    int n = 0;
    for (auto _ : state) {
        model->setField(field, std::string("stored ") + std::to_string(++n), {150});
        world().main.processPending();
    }
    // Every edit reached the attachment.
    const auto stored = WorkflowStore::load(world().session->workbook());
    if (model->hasPendingEdits() || stored.size() != 1 || !(stored[0] == *model->workflow())) std::abort();
}
BENCHMARK(BM_FieldEdit300Stored)->Unit(benchmark::kMillisecond);

void BM_FieldEdit300Baseline(benchmark::State& state) {
    auto model = bigFlow();
    const StandardWorkflowHost host(model->baseDirectory, {}, {}, true);
    for (auto _ : state) benchmark::DoNotOptimize(WorkflowValidator::validate(*model->workflow(), {}, host, true, false));
}
BENCHMARK(BM_FieldEdit300Baseline)->Unit(benchmark::kMillisecond);

// Counts the events the application delivers.
struct Deliveries : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

// Runs the event loop until a turn of it delivers nothing: whatever the last step posted (the model's
// edit, the pane's update, the layouts it asks for, the painting) is done.
void settle() {
    static Deliveries* deliveries = [] {
        auto* d = new Deliveries;
        qApp->installEventFilter(d);
        return d;
    }();
    for (int turn = 0; turn < 32; ++turn) {
        const int before = deliveries->count;
        QApplication::processEvents();
        if (deliveries->count == before) return;
    }
}

void application() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QApplication(argc, argv);  // left to the end of the process: Qt's own exit routines come first
    (void)app;
}

using Clock = std::chrono::steady_clock;

// Each turn of an edit timed against the validation that follows it alone, and their medians.
struct EditTurns {
    std::vector<double> edits, validations, ratios;

    void add(Clock::time_point start, Clock::time_point middle, Clock::time_point end) {
        edits.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        validations.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        ratios.push_back(edits.back() / validations.back());
    }
    void report(benchmark::State& state, const char* editCounter) const {
        state.counters[editCounter] = ZelkBench::median(edits);
        state.counters["revalidation_ms"] = ZelkBench::median(validations);
        state.counters["ratio"] = ZelkBench::median(ratios);
    }
};

void BM_FieldEdit300InThePane(benchmark::State& state) {
    application();
    auto model = bigFlow();
    FeatureAutomation::AutomationPane pane(model);
    pane.resize(1200, 800);
    pane.show();
    settle();
    model->selectStep(FeatureAutomation::IndexPath{150});
    settle();
    const auto input = [&] { return pane.findChild<QLineEdit*>("automation-field-input"); };
    QPointer<QLineEdit> field = input();
    if (!field) std::abort();
    pane.activateWindow();
    field->setFocus();
    settle();
    const StandardWorkflowHost host(model->baseDirectory, {}, {}, true);
    // Each turn: the value typed (and drawn) first, untimed; then Return and everything the pane does
    // until it is idle again, against one validation.
    EditTurns turns;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!field) field = input();  // the pane built the inspector again
        field->setText(QString::fromStdString("typed " + std::to_string(++n)));
        settle();
        state.ResumeTiming();
        const auto start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
        settle();
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(WorkflowValidator::validate(*model->workflow(), {}, host, true, false));
        const auto end = Clock::now();
        turns.add(start, middle, end);
    }
    turns.report(state, "pane_ms");
    world().main.processPending();
    // Every edit reached the model, and the focus is still in the field being edited.
    const auto* stored = model->workflow()->steps[150].step.member("input");
    if (model->hasPendingEdits() || !stored || *stored->stringValue() != "typed " + std::to_string(n) || QApplication::focusWidget() != input())
        std::abort();
}
BENCHMARK(BM_FieldEdit300InThePane)->Iterations(400)->Unit(benchmark::kMillisecond);

// With `drawn` 1, a value is typed into a field of the inspector's size and drawn before each turn,
// untimed, as the turns in the pane begin: what the processor keeps of the edit's code and data between
// two edits is then what it keeps there.
void BM_FieldEdit300CardAlone(benchmark::State& state) {
    application();
    auto model = bigFlow();
    model->selectStep(FeatureAutomation::IndexPath{150});
    // The canvas and the field at the sizes the pane gives them.
    QSize canvasSize, fieldSize;
    {
        FeatureAutomation::AutomationPane pane(model);
        pane.resize(1200, 800);
        pane.show();
        settle();
        canvasSize = pane.findChild<FeatureAutomation::FlowCanvas*>("automation-flow")->size();
        fieldSize = pane.findChild<QLineEdit*>("automation-field-input")->size();
    }
    settle();
    FeatureAutomation::FlowCanvas canvas(model);
    canvas.resize(canvasSize);
    canvas.setVisible(true);
    QLineEdit typing;
    typing.resize(fieldSize);
    if (state.range(0)) typing.show();
    settle();
    const StepField field = fields(StepKind::setCell)[2];
    // The card laid out at the width of the longest value the turns set, as the pane lays it out after
    // each edit: each new summary is measured at the card's width once, and fits there.
    {
        const std::uint64_t serial = model->editSerial();
        model->setField(field, "typed " + std::to_string(state.max_iterations), {150});
        canvas.refreshCards(model->stepsChangedSince(serial).value());
        settle();
    }
    if (canvas.findChild<QWidget*>("automation-step-150")->width() <= 0) std::abort();
    const StandardWorkflowHost host(model->baseDirectory, {}, {}, true);
    EditTurns turns;
    int n = 0;
    for (auto _ : state) {
        const std::string value = "typed " + std::to_string(++n);
        if (state.range(0)) {
            state.PauseTiming();
            typing.setText(QString::fromStdString(value));
            settle();
            state.ResumeTiming();
        }
        const auto start = Clock::now();
        const std::uint64_t serial = model->editSerial();
        model->setField(field, value, {150});
        const auto changed = model->stepsChangedSince(serial);
        if (!changed) std::abort();
        canvas.refreshCards(*changed);
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(WorkflowValidator::validate(*model->workflow(), {}, host, true, false));
        const auto end = Clock::now();
        turns.add(start, middle, end);
    }
    turns.report(state, "edit_ms");
    world().main.processPending();
    // The card shows the last value.
    const auto view = FeatureAutomation::FlowCanvas::cardView(canvas.findChild<QWidget*>("automation-step-150"));
    if (model->hasPendingEdits() || !view || view->texts.back() != model->workflow()->steps[150].step.summary()) std::abort();
}
BENCHMARK(BM_FieldEdit300CardAlone)->ArgName("drawn")->Arg(0)->Arg(1)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace
