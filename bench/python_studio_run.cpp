// Python Studio's run side against what it is built on, each figure a ratio against a baseline measured in
// the same turns: 4 MiB of output appended to the console in 8 KB chunks (the model's segments and the
// console view following them) against insertText at the end of a bare QPlainTextEdit; and a run's
// 1,000,000-cell write applied as one step against a bare set loop in one transaction, with the planning
// alone against the same loop.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeaturePython/StudioModel.hpp"
#include "FeaturePython/Views/ConsoleView.hpp"
#include "FeaturePython/WriteApplier.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/UserDefaults.hpp"
#include "in_turns.hpp"

namespace {

using namespace FeaturePython;

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *a;
}

// A window's session on a private main queue, with one undo step kept (each step of a write holds its cells).
struct Window {
    Platform::MainQueue main;
    DiduzUI::Workspace registry;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zelk-bench-pystudio-" + std::to_string(::getpid()));
    std::unique_ptr<Platform::UserDefaults> defaults;
    Window() {
        std::filesystem::create_directories(folder);
        defaults = std::make_unique<Platform::UserDefaults>(folder / "defaults.json");
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &registry;
        session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), true,
                                                   "en_US", services);
        session->engine().setUndoLimit(1);
    }
    ~Window() { std::filesystem::remove_all(folder); }
    std::shared_ptr<PythonStudioModel> model() {
        StudioEnvironment e;
        e.support = folder;
        e.defaults = defaults.get();
        e.runner = engineRunner();
        return PythonStudioModel::create(session, e);
    }
};

const std::string& chunk() {
    static const std::string text = [] {
        std::string t;
        while (t.size() < 8192) t += "value " + std::to_string(t.size()) + " 3.14159 2.71828 done\n";
        t.resize(8192);
        t.back() = '\n';
        return t;
    }();
    return text;
}
constexpr int chunks = 4 * 1024 * 1024 / 8192;

void BM_ConsoleAppend4MiB(benchmark::State& state) {
    app();
    Window w;
    auto model = w.model();
    ZelkBench::inTurns(
        state, "studio_ms", "bare_insert_ms",
        [&] {
            model->clearConsole();
            Views::ConsoleView console(model);
            for (int i = 0; i < chunks; ++i) model->appendConsole(ConsoleSegment::Kind::stdout_, chunk());
            benchmark::DoNotOptimize(console.document()->characterCount());
        },
        [&] {
            QPlainTextEdit bare;
            bare.setReadOnly(true);
            bare.setUndoRedoEnabled(false);
            const QString piece = QString::fromUtf8(chunk().data(), static_cast<qsizetype>(chunk().size()));
            for (int i = 0; i < chunks; ++i) {
                QTextCursor cursor(bare.document());
                cursor.movePosition(QTextCursor::End);
                cursor.insertText(piece);
            }
            benchmark::DoNotOptimize(bare.document()->characterCount());
        });
}
BENCHMARK(BM_ConsoleAppend4MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 1,000 × 1,000 block of numbers, as a run hands it over.
std::vector<DiduzPython::PythonWrite> millionCells() {
    DiduzPython::PythonWrite w;
    w.anchorA1 = "A1";
    w.rows.reserve(1000 * 1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        for (std::size_t j = 0; j < 1000; ++j) w.rows.addNumber(static_cast<double>(i * 1000 + j));
        w.rows.endRow();
    }
    return {w};
}

void bareLoop(DiduzUI::WorkbookSession& s, const std::vector<DiduzPython::PythonWrite>& writes) {
    s.perform("Bare", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        const auto& rows = writes.front().rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto row = rows[i];
            for (std::size_t j = 0; j < row.size(); ++j)
                e.set(0, static_cast<std::int64_t>(i), static_cast<std::int64_t>(j),
                      DiduzCore::CellInput::value(DiduzCore::Value::num(row.number(j))));
        }
    });
}

void BM_WriteMillionCells(benchmark::State& state) {
    Window ours, theirs;
    const auto writes = millionCells();
    const auto active = WriteApplier::activeSheet(*ours.session);
    ZelkBench::inTurns(
        state, "applier_ms", "bare_set_ms", [&] { benchmark::DoNotOptimize(WriteApplier::apply(writes, *ours.session, std::nullopt, false, active)); },
        [&] { bareLoop(*theirs.session, writes); });
}
BENCHMARK(BM_WriteMillionCells)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlanMillionCells(benchmark::State& state) {
    Window ours, theirs;
    const auto writes = millionCells();
    const auto active = WriteApplier::activeSheet(*ours.session);
    ZelkBench::inTurns(
        state, "planning_ms", "bare_set_ms",
        [&] { benchmark::DoNotOptimize(WriteApplier::targets(writes, ours.session->workbook(), active)); },
        [&] { bareLoop(*theirs.session, writes); });
}
BENCHMARK(BM_PlanMillionCells)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
