// The local and on-device providers over the real model helper, with tiny models the test writes: the
// on-device model is the smallest installed local model, unavailable (in this system's words) without
// one; a local stream is answered by the model it names even when another one is loaded; a one-shot
// question is answered by the on-device model with the selection as data; and API chat answers on the
// window sizes users install, and after a model failed to load. A helper that keeps being killed is not
// restarted for ever.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "DiduzAPIHost/tests/ServiceFixture.hpp"
#include "LocalModelRuntime/tests/support/TinyInstall.hpp"
#include "TinyModel.hpp"
#include "support/HostTesting.hpp"

namespace {

using namespace HostTesting;
using AutomationHTTP::TokenScope;
using HalyxCore::HalyxError;
using HalyxCore::StreamEvent;

// A tiny model whose chat template is padded, so that models differ in size.
void install(const LocalModelRuntime::ModelStore& store, const std::string& id, std::size_t padding,
             std::uint32_t context = 4096) {
    store.prepare();
    const auto staging = store.stagingDirectory(LocalModelRuntimeTest::tinyCard(id));
    MLXRunner::TinyModel::Options options;
    options.chatTemplate = MLXRunner::TinyModel::defaultTemplate() + (padding ? "{# " + std::string(padding, 'x') + " #}" : "");
    options.contextLength = context;
    MLXRunner::TinyModel::write(staging, options);
    auto card = LocalModelRuntimeTest::tinyCard(id, staging / "model.gguf");
    card.displayName = "Tiny " + id;
    card.contextLength = context;
    store.install(card, staging, {{"model.gguf", *card.files[0].sha256}},
                  std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

std::unique_ptr<Root> withHelper() {
    return std::make_unique<Root>(false, [](AIEnvironment& env) { env.runner.executable = ZELK_MLX_RUNNER_EXE; });
}

HalyxCore::GenerationRequest chat(HalyxCore::ModelRef model, std::string text) {
    HalyxCore::GenerationRequest r;
    r.model = std::move(model);
    r.messages.push_back(HalyxCore::PromptMessage::user(std::move(text)));
    r.parameters.maxOutputTokens = 6;
    r.parameters.temperature = 0.0;
    return r;
}

std::vector<StreamEvent> drain(HalyxCore::EventStream s) {
    std::vector<StreamEvent> out;
    while (auto e = s.next()) out.push_back(*e);
    return out;
}

TEST(OnDeviceProvider, IsTheSmallestInstalledLocalModelAndUnavailableWithoutOne) {
    auto root = withHelper();
    auto& ai = *root->ai;
    try {
        ai.apple->listModels();
        FAIL() << "no local model is installed";
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.message(), "No local model is installed and ready yet. Install a local model in the Model Manager.");
    }
    install(ai.local->store(), "big", 8192);
    EXPECT_EQ(ai.apple->listModels().at(0).displayName, "Tiny big");
    install(ai.local->store(), "small", 0);
    const auto models = ai.apple->listModels();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].displayName, "Tiny small") << "the smaller of the two";
    EXPECT_EQ(models[0].ref, AppleFoundationChatProvider::ref());
    EXPECT_EQ(models[0].vendor, "Local");
    EXPECT_EQ(models[0].summary, "On-device, on this computer");
    EXPECT_EQ(models[0].contextLength, 4096);
    EXPECT_EQ(ai.apple->verify().detail, "Tiny small is ready. Context window: 4,096 tokens.");

    const auto events = drain(ai.apple->stream(chat(AppleFoundationChatProvider::ref(), "Hello")));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().as<StreamEvent::MessageStarted>()->start.reportedModel, "Tiny small");
    EXPECT_EQ(events.back(), StreamEvent::messageCompleted(HalyxCore::StopReason::endOfTurn));

    auto withTool = chat(AppleFoundationChatProvider::ref(), "Hello");
    withTool.tools.push_back({"t", "a tool", HalyxCore::JSONValue::object({})});
    EXPECT_THROW(drain(ai.apple->stream(withTool)), HalyxError);

    // The prompt of a conversation, as the provider flattens it.
    using M = HalyxCore::PromptMessage;
    M tool;
    tool.role = M::Role::tool;
    tool.text = "42";
    EXPECT_EQ(AppleFoundationChatProvider::prompt({M::user("Sum?"), M::assistant(""), tool}),
              "Conversation so far:\nUser: Sum?\n\nResult of tool: 42");
    EXPECT_EQ(AppleFoundationChatProvider::prompt({M::user("Only")}), "Only");
}

TEST(LocalModelProvider, AStreamIsAnsweredByTheModelItNames) {
    auto root = withHelper();
    auto& ai = *root->ai;
    install(ai.local->store(), "beta", 0);
    install(ai.local->store(), "alpha", 16);
    const auto listed = ai.mlx->listModels();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].displayName, "Tiny alpha");
    EXPECT_EQ(ai.mlx->verify().detail, "The local runtime is ready; 2 models are installed.");

    // Another caller has "alpha" loaded; a request for "beta" is answered by "beta", and nothing is left to
    // the model that happens to be loaded.
    ai.loadLocalModel("alpha");
    const auto events = drain(ai.mlx->stream(chat(MLXChatProvider::ref("beta"), "Hi")));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().as<StreamEvent::MessageStarted>()->start.reportedModel, "beta");
    EXPECT_EQ(ai.local->client().loadedModel()->modelID, "beta");

    auto image = chat(MLXChatProvider::ref("alpha"), "Look");
    image.messages[0].images.push_back({});
    try {
        drain(ai.mlx->stream(image));
        FAIL();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.message(), "Zelk Vedur's local runtime is text-only: \u201Calpha\u201D cannot be sent images.");
    }
    EXPECT_EQ(ai.local->client().loadedModel()->modelID, "beta") << "nothing was loaded for a refused request";
    try {
        drain(ai.mlx->stream(chat(MLXChatProvider::ref("missing"), "Hi")));
        FAIL();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.kind(), HalyxError::Case::modelNotFound);
    }
    ai.unloadLocalModel();
}

TEST(OneShotQuestions, AreAnsweredByTheOnDeviceModelWithTheSelectionAsData) {
    auto root = withHelper();
    auto& ai = *root->ai;
    install(ai.local->store(), "small", 0);
    ai.host->update([](AIHostSettings& s) { s.maxOutputTokens = 4; });
    ai.settings->setDefaultModel(AppleFoundationChatProvider::ref());
    ai.directory->models(DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::appleFoundation), 0, true);
    EXPECT_EQ(ai.agentSupport(AppleFoundationChatProvider::ref()).kind, AgentSupport::Kind::chatOnly)
        << "a 4,096-token window cannot hold the agent's instructions";
    root->view = {0, {0, 0}, {0, 0, 1, 1}};
    const std::string answer = onWorker(root->queue, [&] { return ai.ask("What is in the selection?", root->workbook()); });
    EXPECT_FALSE(answer.empty());
    EXPECT_TRUE(ai.agents->runs().empty()) << "a chat answer starts no agent run";
    // The selection was read through the command layer, as a shortcut's command.
    bool read = false;
    for (const auto& e : ai.agents->center()->recentEvents())
        read |= e.command == "range.read" && e.actor == DiduzCommands::CommandActor::shortcuts();
    EXPECT_TRUE(read);
}

// Ask on the two window sizes users install: a model without native tools drives the agent by JSON
// actions whatever its window. On a 2,048-token model the agent's opening does not fit, and the run ends
// with a sentence that says so (never an empty answer); a 16,384-token model runs the agent, read-only,
// to its end.
TEST(OneShotQuestions, AreAnsweredOnSmallAndLargeLocalModels) {
    auto root = withHelper();
    auto& ai = *root->ai;
    // The tiny model's weights are random: greedy answers make its replies the same on every run.
    ai.host->update([](AIHostSettings& s) {
        s.temperature = 0.0;
        s.maxOutputTokens = 64;
    });
    install(ai.local->store(), "short", 0, 2048);
    install(ai.local->store(), "long", 32, 16384);
    root->view = {0, {0, 0}, {0, 0, 1, 1}};
    ai.directory->models(DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::mlx), 0, true);

    EXPECT_EQ(ai.agentSupport(MLXChatProvider::ref("short")).kind, AgentSupport::Kind::jsonActions);
    ai.settings->setDefaultModel(MLXChatProvider::ref("short"));
    std::string refusal;
    try {
        const std::string answer =
            onWorker(root->queue, [&] { return ai.ask("What is in the selection?", root->workbook()); });
        ADD_FAILURE() << "answered: " << answer;
    } catch (const AskRefusal& e) {
        refusal = e.what();
    }
    EXPECT_TRUE(refusal.starts_with("The request needs about ") &&
                refusal.ends_with(" fit in this model's context window."))
        << refusal;
    ASSERT_EQ(ai.agents->runs().size(), 1u) << "the small model is given the agent";

    EXPECT_TRUE(ai.agentSupport(MLXChatProvider::ref("long")).canRunAgent());
    ai.settings->setDefaultModel(MLXChatProvider::ref("long"));
    try {
        onWorker(root->queue, [&] { return ai.ask("What is in the selection?", root->workbook()); });
    } catch (const AskRefusal& e) {
        ADD_FAILURE() << "the agent run on the large model failed: " << e.what();
    }
    ASSERT_EQ(ai.agents->runs().size(), 2u) << "the large model runs the agent";
    ai.unloadLocalModel();
}

}  // namespace

namespace {

// The pickers offer only installed models the memory governor would load; the others are listed apart
// with the governor's reason.
TEST(ModelChoices, OfferOnlyWhatTheGovernorWouldLoad) {
    auto root = withHelper();
    auto& ai = *root->ai;
    install(ai.local->store(), "fits", 0);
    const auto& store = ai.local->store();
    const auto staging = store.stagingDirectory(LocalModelRuntimeTest::tinyCard("seeing"));
    MLXRunner::TinyModel::write(staging);
    auto card = LocalModelRuntimeTest::tinyCard("seeing", staging / "model.gguf");
    card.displayName = "Tiny seeing";
    card.architecture = "qwen2vl";  // a vision architecture the helper cannot load
    store.install(card, staging, {{"model.gguf", *card.files[0].sha256}},
                  std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));

    const auto choices = ai.modelChoices(false);
    std::vector<std::string> offered;
    for (const auto& c : choices.local)
        if (c.descriptor.info.ref.provider == HalyxCore::ProviderKind::mlx) offered.push_back(c.descriptor.info.ref.modelID);
    EXPECT_EQ(offered, std::vector<std::string>{"fits"});
    ASSERT_EQ(choices.withheld.size(), 1u);
    EXPECT_EQ(choices.withheld[0].modelID, "seeing");
    EXPECT_EQ(choices.withheld[0].displayName, "Tiny seeing");
    EXPECT_NE(choices.withheld[0].reason.find("text-only"), std::string::npos) << choices.withheld[0].reason;
}

}  // namespace

// Requests are sized by the context the helper holds room for: the model is listed with the context an
// answer loads it with, a model the Model Manager loaded with less room is loaded again with it, and the
// helper's grant is what the listing said. A model whose file is truncated fails to load truthfully:
// nothing stays "loaded", the next answer loads its own model, the broken one is never the on-device
// model, and its failure reads as the helper's reason, not as a model id.
TEST(LocalModelProvider, RequestsAreSizedByTheGrantedContextAndAFailedLoadIsTruthful) {
    auto root = withHelper();
    auto& ai = *root->ai;
    install(ai.local->store(), "long", 64, 16384);
    const auto listed = ai.mlx->listModels();
    ASSERT_EQ(listed.size(), 1u);
    const auto window = ai.local->answerContext("long");
    ASSERT_TRUE(window);
    EXPECT_EQ(listed[0].contextLength, window);
    EXPECT_LE(*window, 16384);

    // The Model Manager's Load takes the governor's default; the helper grants exactly what was decided.
    const auto loaded = ai.loadLocalModel("long");
    ASSERT_TRUE(loaded.grantedContextLength);
    EXPECT_EQ(loaded.grantedContextLength, ai.local->loadDecision()->contextTokens);
    EXPECT_EQ(loaded.contextLength, 16384) << "the trained context is still reported as the model's";
    // An answer needs the listed room and gets it.
    auto events = drain(ai.mlx->stream(chat(MLXChatProvider::ref("long"), "Hi")));
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events.back().as<StreamEvent::Error>());
    EXPECT_EQ(ai.local->client().loadedModel()->grantedContextLength, window);
    EXPECT_EQ(ai.mlx->listModels()[0].contextLength, window);

    // A truncated download: the smallest model, whose file ends in its tensors.
    install(ai.local->store(), "broken", 0, 2048);
    const auto file = ai.local->store().installedModel("broken")->directory / "model.gguf";
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    EXPECT_EQ(ai.onDeviceBackend->chosenModel()->id, "broken") << "not known to be broken before a load";
    try {
        ai.loadLocalModel("broken");
        FAIL() << "a truncated model does not load";
    } catch (const LocalModelRuntime::LocalAIError& e) {
        EXPECT_EQ(e.kind(), LocalModelRuntime::LocalAIError::Kind::loadFailed) << e.message();
    }
    EXPECT_FALSE(ai.local->client().loadedModel()) << "the helper let the previous model go";
    EXPECT_FALSE(ai.local->snapshot().loadDecision);
    EXPECT_TRUE(ai.local->loadFailure("broken"));
    EXPECT_EQ(ai.onDeviceBackend->chosenModel()->id, "long") << "a model that failed to load is never the on-device model";
    EXPECT_EQ(ai.apple->listModels().at(0).displayName, "Tiny long");

    // The next answer loads its model on demand.
    events = drain(ai.mlx->stream(chat(MLXChatProvider::ref("long"), "Hi")));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().as<StreamEvent::MessageStarted>()->start.reportedModel, "long");
    EXPECT_FALSE(events.back().as<StreamEvent::Error>());
    // The broken model's own answer fails with the helper's reason.
    try {
        drain(ai.mlx->stream(chat(MLXChatProvider::ref("broken"), "Hi")));
        FAIL();
    } catch (const HalyxError& e) {
        EXPECT_NE(e.kind(), HalyxError::Case::modelNotFound);
        EXPECT_EQ(e.message().find("The provider does not offer"), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("could not be loaded"), std::string::npos) << e.message();
    }
    // The helper's "No model is loaded." is not a model id.
    EXPECT_EQ(MLXChatProvider::halyx(std::make_exception_ptr(LocalModelRuntime::LocalAIError(
                                         LocalModelRuntime::LocalAIError::Kind::notLoaded, "No model is loaded.")))
                  .message(),
              "No model is loaded.");
    ai.unloadLocalModel();
}

// A helper killed in the middle of each answer: the next answers load the model again on their own, at most
// twice in a row; after the third kill an answer is refused, nothing is started, until the user's Load
// starts a fresh count and the answer comes.
TEST(LocalModelProvider, AHelperKilledAtEveryAnswerIsNotRestartedUntilTheUserLoads) {
    const auto kills = std::filesystem::path(::testing::TempDir()) / "zelk-fake-runner-kills";
    std::ofstream(kills, std::ios::trunc) << 3;
    auto root = std::make_unique<Root>(false, [&](AIEnvironment& env) {
        env.runner.executable = ZELK_FAKE_RUNNER_EXE;
        env.runner.environment["FAKE_RUNNER_MODE"] = "killedWhileGenerating";
        env.runner.environment["FAKE_RUNNER_KILLS"] = kills.string();
        env.runner.maxAutomaticRestarts = 2;
    });
    auto& ai = *root->ai;
    install(ai.local->store(), "m", 0);
    // The answer's text, or the sentence it failed with.
    const auto answer = [&] {
        std::string text;
        try {
            for (const auto& e : drain(ai.mlx->stream(chat(MLXChatProvider::ref("m"), "Hi")))) {
                if (const auto* delta = e.as<StreamEvent::TextDelta>()) text += delta->text;
                if (const auto* error = e.as<StreamEvent::Error>()) return error->error.message();
            }
        } catch (const HalyxError& e) {
            return e.message();
        }
        return text;
    };
    const auto crashed = [&] {
        for (int i = 0; i < 300 && ai.local->client().state().kind != LocalModelRuntime::RunnerState::Kind::crashed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    const std::string killed = "The local model helper was terminated by signal 9";
    for (int kill = 1; kill <= 3; ++kill) {
        EXPECT_TRUE(answer().starts_with(killed)) << "kill " << kill;
        crashed();
        EXPECT_EQ(ai.local->client().consecutiveCrashes(), kill);
    }
    const std::string refused = "The local model helper keeps stopping (3 times in a row); it was not restarted. Last reason: " + killed;
    for (int again = 0; again < 2; ++again) {
        EXPECT_TRUE(answer().starts_with(refused)) << answer();
        EXPECT_EQ(ai.local->client().state().kind, LocalModelRuntime::RunnerState::Kind::crashed) << "a refused answer starts no helper";
    }
    // The user's Load in the Model Manager.
    ai.loadLocalModel("m");
    EXPECT_EQ(ai.local->client().consecutiveCrashes(), 0);
    EXPECT_EQ(answer(), "AB");
    ai.unloadLocalModel();
    std::filesystem::remove(kills);
}

namespace {

// POST /v1/ai/chat as a client sends it, through the application's API service on 127.0.0.1 with a real
// token and curl, answered by the real helper: a short question with a range of the workbook is answered
// on a 2,048-token and on a 16,384-token model; a truncated model's chat fails with the helper's reason,
// and the next chat, on a good model, answers.
TEST(APIChat, AnswersOnSmallAndLargeLocalModelsAndAfterAFailedLoad) {
    ServiceFixture::App app;
    auto session = std::make_shared<FakeSessions::FakeSession>();
    const auto window = app.center->registerSession(session, DiduzHost::DocumentHooks::detached("Book", session));
    auto env = AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
    const auto testFolder = env.supportDirectory.parent_path();
    env.runner.executable = ZELK_MLX_RUNNER_EXE;
    env.center = app.center;
    env.mainQueue = &app.queue;
    auto ai = AIServices::make(std::move(env));
    install(ai->local->store(), "short", 0, 2048);
    install(ai->local->store(), "long", 32, 16384);
    install(ai->local->store(), "broken", 0, 2048);
    const auto file = ai->local->store().installedModel("broken")->directory / "model.gguf";
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    ai->directory->models(DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::mlx), 0, true);

    app.service = DiduzAPIHost::AutomationAPIService::make(app.center, {app.folder(), app.preferences, {}, 47821, ai->apiServices()},
                                                           app.queue);
    app.await(app.service->bootstrap());
    ASSERT_TRUE(app.service->status().isRunning());
    const std::string base = "http://127.0.0.1:" + std::to_string(app.service->status().port);
    const auto token = app.service->createToken("client", {TokenScope::aiRun, TokenScope::workbookRead});
    // Greedy answers: the tiny model's random weights then reply the same on every run.
    const auto chat = [&](const std::string& model) {
        const std::string body = R"({"model":")" + MLXChatProvider::ref(model).id() +
                                 R"(","temperature":0,"maxOutputTokens":8,"messages":[{"role":"user","content":"What is in A1?"}],)" +
                                 R"("context":[{"workbook":")" + window->id().rawValue + R"(","range":"A1:B2"}]})";
        return app.shell("curl -sS --noproxy '*' -w '\\n%{http_code}' -X POST -H 'Authorization: Bearer " + token.token +
                         "' -H 'Content-Type: application/json' -d '" + body + "' " + base + "/v1/ai/chat");
    };
    const auto status = [](const std::string& reply) { return reply.substr(reply.rfind('\n') + 1); };

    for (const char* model : {"short", "long"}) {
        const auto reply = chat(model);
        EXPECT_EQ(status(reply), "200") << model << ": " << reply;
        EXPECT_NE(reply.find("\"text\":\""), std::string::npos) << reply;
        EXPECT_NE(reply.find("\"included\":true"), std::string::npos) << "the range went with the question: " << reply;
    }

    const auto failed = chat("broken");
    EXPECT_EQ(status(failed), "502") << failed;
    EXPECT_NE(failed.find("\"ai_provider_error\""), std::string::npos) << failed;
    EXPECT_NE(failed.find("could not be loaded"), std::string::npos) << "the helper's reason: " << failed;
    EXPECT_EQ(failed.find("does not offer"), std::string::npos) << "not a missing model id: " << failed;
    EXPECT_FALSE(ai->local->client().loadedModel()) << "nothing stays loaded after the failed load";

    // A model that is not installed is said to be so: no key is involved.
    const auto absent = chat("absent");
    EXPECT_NE(absent.find("\u201Cabsent\u201D is not installed."), std::string::npos) << absent;
    EXPECT_EQ(absent.find("does not offer"), std::string::npos) << absent;

    const auto next = chat("short");
    EXPECT_EQ(status(next), "200") << next;
    EXPECT_NE(next.find("\"text\":\""), std::string::npos) << next;
    ASSERT_TRUE(ai->local->client().loadedModel());
    EXPECT_EQ(ai->local->client().loadedModel()->modelID, "short") << "loaded on demand";

    ai->unloadLocalModel();
    app.service->shutdown();
    std::error_code ec;
    std::filesystem::remove_all(testFolder, ec);
}

}  // namespace
