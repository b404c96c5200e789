// The service facade over the real helper and tiny models installed through the store: load decisions,
// memory pressure and its recovery, admission of generations, streams with cancellation and model
// identity, unload, idle stop, and a benchmark stored and read back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "LocalModelRuntime/LocalAIService.hpp"
#include "support/TinyInstall.hpp"

namespace {

namespace fs = std::filesystem;
namespace P = MLXRunnerProtocol;
using namespace LocalModelRuntime;
using E = LocalStreamEvent;
using Kind = RunnerState::Kind;
constexpr std::int64_t GB = 1ll << 30;

using LocalModelRuntimeTest::installTiny;
using LocalModelRuntimeTest::tinyCard;

struct ServiceTest : ::testing::Test {
    fs::path root =
        fs::temp_directory_path() / ("zelk-service-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // What the injected probe reports; 16 GB, 12 available, normal pressure unless a test says otherwise.
    std::mutex lock;
    MemorySituation system{16 * GB, 12 * GB, MemoryPressure::normal, 0, 0};
    std::atomic<MemoryPressure> monitored{MemoryPressure::normal};
    std::unique_ptr<LocalAIService> service;

    void SetUp() override {
        fs::remove_all(root);
        ModelStore store(root / "Models");
        installTiny(store, "tiny-a", 7);
        installTiny(store, "tiny-b", 11);
    }
    void TearDown() override {
        service.reset();
        fs::remove_all(root);
    }
    LocalAIService& make(RunnerConfiguration c = {}, LocalHardware hardware = LocalHardware::current()) {
        c.executable = ZELK_MLX_RUNNER_EXE;
        LocalAIService::Options o;
        o.appFootprint = [] { return std::int64_t{0}; };
        o.readSituation = [this](std::int64_t app, std::int64_t helper) {
            std::lock_guard g(lock);
            MemorySituation s = system;
            s.appFootprintBytes = app, s.helperFootprintBytes = helper;
            return s;
        };
        o.monitor.interval = 0.02;
        o.monitor.useKernelTrigger = false;
        o.monitor.level = [this] { return monitored.load(); };
        service = std::make_unique<LocalAIService>(root / "Models",
                                                   std::make_shared<MLXRunnerClient>(c, hardware), o);
        return *service;
    }
    void set(std::int64_t physical, std::optional<std::int64_t> available, MemoryPressure p) {
        std::lock_guard g(lock);
        system = {physical, available, p, 0, 0};
    }
};

LocalGenerationRequest ask(const std::string& model, std::int64_t maxTokens,
                           std::optional<std::int64_t> context = std::nullopt) {
    LocalGenerationRequest r;
    r.modelID = model;
    r.messages.push_back({P::WireMessage::Role::user, "hello", {}, std::nullopt, std::nullopt});
    r.options.maxTokens = maxTokens;
    r.options.temperature = 0;
    r.options.contextLength = context;
    return r;
}

// The error's kind and sentence, or "" when the call succeeds.
template <class F>
std::string failure(F&& f, LocalAIError::Kind* kind = nullptr) {
    try {
        f();
        return "";
    } catch (const LocalAIError& e) {
        if (kind) *kind = e.kind();
        return e.message();
    }
}

TEST_F(ServiceTest, LoadDecisionsAndRefusals) {
    auto& s = make();
    using K = LocalAIError::Kind;
    const struct {
        const char* what;
        std::int64_t physical;
        std::optional<std::int64_t> available;
        MemoryPressure pressure;
        bool force;
        bool loads;
    } cases[] = {
        {"roomy", 16 * GB, 12 * GB, MemoryPressure::normal, false, true},
        {"refused for now under warning", 16 * GB, GB / 2, MemoryPressure::warning, false, false},
        {"forced under warning", 16 * GB, GB / 2, MemoryPressure::warning, true, true},
        {"forced under critical", 16 * GB, 12 * GB, MemoryPressure::critical, true, false},
        {"forced but too large", 2 * GB, std::nullopt, MemoryPressure::normal, true, false},
    };
    for (const auto& c : cases) {
        set(c.physical, c.available, c.pressure);
        K kind = K::internal;
        const auto error = failure([&] { s.load("tiny-a", std::nullopt, c.force); }, &kind);
        EXPECT_EQ(error.empty(), c.loads) << c.what << ": " << error;
        if (c.loads) {
            EXPECT_EQ(s.snapshot().loadedModel->modelID, "tiny-a") << c.what;
        } else {
            EXPECT_EQ(kind, K::memory) << c.what;
        }
    }
    set(16 * GB, 12 * GB, MemoryPressure::normal);
    K kind = K::internal;
    EXPECT_EQ(failure([&] { s.load("nope"); }, &kind), "\u201cnope\u201d is not installed.");
    EXPECT_EQ(kind, K::notLoaded);

    // A card the publisher marked unsupported, with and without its note.
    auto installed = *s.store().installedModel("tiny-b");
    installed.card.sheet.verification = VerificationLevel::unsupported;
    installed.card.sheet.note = "Answers in riddles.";
    std::ofstream(installed.directory / ModelStore::manifestName) << encodeManifest(installed);
    EXPECT_EQ(failure([&] { s.load("tiny-b"); }, &kind), "Answers in riddles.");
    EXPECT_EQ(kind, K::unsupported);

    // On a computer that cannot run models the availability check comes first.
    LocalHardware sparc = LocalHardware::current();
    sparc.architecture = "sparc64";
    auto& unable = make({}, sparc);
    EXPECT_EQ(failure([&] { unable.load("nope"); }, &kind), *unable.unavailableReason());
    EXPECT_EQ(kind, K::unavailable);
}

TEST_F(ServiceTest, PressureReactionsAndRecoveryAfterTheMonitorStops) {
    auto& s = make();
    s.load("tiny-a");
    // Critical: the ready helper is stopped but keeps its load; no load passes while the level lasts.
    monitored = MemoryPressure::critical;
    s.startMonitoringMemoryPressure();
    s.startMonitoringMemoryPressure();  // one monitor
    // The monitor's thread stops the helper, then records what it did: both are waited for.
    for (int i = 0; i < 6000 && (s.client().state().kind == Kind::ready || !s.snapshot().lastAutomaticAction);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.client().state().kind, Kind::notRunning);
    EXPECT_EQ(
        s.snapshot().lastAutomaticAction,
        "Critical memory pressure: the local model was stopped and unloaded to protect the open workbooks.");
    EXPECT_TRUE(s.loadDecision());
    EXPECT_EQ(s.situation().pressure, MemoryPressure::critical);  // the probe itself reads normal
    LocalAIError::Kind kind{};
    EXPECT_FALSE(failure([&] { s.load("tiny-a"); }, &kind).empty());
    EXPECT_EQ(kind, LocalAIError::Kind::memory);
    std::vector<E> events;
    EXPECT_EQ(failure([&] { s.stream(ask("tiny-a", 4), [&](const E& e) { events.push_back(e); }); }),
              "This computer is critically short of memory. The local model was stopped to protect the open "
              "workbooks.");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(s.client().state().kind, Kind::notRunning);  // the client was never asked

    // The monitor stops while the level is still critical: later loads are judged afresh.
    s.stopMonitoringMemoryPressure();
    EXPECT_FALSE(s.isMonitoring());
    EXPECT_EQ(s.pressure(), MemoryPressure::normal);
    EXPECT_EQ(failure([&] { s.load("tiny-a"); }), "");

    // Warning clears caches and says so; normal afterwards keeps the text.
    monitored = MemoryPressure::warning;
    s.startMonitoringMemoryPressure();
    for (int i = 0; i < 6000 && s.pressure() != MemoryPressure::warning; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    monitored = MemoryPressure::normal;
    for (int i = 0; i < 6000 && s.pressure() != MemoryPressure::normal; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s.stopMonitoringMemoryPressure();
    EXPECT_EQ(
        s.lastAutomaticAction(),
        "Memory pressure: the local model's caches were cleared and new answers use a smaller context.");
    EXPECT_EQ(s.client().state().kind, Kind::ready);

    // Critical while no helper is ready changes only the level.
    s.unload();
    s.handle(MemoryPressure::critical);
    EXPECT_EQ(s.snapshot().lastAutomaticAction, *s.lastAutomaticAction());
    EXPECT_EQ(s.client().state().kind, Kind::notRunning);
}

TEST_F(ServiceTest, AdmissionCutsContextAndWritesItsNote) {
    auto& s = make();
    const auto loaded = s.load("tiny-a", 32768);
    EXPECT_FALSE(s.lastContextNote());  // the card's own 4096 is the ceiling, not a reduction
    EXPECT_EQ(s.loadDecision()->contextTokens, 4096);
    EXPECT_EQ(s.admit(ask("tiny-a", 8)).options.contextLength, 4096);
    EXPECT_FALSE(s.lastContextNote());  // no context asked for, no note
    EXPECT_EQ(s.admit(ask("tiny-a", 8, 32768)).options.contextLength, 4096);
    EXPECT_EQ(s.lastContextNote(),
              "Context reduced from 32,768 to 4,096 tokens: that is what this model was loaded with on this "
              "computer.");
    for (const std::int64_t limit : {0, -5}) {
        try {
            s.admit(ask("tiny-a", limit));
            ADD_FAILURE() << limit;
        } catch (const LocalAIError& e) {
            EXPECT_EQ(e.kind(), LocalAIError::Kind::invalidRequest);
        }
    }
    set(16 * GB, 12 * GB, MemoryPressure::warning);
    const auto warned = s.admit(ask("tiny-a", 200, 32768));
    EXPECT_EQ(warned.options.contextLength, 2048);
    EXPECT_EQ(warned.options.maxTokens, 100);
    EXPECT_EQ(s.lastContextNote(),
              "This computer is under memory pressure: the context and the answer length are reduced until "
              "it eases.");
    set(16 * GB, 12 * GB, MemoryPressure::normal);
    s.load("tiny-a");
    EXPECT_FALSE(s.lastContextNote());  // a load without a note clears the earlier one
    (void)loaded;

    // A failure-free benchmark on this model of computer sets the need; one from another does not.
    LocalBenchmarkResult measured;
    measured.modelID = "tiny-b";
    measured.hardware = s.hardware();
    measured.hardware.modelIdentifier += " (another)";
    measured.peakHelperFootprintBytes = 3 * GB;
    s.benchmarks().save(measured);
    s.load("tiny-b");
    EXPECT_LT(s.loadDecision()->estimatedNeedBytes, GB);
    measured.hardware = s.hardware();
    measured.startedAt += std::chrono::seconds(1);
    s.benchmarks().save(measured);
    s.load("tiny-b");
    EXPECT_GT(s.loadDecision()->estimatedNeedBytes, 3 * GB);
}

TEST_F(ServiceTest, RegistryUninstallAndDamagedManifests) {
    auto& s = make();
    auto registry = s.registry();
    ASSERT_EQ(registry.installed().size(), 2u);  // not in any catalogue: listed from their manifests
    EXPECT_EQ(registry.entry("tiny-a")->compatibility.compatibility,
              CompatibilityReport::Class::excellentFit);
    s.addExperimental(tinyCard("hub-model", root / "Models" / "tiny-a" / "model.gguf"));
    auto second = tinyCard("hub-model", root / "Models" / "tiny-a" / "model.gguf");
    second.displayName = "changed";
    s.addExperimental(second);
    EXPECT_EQ(s.extraCards().size(), 1u);
    EXPECT_EQ(s.registry().entry("hub-model")->card.displayName, "hub-model");

    // Removing a model that is not loaded leaves the helper and the decision alone; removing the loaded
    // one stops the helper first.
    s.load("tiny-a");
    s.uninstall("tiny-b");
    EXPECT_EQ(s.client().state().kind, Kind::ready);
    EXPECT_TRUE(s.loadDecision());
    s.uninstall("tiny-a");
    EXPECT_EQ(s.client().state().kind, Kind::notRunning);
    EXPECT_FALSE(s.loadDecision());
    EXPECT_TRUE(s.store().installed().empty());

    // A manifest that does not decode: the model is not installed, and its folder stays.
    ModelStore store(root / "Models");
    installTiny(store, "tiny-c", 3);
    std::ofstream(store.directory("tiny-c") / ModelStore::manifestName) << "{ not json";
    EXPECT_EQ(failure([&] { s.load("tiny-c"); }), "\u201ctiny-c\u201d is not installed.");
    EXPECT_TRUE(fs::exists(store.directory("tiny-c") / "model.gguf"));
}

// An answer already bound for a model whose folder goes before the helper loads it (an uninstall while
// another turn was on its way) says the model is not installed, not where its folder was, and does not
// mark the model as one that fails to load.
TEST_F(ServiceTest, AModelUninstalledBeforeItsReloadIsNotInstalled) {
    auto& s = make();
    s.load("tiny-b");
    s.handle(MemoryPressure::critical);  // the helper stops but keeps the load for the next answer
    s.handle(MemoryPressure::normal);
    ASSERT_EQ(s.client().state().kind, Kind::notRunning);
    fs::remove_all(s.store().directory("tiny-b"));
    LocalAIError::Kind kind{};
    EXPECT_EQ(failure([&] { s.stream(ask("tiny-b", 4), [](const E&) {}); }, &kind),
              "\u201ctiny-b\u201d is not installed.");
    EXPECT_EQ(kind, LocalAIError::Kind::notLoaded);
    EXPECT_FALSE(s.loadDecision());
    EXPECT_FALSE(fs::exists(root / "Models" / ".load-failures.json"));
    // The other model still loads and answers.
    EXPECT_EQ(failure([&] { s.stream(ask("tiny-a", 4), [](const E&) {}); }), "");
}

TEST_F(ServiceTest, StreamsCancelsKeepsModelIdentityUnloadsAndBenchmarks) {
    RunnerConfiguration c;
    c.idleShutdown = 0.5;
    auto& s = make(c);
    std::vector<double> progress;
    s.load("tiny-a", std::nullopt, false, [&](double f) { progress.push_back(f); });
    EXPECT_FALSE(progress.empty());  // the helper's load progress reaches the caller
    std::vector<E> events;
    s.stream(ask("tiny-a", 6), [&](const E& e) { events.push_back(e); });
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), E::started({"tiny-a", "llama.cpp"}));
    EXPECT_EQ(events[events.size() - 2].kind, E::Kind::usage);
    EXPECT_EQ(events[events.size() - 2].usage.outputTokens, 6);
    EXPECT_EQ(events.back(), E::completed(LocalStopReason::maxTokens));
    const std::string first = s.collect(ask("tiny-a", 6)).text;
    EXPECT_FALSE(first.empty());
    // A consumer that fails mid-answer stops the helper's generation; the next answer is unhurt.
    EXPECT_THROW(s.stream(ask("tiny-a", 100000),
                          [](const E& e) {
                              if (e.kind == E::Kind::textDelta) throw std::runtime_error("the window closed");
                          }),
                 std::runtime_error);
    EXPECT_EQ(s.collect(ask("tiny-a", 6)).text, first);

    // A long answer of tiny-a: health while it runs, a benchmark refused, and a request for tiny-b
    // queued behind it that is answered by tiny-b; then the long one is cancelled in the prompt.
    std::atomic<bool> started{false}, cancel{false};
    auto longAnswer = std::async(std::launch::async, [&] {
        return failure([&] {
            s.stream(
                ask("tiny-a", 100000), [&](const E& e) { started = started || e.kind == E::Kind::textDelta; },
                [&] { return cancel.load(); });
        });
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(s.client().health().generating);
    LocalAIError::Kind kind{};
    EXPECT_EQ(
        failure([&] { s.runBenchmark("tiny-a"); }, &kind),
        "A benchmark cannot run while a local model is answering. Try again when the answer is finished.");
    EXPECT_EQ(kind, LocalAIError::Kind::busy);
    auto other = std::async(std::launch::async, [&] {
        std::optional<std::string> reported;
        std::string text;
        s.stream(ask("tiny-b", 6), [&](const E& e) {
            if (e.kind == E::Kind::messageStarted) reported = e.start.reportedModel;
            if (e.kind == E::Kind::textDelta) text += e.text;
        });
        return std::pair(reported, text);
    });
    while (s.runningGenerations() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel = true;
    EXPECT_EQ(longAnswer.get(), "Stopped.");
    const auto [reported, text] = other.get();
    EXPECT_EQ(reported, "tiny-b");
    EXPECT_NE(text, first);
    EXPECT_EQ(s.snapshot().loadedModel->modelID, "tiny-b");
    EXPECT_EQ(s.collect(ask("tiny-a", 6)).text, first);  // deterministic, and from tiny-a again

    // Idle stop, then a generation starts the helper anew with the model it names.
    for (int i = 0; i < 300 && s.client().state().kind == Kind::ready; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.client().state().kind, Kind::notRunning);
    EXPECT_EQ(s.collect(ask("tiny-a", 6)).text, first);

    s.unload();
    EXPECT_EQ(s.snapshot().runner.kind, Kind::notRunning);
    EXPECT_FALSE(s.loadDecision());
    EXPECT_EQ(failure([&] { s.collect(ask("", 4)); }), "No local model is loaded.");

    // A benchmark run, stored and read back.
    const auto result = s.runBenchmark("tiny-a");
    EXPECT_TRUE(result.failures.empty()) << result.failures.front();
    ASSERT_EQ(result.samples.size(), 4u);
    EXPECT_TRUE(result.samples[0].cold);
    EXPECT_EQ(result.warm().size(), 3u);
    EXPECT_GT(result.tokensGenerated(), 0);
    EXPECT_EQ(result.longPromptTokensPerSecond(), result.samples[1].promptTokensPerSecond);
    EXPECT_EQ(s.benchmarks().results("tiny-a"), std::vector{result});
    EXPECT_EQ(s.benchmarks().latestOnThisMac(s.hardware()).at("tiny-a"), result);

    // Stop during the first answer: that answer ends and no later prompt is asked; nothing is saved.
    std::atomic<int> polls{0};
    const auto stopped = s.runBenchmark("tiny-a", std::nullopt, [&] { return ++polls > 1; });
    EXPECT_LE(stopped.samples.size(), 1u);
    EXPECT_EQ(s.benchmarks().results("tiny-a"), std::vector{result});
    EXPECT_EQ(s.client().crashCount(), 0);
}

}  // namespace

namespace {

// A helper that ends while it loads one model: that model is marked as failed to load, and its crashes in
// a row refuse only its own reloads; the other installed model still answers.
TEST_F(ServiceTest, AHelperEndingWhileLoadingMarksThatModelAndLocksOutNoOther) {
    RunnerConfiguration c;
    c.environment["FAKE_RUNNER_MODE"] = "scripted";
    c.environment["FAKE_RUNNER_DIE_LOADING"] = "tiny-a";
    c.maxAutomaticRestarts = 2;
    c.executable = ZELK_FAKE_RUNNER_EXE;
    LocalAIService::Options o;
    o.appFootprint = [] { return std::int64_t{0}; };
    o.readSituation = [this](std::int64_t, std::int64_t) { return system; };
    service = std::make_unique<LocalAIService>(
        root / "Models", std::make_shared<MLXRunnerClient>(c, LocalHardware::current()), o);
    auto& s = *service;
    const auto answer = [&](const std::string& model) {
        return failure([&] { s.stream(ask(model, 2), [](const E&) {}); });
    };
    EXPECT_EQ(failure([&] { s.load("tiny-a"); }), "The local model helper stopped while loading the model.");
    EXPECT_EQ(s.loadFailure("tiny-a"), "The local model helper stopped while loading the model.");
    EXPECT_FALSE(s.loadFailure("tiny-b"));
    for (int i = 0; i < 4; ++i) {
        const std::string bad = answer("tiny-a");
        EXPECT_TRUE(bad == "The local model helper stopped while loading the model." ||
                    bad.starts_with("The local model helper keeps stopping ("))
            << bad;
        for (int wait = 0; wait < 300 && s.snapshot().runner.kind != Kind::crashed; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(answer("tiny-b"), "");
    EXPECT_FALSE(s.loadFailure("tiny-b"));
}

}  // namespace
