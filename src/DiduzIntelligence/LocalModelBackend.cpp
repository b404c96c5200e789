/*
 * Answers requests with a model installed on this computer, reached through the local AI service.
 * respond(), stream() and structured() all pass through generate(), which picks the model, builds
 * the service request, collects the text and translates service errors. Nothing is remembered
 * between calls, so each one sees the models installed at that moment. SchemaRejected stays inside
 * this code: generate() throws it only when a schema was given, and structured() catches it to ask
 * again in plain text.
 */
#include "DiduzIntelligence/LocalModelBackend.hpp"

#include <algorithm>

#include "DiduzIntelligence/Detail/Text.hpp"
#include "DiduzIntelligence/PromptData.hpp"

namespace DiduzIntelligence {

namespace P = MLXRunnerProtocol;
using LocalModelRuntime::LocalAIError;

namespace {
// The helper could not constrain its output with the schema; the request takes the plain-text path.
struct SchemaRejected {};
}  // namespace

LocalModelBackend::LocalModelBackend(std::shared_ptr<LocalModelRuntime::LocalAIService> service) : service_(std::move(service)) {}

// Picks the smallest usable model, and among equal sizes the one whose id sorts first, so the
// choice does not depend on the registry's order. With "b" and "a" at 2 GB each and "c" at 4 GB,
// the result is "a". It is empty when no entry qualifies.
std::optional<LocalModelRuntime::InstalledModel> LocalModelBackend::chosenModel() const {
    std::optional<LocalModelRuntime::InstalledModel> best;
    using Class = LocalModelRuntime::CompatibilityReport::Class;
    for (const auto& entry : service_->registry().installed()) {
        if (!entry.installed || entry.compatibility.compatibility == Class::unsupported) continue;
        const auto& m = *entry.installed;
        // A model whose files would not load (a truncated download, a file removed) is never the on-device model.
        if (service_->loadFailure(m.id) || m.missingFiles > 0) continue;
        if (!best || m.sizeBytes < best->sizeBytes || (m.sizeBytes == best->sizeBytes && m.id < best->id)) best = m;
    }
    return best;
}

// The checks run from the hardware to the service to the model, and the first obstacle found is
// the one reported. An eligible computer without a usable model thus gives modelNotReady.
IntelligenceAvailability LocalModelBackend::availability() {
    if (!service_->hardware().support().isSupported) return IntelligenceAvailability::unavailable({UnavailableReason::Kind::deviceNotEligible});
    if (service_->unavailableReason()) return IntelligenceAvailability::unavailable({UnavailableReason::Kind::frameworkMissing});
    const auto model = chosenModel();
    if (!model) return IntelligenceAvailability::unavailable({UnavailableReason::Kind::modelNotReady});
    return IntelligenceAvailability::available(model->card.displayName.empty() ? model->id : model->card.displayName);
}

// The locale is ignored, so with this backend Intelligence::answerLanguage() does not reach its
// English fallback.
bool LocalModelBackend::supportsLanguage(const std::string&) { return true; }

IntelligenceError LocalModelBackend::mapError(const LocalAIError& error) {
    // The service's message may end up in an error text, so it is flattened, neutralised and
    // clipped to 160 first.
    const std::string text = Detail::clip(PromptData::neutralise(PromptData::flatten(error.message())), 160);
    switch (error.kind()) {
        // This mapping is what makes Intelligence retry with a shorter prompt; under another kind
        // the overflow would be final.
        case LocalAIError::Kind::contextTooLong: return IntelligenceError::contextWindowExceeded();
        case LocalAIError::Kind::cancelled: return IntelligenceError::cancelled();
        case LocalAIError::Kind::busy: return IntelligenceError::rateLimited();
        case LocalAIError::Kind::notLoaded: return IntelligenceError::unavailable({UnavailableReason::Kind::modelNotReady});
        // The model is installed but its files would not load: the helper's reason, not "none installed".
        case LocalAIError::Kind::loadFailed:
        case LocalAIError::Kind::unavailable:
        case LocalAIError::Kind::incompatibleRunner: return IntelligenceError::unavailable(UnavailableReason::other(text));
        case LocalAIError::Kind::unsupported: return IntelligenceError::invalidResponse("unsupported generation guide");
        default: return IntelligenceError::other(text);
    }
}

std::string LocalModelBackend::generate(const std::string& instructions, const std::string& prompt, const GenerationOptions& options,
                                        P::WireResponseFormat format, const std::optional<nlohmann::json>& schema,
                                        const SnapshotSink& sink, const CancelCheck& cancelled) {
    const auto a = availability();
    if (auto reason = a.reason()) throw IntelligenceError::unavailable(*reason);
    const auto model = chosenModel();
    // The model is looked up again after the availability check, and it may have gone in between.
    if (!model) throw IntelligenceError::unavailable({UnavailableReason::Kind::modelNotReady});
    LocalModelRuntime::LocalGenerationRequest request;
    request.modelID = model->id;
    request.system = instructions;
    P::WireMessage message;
    message.text = prompt;
    request.messages.push_back(std::move(message));
    request.options.temperature = options.temperature;
    request.options.maxTokens = options.maximumResponseTokens;
    request.options.responseFormat = format;
    if (schema) {
        request.options.jsonSchema = P::LocalJSON::from(*schema);
        // A schema that cannot be converted is rejected before the model is asked, so structured()
        // loses no generation time on it.
        if (!request.options.jsonSchema) throw SchemaRejected{};
    }
    std::string text;
    LocalModelRuntime::LocalStopReason stop = LocalModelRuntime::LocalStopReason::unknown;
    try {
        // The callback writes to local variables by reference, which relies on the service
        // delivering its last event before this call returns.
        service_->stream(
            request,
            [&](const LocalModelRuntime::LocalStreamEvent& e) {
                if (e.kind == LocalModelRuntime::LocalStreamEvent::Kind::messageCompleted) stop = e.stopReason;
                if (e.kind != LocalModelRuntime::LocalStreamEvent::Kind::textDelta) return;
                // Events carry only the new piece, while the sink expects the whole answer so far:
                // "Hel" followed by "lo" reaches it as "Hel" and then "Hello".
                text += e.text;
                if (sink) sink(text);
            },
            cancelled);
    } catch (const LocalAIError& e) {
        // These two kinds count as a schema problem only when constrained output was requested.
        // For a plain text request they are mapped like other errors.
        const bool schemaRefused = e.kind() == LocalAIError::Kind::invalidRequest || e.kind() == LocalAIError::Kind::unsupported;
        if (format == P::WireResponseFormat::jsonConstrained && schemaRefused) throw SchemaRejected{};
        throw mapError(e);
    }
    // A cancelled generation can also end without an exception. Both the reported stop reason and
    // the caller's own check are consulted, so that partial text is not returned as a complete
    // answer.
    if (stop == LocalModelRuntime::LocalStopReason::cancelled) throw IntelligenceError::cancelled();
    if (cancelled && cancelled()) throw IntelligenceError::cancelled();
    return text;
}

std::string LocalModelBackend::respond(const std::string& instructions, const std::string& prompt, const GenerationOptions& options) {
    return generate(instructions, prompt, options, P::WireResponseFormat::text, std::nullopt, {}, {});
}

void LocalModelBackend::stream(const std::string& instructions, const std::string& prompt, const GenerationOptions& options,
                               const SnapshotSink& sink, const CancelCheck& cancelled) {
    generate(instructions, prompt, options, P::WireResponseFormat::text, std::nullopt, sink, cancelled);
}

// Tries constrained output first when there is a schema. Only SchemaRejected leads on to the
// plain-text request; other failures, such as an exceeded context window, go straight to the
// caller, which can retry with a shorter prompt.
nlohmann::json LocalModelBackend::structured(const std::string& instructions, const std::string& prompt, const std::string& schemaHint,
                                             const GenerationOptions& options) {
    if (options.schema) {
        try {
            return StructuredJSON::parse(generate(instructions, prompt, options, P::WireResponseFormat::jsonConstrained,
                                                  options.schema->jsonSchema(), {}, {}));
        } catch (const SchemaRejected&) {
            // A schema the helper cannot constrain its output with: ask for JSON in plain text instead.
        }
    }
    // Nothing enforces the format here, so the suffix built from the schema hint asks for it in
    // the prompt. Requests without a schema come directly to this step.
    return StructuredJSON::parse(
        generate(instructions, prompt + StructuredJSON::fallbackSuffix(schemaHint), options, P::WireResponseFormat::text, std::nullopt, {}, {}));
}

}  // namespace DiduzIntelligence
