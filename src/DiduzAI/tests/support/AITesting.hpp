#pragma once

// A generation service over a temporary AI folder, an in-memory key store, a scripted on-device provider
// and a scripted OpenAI-compatible endpoint on the loopback interface, with a clock the test sets.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "DiduzAI/GenerationService.hpp"
#include <nlohmann/json.hpp>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/FakeHTTPServer.hpp"

namespace AITesting {

using HalyxCore::Date;

inline Date at(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

// A folder under the temporary directory, removed at the end.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        static std::atomic<int> n{0};
        path = std::filesystem::temp_directory_path() /
               ("diduzai-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
};

// A clock that moves only when told to.
struct ManualClock {
    std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(1'700'000'000);
    std::function<Date()> fn() const {
        return [s = seconds] { return at(s->load()); };
    }
    void advance(double by) { seconds->store(seconds->load() + by); }
    Date now() const { return at(seconds->load()); }
};

// An on-device provider that plays back the events it was given.
class ScriptedLocalProvider : public DiduzAI::LocalModelProviding {
  public:
    explicit ScriptedLocalProvider(HalyxCore::ProviderKind kind = HalyxCore::ProviderKind::mlx) : kind_(kind) {}
    HalyxCore::ProviderKind kind() const override { return kind_; }
    std::vector<HalyxCore::ModelInfo> listModels() override {
        std::lock_guard lock(lock_);
        if (listFailure) throw *listFailure;
        return models;
    }
    HalyxCore::ConnectionStatus verify() override { return {true, "Ready.", 1, std::nullopt, {}}; }
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent) override {
        {
            std::lock_guard lock(lock_);
            requests.push_back(request);
        }
        auto events = script;
        return HalyxCore::EventStream::start(
            [events](const HalyxCore::EventStream::Continuation& out) {
                for (const auto& e : events)
                    if (!out.yield(e)) return;
            },
            HalyxCore::eventWeight, HalyxCore::EventStream::defaultLimit, {}, std::move(parent));
    }
    std::optional<std::uint64_t> memoryFootprintBytes(const std::string& modelID) override {
        return modelID == "big" ? std::optional<std::uint64_t>(8ull << 30) : std::nullopt;
    }

    std::mutex lock_;
    std::vector<HalyxCore::ModelInfo> models;
    std::optional<HalyxCore::HalyxError> listFailure;
    std::vector<HalyxCore::StreamEvent> script;
    std::vector<HalyxCore::GenerationRequest> requests;

  private:
    HalyxCore::ProviderKind kind_;
};

// A chat-completions answer streamed as server-sent events: the text in pieces, then usage, then [DONE].
inline std::string completionBody(const std::vector<std::string>& pieces, int inputTokens, int outputTokens,
                                  const std::string& finish = "stop") {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        nlohmann::json chunk = {{"id", "r1"}, {"model", "served-model"},
                                {"choices", {{{"index", 0}, {"delta", {{"content", pieces[i]}}}}}}};
        if (i + 1 == pieces.size()) chunk["choices"][0]["finish_reason"] = finish;
        lines.push_back(chunk.dump());
    }
    lines.push_back(nlohmann::json({{"choices", nlohmann::json::array()},
                                    {"usage", {{"prompt_tokens", inputTokens}, {"completion_tokens", outputTokens}}}})
                        .dump());
    lines.push_back("[DONE]");
    return HalyxTest::sseBody(lines);
}

inline void answerSSE(HalyxTest::Reply& reply, const std::string& body) {
    reply.respond(200, body, {{"Content-Type", "text/event-stream"}});
}

// Everything a generation test needs, wired as the application wires it.
struct World {
    TempFolder folder;
    ManualClock clock;
    std::shared_ptr<DiduzAI::ProviderSettingsStore> settings;
    std::shared_ptr<HalyxCore::InMemoryCredentialStore> keys = std::make_shared<HalyxCore::InMemoryCredentialStore>();
    std::shared_ptr<ScriptedLocalProvider> local = std::make_shared<ScriptedLocalProvider>();
    std::shared_ptr<DiduzAI::ModelDirectory> directory;
    std::shared_ptr<DiduzAI::PrivacyGate> gate;
    std::shared_ptr<DiduzAI::UsageLedger> ledger;
    std::shared_ptr<DiduzAI::GenerationService> service;

    explicit World(bool withLedger = true, bool withLocal = true) {
        settings = std::make_shared<DiduzAI::ProviderSettingsStore>(folder.path);
        std::vector<std::shared_ptr<HalyxCore::ChatProvider>> locals;
        if (withLocal) locals.push_back(local);
        DiduzAI::ProviderFactory factory(settings, keys, std::make_shared<HalyxCore::CurlTransport>(), locals);
        directory = std::make_shared<DiduzAI::ModelDirectory>(factory, folder.path, clock.fn());
        gate = std::make_shared<DiduzAI::PrivacyGate>(clock.fn());
        if (withLedger) ledger = std::make_shared<DiduzAI::UsageLedger>(folder.path, "UTC");
        // Retries wait no time in tests.
        service = DiduzAI::GenerationService::make(factory, directory, gate, ledger, 1, clock.fn(),
                                                   [](double, const Platform::CancellationToken&) {});
    }

    // A custom endpoint on the fake server, with one model of the given limits and price.
    HalyxCore::ModelRef endpoint(const HalyxTest::FakeHTTPServer& server, const std::string& id = "E1") {
        HalyxCore::EndpointProfile p;
        p.id = id;
        p.name = "Local server";
        p.baseURL = server.baseURL() + "/v1";
        p.createdAt = clock.now();
        settings->upsertEndpoint(p);
        return HalyxCore::ModelRef(HalyxCore::ProviderKind::custom, "m1", id);
    }

    // Writes the model cache file before the directory first reads it, as earlier listings would have.
    void seed(const std::vector<HalyxCore::ModelInfo>& models) {
        nlohmann::json file = nlohmann::json::object();
        for (const auto& m : models) {
            auto& entry = file[DiduzAI::ProviderIdentity(m.ref).id()];
            entry["fetchedAt"] = "2023-11-14T22:13:20Z";
            entry["models"].push_back(DiduzAI::toJSON(DiduzAI::ModelDescriptor{m, std::nullopt, std::nullopt}));
        }
        std::ofstream(folder.path / DiduzAI::ModelDirectory::cacheFileName) << file.dump();
    }
};

inline HalyxCore::ModelInfo model(HalyxCore::ModelRef ref, std::set<HalyxCore::Capability> caps = {HalyxCore::Capability::text},
                                  std::optional<std::int64_t> context = std::nullopt,
                                  std::optional<HalyxCore::Pricing> pricing = std::nullopt) {
    HalyxCore::ModelInfo m;
    m.ref = std::move(ref);
    m.displayName = m.ref.modelID;
    m.capabilities = std::move(caps);
    m.contextLength = context;
    m.pricing = std::move(pricing);
    return m;
}

}  // namespace AITesting
