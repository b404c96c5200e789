#pragma once

// The on-device model of this system: the smallest installed local model that the hardware probe accepts
// (the runtime's compatibility verdict is not "unsupported"), run by the model helper through the local
// runtime service, which admits each generation under its memory governor. Structured answers are generated under the helper's
// JSON-schema constraint; when the helper cannot use a schema the model is asked for JSON in plain text.
// Every helper failure is mapped onto an IntelligenceError (a context that does not fit becomes
// contextWindowExceeded, so the assistant retries once with less context).
//
// Keeps no state of its own; calls may overlap (the helper client serialises generations behind its gate).

#include <memory>
#include <optional>
#include <string>

#include "LocalModelRuntime/LocalAIService.hpp"
#include "DiduzIntelligence/Backend.hpp"

namespace DiduzIntelligence {

class LocalModelBackend : public LanguageModelBackend {
  public:
    explicit LocalModelBackend(std::shared_ptr<LocalModelRuntime::LocalAIService> service);

    IntelligenceAvailability availability() override;
    std::string respond(const std::string& instructions, const std::string& prompt, const GenerationOptions& options) override;
    void stream(const std::string& instructions, const std::string& prompt, const GenerationOptions& options,
                const SnapshotSink& sink, const CancelCheck& cancelled) override;
    nlohmann::json structured(const std::string& instructions, const std::string& prompt, const std::string& schemaHint,
                              const GenerationOptions& options) override;
    // Local models answer in the languages they were trained on; the model is asked in the user's language.
    bool supportsLanguage(const std::string& localeIdentifier) override;

    // The model that answers: the smallest installed one the runtime does not judge unsupported here and
    // whose last load did not fail.
    std::optional<LocalModelRuntime::InstalledModel> chosenModel() const;
    // A failure of the helper as the assistant's error; its text flattened, neutralised and cut to 160.
    static IntelligenceError mapError(const LocalModelRuntime::LocalAIError& error);

  private:
    std::string generate(const std::string& instructions, const std::string& prompt, const GenerationOptions& options,
                         MLXRunnerProtocol::WireResponseFormat format, const std::optional<nlohmann::json>& schema,
                         const SnapshotSink& sink, const CancelCheck& cancelled);

    std::shared_ptr<LocalModelRuntime::LocalAIService> service_;
};

}  // namespace DiduzIntelligence
