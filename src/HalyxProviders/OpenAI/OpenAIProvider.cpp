/*
 * Talks to OpenAI with one model-list request and the shared Responses streaming code. listModels
 * filters the answer through isChatModel, prefers catalogue data over bare listing data and sorts
 * the result; verify runs that same path. stream derives a plan from the requested model id and
 * hands everything on. The methods here leave the provider's members unassigned after
 * construction.
 */
#include "HalyxProviders/OpenAI/OpenAIProvider.hpp"

#include "HalyxProviders/CuratedCatalog/CuratedCatalog.hpp"
#include "HalyxProviders/Detail/JSONFields.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

OpenAIProvider::OpenAIProvider(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                               std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics, std::string baseURL)
    : http_{HalyxCore::ProviderKind::openAI, std::move(transport), std::move(diagnostics)},
      apiKey_(std::move(apiKey)),
      baseURL_(std::move(baseURL)) {}

// Works on the lower-cased id in two passes: it must start with a listed prefix and must not
// contain a listed fragment anywhere. gpt-4o passes both, while gpt-4o-audio-preview matches gpt-
// and is then dropped for audio. A model family with a new prefix stays hidden until the prefix is
// added.
bool OpenAIProvider::isChatModel(std::string_view id) {
    const std::string lower = Platform::toLower(id);
    bool prefixed = false;
    for (std::string_view p : {"gpt-", "chatgpt-", "chat-latest", "o1", "o3", "o4"}) prefixed = prefixed || lower.starts_with(p);
    if (!prefixed) return false;
    for (std::string_view f : {"embedding", "whisper", "tts", "audio", "realtime", "image", "transcribe", "moderation", "dall-e",
                               "instruct", "search-api", "live", "translate", "sora", "computer-use"})
        if (lower.find(f) != std::string::npos) return false;
    return true;
}

ResponsesModelPlan OpenAIProvider::plan(std::string_view modelID) {
    ResponsesModelPlan p;
    // Set before the lookup, so models unknown to the catalogue get it too; their other settings
    // keep the defaults of ResponsesModelPlan.
    p.stateFormat = "openai.reasoning";
    if (const auto* e = CuratedCatalog::lookupOpenAI(modelID)) {
        p.acceptsSampling = e->acceptsSampling;
        p.reasoningEfforts = e->reasoningEfforts;
        p.systemAsDeveloperMessage = e->systemAsDeveloperMessage;
        p.reasonsByDefault = !e->reasoningEfforts.empty();
    }
    return p;
}

std::vector<HalyxCore::ModelInfo> OpenAIProvider::listModels() {
    // The result is dereferenced at once, so resolveKey has to deliver a key or throw here.
    const std::string key = *resolveKey(apiKey_, HalyxCore::ProviderKind::openAI, true);
    const JSONValue answer = fetchJSON(
        http_, buildRequest(appendPath(baseURL_, "models"), "GET", {{"Authorization", "Bearer " + key}, {"Accept", "application/json"}}),
        {key});
    const auto* data = answer["data"];
    // A missing array is an error, whereas an empty one gives an empty list.
    if (!data || !data->arrayValue()) throw HalyxError::decoding("the model list has no data array");
    const auto now = std::chrono::system_clock::now();
    std::vector<HalyxCore::ModelInfo> out;
    for (const auto& e : *data->arrayValue()) {
        const auto* id = e["id"] ? e["id"]->stringValue() : nullptr;
        if (!id || !isChatModel(*id)) continue;
        const HalyxCore::ModelRef ref(HalyxCore::ProviderKind::openAI, *id);
        const auto created = Detail::dateFromSeconds(Detail::doubleOf(e["created"]));
        const auto* owner = e["owned_by"] ? e["owned_by"]->stringValue() : nullptr;
        HalyxCore::ModelInfo m;
        // The catalogue entry wins over a bare listed entry, yet the owner reported by the service
        // replaces its vendor when present.
        if (auto known = CuratedCatalog::info(ref)) {
            m = std::move(*known);
            if (owner) m.vendor = *owner;
        } else {
            m = Detail::listedModel(HalyxCore::ProviderKind::openAI, *id, now);
            if (owner) m.vendor = *owner;
        }
        // Assigned after both branches and before sorting, so curated and bare entries alike carry
        // the listing's date.
        m.createdAt = created;
        out.push_back(std::move(m));
    }
    sortNewestFirst(out);
    return out;
}

// The count is taken after filtering, so a key that lists only embedding models counts as zero
// chat models. A failed listing throws through here.
HalyxCore::ConnectionStatus OpenAIProvider::verify() { return keyAccepted(listModels().size(), "chat models"); }

HalyxCore::EventStream OpenAIProvider::stream(const HalyxCore::GenerationRequest& request,
                                              std::optional<Platform::CancellationToken> parent) {
    return streamResponses(http_, apiKey_, baseURL_, request, plan(request.model.modelID), std::nullopt, nullptr,
                           std::move(parent));
}

}  // namespace HalyxProviders
