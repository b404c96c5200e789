// The model manager's model over a services root in test mode: the real helper with tiny models
// installed through the store, and a fake hub on the loopback HTTPS server. Loads, unloads, verification,
// uninstall and the default model; benchmarks as activities of their model; work that outlives a closed
// or released model; hub results keyed by the result's repository; the tabs' button states.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>

#include "AIModelsUI/Feature.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/ModelManagerModel.hpp"
#include "AIModelsUI/TabStates.hpp"
#include "LocalModelRuntime/tests/support/FakeHTTPSServer.hpp"
#include "LocalModelRuntime/FileHasher.hpp"
#include "LocalModelRuntime/tests/support/TinyInstall.hpp"

namespace {

namespace fs = std::filesystem;
using namespace AIModelsUI;
using namespace LocalModelRuntime;
using LocalModelRuntimeTest::FakeAnswer;
using LocalModelRuntimeTest::FakeHTTPSServer;
using LocalModelRuntimeTest::FakeRequest;
using Kind = ModelActivity::Kind;

// Forty hex digits, the length of a git commit id. The fake hub reports it as the repository's
// revision and then matches it again in the revision and resolve paths, so one constant keeps the
// answers consistent with each other.
const std::string sha = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// Gives each test its own services, hub and queue. Members are destroyed in reverse order, so the
// server goes before the script it calls, and the queue, whose address the environment and the
// models hold, goes last.
struct ManagerTest : ::testing::Test {
    Platform::MainQueue queue;
    std::function<FakeAnswer(const FakeRequest&)> script = [](const FakeRequest&) { return FakeAnswer{404, {}, "", {}}; };
    // The handler looks up script at each request instead of copying it, so a test can assign a
    // new script after the server has started and the next request gets the new answers.
    FakeHTTPSServer server{[this](const FakeRequest& r) { return script(r); }};
    std::shared_ptr<DiduzAIHost::AIServices> ai;
    fs::path folder;

    // The environment is completed before it is moved into the services: the store needs
    // env.modelsDirectory, and nothing may read env after the move. Both tiny models are installed
    // before the services exist, so they are on disk at the first refresh.
    void SetUp() override {
        auto env = DiduzAIHost::AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
        // The parent of the support directory is kept because TearDown deletes everything below
        // it, including the scratch folders that some tests put there.
        folder = env.supportDirectory.parent_path();
        env.runner.executable = ZELK_MLX_RUNNER_EXE;
        env.mainQueue = &queue;
        env.modelHub = server.url("");
        env.downloadTransport = std::make_shared<CurlHTTPTransport>(CurlTransportConfiguration{server.caFile()});
        ModelStore store(env.modelsDirectory);
        LocalModelRuntimeTest::installTiny(store, "tiny-a", 7);
        LocalModelRuntimeTest::installTiny(store, "tiny-b", 11);
        ai = DiduzAIHost::AIServices::make(std::move(env));
    }
    // The services are released before their folder is deleted. A test's own models are locals of
    // its body and are already gone by then. The error_code overload keeps a failed removal from
    // throwing out of the teardown.
    void TearDown() override {
        ai.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Builds a model on the fixture's queue with no starting tab. The zone is fixed to UTC so that
    // nothing depends on the zone of the machine running the tests.
    std::shared_ptr<ModelManagerModel> make() {
        ModelManagerModel::Options o;
        o.queue = &queue;
        o.timeZoneID = "UTC";
        return ModelManagerModel::make(ai, std::nullopt, o);
    }
    // Results reach a model through the queue, and the queue moves while the test runs it. Between
    // two calls the model therefore keeps the state its own methods set, which lets tests check an
    // activity right after starting it.
    bool serveUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return queue.runUntil(done, limit);
    }
    // The assertion sits in a helper, so a timeout marks the test as failed but returns from
    // settle alone; the test body carries on with its next line.
    void settle(ModelManagerModel& m) { ASSERT_TRUE(serveUntil([&] { return m.isIdle(); })); }
    // The hub's tiny repository inspected and added as an experimental model: its catalogue id, or ""
    // when it was not added.
    std::string addTinyFromHub(ModelManagerModel& m) {
        // The inspection must have arrived before the add, since adding a repository that was not
        // inspected does nothing. Hence a settle after each of the two steps.
        m.inspect("org/Tiny-GGUF");
        settle(m);
        m.addExperimental("org/Tiny-GGUF");
        settle(m);
        const auto added = m.hubAdded.get();
        return added.contains("org/Tiny-GGUF") ? added.at("org/Tiny-GGUF") : std::string();
    }
};

// Follows two installed models through their whole life. Each operation is started, the queue is
// run until the model is idle, and the outcome is read from the model's notices, entries and
// activity.
TEST_F(ManagerTest, LoadUnloadVerifyAndUninstallWriteTheirOutcomesIntoTheModel) {
    auto m = make();
    int notices = 0;
    auto seen = modelsDidChange().subscribe([&] { ++notices; });
    m->refresh();
    settle(*m);
    ASSERT_EQ(m->installed().size(), 2u);
    EXPECT_EQ(m->installed()[0].card.id, "tiny-a");
    EXPECT_FALSE(m->loadedModelID());

    m->load("tiny-a");
    // The queue has not run since load, so the activity is set by the call itself. That is what
    // lets the next two calls see the model as busy.
    EXPECT_EQ(m->activity.get().at("tiny-a"), ModelActivity::loading());
    m->load("tiny-a");  // a second load of a loading model does nothing
    m->verify("tiny-a");
    // The verify was turned away: had it been accepted, the kind would have changed from loading.
    EXPECT_EQ(m->activity.get().at("tiny-a").kind, Kind::loading);
    settle(*m);
    EXPECT_EQ(m->loadedModelID(), "tiny-a");
    ASSERT_TRUE(m->notices.get().contains("tiny-a"));
    EXPECT_NE(m->notices.get().at("tiny-a").tone, ModelNotice::Tone::bad) << m->notices.get().at("tiny-a").text;
    // One change notice for the refresh, the load and the two ignored calls together.
    EXPECT_EQ(notices, 1);
    const auto card = installedCard(*m, *m->entry("tiny-a"));
    EXPECT_TRUE(card.loaded);
    EXPECT_EQ(card.loadTitle, "Unload");
    EXPECT_FALSE(card.repairEnabled) << "a loaded model is not repaired";

    m->unload();
    settle(*m);
    EXPECT_FALSE(m->loadedModelID());
    EXPECT_FALSE(m->health.get());
    // The notice left by the load goes away with the unload, so the card does not go on describing
    // a model that is no longer in memory.
    EXPECT_FALSE(m->notices.get().contains("tiny-a"));

    m->verify("tiny-b");
    settle(*m);
    EXPECT_EQ(m->notices.get().at("tiny-b").text, "Every file matches its published SHA-256.");
    {
        // Opening with both in and out keeps the file's contents; out alone would truncate it. One
        // byte at offset 100 changes and the size stays the same, so the size cannot give the
        // damage away and the digest has to. The block closes the stream, which puts the byte on
        // disk before the verify reads it.
        std::fstream f(m->entry("tiny-b")->installed->directory / "model.gguf", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put('\x7f');
    }
    // The temporary stream is closed at the end of the statement, so the one-byte file is complete
    // when the verify lists the folder.
    std::ofstream(m->entry("tiny-b")->installed->directory / "extra.bin") << "x";
    m->verify("tiny-b");
    settle(*m);
    const auto bad = m->notices.get().at("tiny-b");
    EXPECT_EQ(bad.tone, ModelNotice::Tone::bad);
    EXPECT_EQ(bad.details, (std::vector<std::string>{"Damaged: model.gguf", "Unexpected: extra.bin"}));
    // A file removed since the install: Verify names it, and the card counts only what is still on disk.
    ASSERT_GT(m->entry("tiny-b")->installed->bytesOnDisk, 0);
    std::filesystem::remove(m->entry("tiny-b")->installed->directory / "model.gguf");
    m->verify("tiny-b");
    settle(*m);
    EXPECT_EQ(m->notices.get().at("tiny-b").details, (std::vector<std::string>{"Missing: model.gguf", "Unexpected: extra.bin"}));
    // The count is 0 although the one-byte extra.bin is still in the folder: files that do not
    // belong to the model are left out of its size.
    EXPECT_EQ(m->entry("tiny-b")->installed->bytesOnDisk, 0);
    EXPECT_EQ(m->entry("tiny-b")->installed->missingFiles, 1);

    // The on-device model's listing (made from the installed models) is dropped with an uninstall.
    const DiduzAI::ProviderIdentity onDevice(HalyxCore::ProviderKind::appleFoundation);
    // The listing is put in the cache and checked first. Without that, the empty cache after the
    // uninstall would prove nothing.
    ai->directory->models(onDevice, 86'400, true);
    ASSERT_TRUE(ai->directory->cachedListing(onDevice));
    m->useInAssistant("tiny-b");
    EXPECT_TRUE(m->isDefault("tiny-b"));
    EXPECT_EQ(installedCard(*m, *m->entry("tiny-b")).useTitle, "Used in Zelk AI");
    m->uninstall("tiny-b");
    settle(*m);
    EXPECT_EQ(m->installed().size(), 1u);
    EXPECT_FALSE(m->defaultModel.get()) << "uninstalling the default clears it";
    EXPECT_FALSE(ai->settings->current().defaultModel);
    EXPECT_FALSE(ai->directory->cachedListing(onDevice));
    // Uninstalling an id that is not installed is reported like any other failure, as a bad notice
    // under that same id.
    m->uninstall("gone");
    settle(*m);
    EXPECT_EQ(m->notices.get().at("gone").tone, ModelNotice::Tone::bad);
}

// A model whose chat template cannot be used loads, but its card says at once that it cannot hold a
// conversation, and why, in the helper's words.
TEST_F(ManagerTest, ALoadedModelWithoutAUsableChatTemplateSaysSoOnItsCard) {
    struct Case {
        std::string id, chatTemplate;
        std::vector<std::string> details;
    };
    // Both models get the same sentence on their card. They differ in the details: a template that
    // is present but broken brings the helper's reason along, while an empty one has nothing to
    // explain and leaves the list empty.
    const std::vector<Case> cases{
        {"tiny-unclosed", "<|im_start|>{{ messages[0].content", {"The template has an unclosed tag."}},
        {"tiny-plain", "", {}},
    };
    // A second store over the directory the services use. The models are written before the
    // refresh, which is how the new model comes to list them.
    ModelStore store(ai->environment.modelsDirectory);
    for (const auto& c : cases) LocalModelRuntimeTest::installTiny(store, c.id, 7, 4096, c.chatTemplate);
    auto m = make();
    m->refresh();
    settle(*m);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(m->entry(c.id));
        // Nothing is unloaded between the cases, so the second pass, and the load of tiny-a after
        // the loop, also show that loading a model replaces the one loaded before it.
        m->load(c.id);
        settle(*m);
        EXPECT_EQ(m->loadedModelID(), c.id);
        ASSERT_TRUE(m->notices.get().contains(c.id));
        const auto notice = m->notices.get().at(c.id);
        EXPECT_EQ(notice.tone, ModelNotice::Tone::bad);
        EXPECT_EQ(notice.text, "This model has no chat template, so it cannot hold a conversation.");
        EXPECT_EQ(notice.details, c.details);
    }
    // A model whose template works keeps its ordinary notice.
    m->load("tiny-a");
    settle(*m);
    EXPECT_NE(m->notices.get().at("tiny-a").tone, ModelNotice::Tone::bad)
        << m->notices.get().at("tiny-a").text;
}

// Checks the exclusion in both directions: a running operation keeps a benchmark from starting,
// and a running benchmark keeps the other operations from starting. Then checks what a finished
// run and a stopped run leave behind.
TEST_F(ManagerTest, ABenchmarkIsAnActivityOfItsModelAndWaitsForEveryOtherActivity) {
    auto m = make();
    m->refresh();
    settle(*m);
    // Another model's operation holds a benchmark back.
    m->verify("tiny-b");
    m->runBenchmark("tiny-a");
    // Refused at once even though the verify belongs to the other model. The run is asked for
    // again below, once the verify has settled.
    EXPECT_FALSE(m->benchmarkRunning.get());
    settle(*m);

    m->runBenchmark("tiny-a");
    ASSERT_EQ(m->benchmarkRunning.get(), "tiny-a");
    EXPECT_EQ(m->activity.get().at("tiny-a").kind, Kind::benchmarking);
    // Nothing touches the files the helper has mapped while the run lasts.
    m->uninstall("tiny-a");
    m->repair("tiny-a");
    m->verify("tiny-a");
    m->load("tiny-a");
    m->unload();
    // All five calls came before the queue ran again, and the activity is still the benchmark's.
    // That the uninstall did nothing is confirmed later, when model.gguf is still found on disk
    // after the run.
    EXPECT_EQ(m->activity.get().at("tiny-a").kind, Kind::benchmarking);
    const auto card = installedCard(*m, *m->entry("tiny-a"));
    EXPECT_FALSE(card.uninstallEnabled || card.repairEnabled || card.verifyEnabled || card.loadEnabled);
    EXPECT_FALSE(installedCard(*m, *m->entry("tiny-b")).loadEnabled) << "no load while a benchmark runs";
    EXPECT_FALSE(benchmarkControls(*m, "tiny-b", std::chrono::system_clock::now()).pickerEnabled);
    // A second run does not take the place of the first: the running id stays tiny-a.
    m->runBenchmark("tiny-b");
    EXPECT_EQ(m->benchmarkRunning.get(), "tiny-a");

    settle(*m);
    EXPECT_FALSE(m->benchmarkRunning.get());
    EXPECT_FALSE(m->activity.get().contains("tiny-a"));
    EXPECT_TRUE(fs::exists(m->entry("tiny-a")->installed->directory / "model.gguf"));
    ASSERT_FALSE(m->benchmarkResults.get().empty()) << m->benchmarkNote.get().value_or("");
    const auto& run = m->benchmarkResults.get()[0];
    EXPECT_EQ(run.modelID, "tiny-a");
    // The run measured every prompt of the standard set, each with the tokens it read and wrote.
    ASSERT_EQ(run.samples.size(), LocalModelRuntime::LocalBenchmark::standard().prompts.size());
    for (const auto& sample : run.samples) {
        EXPECT_FALSE(sample.error) << sample.promptID << ": " << sample.error.value_or("");
        EXPECT_GT(sample.promptTokens.value_or(0), 0) << sample.promptID;
        EXPECT_GT(sample.outputTokens.value_or(0), 0) << sample.promptID;
    }
    EXPECT_TRUE(run.failures.empty());
    // The run unloads the model it measured: the helper holds no model and nothing watches memory.
    const auto unloaded = [&](const char* when) {
        // Three separate views have to agree: the manager's own state, the client that talks to
        // the helper, and the memory monitor. A model dropped from the first alone would still
        // occupy memory.
        EXPECT_FALSE(m->loadedModelID()) << when;
        EXPECT_FALSE(ai->local->client().loadedModel()) << when;
        EXPECT_FALSE(ai->local->isMonitoring()) << when;
    };
    unloaded("after a finished run");

    // A stopped run records nothing and unloads too: stopped at once, or once its model is loaded.
    const auto before = m->benchmarkResults.get().size();
    m->runBenchmark("tiny-b");
    // Cancelled before the queue has run once, so the stop meets the run at its very start.
    m->cancelBenchmark();
    settle(*m);
    EXPECT_EQ(m->benchmarkNote.get(), "The benchmark was stopped. Nothing was recorded.");
    EXPECT_EQ(m->benchmarkResults.get().size(), before);
    unloaded("after a run stopped at once");
    m->runBenchmark("tiny-b");
    // The wait also ends when the run is over, so a run that fails before loading its model does
    // not hold the test for the full limit.
    ASSERT_TRUE(serveUntil([&] { return ai->local->client().loadedModel() || !m->benchmarkRunning.get(); }));
    m->cancelBenchmark();
    settle(*m);
    unloaded("after a run stopped with its model loaded");
}

// Three ways for work to outlast its model: a load under way at close, a benchmark under way at
// close, and work under way when the last reference is dropped.
TEST_F(ManagerTest, WorkThatOutlivesAClosedOrReleasedModelIsDropped) {
    auto m = make();
    m->refresh();
    m->load("tiny-a");
    m->close();
    // Runs the queue for a fixed time instead of waiting for a state, because the expected outcome
    // is that nothing changes. The refresh and the load get a second in which to deliver results
    // that must be ignored.
    queue.runFor(std::chrono::seconds(1));
    EXPECT_TRUE(m->entries.get().empty()) << "results after close are not applied";
    EXPECT_EQ(m->activity.get().at("tiny-a").kind, Kind::loading);
    m->load("tiny-b");
    EXPECT_FALSE(m->activity.get().contains("tiny-b")) << "a closed model starts nothing";

    // Closing stops a running benchmark: it records nothing.
    auto bench = make();
    bench->runBenchmark("tiny-b");
    ASSERT_TRUE(bench->benchmarkRunning.get());
    bench->close();
    queue.runFor(std::chrono::seconds(3));
    // Read from the services' benchmark store and not from the closed model, which would show
    // nothing new in any case.
    EXPECT_TRUE(ai->local->benchmarks().results("tiny-b").empty());

    // A model released while its work runs is not reached by it.
    auto other = make();
    other->start();
    other->refresh();
    other->unload();
    // The weak pointer is taken before the last strong one is dropped. If a pending callback held
    // a shared pointer, the model would still be alive on the line after the reset. Running the
    // queue afterwards lets the leftover callbacks run with their model gone.
    std::weak_ptr<ModelManagerModel> weak = other;
    other.reset();
    EXPECT_TRUE(weak.expired()) << "nothing the work holds keeps the model";
    queue.runFor(std::chrono::milliseconds(500));
}

TEST_F(ManagerTest, HubVerdictsAndAddedCardsAreKeyedByTheResultsRepository) {
    // The weights carry two digests, a 40-digit oid and a 64-digit one under lfs; the small files
    // carry the 40-digit oid alone. The digits are filler, which is enough here because this test
    // adds the model without downloading it.
    const std::string listing = R"([{"type":"file","path":"tiny-Q4_K_M.gguf","size":4000,"oid":")" + std::string(40, 'c') +
                                R"(","lfs":{"oid":")" + std::string(64, 'b') + R"(","size":4000}},{"type":"file","path":"config.json","size":24,"oid":")" + std::string(40, 'd') + R"("},{"type":"file","path":"chat_template.jinja","size":10,"oid":")" + std::string(40, 'e') + R"("},{"type":"file","path":"tokenizer.json","size":10,"oid":")" + std::string(40, 'f') + R"("}])";
    script = [&](const FakeRequest& r) -> FakeAnswer {
        if (r.path.starts_with("/api/models?"))
            return {200, {}, R"([{"id":"org/Tiny-GGUF","author":"org","sha":")" + sha + R"(","tags":["gguf"]}])", {}};
        // The hub's answer spells the id ORG/tiny-gguf while the search result says org/Tiny-GGUF.
        // If verdicts were stored under the answer's spelling, looking them up by result.repo
        // would find nothing.
        if (r.path == "/api/models/org/Tiny-GGUF" || r.path == "/api/models/org/Tiny-GGUF/revision/" + sha)
            return {200, {}, R"({"id":"ORG/tiny-gguf","sha":")" + sha + R"(","tags":["gguf"],"config":{"model_type":"llama"}})", {}};
        if (r.path.starts_with("/api/models/org/Tiny-GGUF/tree/")) return {200, {}, listing, {}};
        // The two trailing spaces bring the body to 24 bytes, 22 for the JSON and 2 of padding,
        // which is the size the listing announces for config.json.
        if (r.path.ends_with("/config.json")) return {200, {}, R"({"model_type":"llama"}  )", {}};
        return {404, {}, "", {}};
    };
    auto m = make();
    // Padded text still searches and a blank author does not prevent it. The fake hub answers any
    // query alike, so the words actually sent are not checked here.
    m->hubText.set("  tiny \n");
    m->hubAuthor.set("   ");
    m->searchHub();
    m->searchHub();  // one search at a time
    settle(*m);
    ASSERT_EQ(m->hubResults.get().size(), 1u) << m->hubError.get().value_or("");
    const auto result = m->hubResults.get()[0];
    EXPECT_TRUE(m->hubSearched.get());

    m->addExperimental(result.repo);  // never inspected: nothing, no message
    m->inspect(result.repo);
    m->inspect(result.repo);
    // The second inspect of a repository already being inspected adds nothing, so one entry is in
    // flight.
    EXPECT_EQ(m->hubInspecting.get().size(), 1u);
    settle(*m);
    auto state = hubResult(*m, result);
    // The streamed lambda runs only if the assertion fails. It then lists each path the hub was
    // asked for, which shows the request that went wrong.
    ASSERT_TRUE(state.inspection) << state.error.value_or("") << [&] {
        std::string paths;
        for (const auto& r : server.requests()) paths += r.path + "\n";
        return paths;
    }();
    ASSERT_TRUE(state.compatibility);
    ASSERT_TRUE(state.canAdd) << state.compatibility->reason;

    m->addExperimental(result.repo);
    settle(*m);
    state = hubResult(*m, result);
    ASSERT_TRUE(state.addedID) << state.error.value_or("");
    // Once added, the result offers no second add; its card has the catalogue id to lead to
    // instead.
    EXPECT_FALSE(state.canAdd);
    ASSERT_TRUE(m->entry(*state.addedID));
    showInCatalogue(*m, *state.addedID);
    EXPECT_EQ(m->tab.get(), ModelManagerTab::catalogue);
    ASSERT_EQ(m->catalogueEntries().size(), 1u) << "the added card is found under Experimental by its id";
    // Adding puts a card in the catalogue and installs no files, so the card's action is still the
    // download.
    EXPECT_EQ(catalogueAction(*m, m->catalogueEntries()[0]).kind, CatalogueAction::Kind::download);
    EXPECT_EQ(m->hubAdded.get().count(result.repo), 1u);

    // A hub answer that does not parse reaches the page as a message and empties the results.
    script = [](const FakeRequest&) { return FakeAnswer{200, {}, "{not json", {}}; };
    m->searchHub();
    settle(*m);
    EXPECT_TRUE(m->hubResults.get().empty());
    EXPECT_TRUE(m->hubError.get());
}

// A hub repository holding the tiny model, served with the sizes and digests of its files.
struct TinyRepository {
    std::map<std::string, std::string> files;  // path -> bytes
    std::string listing;
    // Writes the tiny model to scratch, takes its weights into memory and builds the JSON listing
    // from the very bytes that will be served, so sizes and digests agree with what a download
    // receives.
    explicit TinyRepository(const fs::path& scratch) {
        MLXRunner::TinyModel::write(scratch);
        std::ifstream in(scratch / "model.gguf", std::ios::binary);
        files["tiny-Q4_K_M.gguf"] = std::string(std::istreambuf_iterator<char>(in), {});
        files["config.json"] = R"({"model_type":"llama"})";
        files["chat_template.jinja"] = "{{ messages }}";
        files["tokenizer.json"] = "{}";
        listing = "[";
        for (const auto& [path, bytes] : files) {
            // The hasher reads from a path, so each file's bytes go through the same scratch file
            // in turn. trunc removes the previous, possibly longer content, and the temporary
            // stream is closed before the digests are taken.
            std::ofstream(scratch / "f", std::ios::binary | std::ios::trunc) << bytes;
            const auto size = std::to_string(bytes.size());
            // The listing starts as "[", one character long, so the first file gets no comma and
            // each later one does.
            listing += std::string(listing.size() > 1 ? "," : "") + R"({"type":"file","path":")" + path + R"(","size":)" + size +
                       R"(,"oid":")" + FileHasher::gitBlobSHA1(scratch / "f") + "\"";
            // Only the weights get an lfs block with a SHA-256. The other files are described by
            // their git blob SHA-1 alone, so both kinds of digest are exercised.
            if (path.ends_with(".gguf")) listing += R"(,"lfs":{"oid":")" + FileHasher::sha256(scratch / "f") + R"(","size":)" + size + "}";
            listing += "}";
        }
        listing += "]";
    }
    // While set, the weights stop after their first bytes until it returns.
    std::function<void()> stall;
    FakeAnswer answer(const FakeRequest& r) const {
        if (r.path == "/api/models/org/Tiny-GGUF") return {200, {}, R"({"sha":")" + sha + R"(","tags":["gguf"]})", {}};
        if (r.path.starts_with("/api/models/org/Tiny-GGUF/tree/")) return {200, {}, listing, {}};
        // Files are served under the exact revision reported above. A request for another
        // revision, or for a path outside the map, falls through to the 404.
        const std::string base = "/org/Tiny-GGUF/resolve/" + sha + "/";
        if (r.path.starts_with(base))
            if (const auto it = files.find(r.path.substr(base.size())); it != files.end()) {
                FakeAnswer a{200, {}, it->second, {}};
                // stall is looked at for each request, so a test can set it between two downloads.
                // The answer then halts 64 bytes into the weights, leaving the download under way
                // for as long as the test needs.
                if (stall && it->first.ends_with(".gguf")) a.stallAfter = 64, a.stall = stall;
                return a;
            }
        return {404, {}, "", {}};
    }
};

// Every model is under at least one chip of the Catalogue tab: its own categories, or when the catalogue
// gives it none, one chosen from what it is and how it fits.
TEST(CatalogueChips, EveryModelIsListedUnderAChip) {
    using V = VerificationLevel;
    using F = CompatibilityReport::Class;
    using C = ModelCategory;
    // Each row gives a model's own categories, verification, fit and vision flag, then the chips
    // expected. The third row shows that "installed" does not count as a chip: a model with that
    // category alone still falls to recommended. The vision row shows that vision is chosen ahead
    // of experimental even when the fit is unsupported.
    const struct {
        const char* what;
        std::vector<C> categories;
        V verification;
        F fit;
        bool vision;
        std::vector<C> listed;
    } cases[] = {
        {"own categories only",
         {C::reasoning, C::coding},
         V::verifiedInHalyx,
         F::compatible,
         false,
         {C::reasoning, C::coding}},
        {"vouched, fits, no category", {}, V::verifiedInHalyx, F::excellentFit, false, {C::recommended}},
        {"vouched by the sheet, installed only",
         {C::installed},
         V::divodiziDiDezav,
         F::compatible,
         false,
         {C::recommended}},
        {"vouched, too big for now", {}, V::divodiziDiDezav, F::memoryIntensive, false, {C::experimental}},
        {"refused by the catalogue", {}, V::unsupported, F::unsupported, false, {C::experimental}},
        {"vision model without a category", {}, V::verifiedInHalyx, F::unsupported, true, {C::vision}},
        {"experimental", {C::experimental}, V::experimental, F::experimental, false, {C::experimental}},
    };
    for (const auto& c : cases) {
        ModelRegistryEntry e;
        e.card.id = c.what;
        e.card.sheet.verification = c.verification;
        if (c.vision) e.card.capabilities.push_back(LocalCapability::vision);
        e.compatibility.compatibility = c.fit;
        e.categories = c.categories;
        // Chips are gathered in the order of browsableCategories, so the expected lists have to be
        // written in that order too.
        std::vector<C> listed;
        for (const auto category : ModelManagerModel::browsableCategories())
            if (ModelManagerModel::listedUnder(e, category)) listed.push_back(category);
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

TEST_F(ManagerTest, TheChipFiguresAndTheListingFollowTheChipThatListsAModel) {
    auto m = make();
    // Lets whatever make() set going finish first, so that no late result replaces the entries set
    // by hand below.
    settle(*m);
    ModelRegistryEntry sorted, loose;
    sorted.card.id = "sorted", sorted.card.sheet.verification = VerificationLevel::verifiedInHalyx;
    sorted.compatibility.compatibility = CompatibilityReport::Class::compatible;
    sorted.categories = {ModelCategory::reasoning};
    loose = sorted;
    // A copy of the first entry that differs in its id and its lack of categories. Being verified
    // and compatible, it is listed under recommended, which is why reasoning and recommended each
    // count 1 and experimental 0.
    loose.card.id = "loose", loose.categories = {};
    m->entries.set({sorted, loose});
    EXPECT_EQ(m->count(ModelCategory::reasoning), 1);
    EXPECT_EQ(m->count(ModelCategory::recommended), 1);
    EXPECT_EQ(m->count(ModelCategory::experimental), 0);
    m->category.set(ModelCategory::recommended);
    ASSERT_EQ(m->catalogueEntries().size(), 1u);
    EXPECT_EQ(m->catalogueEntries()[0].card.id, "loose");
}

// Takes a model from the hub through add, search, download and install, then damages its weights
// and repairs them.
TEST_F(ManagerTest, AnExperimentalModelDownloadsThroughTheWatcherAndRepairsBesideItsFiles) {
    const TinyRepository repo(folder / "scratch");
    script = [&](const FakeRequest& r) { return repo.answer(r); };
    auto m = make();
    int notices = 0;
    auto seen = modelsDidChange().subscribe([&] { ++notices; });
    const std::string id = addTinyFromHub(*m);
    ASSERT_FALSE(id.empty()) << m->hubInspectErrors.get().begin()->second;
    m->category.set(ModelCategory::experimental);
    // Both the padding and the capitals are ignored: the entry came from org/Tiny-GGUF and is
    // still found.
    m->catalogueSearch.set("  TINY ");
    EXPECT_EQ(m->catalogueEntries().size(), 1u);
    m->catalogueSearch.set(" \t ");
    EXPECT_EQ(m->catalogueEntries().size(), 1u) << "blank text shows the whole category";
    m->catalogueSearch.set("zzz");
    EXPECT_TRUE(m->catalogueEntries().empty());
    EXPECT_EQ(m->count(ModelCategory::experimental), 1) << "counts ignore the search";
    m->download(m->entry(id)->card);
    EXPECT_TRUE(m->isWatching());
    // Being installed is not enough to stop waiting. The model must be idle too, so that the
    // change notice and the installed size read below are already in place.
    ASSERT_TRUE(serveUntil([&] { return m->entry(id) && m->entry(id)->isInstalled() && m->isIdle(); }))
        << (m->downloadErrors.get().empty() ? "" : m->downloadErrors.get().begin()->second);
    EXPECT_EQ(m->downloadStatus(id)->state.kind, DownloadStatus::State::Kind::completed);
    EXPECT_EQ(notices, 1);
    EXPECT_GT(m->installedBytes.get(), 0);
    EXPECT_EQ(catalogueAction(*m, *m->entry(id)).kind, CatalogueAction::Kind::installed);
    EXPECT_EQ(diskSummary(*m).back().label, "Installed models");

    // A damaged file is fetched again into a new file: whoever has the old one open (the helper's
    // mapping) keeps reading it, and the model's path holds the good bytes.
    const auto weights = m->entry(id)->installed->directory / "tiny-Q4_K_M.gguf";
    {
        // Changes byte 64 without changing the length. The stream closes with the block, so the
        // damage is on disk before the repair starts.
        std::fstream f(weights, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(64);
        f.put('\x55');
    }
    std::ifstream mapped(weights, std::ios::binary);
    m->repair(id);
    settle(*m);
    EXPECT_EQ(m->notices.get().at(id).text, "Repaired 1 file(s).");
    // Read only now, after the repair, through the stream opened before it. Bytes read earlier
    // would say nothing about what the repair did to the open file.
    const std::string before(std::istreambuf_iterator<char>(mapped), {});
    ASSERT_GT(before.size(), 64u);
    EXPECT_EQ(before[64], '\x55') << "the open file was not rewritten in place";
    std::ifstream now(m->entry(id)->installed->directory / "tiny-Q4_K_M.gguf", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(now), {}), repo.files.at("tiny-Q4_K_M.gguf"));
}

// The stalled weights hold the download open, so the pause is sure to meet it halfway and not
// after it has completed.
TEST_F(ManagerTest, APausedDownloadResumesWithoutAnError) {
    TinyRepository repo(folder / "scratch");
    // Atomic because the stall reads it while the test's thread sets it.
    std::atomic<bool> release{false};
    repo.stall = [&] {
        // At most 500 waits of 10 ms, about 5 seconds. If an assertion ends the test before
        // release is set, the server is not left waiting for good.
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    script = [&](const FakeRequest& r) { return repo.answer(r); };
    auto m = make();
    const std::string id = addTinyFromHub(*m);
    ASSERT_FALSE(id.empty());
    m->download(m->entry(id)->card);
    using K = DownloadStatus::State::Kind;
    ASSERT_TRUE(serveUntil([&] { return m->downloadStatus(id) && m->downloadStatus(id)->state.kind == K::downloading; }));
    m->pauseDownload(id);
    ASSERT_TRUE(serveUntil([&] { return m->downloadStatus(id)->state.kind == K::paused; }));
    // Set before the resume, because the resumed request for the weights goes through the same
    // stall and would be held up again.
    release = true;
    m->resumeDownload(id);
    ASSERT_TRUE(serveUntil([&] { return m->entry(id) && m->entry(id)->isInstalled() && m->isIdle(); }));
    EXPECT_TRUE(m->downloadErrors.get().empty());
    EXPECT_EQ(m->downloadStatus(id)->state.kind, K::completed);
}

// The statuses a worker reads right after it starts, pauses, resumes or cancels a download are older
// than the watcher's news that reach the main queue before them: the later news stay. Here the whole
// download ends before the main queue runs, so the watcher's drain (queued when the download began) holds
// "completed" and the starting worker's reading, queued after it, still says "queued".
TEST_F(ManagerTest, AStatusReadByAWorkerNeverReplacesTheWatchersLaterNews) {
    TinyRepository repo(folder / "scratch");
    script = [&](const FakeRequest& r) { return repo.answer(r); };
    auto m = make();
    const std::string id = addTinyFromHub(*m);
    ASSERT_FALSE(id.empty());
    using K = DownloadStatus::State::Kind;
    // Asks the download manager directly, past the model and the queue, so the test can learn that
    // the download ended while the model has not been told anything yet.
    auto managerSays = [&](K kind) {
        for (const auto& s : ai->local->downloads().statuses())
            if (s.id == id && s.state.kind == kind) return true;
        return false;
    };
    // From here until settle the queue is not run, so the news of the whole download piles up in
    // it. Waiting with serveUntil would deliver the news as it came and lose the order under test.
    m->download(m->entry(id)->card);
    while (!managerSays(K::completed) && !managerSays(K::failed)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(managerSays(K::completed));
    settle(*m);
    ASSERT_TRUE(m->downloadStatus(id));
    EXPECT_EQ(m->downloadStatus(id)->state.kind, K::completed);
    // An older status put back last would also carry its older byte count, so the figures are
    // checked along with the kind.
    EXPECT_EQ(m->downloadStatus(id)->bytesDone, m->downloadStatus(id)->bytesTotal);
    EXPECT_TRUE(m->entry(id) && m->entry(id)->isInstalled());
}

// A download that failed shows its failure; once it is cancelled its card says "Cancelled" and no longer
// carries the failure of the download that was given up.
TEST_F(ManagerTest, ACancelledFailedDownloadKeepsNoFailureText) {
    TinyRepository repo(folder / "scratch");
    // Only the weights are refused. The description, the listing and the small files are still
    // answered, so the model can be inspected and added before its download fails.
    script = [&](const FakeRequest& r) {
        if (r.path.ends_with(".gguf")) return FakeAnswer{403, {}, "", {}};
        return repo.answer(r);
    };
    auto m = make();
    const std::string id = addTinyFromHub(*m);
    ASSERT_FALSE(id.empty());
    m->download(m->entry(id)->card);
    using K = DownloadStatus::State::Kind;
    ASSERT_TRUE(
        serveUntil([&] { return m->downloadStatus(id) && m->downloadStatus(id)->state.kind == K::failed; }));
    EXPECT_FALSE(m->downloadStatus(id)->state.message.empty());
    // Lets the failure be recorded in full before the cancel; otherwise there might be no error
    // text yet for the cancel to clear.
    settle(*m);

    // The Downloads and Catalogue cards show a recorded download error under every state but Failed.
    m->cancelDownload(id);
    ASSERT_TRUE(serveUntil([&] { return m->downloadStatus(id)->state.kind == K::cancelled && m->isIdle(); }));
    EXPECT_FALSE(m->downloadErrors.get().contains(id)) << m->downloadErrors.get().at(id);
}

// A repair fetches through the same downloads, so pausing one ends it as a failed repair with a
// bad notice. When the resumed download completes, that notice must go.
TEST_F(ManagerTest, ARepairPausedAndResumedLeavesNoFailureOnTheRepairedModel) {
    TinyRepository repo(folder / "scratch");
    script = [&](const FakeRequest& r) { return repo.answer(r); };
    auto m = make();
    const std::string id = addTinyFromHub(*m);
    ASSERT_FALSE(id.empty());
    m->download(m->entry(id)->card);
    ASSERT_TRUE(serveUntil([&] { return m->entry(id) && m->entry(id)->isInstalled() && m->isIdle(); }));
    {
        std::fstream f(m->entry(id)->installed->directory / "tiny-Q4_K_M.gguf", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(64);
        f.put('\x55');
    }
    std::atomic<bool> release{false};
    // Set only after the first install, which therefore ran at full speed. The script holds the
    // repository by reference, so the repair's request sees the new stall.
    repo.stall = [&] {
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    using K = DownloadStatus::State::Kind;
    m->repair(id);
    ASSERT_TRUE(serveUntil([&] { return m->downloadStatus(id)->state.kind == K::downloading; }));
    m->pauseDownload(id);
    // Waits for the notice as well as for idleness, since the repair reports its interruption
    // there while the download itself stands at paused.
    ASSERT_TRUE(serveUntil([&] { return m->notices.get().contains(id) && m->isIdle(); }));
    EXPECT_EQ(m->notices.get().at(id).tone, ModelNotice::Tone::bad) << m->notices.get().at(id).text;
    EXPECT_EQ(m->downloadStatus(id)->state.kind, K::paused);

    release = true;
    m->resumeDownload(id);
    ASSERT_TRUE(serveUntil([&] { return m->downloadStatus(id)->state.kind == K::completed && m->isIdle(); }));
    EXPECT_FALSE(m->notices.get().contains(id)) << "the card no longer says the repair failed: " << m->notices.get().at(id).text;
    std::ifstream now(m->entry(id)->installed->directory / "tiny-Q4_K_M.gguf", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(now), {}), repo.files.at("tiny-Q4_K_M.gguf"));
}

TEST_F(ManagerTest, LoadProgressIsThrottledClampedAndDroppedOnceTheLoadEnded) {
    // A clock moved by hand. The 50 ms window is measured on it, so the short real waits below do
    // not affect which figures get through.
    auto now = std::chrono::steady_clock::time_point{};
    ModelManagerModel::Options o;
    o.queue = &queue;
    o.clock = [&] { return now; };
    auto m = ModelManagerModel::make(ai, std::nullopt, o);
    // The activity is set directly and no load runs, so the only progress figures are those the
    // test sends.
    m->activity.set({{"tiny-a", ModelActivity::loading()}});
    auto progress = m->loadProgress("tiny-a");
    progress(0.2);
    progress(0.3);  // within 50 ms of the last one: dropped
    queue.runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(m->activity.get().at("tiny-a"), ModelActivity::loading(0.2));
    now += std::chrono::milliseconds(50);
    progress(7.5);  // a helper's figure beyond 1
    queue.runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(m->activity.get().at("tiny-a"), ModelActivity::loading(1.0));
    // Of the three figures sent so far, 0.2 and 7.5 were delivered, the latter as 1.0; 0.3 came at
    // the same clock time as 0.2 and was dropped.
    EXPECT_EQ(m->progressDeliveries(), 2u);
    m->activity.set({});
    // The window has passed again, so throttling cannot be what stops 0.9. It is dropped because
    // the model has no loading activity left, and it must not bring one back.
    now += std::chrono::milliseconds(50);
    progress(0.9);  // after the load ended
    queue.runFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(m->activity.get().empty());
}

TEST_F(ManagerTest, TabsAndDownloadCardsFollowTheirStates) {
    ModelManagerModel::Options o;
    o.queue = &queue;
    EXPECT_EQ(ModelManagerModel::make(ai, ModelManagerTab::benchmarks, o)->tab.get(), ModelManagerTab::benchmarks);
    // Each tab has to survive the trip to its raw value and back. The next check shows that the
    // lookup is exact: the capitalised "Installed" names no tab.
    for (auto t : allModelManagerTabs) EXPECT_EQ(modelManagerTabFromRaw(rawValue(t)), t);
    EXPECT_EQ(modelManagerTabFromRaw("Installed"), std::nullopt);
    EXPECT_FALSE(needsMLX(ModelManagerTab::usage));

    auto m = make();
    m->refresh();
    settle(*m);
    using S = DownloadStatus::State::Kind;
    // Builds a status of the given kind and id and returns the actions of its buttons in display
    // order, so the expected lists below fix the order as well as the choice.
    const auto actions = [&](S kind, const std::string& id) {
        DownloadStatus st;
        st.id = id;
        st.state.kind = kind;
        std::vector<DownloadAction> out;
        for (const auto& b : downloadButtons(*m, st)) out.push_back(b.action);
        return out;
    };
    EXPECT_EQ(actions(S::downloading, "tiny-a"), (std::vector{DownloadAction::pause, DownloadAction::cancel}));
    EXPECT_EQ(actions(S::paused, "tiny-a"), (std::vector{DownloadAction::resume, DownloadAction::cancel}));
    EXPECT_EQ(actions(S::failed, "tiny-a"), (std::vector{DownloadAction::retry, DownloadAction::cancel}));
    EXPECT_EQ(actions(S::completed, "tiny-a"), (std::vector{DownloadAction::verify, DownloadAction::repair}));
    EXPECT_EQ(actions(S::cancelled, "tiny-a"), (std::vector{DownloadAction::downloadAgain}));
    // Downloading again needs a model the manager knows. With no entry for the id, the cancelled
    // card has no button.
    EXPECT_TRUE(actions(S::cancelled, "unknown").empty());
    // A download that completed for a model uninstalled since is not shown as installed; one that failed
    // or was cancelled still shows what happened.
    const auto status = [](const std::string& id, S kind) {
        DownloadStatus st;
        st.id = id, st.state.kind = kind;
        return st;
    };
    m->downloads.set({status("gone", S::completed), status("gone-too", S::failed), status("tiny-a", S::completed)});
    std::vector<std::string> shown;
    for (const auto& d : shownDownloads(*m)) shown.push_back(d.id);
    EXPECT_EQ(shown, (std::vector<std::string>{"gone-too", "tiny-a"}));
    m->downloads.set({});
    DownloadStatus odd;
    odd.bytesDone = 900, odd.bytesTotal = 100;  // a server that sent more than it announced
    // 900 of 100 bytes would be 900 percent and is capped at 100. With a total of 0 there is
    // nothing to divide by, so no figure is given at all.
    EXPECT_EQ(downloadPercent(odd), 100);
    odd.bytesTotal = 0;
    EXPECT_EQ(downloadPercent(odd), std::nullopt);

    // Elapsed seconds after the clock moved back read 0.
    m->benchmarkRunning.set("tiny-a");
    m->benchmarkStartedAt.set(std::chrono::system_clock::now());
    // The moment passed in lies an hour before the start, a difference of -3600 seconds, which is
    // raised to 0.
    EXPECT_EQ(benchmarkControls(*m, "tiny-a", std::chrono::system_clock::now() - std::chrono::hours(1)).elapsedSeconds, 0);
    EXPECT_EQ(uninstallConfirmation("Tiny").title, "Uninstall this model?");
    EXPECT_EQ(uninstallConfirmation("Tiny").subject, "Tiny");
    EXPECT_EQ(runnerText(std::nullopt), "Not running (starts when a model is loaded)");
}

}  // namespace
