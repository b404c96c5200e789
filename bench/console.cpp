// The automation console and command scripts, each against its baseline in the same turns:
// - one line appended to a console that holds 2,000 entries, against one appended to an empty console;
// - a 1,000-line script run as one transaction, against the same 1,000 requests sent to the executor;
// - parsing, resolving and completing a 1,000-character line, against one JSON parse of its value;
// - listing 200 stored scripts of 50 versions each, against reading the same files raw.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "AutomationConsole/ConsoleCompleter.hpp"
#include "AutomationConsole/ConsoleParser.hpp"
#include "AutomationConsole/ScriptRunner.hpp"
#include "AutomationConsole/ScriptStore.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "FeatureAutomation/Console/ConsoleModel.hpp"
#include "in_turns.hpp"

using namespace DiduzCommands;
using namespace AutomationConsole;

namespace {

namespace fs = std::filesystem;

// post runs the task on the caller's stack and returns when it has finished, so work the console
// model posts here falls inside the turn that caused it, with no loop to drain.
struct InlineQueue final : Platform::Executor {
    void post(Task task) override { task(); }
};

// A transaction of 1,000 steps is twice the default limit.
CommandLimits limits() {
    CommandLimits l;
    l.maxTransactionSteps = 1000;
    return l;
}

// Member order matters: executor and book are both initialised from directory, so it must stay
// declared first. Each Book owns its directory, executor and workbook, so two Books share no cells
// and no undo history.
struct Book {
    std::shared_ptr<HeadlessWorkbookDirectory> directory = std::make_shared<HeadlessWorkbookDirectory>();
    DiduzCommandExecutorPtr executor = DiduzCommandExecutor::make(DiduzCommandRegistry::standard(), directory,
                                                                  DiduzPermissionPolicy::allowAll(), FileAccessPolicy::denyAll(), limits());
    std::shared_ptr<HeadlessWorkbookHandle> book =
        directory->adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), "Bench");
};

void AppendToALongConsole(benchmark::State& state) {
    InlineQueue main;
    auto full = std::make_shared<FeatureAutomation::ConsoleModel>(main, nullptr);
    auto empty = std::make_shared<FeatureAutomation::ConsoleModel>(main, nullptr);
    const FeatureAutomation::ConsoleHost host{DiduzCommandRegistry::standard(), {}};
    const ConsoleEnvironment env;
    // The 2,000 entries go in before inTurns is called, so filling the console is not part of
    // either half.
    for (int i = 0; i < 2000; ++i) full->run("# entry " + std::to_string(i), host, env);
    ZelkBench::inTurns(
        state, "2000_entries_ms", "empty_ms",
        [&] {
            // Each call appends 20 lines, so both millisecond counters stand for 20 appends, not
            // one.
            for (int i = 0; i < 20; ++i) full->run("# one more", host, env);
        },
        [&] {
            // Starts empty and holds at most 1,000 entries by the last turn.
            for (int i = 0; i < 20; ++i) empty->run("# one more", host, env);
        });
}
// The fixed count bounds the growth of both consoles: 50 iterations of 20 lines send 1,000 lines
// to each, so the long one has been given 3,000 by the end. More iterations would make the empty
// console less of a baseline.
BENCHMARK(AppendToALongConsole)->Iterations(50)->UseRealTime();

void ScriptAsOneTransaction(benchmark::State& state) {
    const auto actor = CommandActor::make(CommandActor::Kind::cli, "console", "Automation Console");
    CommandScript script;
    script.id = Platform::Uuid::random();
    script.name = "Bench";
    script.mode = CommandScript::RunMode::transaction;
    // For i = 3 this adds the line "range.write range=A3 values=[[3]]". The 1,000 lines exactly
    // use up the maxTransactionSteps set in limits(), so a longer script needs that limit raised
    // too.
    for (int i = 1; i <= 1000; ++i) script.source += "range.write range=A" + std::to_string(i) + " values=[[" + std::to_string(i) + "]]\n";
    // Each half of a turn writes into a workbook of its own, fresh for the turn, so neither pays for the
    // undo history the other left.
    using Clock = std::chrono::steady_clock;
    std::vector<double> scriptMs, executorMs, ratios;
    for (auto _ : state) {
        // The books are built before start is taken and destroyed after end, so the counters leave
        // this cost out. The iteration time of the benchmark library includes it, which is why the
        // counters are the figures to read.
        Book forScript, forExecutor;
        // The runner gets its access to the workbook through this callback, which holds forScript
        // by reference, so forScript has to be declared before the runner and outlive it.
        ScriptRunner runner(DiduzCommandRegistry::standard(), actor, [&](const CommandRequest& r) { return forScript.executor->run(r); });
        // The script lines name no workbook, so its id is supplied here, while the direct requests
        // below each carry theirs.
        const ConsoleEnvironment env{forScript.book->id().rawValue, "Sheet1", "Sheet1!A1", "Sheet1!A1"};
        // These requests are built ahead of the clock, so the executor half pays for running them
        // alone. The script half starts from source text and also pays for turning it into
        // requests.
        std::vector<CommandRequest> direct;
        for (int i = 1; i <= 1000; ++i)
            direct.push_back(CommandRequest::of("range.write",
                                                JSONValue::object({{"workbook", forExecutor.book->id().rawValue},
                                                                   {"range", "A" + std::to_string(i)},
                                                                   {"values", JSONValue::array({JSONValue::array({i})})}}),
                                                actor, ExecutionMode::commit, std::nullopt));
        const auto start = Clock::now();
        const auto record = runner.run(script, {}, env);
        // One reading ends the script half and starts the executor half. The outcome is checked
        // only after end, so the check is charged to neither.
        const auto middle = Clock::now();
        for (const auto& r : direct) benchmark::DoNotOptimize(forExecutor.executor->run(r));
        const auto end = Clock::now();
        if (record.outcome != ScriptRunRecord::Outcome::succeeded) state.SkipWithError(record.message.c_str());
        scriptMs.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        executorMs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        // The ratio is taken within each turn and the median of those is reported, which can
        // differ from script_ms / executor_ms. Script times 10, 20, 30 against 10, 10, 30 give
        // ratios 1, 2, 1 with median 1, while the medians 20 and 10 would give 2.
        ratios.push_back(scriptMs.back() / executorMs.back());
    }
    state.counters["script_ms"] = ZelkBench::median(scriptMs);
    state.counters["executor_ms"] = ZelkBench::median(executorMs);
    state.counters["ratio"] = ZelkBench::median(ratios);
}
BENCHMARK(ScriptAsOneTransaction)->Iterations(15)->UseRealTime();

void ParseResolveCompleteALongLine(benchmark::State& state) {
    // The line is never run here; the book only lends its workbook id to the environment.
    Book b;
    std::string values = "[[";
    // The size is tested before each append, so the loop ends just past 960: the numbers 0 to 267
    // bring it to 963 characters. The closing brackets make 965, and the rest of the command
    // brings the whole line to 1,003.
    for (int i = 0; values.size() < 960; ++i) values += (i ? "," : "") + std::to_string(i);
    values += "]]";
    const std::string line = "range.write range=A1 values=" + values + " --preview";
    const auto registry = DiduzCommandRegistry::standard();
    const ConsoleEnvironment env{b.book->id().rawValue, "Sheet1", "Sheet1!A1", "Sheet1!A1"};
    state.counters["line_chars"] = static_cast<double>(line.size());
    ZelkBench::inTurns(
        state, "console_ms", "json_ms",
        [&] {
            const auto parsed = ConsoleParser::parse(line);
            benchmark::DoNotOptimize(ConsoleResolver::resolve(*parsed, *registry, env));
            // The completer takes the raw line, not the parsed result, so this half also includes
            // its own reading of the text.
            benchmark::DoNotOptimize(ConsoleCompleter::complete(line, *registry, env, 8));
        },
        [&] { benchmark::DoNotOptimize(JSONValue::parse(values)); });
}
BENCHMARK(ParseResolveCompleteALongLine)->Iterations(200)->UseRealTime();

void ListStoredScripts(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("zelk-bench-scripts-" + Platform::Uuid::random().string());
    ScriptStore store(folder);
    store.maxVersions = 50;
    CommandScript script;
    script.id = Platform::Uuid::random();
    script.name = "Report";
    script.mode = CommandScript::RunMode::stepByStep;
    // This makes 51 saves, one more than maxVersions, each with a different source. The script
    // returned by save is passed to the next one, so the saves build on each other.
    for (int v = 0; v <= 50; ++v) {
        script.source = "range.read range=A1:B" + std::to_string(v + 1) + "\nrange.write range=C1 values=[[" + std::to_string(v) + "]]\n";
        script = store.save(script, std::chrono::system_clock::now());
    }
    // 199 more documents like it, each under its own id.
    std::ifstream in(folder / (script.id.string() + ".json"), std::ios::binary);
    // Reading back what the store wrote gives the copies its own format. It depends on the store
    // naming the file after the script id.
    const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int i = 1; i < 200; ++i) {
        const auto id = Platform::Uuid::random().string();
        std::string copy = document;
        // Every occurrence of the id is replaced, so a copy's content agrees with its file name.
        // Using id.size() as the length to remove works because both ids are Uuid strings of equal
        // length.
        for (auto at = copy.find(script.id.string()); at != std::string::npos; at = copy.find(script.id.string(), at + 1))
            copy.replace(at, id.size(), id);
        std::ofstream(folder / (id + ".json"), std::ios::binary) << copy;
    }
    state.counters["document_bytes"] = static_cast<double>(document.size());
    ZelkBench::inTurns(
        state, "list_ms", "raw_read_ms",
        [&] {
            const auto listed = store.scripts();
            // The saved script and its 199 copies make 200. A shorter list would mean that the two
            // halves had not covered the same documents.
            if (listed.size() != 200) state.SkipWithError("not every script was listed");
        },
        [&] {
            // The baseline copies each file into a string without parsing it, and the byte sum
            // keeps the reads from being optimised away.
            std::size_t bytes = 0;
            for (const auto& entry : fs::directory_iterator(folder)) {
                std::ifstream file(entry.path(), std::ios::binary);
                std::ostringstream text;
                text << file.rdbuf();
                bytes += text.str().size();
            }
            benchmark::DoNotOptimize(bytes);
        });
    fs::remove_all(folder);
}
BENCHMARK(ListStoredScripts)->Iterations(15)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
