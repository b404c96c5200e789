/*
 * Two hosted services are adapted to the shared Chat Completions machinery mostly through data: a
 * dialect holds field names, a reasoning style and pointers to small hook functions. For listing,
 * modelInfo turns one entry into a ModelInfo or rejects it, and verify runs that same listing and
 * reports the number of models. The hooks act on a single request: prepare writes into the
 * outgoing body, normalize rewrites a failure, and adjust edits the body after a failure and tells
 * whether it changed anything. No state is kept here between calls.
 */
#include "HalyxProviders/ChatCompletions/CompatibleProviders.hpp"
#include "HalyxProviders/CuratedCatalog/CuratedCatalog.hpp"
#include "HalyxProviders/Detail/JSONFields.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

using HalyxCore::Capability;
using HalyxCore::ModelInfo;
using HalyxCore::ProviderKind;

using Detail::isTrue;
using Detail::str;

ChatCompletionsDialect MistralProvider::dialect() {
    ChatCompletionsDialect d;
    d.reasoning = ChatCompletionsDialect::Reasoning::effortFieldWithNone;
    d.replay = ChatCompletionsDialect::ThinkingChunks{"mistral.thinking"};
    d.requestsUsage = false;
    d.maxTokensKey = "max_tokens";
    d.seedKey = "random_seed";
    d.adjust = &EffortFallback::adjust;
    d.normalize = &MistralProvider::normalize;
    return d;
}

// A 400 whose code contains "invalid_model", in any letter case, becomes a 404, so it reads as a
// missing model and not as a malformed request. The argument is copied first; a failure without a
// code is compared as empty text and keeps its status.
ProviderHTTP::Failure MistralProvider::normalize(const ProviderHTTP::Failure& failure) {
    ProviderHTTP::Failure f = failure;
    if (f.status == 400 && Platform::toLower(f.body.code.value_or("")).find("invalid_model") != std::string::npos) f.status = 404;
    return f;
}

std::optional<ModelInfo> MistralProvider::modelInfo(const JSONValue& e, HalyxCore::Date fetchedAt) {
    const auto* id = str(e["id"]);
    const auto* caps = e["capabilities"];
    // A flag that is missing or not a boolean counts as false, so an entry that does not state
    // completion_chat is left out.
    if (!id || !caps || !isTrue((*caps)["completion_chat"])) return std::nullopt;
    ModelInfo m = Detail::listedModel(ProviderKind::mistral, *id, fetchedAt);
    if (isTrue((*caps)["function_calling"])) m.capabilities.insert(Capability::tools);
    if (isTrue((*caps)["vision"])) m.capabilities.insert(Capability::vision);
    if (isTrue((*caps)["reasoning"])) m.capabilities.insert(Capability::reasoning);
    if (isTrue((*caps)["audio"])) m.capabilities.insert(Capability::audioInput);
    if (const auto* d = str(e["description"])) m.summary = HalyxCore::prefixCharacters(*d, 400);
    if (const auto* c = e["max_context_length"]) m.contextLength = c->intValue();
    m.vendor = str(e["owned_by"]) ? *str(e["owned_by"]) : "mistralai";
    return m;
}

std::vector<ModelInfo> MistralProvider::listModels() { return listed(&MistralProvider::modelInfo, true); }

HalyxCore::ConnectionStatus MistralProvider::verify() { return keyAccepted(listModels().size(), "chat models"); }

ChatCompletionsDialect MoonshotProvider::dialect() {
    ChatCompletionsDialect d;
    d.reasoning = ChatCompletionsDialect::Reasoning::managed;
    d.replay = ChatCompletionsDialect::ReasoningField{"moonshot.reasoning_content", "reasoning_content"};
    d.requestsUsage = false;
    d.maxTokensKey = "max_completion_tokens";
    d.seedKey = "seed";
    d.prepare = &MoonshotProvider::prepare;
    d.adjust = &MoonshotProvider::adjust;
    return d;
}

// Without a chosen effort the body stays as it is. Off disables thinking through its own field;
// the other efforts are shifted upwards, so low stays "low", medium becomes "high" and anything
// above becomes "max".
void MoonshotProvider::prepare(const HalyxCore::GenerationRequest& request, JSONValue::Object& body) {
    using HalyxCore::ReasoningEffort;
    const auto effort = request.parameters.reasoning;
    if (!effort) return;
    if (*effort == ReasoningEffort::off) body["thinking"] = JSONValue::object({{"type", "disabled"}});
    else body["reasoning_effort"] = *effort == ReasoningEffort::low ? "low" : *effort == ReasoningEffort::medium ? "high" : "max";
}

// Removes at most one field per call and returns true only if the body changed, so a false means
// that sending it again would repeat the same request.
bool MoonshotProvider::adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body) {
    if (failure.status != 400) return false;
    const std::string m = Platform::toLower(failure.body.message.value_or(""));
    for (const char* key : {"temperature", "top_p"})
        if (body.contains(key) && m.find(std::string("invalid ") + key) != std::string::npos) {
            body.erase(key);
            return true;
        }
    if (body.contains("thinking") && m.find("thinking") != std::string::npos) {
        body.erase("thinking");
        return true;
    }
    return false;
}

std::optional<ModelInfo> MoonshotProvider::modelInfo(const JSONValue& e, HalyxCore::Date fetchedAt) {
    const auto* id = str(e["id"]);
    if (!id) return std::nullopt;
    const auto* modalities = e["modalities"];
    const auto* output = modalities ? (*modalities)["output"] : nullptr;
    // A missing output list is taken to mean text, but an array that is present is believed: an
    // empty one, or one with only "image", drops the model.
    const auto outputs = output && output->arrayValue() ? Detail::stringSet(output) : std::set<std::string>{"text"};
    if (!outputs.contains("text")) return std::nullopt;
    const auto inputs = Detail::stringSet(modalities ? (*modalities)["input"] : nullptr);
    ModelInfo m = Detail::listedModel(ProviderKind::moonshot, *id, fetchedAt);
    if (isTrue(e["supports_image_in"]) || inputs.contains("image")) m.capabilities.insert(Capability::vision);
    if (isTrue(e["supports_reasoning"])) m.capabilities.insert(Capability::reasoning);
    if (CuratedCatalog::moonshotToolModels().contains(*id)) m.capabilities.insert(Capability::tools);
    // A context_length without an integer value does not count, and limit.context is tried
    // instead.
    if (const auto* c = e["context_length"]; c && c->intValue()) m.contextLength = c->intValue();
    else if (const auto* limit = e["limit"]; limit && (*limit)["context"]) m.contextLength = (*limit)["context"]->intValue();
    m.vendor = str(e["owned_by"]) ? *str(e["owned_by"]) : "moonshot";
    return m;
}

std::vector<ModelInfo> MoonshotProvider::listModels() { return listed(&MoonshotProvider::modelInfo, true); }

HalyxCore::ConnectionStatus MoonshotProvider::verify() { return keyAccepted(listModels().size(), "models"); }

}  // namespace HalyxProviders
