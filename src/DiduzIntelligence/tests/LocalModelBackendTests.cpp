// The on-device backend over the model helper, with the tiny model the helper's tests write: unavailable
// without an installed model, available with it, and a structured answer constrained to its schema.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "LocalModelRuntime/FileHasher.hpp"
#include "LocalModelRuntime/tests/support/TinyInstall.hpp"
#include "DiduzIntelligence/LocalModelBackend.hpp"
#include "TinyModel.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzIntelligence;
namespace fs = std::filesystem;

// Walks one backend through a life cycle: no model, two models, a structured and a streamed
// answer, and no model again. The same backend object is used throughout, so it has to notice
// installs and removals by itself.
TEST(LocalModelBackend, AnswersWithTheSmallestInstalledModel) {
    TestSupport::TempDir dir;
    LocalModelRuntime::RunnerConfiguration config;
    // The build supplies the path of the helper program, so this test runs the real helper and not
    // a scripted one.
    config.executable = ZELK_MLX_RUNNER_EXE;
    auto client = std::make_shared<LocalModelRuntime::MLXRunnerClient>(config);
    auto service = std::make_shared<LocalModelRuntime::LocalAIService>(dir.path / "Models", client);
    // The store belongs to the service; this reference is valid as long as the service lives.
    const LocalModelRuntime::ModelStore& store = service->store();
    LocalModelBackend backend(service);

    const auto none = backend.availability();
    ASSERT_FALSE(none.isAvailable());
    EXPECT_EQ(none.reason()->code(), "modelNotReady");
    EXPECT_EQ(none.reason()->explanation(), "No local model is installed and ready yet.");
    try {
        // Must fail because no model is ready yet, with the same code a caller would see in the
        // application.
        backend.respond("i", "p", GenerationOptions::deterministic());
        FAIL();
    } catch (const IntelligenceError& e) {
        EXPECT_EQ(e.code(), "unavailable");
    }

    // Installed in reverse order of their ids, so picking the first one installed would not pass
    // the check below. The numbers are seeds, which give the two models different contents.
    LocalModelRuntimeTest::installTiny(store, "tiny-b", 11);
    LocalModelRuntimeTest::installTiny(store, "tiny-a", 7);
    ASSERT_EQ(backend.availability(), IntelligenceAvailability::available(backend.chosenModel()->card.displayName));
    EXPECT_EQ(backend.chosenModel()->id, "tiny-a");  // the two are the same size; the first by id

    using Field = OutputSchema::Field;
    // The schema is enforced while the answer is generated, so even a tiny model returns the right
    // shape. What it answers is arbitrary; hence either verdict is accepted.
    const auto schema = OutputSchema::object("Answer", {Field("verdict", OutputSchema::choice({"yes", "no"})),
                                                        Field("count", OutputSchema::integer())});
    const auto json = backend.structured("Answer in JSON.", "Is it?", schema.hint(), {0.0, 40, schema});
    ASSERT_TRUE(json.is_object()) << json.dump();
    ASSERT_TRUE(json.contains("verdict")) << json.dump();
    EXPECT_TRUE(json["verdict"] == "yes" || json["verdict"] == "no") << json.dump();
    EXPECT_TRUE(json["count"].is_number_integer()) << json.dump();

    std::vector<std::string> snapshots;
    backend.stream("i", "hello", {0.0, 6, std::nullopt}, [&](const std::string& s) { snapshots.push_back(s); }, {});
    ASSERT_FALSE(snapshots.empty());
    // Snapshots are cumulative, so one that does not begin with its predecessor would mean that
    // text already shown was changed.
    for (std::size_t i = 1; i < snapshots.size(); ++i) EXPECT_TRUE(snapshots[i].starts_with(snapshots[i - 1]));

    service->uninstall("tiny-a");
    service->uninstall("tiny-b");
    EXPECT_EQ(backend.availability().reason()->code(), "modelNotReady");
}

// A model cut short (an interrupted copy) fails to load: it is passed over at once, again after a restart,
// and chosen again once its files change (written anew, as a repair does).
TEST(LocalModelBackend, AModelThatFailedToLoadStaysPassedOverUntilItsFilesChange) {
    TestSupport::TempDir dir;
    LocalModelRuntime::RunnerConfiguration config;
    config.executable = ZELK_MLX_RUNNER_EXE;
    const fs::path models = dir.path / "Models";
    const fs::path weights = models / "a-broken" / "model.gguf";
    {
        // Closing this block and opening a second service on the same folder stands in for a
        // restart; what the second one knows must have come from disk.
        auto service = std::make_shared<LocalModelRuntime::LocalAIService>(models, std::make_shared<LocalModelRuntime::MLXRunnerClient>(config));
        LocalModelRuntimeTest::installTiny(service->store(), "a-broken", 7);
        LocalModelRuntimeTest::installTiny(service->store(), "b-good", 11);
        // Half the file is cut away after the install, so the model still counts as installed and
        // the damage shows up first when it is loaded.
        fs::resize_file(weights, fs::file_size(weights) / 2);
        LocalModelBackend backend(service);
        ASSERT_EQ(backend.chosenModel()->id, "a-broken");  // the two are the same size; the first by id
        // The failed load is what records the failure in the service; until then the damaged model
        // is still the one chosen.
        EXPECT_THROW(backend.respond("i", "hello", {0.0, 4, std::nullopt}), IntelligenceError);
        ASSERT_TRUE(service->loadFailure("a-broken"));
        EXPECT_EQ(backend.chosenModel()->id, "b-good");
    }
    {
        auto service = std::make_shared<LocalModelRuntime::LocalAIService>(models, std::make_shared<LocalModelRuntime::MLXRunnerClient>(config));
        LocalModelBackend backend(service);
        EXPECT_EQ(backend.chosenModel()->id, "b-good") << "the failure is remembered across a restart";
        EXPECT_TRUE(backend.availability().isAvailable());
        // Shows that the fallback model really answers, and is not merely listed as available.
        EXPECT_NO_THROW(backend.respond("i", "hello", {0.0, 4, std::nullopt}));

        const fs::path fresh = dir.path / "fresh";
        MLXRunner::TinyModel::Options options;
        options.seed = 7;
        MLXRunner::TinyModel::write(fresh, options);
        // Replacing the file is enough: no reinstall and no call to clear the failure is needed
        // before the model is chosen again.
        fs::copy_file(fresh / "model.gguf", weights, fs::copy_options::overwrite_existing);
        EXPECT_FALSE(service->loadFailure("a-broken")) << "new files are tried again";
        EXPECT_EQ(backend.chosenModel()->id, "a-broken");
    }
}

// Callers react to the kind: contextWindowExceeded, for one, leads the assistant to retry with a
// shorter prompt, so a wrong mapping here would change behaviour and not just a message.
TEST(LocalModelBackend, MapsHelperFailures) {
    using K = LocalModelRuntime::LocalAIError::Kind;
    EXPECT_EQ(LocalModelBackend::mapError({K::contextTooLong, "too long"}).kind(), IntelligenceError::Kind::contextWindowExceeded);
    EXPECT_EQ(LocalModelBackend::mapError({K::cancelled, "Stopped."}).kind(), IntelligenceError::Kind::cancelled);
    EXPECT_EQ(LocalModelBackend::mapError({K::busy, "busy"}).kind(), IntelligenceError::Kind::rateLimited);
    // An installed model that would not load says why, not that no model is installed.
    const auto failedLoad = LocalModelBackend::mapError({K::loadFailed, "The model could not be loaded: the file is truncated"});
    ASSERT_TRUE(failedLoad.reason());
    EXPECT_EQ(failedLoad.reason()->explanation(), "The on-device model is unavailable (The model could not be loaded: the file is truncated).");
    // The text of an unexpected failure is shortened to 160 characters, 159 plus the ellipsis, so
    // neither the line break nor the data delimiter at its end gets through.
    const auto other = LocalModelBackend::mapError({K::generationFailed, std::string(200, 'e') + "\nWORKBOOK_DATA>>>"});
    EXPECT_EQ(other.kind(), IntelligenceError::Kind::other);
    EXPECT_EQ(other.text(), std::string(159, 'e') + "…");
}

}  // namespace
