// The data engine against bare DuckDB on the same data (1M rows x 10 columns), in one process: file
// imports against a plain CREATE TABLE AS SELECT, a query into the engine's table type against a raw
// fetch loop, a query result written into a sheet against direct cell-store inserts, profiles of 10 and
// 20 columns against their aggregate statements, pivots against a plain GROUP BY of their keys, and the
// latency of interrupt(); the sql subcommand's work over a wide CSV against DuckDB's own count. Compare each pair's times as a ratio. Where a pair reports peak_MiB, it is the
// growth of the process's peak resident memory during the benchmark (Linux: VmHWM, reset before it).

#include <benchmark/benchmark.h>
#include <duckdb.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DiduzData/Engine/DataEngine.hpp"
#include "in_turns.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"
#include "DiduzData/Pivot/PivotEngine.hpp"
#include "DiduzData/Transform/TransformCompiler.hpp"

namespace {

using namespace DiduzData;
namespace fs = std::filesystem;

constexpr int kThreads = 4;

struct Bare {
    duckdb_database db = nullptr;
    duckdb_connection con = nullptr;
    Bare() {
        duckdb_config config;
        duckdb_create_config(&config);
        duckdb_set_config(config, "threads", std::to_string(kThreads).c_str());
        char* err = nullptr;
        if (duckdb_open_ext(nullptr, &db, config, &err) != DuckDBSuccess) throw std::runtime_error("open");
        duckdb_destroy_config(&config);
        duckdb_connect(db, &con);
    }
    ~Bare() {
        duckdb_disconnect(&con);
        duckdb_close(&db);
    }
    void run(const std::string& sql) {
        duckdb_result r;
        const bool ok = duckdb_query(con, sql.c_str(), &r) == DuckDBSuccess;
        const std::string e = ok ? "" : duckdb_result_error(&r);
        duckdb_destroy_result(&r);
        if (!ok) throw std::runtime_error(e);
    }
};

// Resident memory of the process in MiB: "VmRSS:" now, or "VmHWM:" the peak since resetPeak().
double residentMiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::stod(line.substr(std::string_view(key).size())) / 1024.0;
    return 0;
}
// Hands memory freed earlier back to the system first, so that the peak of a benchmark is not hidden in
// pages a previous one left resident.
void resetPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Reports the growth of the peak resident memory since `before` (taken right after resetPeak()).
void reportPeak(benchmark::State& state, double before) { state.counters["peak_MiB"] = residentMiB("VmHWM:") - before; }

// The shared data: a CSV and a Parquet file of 1M rows x 10 columns, and engines that hold it as a table.
struct Data {
    fs::path dir;
    fs::path csv, parquet;
    std::shared_ptr<DataEngine> engine;
    Bare bare;
    Data() {
        std::string tmpl = (fs::temp_directory_path() / "zelk-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        csv = dir / "t.csv";
        parquet = dir / "t.parquet";
        const std::string select =
            "SELECT range AS id, range % 97 AS k, range * 0.5 AS x, 'name' || (range % 1000) AS s, range % 2 = 0 AS b, "
            "DATE '2020-01-01' + CAST(range % 3000 AS INTEGER) AS d, range % 13 AS k2, range / 7.0 AS y, "
            "'t' || (range % 17) AS s2, range * 3 AS z FROM range(1000000)";
        bare.run("COPY (" + select + ") TO '" + csv.string() + "' (FORMAT csv, HEADER true)");
        bare.run("COPY (" + select + ") TO '" + parquet.string() + "' (FORMAT parquet)");
        bare.run("CREATE TABLE t AS " + select);
        DataEngineOptions o;
        o.threads = kThreads;
        o.tempDirectory = dir / "root";
        engine = DataEngine::open(std::nullopt, o);
        engine->createTable("t", select);
    }
    ~Data() {
        engine.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Data& data() {
    static Data d;
    return d;
}

void BM_EngineImportCSV(benchmark::State& state) {
    for (auto _ : state) data().engine->importFile(data().csv, "imported");
}
void BM_BareCreateTableFromCSV(benchmark::State& state) {
    for (auto _ : state) data().bare.run("CREATE OR REPLACE TABLE imported AS SELECT * FROM read_csv('" + data().csv.string() + "')");
}
void BM_BareCreateTableFromCSVWithProgress(benchmark::State& state) {
    data().bare.run("SET enable_progress_bar = true; SET enable_progress_bar_print = false");
    for (auto _ : state) data().bare.run("CREATE OR REPLACE TABLE imported AS SELECT * FROM read_csv('" + data().csv.string() + "')");
    data().bare.run("SET enable_progress_bar = false");
}
void BM_EngineImportParquet(benchmark::State& state) {
    for (auto _ : state) data().engine->importFile(data().parquet, "imported");
}
void BM_BareCreateTableFromParquet(benchmark::State& state) {
    for (auto _ : state)
        data().bare.run("CREATE OR REPLACE TABLE imported AS SELECT * FROM read_parquet('" + data().parquet.string() + "')");
}

using ZelkBench::inTurns;

// The same two imports (argument 0: CSV, 1: Parquet), engine and bare, in turns.
void BM_EngineImportAgainstBareInTurns(benchmark::State& state) {
    const bool parquet = state.range(0) != 0;
    const fs::path& file = parquet ? data().parquet : data().csv;
    const std::string bare =
        "CREATE OR REPLACE TABLE imported AS SELECT * FROM " + std::string(parquet ? "read_parquet" : "read_csv") + "('" + file.string() + "')";
    inTurns(state, "engine_ms", "bare_ms", [&] { data().engine->importFile(file, "imported"); }, [&] { data().bare.run(bare); });
}

void BM_EngineQueryToTable(benchmark::State& state) {
    for (auto _ : state) {
        DataTable t = data().engine->query("SELECT * FROM t");
        benchmark::DoNotOptimize(t.rowCount);
    }
}
// Reads every chunk and touches every vector's data and validity: the least any reader must do.
void BM_BareFetchLoop(benchmark::State& state) {
    for (auto _ : state) {
        duckdb_result r;
        duckdb_prepared_statement p;
        duckdb_prepare(data().bare.con, "SELECT * FROM t", &p);
        duckdb_execute_prepared_streaming(p, &r);
        std::size_t rows = 0;
        while (duckdb_data_chunk c = duckdb_fetch_chunk(r)) {
            const idx_t n = duckdb_data_chunk_get_size(c);
            for (idx_t col = 0; col < duckdb_data_chunk_get_column_count(c); ++col) {
                duckdb_vector v = duckdb_data_chunk_get_vector(c, col);
                benchmark::DoNotOptimize(duckdb_vector_get_data(v));
                benchmark::DoNotOptimize(duckdb_vector_get_validity(v));
            }
            rows += n;
            duckdb_destroy_data_chunk(&c);
        }
        benchmark::DoNotOptimize(rows);
        duckdb_destroy_result(&r);
        duckdb_destroy_prepare(&p);
    }
}

void BM_EngineProfile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(data().engine->profile("t", std::nullopt, 0));
}
void BM_BareProfileAggregate(benchmark::State& state) {
    std::string items = "count(*)";
    for (const char* c : {"id", "k", "x", "s", "b", "d", "k2", "y", "s2", "z"}) {
        items += std::string(", count(") + c + "), approx_count_distinct(" + c + "), min(" + c + "), max(" + c + ")";
        if (std::string_view(c) != "s" && std::string_view(c) != "s2" && std::string_view(c) != "d")
            items += std::string(", avg(") + c + "::DOUBLE), stddev_samp(" + c + "::DOUBLE), quantile_cont(" + c +
                     "::DOUBLE, [0.25, 0.5, 0.75])";
    }
    for (auto _ : state) data().bare.run("SELECT " + items + " FROM t");
}

// A profile of 20 columns (the ten above and ten more of the same kinds) against the aggregate statement
// it runs.
const char* const profileColumns20[] = {"id", "k", "x", "s", "b", "d", "k2", "y", "s2", "z",
                                        "id2", "k3", "x2", "s3", "b2", "d2", "k4", "y2", "s4", "z2"};
void prepareProfile20() {
    static bool done = false;
    if (done) return;
    const std::string select =
        "SELECT range AS id, range % 97 AS k, range * 0.5 AS x, 'name' || (range % 1000) AS s, range % 2 = 0 AS b, "
        "DATE '2020-01-01' + CAST(range % 3000 AS INTEGER) AS d, range % 13 AS k2, range / 7.0 AS y, "
        "'t' || (range % 17) AS s2, range * 3 AS z, range * 7 AS id2, range % 31 AS k3, range * 0.25 AS x2, "
        "'n' || (range % 333) AS s3, range % 3 = 0 AS b2, DATE '2000-01-01' + CAST(range % 500 AS INTEGER) AS d2, "
        "range % 5 AS k4, range / 3.0 AS y2, 'u' || (range % 29) AS s4, range * 11 AS z2 FROM range(1000000)";
    data().engine->createTable("t20", select);
    data().bare.run("CREATE TABLE t20 AS " + select);
    done = true;
}
void BM_EngineProfile20(benchmark::State& state) {
    prepareProfile20();
    for (auto _ : state) benchmark::DoNotOptimize(data().engine->profile("t20", std::nullopt, 0));
}
std::string profileAggregate20() {
    std::string items = "count(*)";
    for (const char* c : profileColumns20) {
        const std::string_view v(c);
        items += std::string(", count(") + c + "), approx_count_distinct(" + c + "), min(" + c + "), max(" + c + ")";
        if (!v.starts_with("s") && !v.starts_with("d"))
            items += std::string(", avg(") + c + "::DOUBLE), stddev_samp(" + c + "::DOUBLE), quantile_cont(" + c +
                     "::DOUBLE, [0.25, 0.5, 0.75])";
    }
    return "SELECT " + items + " FROM t20";
}
void BM_BareProfileAggregate20(benchmark::State& state) {
    prepareProfile20();
    const std::string aggregate = profileAggregate20();
    for (auto _ : state) data().bare.run(aggregate);
}
// The profile of 20 columns and its aggregate statement in turns.
void BM_EngineProfile20AgainstAggregateInTurns(benchmark::State& state) {
    prepareProfile20();
    const std::string aggregate = profileAggregate20();
    inTurns(
        state, "engine_ms", "bare_ms", [&] { benchmark::DoNotOptimize(data().engine->profile("t20", std::nullopt, 0)); },
        [&] { data().bare.run(aggregate); });
}

// The time from interrupt() to the moment the interrupted statement has returned to its caller.
void BM_InterruptLatency(benchmark::State& state) {
    std::vector<double> latencies;
    for (auto _ : state) {
        std::atomic<bool> started = false;
        std::chrono::steady_clock::time_point sent;
        std::thread stopper([&] {
            while (!started) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            sent = std::chrono::steady_clock::now();
            data().engine->interrupt();
        });
        started = true;
        try {
            data().engine->query("SELECT count(*) FROM t a, t b WHERE a.id + b.id = -1");
        } catch (const DataError&) {
        }
        const auto back = std::chrono::steady_clock::now();
        stopper.join();
        latencies.push_back(std::chrono::duration<double, std::milli>(back - sent).count());
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}

// What `zelk-sheet sql wide.csv "SELECT count(*) FROM data"` does (a fresh engine, the file as the view
// `data`, the statement checked to be one SELECT and run) against a fresh DuckDB running SELECT count(*)
// over read_csv of the same file, in turns: a CSV of 200 columns x 20,000 rows, whose dialect detection
// costs as much as its scan, so that every extra detection shows in the ratio.
struct WideCSV {
    fs::path dir, csv;
    WideCSV() {
        std::string tmpl = (fs::temp_directory_path() / "zelk-bench-wide-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        csv = dir / "wide.csv";
        std::string columns;
        for (int c = 0; c < 200; ++c)
            columns += std::string(c ? ", " : "") +
                       (c % 3 ? "(range * " + std::to_string(c + 7) + ") % 100003" : "'text' || (range % 97)") + " AS c" +
                       std::to_string(c);
        Bare().run("COPY (SELECT " + columns + " FROM range(20000)) TO '" + csv.string() + "' (FORMAT csv, HEADER true)");
    }
    ~WideCSV() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_SqlCommandAgainstDuckDBCountInTurns(benchmark::State& state) {
    static WideCSV wide;
    const std::string query = "SELECT count(*) FROM data";
    const std::string bare = "SELECT count(*) FROM read_csv('" + wide.csv.string() + "')";
    const std::size_t threads = DataEngine::open()->workerThreads();
    inTurns(
        state, "sql_ms", "duckdb_ms",
        [&] {
            auto engine = DataEngine::open();
            engine->registerView(wide.csv, "data", std::nullopt, {},
                                 {.staging = DataEngine::StageMode::linkOrCopy, .countRows = false});
            engine->requireSingleSelect(query);
            benchmark::DoNotOptimize(engine->query(query, {}, 1001).rowCount);
        },
        [&] {
            // With the engine's number of threads, so that the pair differs in what the engine does only.
            duckdb_config config;
            duckdb_create_config(&config);
            duckdb_set_config(config, "threads", std::to_string(threads).c_str());
            duckdb_database db;
            duckdb_connection con;
            char* error = nullptr;
            if (duckdb_open_ext(nullptr, &db, config, &error) != DuckDBSuccess) throw std::runtime_error("open");
            duckdb_destroy_config(&config);
            duckdb_connect(db, &con);
            duckdb_result r;
            if (duckdb_query(con, bare.c_str(), &r) != DuckDBSuccess) throw std::runtime_error(duckdb_result_error(&r));
            duckdb_destroy_result(&r);
            duckdb_disconnect(&con);
            duckdb_close(&db);
        });
}

// A sheet of 200,000 rows x 10 columns (numbers and texts) into a dataset, against DuckDB's chunk
// appender fed the same values from plain arrays.
constexpr std::int64_t kSheetRows = 200'000;

struct SheetData {
    DiduzCore::WorkbookPtr book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
    std::unique_ptr<DiduzCore::CalcEngine> calc;
    std::shared_ptr<DataEngine> engine;
    SheetData() {
        auto& cells = book->sheets[0]->cells();
        for (std::int64_t r = 0; r < kSheetRows; ++r)
            for (std::int64_t c = 0; c < 10; ++c)
                cells.set(r, c, DiduzCore::Cell(c % 3 == 2 ? DiduzCore::Value::text("t" + std::to_string(r % 100))
                                                           : DiduzCore::Value::num(static_cast<double>(r * c))));
        calc = std::make_unique<DiduzCore::CalcEngine>(book, DiduzCore::FunctionRegistry::standard(), true);
        DataEngineOptions o;
        o.threads = kThreads;
        o.tempDirectory = data().dir / "sheet-root";
        o.maxMaterializedCells = 100'000'000;
        engine = DataEngine::open(std::nullopt, o);
    }
};

SheetData& sheet() {
    static SheetData s;
    return s;
}

void BM_EngineImportRange(benchmark::State& state) {
    for (auto _ : state)
        SheetExchange::importRange(*sheet().engine, *sheet().calc, 0, DiduzCore::RangeRef(0, 0, kSheetRows - 1, 9), "r", false);
}

// The sheet's values fed to DuckDB's chunk appender: the least that storing them in a table costs.
struct BareAppend {
    std::vector<std::vector<double>> numbers = std::vector<std::vector<double>>(10, std::vector<double>(kSheetRows));
    std::vector<std::string> texts = std::vector<std::string>(kSheetRows);
    std::string defs;
    BareAppend() {
        for (std::int64_t r = 0; r < kSheetRows; ++r) {
            for (std::int64_t c = 0; c < 10; ++c) numbers[c][r] = static_cast<double>(r * c);
            texts[r] = "t" + std::to_string(r % 100);
        }
        for (int c = 0; c < 10; ++c) defs += std::string(c ? ", " : "") + "c" + std::to_string(c) + (c % 3 == 2 ? " VARCHAR" : " BIGINT");
    }
    void run() {
        data().bare.run("CREATE OR REPLACE TABLE r (" + defs + ")");
        duckdb_appender app;
        duckdb_appender_create(data().bare.con, nullptr, "r", &app);
        std::vector<duckdb_logical_type> types;
        for (int c = 0; c < 10; ++c) types.push_back(duckdb_create_logical_type(c % 3 == 2 ? DUCKDB_TYPE_VARCHAR : DUCKDB_TYPE_BIGINT));
        duckdb_data_chunk chunk = duckdb_create_data_chunk(types.data(), types.size());
        const std::int64_t cap = static_cast<std::int64_t>(duckdb_vector_size());
        for (std::int64_t start = 0; start < kSheetRows; start += cap) {
            const std::int64_t n = std::min(cap, kSheetRows - start);
            duckdb_data_chunk_reset(chunk);
            for (int c = 0; c < 10; ++c) {
                duckdb_vector v = duckdb_data_chunk_get_vector(chunk, c);
                for (std::int64_t i = 0; i < n; ++i) {
                    if (c % 3 == 2) duckdb_vector_assign_string_element_len(v, i, texts[start + i].data(), texts[start + i].size());
                    else static_cast<std::int64_t*>(duckdb_vector_get_data(v))[i] = static_cast<std::int64_t>(numbers[c][start + i]);
                }
            }
            duckdb_data_chunk_set_size(chunk, n);
            duckdb_append_data_chunk(app, chunk);
        }
        duckdb_appender_close(app);
        duckdb_appender_destroy(&app);
        duckdb_destroy_data_chunk(&chunk);
        for (auto& t : types) duckdb_destroy_logical_type(&t);
    }
};

void BM_BareChunkAppender(benchmark::State& state) {
    BareAppend bare;
    for (auto _ : state) bare.run();
}

// The sheet range import and the bare chunk appender in turns.
void BM_EngineImportRangeAgainstAppenderInTurns(benchmark::State& state) {
    BareAppend bare;
    inTurns(
        state, "engine_ms", "bare_ms",
        [&] { SheetExchange::importRange(*sheet().engine, *sheet().calc, 0, DiduzCore::RangeRef(0, 0, kSheetRows - 1, 9), "r", false); },
        [&] { bare.run(); });
}

// A query result of 1M rows x 10 columns written into a fresh sheet as one undoable edit, against the
// same values (fetched beforehand) set straight into a cell store; both with their peak memory. The
// shared data is made before the peak is reset and the clock runs, so that no repetition counts it.
constexpr std::int64_t kWriteCells = 10'000'000;

DiduzCore::RangeRef queryIntoSheet(DiduzCore::CalcEngine& calc) {
    return SheetExchange::materializeQuery(*data().engine, "SELECT * FROM t", {}, calc, 0, DiduzCore::CellRef(0, 0), false, false,
                                           std::nullopt, kWriteCells);
}

void BM_EngineQueryIntoSheet(benchmark::State& state) {
    DataEngine& engine = *data().engine;
    benchmark::DoNotOptimize(&engine);
    resetPeak();
    const double before = residentMiB("VmRSS:");
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
        auto calc = std::make_unique<DiduzCore::CalcEngine>(book, DiduzCore::FunctionRegistry::standard(), true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(queryIntoSheet(*calc));
        state.PauseTiming();
        calc.reset();
        book.reset();
        state.ResumeTiming();
    }
    reportPeak(state, before);
}

// The undo and the redo of that write; the peak is the growth over the sheet and its history as the
// write left them.
void BM_EngineQueryIntoSheetUndoRedo(benchmark::State& state) {
    DataEngine& engine = *data().engine;
    benchmark::DoNotOptimize(&engine);
    double before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
        auto calc = std::make_unique<DiduzCore::CalcEngine>(book, DiduzCore::FunctionRegistry::standard(), true);
        queryIntoSheet(*calc);
        resetPeak();
        before = residentMiB("VmRSS:");
        state.ResumeTiming();
        if (!calc->undo() || !calc->redo()) state.SkipWithError("no undo step");
        benchmark::DoNotOptimize(book->sheets[0]->cells().count());
        state.PauseTiming();
        reportPeak(state, before);
        calc.reset();
        book.reset();
        state.ResumeTiming();
    }
}

void BM_DirectCellStoreInserts(benchmark::State& state) {
    const DataTable t = data().engine->query("SELECT * FROM t");
    resetPeak();
    const double before = residentMiB("VmRSS:");
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
        state.ResumeTiming();
        auto& cells = book->sheets[0]->cells();
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            const DataColumn& column = t.columns[c];
            for (std::size_t r = 0; r < t.rowCount; ++r)
                cells.set(static_cast<std::int64_t>(r), static_cast<std::int64_t>(c),
                          DiduzCore::Cell(SheetExchange::cellValue(column[r], false)));
        }
        benchmark::DoNotOptimize(cells.usedRange());
        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
    reportPeak(state, before);
}

// The transform pivot step with 500 values (1M rows) against a plain GROUP BY of the same keys. The
// pivot's time is two passes over the rows, each about as long as the GROUP BY (the distinct values that
// become columns while compiling, then the PIVOT itself), plus what DuckDB spends on a result of 501
// columns whatever the rows: binding the statement once and setting up and copying chunks that wide.
void preparePivot() {
    static bool done = false;
    if (done) return;
    data().engine->createTable("pv", "SELECT range % 50 AS k, 'v' || (range % 500) AS p, range AS x FROM range(1000000)");
    done = true;
}

void BM_TransformPivot500(benchmark::State& state) {
    preparePivot();
    using namespace DiduzData::Transform;
    const TransformPipeline p{Platform::Uuid::random(), "p", DatasetSource{"pv"},
                              {Steps::Pivot{{"k"}, "p", "x", AggregateFunction::sum}}};
    for (auto _ : state) {
        DataTable t = data().engine->query(Compiler::sql(p, std::nullopt, *data().engine));
        benchmark::DoNotOptimize(t.rowCount);
    }
}

void BM_PlainGroupByOfPivotKeys(benchmark::State& state) {
    preparePivot();
    for (auto _ : state) {
        DataTable t = data().engine->query("SELECT k, p, sum(x) FROM pv GROUP BY k, p");
        benchmark::DoNotOptimize(t.rowCount);
    }
}

// The pivot step and the plain GROUP BY in turns. Argument 0 times the whole step as a run pays it: the
// compilation (the value query and the DESCRIBE that binds the PIVOT) and the query. Argument 1 times the
// step's compiled statement alone, bound and run afresh each turn.
void BM_TransformPivot500AgainstGroupByInTurns(benchmark::State& state) {
    preparePivot();
    using namespace DiduzData::Transform;
    const bool statementOnly = state.range(0) != 0;
    const TransformPipeline p{Platform::Uuid::random(), "p", DatasetSource{"pv"},
                              {Steps::Pivot{{"k"}, "p", "x", AggregateFunction::sum}}};
    const std::string compiled = Compiler::sql(p, std::nullopt, *data().engine);
    data().engine->query("SELECT 1");  // keeps no statement from the DESCRIBE above; the GROUP BY keeps none either
    inTurns(
        state, "pivot_ms", "group_by_ms",
        [&] { benchmark::DoNotOptimize(data().engine->query(statementOnly ? compiled : Compiler::sql(p, std::nullopt, *data().engine)).rowCount); },
        [&] { benchmark::DoNotOptimize(data().engine->query("SELECT k, p, sum(x) FROM pv GROUP BY k, p").rowCount); });
}

// A pivot table of 10M rows (2 row fields x 1 column field, with every subtotal and grand total) against a
// plain GROUP BY of the same three keys at full detail.
void preparePivotTable() {
    static bool done = false;
    if (done) return;
    data().engine->createTable("pt", "SELECT range % 100 AS r0, range % 37 AS r1, range % 12 AS c0, range * 0.5 AS x FROM range(10000000)");
    done = true;
}

void BM_PivotEngine10M(benchmark::State& state) {
    preparePivotTable();
    using namespace DiduzData::Pivot;
    const auto field = [](const char* n) { return PivotField{n, std::nullopt, LabelSort{true}, std::nullopt}; };
    const PivotSpec spec{Platform::Uuid::random(), "P", DatasetSource{"pt"}, {field("r0"), field("r1")}, {field("c0")},
                         {PivotValue{"x", PivotAggregation::sum, ShowAs::None{}, std::nullopt, std::nullopt}}, {}, {}, true, true, true,
                         PivotLayout::tabular};
    resetPeak();
    const double before = residentMiB("VmRSS:");
    for (auto _ : state) {
        PivotResult r = PivotEngine::compute(spec, nullptr, *data().engine);
        benchmark::DoNotOptimize(r.cells.size());
    }
    reportPeak(state, before);
}

void BM_PlainGroupByOfPivotTableKeys(benchmark::State& state) {
    preparePivotTable();
    resetPeak();
    const double before = residentMiB("VmRSS:");
    for (auto _ : state) {
        DataTable t = data().engine->query("SELECT r0, r1, c0, sum(x) FROM pt GROUP BY r0, r1, c0");
        benchmark::DoNotOptimize(t.rowCount);
    }
    reportPeak(state, before);
}

}  // namespace

BENCHMARK(BM_PivotEngine10M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainGroupByOfPivotTableKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TransformPivot500)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainGroupByOfPivotKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TransformPivot500AgainstGroupByInTurns)->Unit(benchmark::kMillisecond)->Iterations(15)->Arg(0)->Arg(1);
BENCHMARK(BM_EngineImportRange)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareChunkAppender)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineImportRangeAgainstAppenderInTurns)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_EngineImportCSV)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareCreateTableFromCSV)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareCreateTableFromCSVWithProgress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineImportParquet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareCreateTableFromParquet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineImportAgainstBareInTurns)->Unit(benchmark::kMillisecond)->Iterations(15)->Arg(0)->Arg(1);
BENCHMARK(BM_EngineQueryToTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareFetchLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineProfile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareProfileAggregate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineProfile20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareProfileAggregate20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineProfile20AgainstAggregateInTurns)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_EngineQueryIntoSheet)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DirectCellStoreInserts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EngineQueryIntoSheetUndoRedo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqlCommandAgainstDuckDBCountInTurns)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_InterruptLatency)->Unit(benchmark::kMillisecond)->Iterations(20);
