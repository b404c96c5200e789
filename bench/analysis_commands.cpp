// statistics.describe of 1,000,000 × 10 numbers through the executor against the statistics library called
// on the same columns already in memory, as a ratio of medians taken in turns: what the command adds is
// reading the cells, checking the input and shaping the answer.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "Statistics/Descriptive/Summary.hpp"
#include "in_turns.hpp"

using namespace DiduzCommands;
using namespace DiduzCore;

namespace {

// Measures what the command layer adds to a statistical summary. The benchmark writes the same
// numbers into a sheet and into plain vectors, hands the workbook to this fixture, and then
// alternates between run(), which goes through the executor, and a direct library call on the
// vectors.
struct Setup {
    std::shared_ptr<HeadlessWorkbookDirectory> directory = std::make_shared<HeadlessWorkbookDirectory>();
    DiduzCommandExecutorPtr executor;
    explicit Setup(WorkbookPtr workbook) {
        DiduzEngine::bootstrap();
        directory->adopt(std::move(workbook), "Bench");
        CommandLimits limits;
        // The benchmark describes 1,000,000 x 10 = 10,000,000 cells, half of this limit.
        limits.maxAnalysisCells = 20'000'000;
        executor = DiduzCommandExecutor::make(DiduzCommandRegistry::standard(), directory, DiduzPermissionPolicy::allowAll(),
                                              FileAccessPolicy::denyAll(), limits);
    }
    JSONValue run(const std::string& command, const std::string& input) {
        return executor->run(command, JSONValue::parse(input), CommandActor::cli(), ExecutionMode::commit).output;
    }
};

void DescribeThroughTheExecutor(benchmark::State& state) {
    const std::int64_t rows = 1'000'000, cols = 10;
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    std::vector<std::vector<double>> columns(cols, std::vector<double>(rows));
    std::vector<std::string> names;
    for (std::int64_t c = 0; c < cols; ++c) names.push_back("C" + std::to_string(c));
    CellStore& store = wb->sheets[0]->cells();
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c) {
            // Repeatable data from 0 to 100,002 / 7 = 14,286; row 0, column 1 gives 104,729 %
            // 100,003 = 4,726, then about 675.14. The products pass 7.9 billion, so the indices
            // must be 64-bit.
            const double x = static_cast<double>((r * 7919 + c * 104729) % 100'003) / 7.0;
            columns[c][r] = x;
            store.set(r, c, Cell(Value::num(x)));
        }
    Setup setup(wb);
    // The range in the command must match rows and cols: A to J is ten columns. With hasHeader
    // false, row 1 counts as data, as it does in the vectors. Parsing the JSON input is part of
    // the command's time.
    ZelkBench::inTurns(
        state, "command_ms", "library_ms",
        [&] { benchmark::DoNotOptimize(setup.run("statistics.describe", R"({"range": "A1:J1000000", "hasHeader": false})")); },
        [&] {
            benchmark::DoNotOptimize(Statistics::Descriptive::summary(columns, names, Statistics::MissingPolicy::pairwise, 0.95,
                                                                      Statistics::QuantileMethod::linear));
        });
}
BENCHMARK(DescribeThroughTheExecutor)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
