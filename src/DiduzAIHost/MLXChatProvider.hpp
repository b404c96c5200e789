#pragma once

// The installed local models as a model provider (kind mlx): lists them, says whether the local runtime
// can be used, loads the requested model on demand through the local AI service, translates a request
// into the helper's form and its events back, and maps every local failure onto a HalyxError.
//
// The request handed to the service names the model it is for, so a stream is answered by the model it
// asked for even when another caller loads a different one between this provider's load and its stream;
// the usage the generation service records is then that model's.
//
// Keeps no state: which model is loaded is the helper client's, which exist is the model store's.

#include <functional>
#include <memory>
#include <optional>

#include "LocalModelRuntime/LocalAIService.hpp"
#include "DiduzAI/ProviderFactory.hpp"
#include "HalyxCore/Domain/JSONValue.hpp"

namespace DiduzAIHost {

class MLXChatProvider final : public DiduzAI::LocalModelProviding {
  public:
    // Called after every load this provider makes (the root turns on memory-pressure monitoring).
    using DidLoad = std::function<void()>;

    MLXChatProvider(std::shared_ptr<LocalModelRuntime::LocalAIService> service, DidLoad didLoad = {});

    HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::mlx; }
    // The installed models sorted by display name (case-insensitive, stable). Throws HalyxError local with
    // the runtime's reason when local models cannot run here.
    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;
    // The registry's memory estimate of the model; nothing for an unknown model or an estimate of 0.
    std::optional<std::uint64_t> memoryFootprintBytes(const std::string& modelID) override;

    // The loaded model that serves the id: the one loaded when it is that model and the helper is ready,
    // else a load through the service. Throws HalyxError (modelNotFound for a model that is not installed).
    MLXRunnerProtocol::WireLoadedModel ensureLoaded(const std::string& modelID);

    static HalyxCore::ModelRef ref(const std::string& modelID);
    // The model as a provider lists it. Its context length is `answerContext` when given (the context an
    // answer loads it with), else the context the loaded model was granted, else the card's.
    static HalyxCore::ModelInfo info(const LocalModelRuntime::InstalledModel& model,
                                     const std::optional<MLXRunnerProtocol::WireLoadedModel>& loaded,
                                     std::optional<std::int64_t> answerContext = std::nullopt);
    static std::set<HalyxCore::Capability> capabilities(const MLXRunnerProtocol::WireLoadedModel& loaded);
    static std::set<HalyxCore::Capability> capabilities(const LocalModelRuntime::LocalModelCard& card);
    // The request in the helper's form, for the request's model. Throws HalyxError unsupported when any
    // message carries an image (the local runtime is text-only).
    static LocalModelRuntime::LocalGenerationRequest localRequest(const HalyxCore::GenerationRequest& request);
    static MLXRunnerProtocol::LocalJSON local(const HalyxCore::JSONValue& value);
    static HalyxCore::JSONValue halyx(const MLXRunnerProtocol::LocalJSON& value);
    static HalyxCore::HalyxError halyx(std::exception_ptr failure);

  private:
    void runtimeCheck() const;
    std::shared_ptr<LocalModelRuntime::LocalAIService> service_;
    DidLoad didLoad_;
};

}  // namespace DiduzAIHost
