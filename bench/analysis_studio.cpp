// The analysis studios against same-run baselines:
// - from Run to the start of the background work of a tool that evaluates formulas, against a bare clone
//   of the same workbook under the value lock (what resolution adds to the clone);
// - reading a 1,000,000 × 10 frame against a raw scan of the same cells through the column map;
// - a 5,000 × 51 result table on screen (formats resolved for the table from the column facts its run
//   took, 61 rows formatted) against formatting 61 rows whose formats are given;
// - the report writer on 100,000 cells against setting the same values in one transaction;
// - cancel latency of every statistics tool: from Cancel to the run's final state (p99 as a counter).
//
//   bench_analysis_studio --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "AnalysisKit/Model/RangeReader.hpp"
#include "AnalysisKit/Model/ReportWriter.hpp"
#include "AnalysisKit/Model/ToolRunner.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "in_turns.hpp"

using namespace AnalysisKit;
using DiduzCore::Value;

namespace {

// A workbook open in a session, with what the session points at. The queue and the workspace are
// declared before the session because it is given their raw addresses: members are destroyed in
// reverse order, so the session's own reference goes first and both are still alive then. Each
// benchmark declares its Session before the model or the lambdas that use it, for the same reason.
struct Session {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    explicit Session(std::int64_t rows, std::int64_t cols) {
        DiduzEngine::bootstrap();
        auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
        auto& cells = wb->sheets[0]->cells();
        // Row 0 holds the header texts and the numbers start at row 1, so a sheet asked for with n
        // rows has n + 1 stored rows: 200,000 rows by 4 columns is A1:D200001.
        for (std::int64_t c = 0; c < cols; ++c) cells.set(0, c, DiduzCore::Cell(Value::text("c" + std::to_string(c))));
        for (std::int64_t r = 1; r <= rows; ++r)
            for (std::int64_t c = 0; c < cols; ++c)
                cells.set(r, c, DiduzCore::Cell(Value::num(std::sin(double(r * (c + 1))) * 100 + double(c))));
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(wb, true, "en_US", services);
    }
};

void RunStart(benchmark::State& state) {
    Session s(300'000, 2);
    // A third of the rows hold formulas, whose records the clone copies.
    s.session->engine().transaction("formulas", [&] {
        // Rows and columns count from zero here but from one in the formula text, hence r + 1: at
        // r = 1 the cell C2 gets A2*2, which reads its own row.
        for (std::int64_t r = 1; r <= 100'000; ++r) s.session->engine().setFormula(0, r, 2, "A" + std::to_string(r + 1) + "*2");
    });
    // The formulas are computed before any turn, so that neither side starts with the first
    // calculation still to do.
    s.session->engine().recalculate();
    std::atomic<bool> started = false;
    ToolDescriptor tool;
    tool.id = "bench.model";
    tool.needsModel = true;
    tool.fields = {FormField::range("data", "Data")};
    // The body does nothing but raise the flag, and the form below asks for two cells only, so the
    // tool's own work and its reading of data stay negligible beside the start of the run.
    tool.run = [&](const ToolInput&) {
        started = true;
        return ToolResult("r", std::nullopt, {ResultBlock::interpretation("x")});
    };
    auto model = std::make_shared<ToolSessionModel>("b", std::vector<ToolDescriptor>{tool});
    FormValues v(tool.fields);
    v.setRange("data", "A1:A2", true);
    model->setValues(tool.id, v);
    ZelkBench::inTurns(
        state, "run_ms", "clone_ms",
        [&] {
            // Cleared before the run is asked for; a flag left over from the turn before would end
            // the wait below at once.
            started = false;
            model->run(tool.id, *s.session);
            while (!started) std::this_thread::yield();
            // This thread has to serve the main queue for the run to reach its final state. The
            // model is then idle when the next turn calls run again; the wait gives up after 10
            // seconds.
            s.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10));
        },
        [&] {
            // The guard outlives the temporary clone, so releasing the copy also happens under the
            // lock.
            std::lock_guard guard(s.session->engine().lock());
            benchmark::DoNotOptimize(s.session->workbook().clone());
        });
}
BENCHMARK(RunStart)->Unit(benchmark::kMillisecond)->Iterations(15);

void ReadFrame(benchmark::State& state) {
    Session s(1'000'000, 10);
    auto& engine = s.session->engine();
    // Both ends are inclusive: row 0 is the header, followed by 1,000,000 rows of data in columns
    // 0 to 9.
    const DiduzCore::AreaRef area(0, DiduzCore::RangeRef(0, 0, 1'000'000, 9));
    ZelkBench::inTurns(
        state, "frame_ms", "scan_ms",
        [&] { benchmark::DoNotOptimize(RangeReader::read(engine, area, true, 1'000'000)); },
        [&] {
            std::lock_guard guard(engine.lock());
            double sum = 0;
            std::int64_t count = 0;
            // The scan goes down one column at a time and starts at row 1, past the header. The
            // sum and the count are both handed to DoNotOptimize, without which the compiler could
            // drop the reads.
            for (std::int64_t c = 0; c < 10; ++c)
                s.session->workbook().sheets[0]->cells().forEach(
                    DiduzCore::RangeRef(1, c, 1'000'000, c), [&](std::int64_t, std::int64_t, const DiduzCore::CellView& v) {
                        if (v.computed().isNumber()) sum += v.computed().asNumber();
                        ++count;
                    });
            benchmark::DoNotOptimize(sum);
            benchmark::DoNotOptimize(count);
        });
}
BENCHMARK(ReadFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void TableOnScreen(benchmark::State& state) {
    std::vector<std::vector<Value>> rows{{}};
    for (int c = 0; c < 51; ++c) rows[0].push_back(Value::text("h" + std::to_string(c)));
    for (int r = 0; r < 5000; ++r) {
        std::vector<Value> row;
        // Odd columns hold fractions and even ones whole numbers, so the columns do not all suit
        // one format: at r = 2, column 1 holds 1.74 and column 2 holds 4.
        for (int c = 0; c < 51; ++c) row.push_back(Value::num(c % 2 ? r * 0.37 + c : r + c));
        rows.push_back(std::move(row));
    }
    ReportTable table("T", rows, 1, true);
    table.takeColumnFacts();  // as the run does on its own thread once the result is finished
    ZelkBench::inTurns(
        state, "screen_ms", "rows61_ms",
        [&] {
            // Built inside the turn, so that resolving the formats is part of the figure and not
            // only the formatting of the rows.
            const ResolvedFormats formats(table);
            benchmark::DoNotOptimize(formats.displayRows("en_US", 0, 61));
        },
        [&] {
            std::vector<std::vector<std::string>> out;
            for (int r = 0; r < 61; ++r) {
                std::vector<std::string> texts;
                // Every cell gets the same fixed format, so this side makes 61 × 51 = 3,111 texts
                // without choosing a format for any of them.
                for (int c = 0; c < 51; ++c) texts.push_back(Fmt::text(table.rows[r][c], CellFormat::fixed(4), "en_US"));
                out.push_back(std::move(texts));
            }
            benchmark::DoNotOptimize(out);
        });
}
BENCHMARK(TableOnScreen)->Unit(benchmark::kMillisecond)->Iterations(30);

void ReportWriter100k(benchmark::State& state) {
    std::vector<std::vector<Value>> rows;
    for (int r = 0; r < 10'000; ++r) {
        std::vector<Value> row;
        for (int c = 0; c < 10; ++c) row.push_back(Value::num(r * 10 + c + 0.5));
        rows.push_back(std::move(row));
    }
    const ToolResult result("Report", std::nullopt, {{ReportTable(std::nullopt, rows, 0, false)}});
    ZelkBench::inTurns(
        state, "writer_ms", "set_ms",
        [&] {
            // Each turn writes into a new workbook, so no turn meets the cells of an earlier one.
            // The baseline builds the same session, so that cost falls on both sides.
            Session s(1, 1);
            ReportWriter::write(result, ReportWriter::Destination::at({0, {2, 2}}), false, s.session->engine(), std::nullopt);
        },
        [&] {
            Session s(1, 1);
            auto& e = s.session->engine();
            e.transaction("set", [&] {
                for (std::size_t r = 0; r < rows.size(); ++r)
                    for (std::size_t c = 0; c < rows[r].size(); ++c)
                        e.set(0, 4 + static_cast<std::int64_t>(r), 2 + static_cast<std::int64_t>(c),
                              DiduzCore::CellInput::value(rows[r][c]));
            });
        });
}
BENCHMARK(ReportWriter100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// Cancel latency: each statistics tool on data large enough to run for a while, cancelled 20 ms in.
void CancelLatency(benchmark::State& state) {
    Session s(200'000, 4);
    std::vector<ToolDescriptor> tools = StatsBasic::StatsBasicTools::all();
    for (auto& t : StatsModels::StatsModelTools::all()) tools.push_back(t);
    std::vector<double> latencies;
    for (auto _ : state) {
        for (const auto& tool : tools) {
            // A new model for each tool and each iteration, so no state of a cancelled run carries
            // over to the next.
            auto model = std::make_shared<ToolSessionModel>("b", std::vector<ToolDescriptor>{tool});
            FormValues v(tool.fields);
            v.setRange("data", "A1:D200001", true);
            // The data range goes in first, so that the defaults for the remaining fields are
            // worked out with it already set.
            ToolInputResolver::applyColumnDefaults(tool, v, *s.session, false);
            model->setValues(tool.id, v);
            model->run(tool.id, *s.session);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Taken before cancel is called, so the time the call itself takes counts as latency.
            // A tool that has finished its work within the 20 ms still adds a sample.
            const auto cancelled = std::chrono::steady_clock::now();
            model->cancel();
            // A run that does not end in time is recorded as about 60,000 ms rather than left out,
            // so it shows in the counters and on stderr.
            s.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(60));
            latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cancelled).count());
            if (latencies.back() > 250) std::fprintf(stderr, "slow cancel: %s %.0f ms\n", tool.id.c_str(), latencies.back());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    // The index is taken from the sorted list: 200 samples give 198, the second slowest, while 60
    // give 59, the last. Below 100 samples the figure is therefore the slowest cancel, and one
    // outlier sets it.
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(latencies.size() * 0.99))];
    state.counters["median_ms"] = ZelkBench::median(latencies);
}
// One iteration goes through all the tools, so three give three samples per tool; the latencies
// are in the counters, while the benchmark's own time also covers the set-up and the 20 ms sleeps.
BENCHMARK(CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
