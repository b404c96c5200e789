// The audit feature's costs on the main thread and in the background, each against a baseline run in
// turns with it (ratios of medians):
// - the auditor's snapshot of 1M cells with 100k formulas against Workbook::clone, and against one full
//   grid frame of the same workbook (the snapshot runs on the main thread);
// - the staged audit run against one ModelAuditor::audit with every rule, with and without a volatile
//   formula, and how soon a cancelled run returns;
// - a dependency trace of 4,000 nodes against one of 120, and a panning frame with about 40 boxes in view
//   of the 4,000-node graph against drawing a 40-node graph;
// - the formula insight of a cell with 10k dependents against a cell with none;
// - a keystroke in the Named Ranges dialog with 500 names against none.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cairo.h>
#include <QApplication>
#include <QLineEdit>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Grid/GridRenderer.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAudit/Auditor/AuditRunner.hpp"
#include "FeatureAudit/Formula/DependencyModel.hpp"
#include "FeatureAudit/Formula/DependencyRenderer.hpp"
#include "FeatureAudit/Formula/FormulaInsight.hpp"
#include "FeatureAudit/Views/NamesDialog.hpp"
#include "in_turns.hpp"

namespace {

using namespace DiduzCore;
using namespace FeatureAudit;

struct Session {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    explicit Session(WorkbookPtr wb) {
        DiduzEngine::bootstrap();
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        workspace.displayProvider = std::make_shared<DiduzUI::GeneralDisplayProvider>();
        session = DiduzUI::WorkbookSession::create(std::move(wb), true, "en_US", services);
    }
    void put(std::int64_t sheet, std::int64_t r, std::int64_t c, const std::string& text) {
        session->perform("Typing", DiduzUI::MutationOrigin::interface,
                         [&](CalcEngine& e) { e.setInput(sheet, r, c, text, session->parser()); });
    }
    void block(const std::function<void(CalcEngine&)>& body) {
        session->perform("Typing", DiduzUI::MutationOrigin::interface, body);
        session->recalculateAndWait(false);
    }
};

// 10,000 rows × 100 columns: 90 columns of numbers and 10 of formulas reading their row.
WorkbookPtr millionCells() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    auto& cells = wb->sheets[0]->data.cells;
    const Expr sum = FormulaParser::parse("SUM(A1:J1)");
    for (std::int64_t r = 0; r < 10'000; ++r)
        for (std::int64_t c = 0; c < 100; ++c) {
            Cell cell(Value::num(static_cast<double>(r * 100 + c)));
            if (c >= 90) {
                cell.formula = makeFormula(RefTransform::shift(r, 0).apply(sum, "Data"));
                cell.formula->value = Value::num(1);
            }
            cells.set(r, c, cell);
        }
    return wb;
}

void BM_SnapshotAgainstClone(benchmark::State& state) {
    static Session s(millionCells());
    ZelkBench::inTurns(state, "snapshotMs", "cloneMs", [&] { benchmark::DoNotOptimize(WorkbookSnapshot::make(*s.session)); },
                       [&] { benchmark::DoNotOptimize(s.session->workbook().clone()); });
}
BENCHMARK(BM_SnapshotAgainstClone)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_SnapshotAgainstGridFrame(benchmark::State& state) {
    static Session s(millionCells());
    // The grid's standard frame: a 4K window of the same workbook, its texts cached as after the first frame.
    DiduzUI::GridModel model(s.session);
    model.setSize(3840, 2160);
    DiduzUI::GridRenderer renderer(model);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3840, 2160);
    cairo_t* cr = cairo_create(image);
    renderer.render(cr, DiduzUI::Rect{0, 0, 3840, 2160});
    ZelkBench::inTurns(state, "snapshotMs", "frameMs", [&] { benchmark::DoNotOptimize(WorkbookSnapshot::make(*s.session)); },
                       [&] { renderer.render(cr, DiduzUI::Rect{0, 0, 3840, 2160}); });
    cairo_destroy(cr);
    cairo_surface_destroy(image);
}
BENCHMARK(BM_SnapshotAgainstGridFrame)->Unit(benchmark::kMillisecond)->Iterations(7);

// A model of 2,000 rows: inputs, formulas down three columns, a few errors and constants.
Session& auditModel(bool withVolatile) {
    static Session plain(std::make_shared<Workbook>(std::vector<std::string>{"Model"}));
    static Session volatileOne(std::make_shared<Workbook>(std::vector<std::string>{"Model"}));
    Session& s = withVolatile ? volatileOne : plain;
    if (s.session->workbook().sheets[0]->cells().maxRow() < 0)
        s.block([&](CalcEngine& e) {
            for (std::int64_t r = 0; r < 2000; ++r) {
                const std::string n = std::to_string(r + 1);
                e.setInput(0, r, 0, std::to_string(r % 97), s.session->parser());
                e.setInput(0, r, 1, "=A" + n + "*1.2", s.session->parser());
                e.setInput(0, r, 2, r % 250 == 7 ? "=A" + n + "/0" : "=B" + n + "+A" + n, s.session->parser());
                e.setInput(0, r, 3, "=SUM($C$1:C" + n + ")", s.session->parser());
            }
            if (withVolatile) e.setInput(0, 0, 5, "=NOW()", s.session->parser());
        });
    return s;
}

void runnerAgainstAudit(benchmark::State& state, bool withVolatile) {
    Session& s = auditModel(withVolatile);
    const Audit::AuditOptions options;
    ZelkBench::inTurns(
        state, "runnerMs", "auditMs",
        [&] { benchmark::DoNotOptimize(AuditRunner::run(WorkbookSnapshot::make(*s.session), options)); },
        [&] {
            // The baseline: one engine over a copy, brought up to date once, and one audit.
            auto copy = WorkbookSnapshot::make(*s.session);
            CalcEngine engine(copy, FunctionRegistry::standard(), true);
            benchmark::DoNotOptimize(Audit::ModelAuditor::audit(*copy, engine, options));
        });
}
void BM_AuditRunnerAgainstOneAudit(benchmark::State& state) { runnerAgainstAudit(state, false); }
void BM_AuditRunnerAgainstOneAudit_Volatile(benchmark::State& state) { runnerAgainstAudit(state, true); }
BENCHMARK(BM_AuditRunnerAgainstOneAudit)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_AuditRunnerAgainstOneAudit_Volatile)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_AuditRunnerCancelLatency(benchmark::State& state) {
    Session& s = auditModel(false);
    std::vector<double> latencies;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::chrono::steady_clock::time_point asked, returned;
        std::thread run([&] {
            AuditRunner::run(WorkbookSnapshot::make(*s.session), Audit::AuditOptions(), {}, [&] { return stop.load(); });
            returned = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        asked = std::chrono::steady_clock::now();
        stop = true;
        run.join();
        latencies.push_back(std::chrono::duration<double, std::milli>(returned - asked).count());
    }
    state.counters["cancelMs"] = ZelkBench::median(latencies);
}
BENCHMARK(BM_AuditRunnerCancelLatency)->Unit(benchmark::kMillisecond)->Iterations(7);

// A root reading 16 cells, each reading 16, each reading 16 constants: 4,369 cells within depth 3.
Session& wideTree() {
    static Session s(std::make_shared<Workbook>(std::vector<std::string>{"Tree"}));
    static bool built = false;
    if (built) return s;
    built = true;
    s.block([&](CalcEngine& e) {
        auto refs = [](std::int64_t col, std::int64_t first) {
            std::string f = "=";
            for (std::int64_t i = 0; i < 16; ++i) f += (i ? "+" : "") + A1::columnName(col) + std::to_string(first + i + 1);
            return f;
        };
        for (std::int64_t i = 0; i < 4096; ++i) e.setInput(0, i, 3, std::to_string(i), s.session->parser());
        for (std::int64_t i = 0; i < 256; ++i) e.setInput(0, i, 2, refs(3, i * 16), s.session->parser());
        for (std::int64_t i = 0; i < 16; ++i) e.setInput(0, i, 1, refs(2, i * 16), s.session->parser());
        e.setInput(0, 0, 0, refs(1, 0), s.session->parser());
    });
    return s;
}

std::unique_ptr<DependencyModel> traced(Session& s, std::int64_t limitSteps, Audit::DependencyGraph::Direction d,
                                         std::int64_t depth) {
    auto model = std::make_unique<DependencyModel>();
    DependencyModel& m = *model;
    m.setDirection(d);
    m.setDepth(depth);
    m.setRoot(0, {0, 0});
    for (std::int64_t i = 0; i < limitSteps; ++i) m.showMore();
    s.session->read([&] { m.refresh(s.session->engine(), s.session->contentRevision.get()); });
    return model;
}

void BM_Trace4000AgainstTrace120(benchmark::State& state) {
    Session& s = wideTree();
    using D = Audit::DependencyGraph::Direction;
    std::int64_t big = 0;
    ZelkBench::inTurns(state, "trace4000Ms", "trace120Ms",
                       [&] { big = static_cast<std::int64_t>(traced(s, 17, D::precedents, 3)->graph()->nodes.size()); },
                       [&] { benchmark::DoNotOptimize(traced(s, 0, D::precedents, 3)); });
    state.counters["nodes"] = static_cast<double>(big);
}
BENCHMARK(BM_Trace4000AgainstTrace120)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PanFrameAgainstSmallGraph(benchmark::State& state) {
    Session& s = wideTree();
    using D = Audit::DependencyGraph::Direction;
    auto bigModel = traced(s, 17, D::precedents, 3);
    auto smallModel = traced(s, 0, D::precedents, 1);  // the root and its 16 inputs
    DependencyModel& big = *bigModel;
    DependencyModel& small = *smallModel;
    const Size view{1000, 600};
    small.fit(view, false);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 600);
    cairo_t* cr = cairo_create(image);
    std::int64_t shown = 0, edges = 0;
    // The middle of the graph, where every layer has boxes in view; each frame pans a little further.
    const double middle = big.contentSize().height / 2 - view.height / 2;
    double y = 0;
    ZelkBench::inTurns(
        state, "panFrameMs", "smallFrameMs",
        [&] {
            y += 7;
            big.setOffset(Size{24, -middle - y});
            const auto drawn = DependencyRenderer{big, *big.graph(), 0}.draw(cr, view);
            shown = drawn.nodes;
            edges = drawn.edges;
        },
        [&] { DependencyRenderer{small, *small.graph(), 0}.draw(cr, view); });
    state.counters["boxesInView"] = static_cast<double>(shown);
    state.counters["linksDrawn"] = static_cast<double>(edges);
    state.counters["smallNodes"] = static_cast<double>(small.graph()->nodes.size());
    cairo_destroy(cr);
    cairo_surface_destroy(image);
}
BENCHMARK(BM_PanFrameAgainstSmallGraph)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_InsightOf10kDependentsAgainstNone(benchmark::State& state) {
    static Session s(std::make_shared<Workbook>(std::vector<std::string>{"S"}));
    static bool built = false;
    if (!built) {
        built = true;
        s.block([&](CalcEngine& e) {
            e.setInput(0, 0, 0, "5", s.session->parser());
            e.setInput(0, 0, 1, "=A1*3", s.session->parser());
            for (std::int64_t r = 1; r <= 10'000; ++r) e.setInput(0, r, 2, "=$B$1+" + std::to_string(r), s.session->parser());
        });
    }
    auto insight = [&](CellRef cell) {
        return s.session->read([&] { return FormulaInsight::make(s.session->engine(), 0, cell, s.session->syntax()); });
    };
    ZelkBench::inTurns(state, "manyMs", "noneMs", [&] { benchmark::DoNotOptimize(insight({0, 1})); },
                       [&] { benchmark::DoNotOptimize(insight({5, 2})); });
}
BENCHMARK(BM_InsightOf10kDependentsAgainstNone)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_NamesKeystrokeWith500AgainstNone(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    Session many(std::make_shared<Workbook>(std::vector<std::string>{"S"}));
    many.block([&](CalcEngine& e) {
        for (int i = 0; i < 500; ++i) e.setDefinedName(DefinedName("Name_" + std::to_string(i), "S!$A$1:$B$" + std::to_string(i + 1)));
    });
    Session none(std::make_shared<Workbook>(std::vector<std::string>{"S"}));
    NamesDialog withNames(*many.session, [] {});
    NamesDialog without(*none.session, [] {});
    auto* a = withNames.findChild<QLineEdit*>(QStringLiteral("names-new-name"));
    auto* b = without.findChild<QLineEdit*>(QStringLiteral("names-new-name"));
    // A typed character: the field's text changes and the dialog checks the name it now holds.
    ZelkBench::inTurns(state, "with500Ms", "noneMs", [&] { a->insert(QStringLiteral("x")); },
                       [&] { b->insert(QStringLiteral("x")); });
}
BENCHMARK(BM_NamesKeystrokeWith500AgainstNone)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
