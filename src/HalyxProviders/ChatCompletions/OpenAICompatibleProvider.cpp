/*
 * A user-configured server is reached by building a Target from the profile and the key, then
 * using it either to list models or to run a chat stream. Listing accepts several answer shapes
 * and merges in the profile's default model, which also stands in for the whole list when the
 * server refuses the request. verify relies on that listing, and stream hands the shared runner a
 * dialect and a way to build requests. The Target is made afresh for each operation, so a changed
 * key is picked up by the next one.
 */
#include "HalyxProviders/ChatCompletions/OpenAICompatibleProvider.hpp"

#include <algorithm>

#include "HalyxProviders/Detail/JSONFields.hpp"

namespace HalyxProviders {

using HalyxCore::Capability;
using HalyxCore::ModelInfo;

OpenAICompatibleProvider::OpenAICompatibleProvider(HalyxCore::EndpointProfile profile,
                                                   std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                                                   std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics)
    : profile_(std::move(profile)),
      http_{HalyxCore::ProviderKind::custom, std::move(transport), std::move(diagnostics)},
      apiKey_(std::move(apiKey)) {}

ChatCompletionsDialect OpenAICompatibleProvider::dialect() {
    ChatCompletionsDialect d;
    d.reasoning = ChatCompletionsDialect::Reasoning::effortField;
    d.replay = ChatCompletionsDialect::NoReplay{};
    d.requestsUsage = true;
    d.maxTokensKey = "max_tokens";
    d.seedKey = "seed";
    return d;
}

OpenAICompatibleProvider::Target OpenAICompatibleProvider::target() const {
    Target t;
    t.base = profile_.validated();
    t.key = resolveKey(apiKey_, HalyxCore::ProviderKind::custom, false);
    // Header names are trimmed while values go out as written. Authorization is appended last, and
    // only when a key exists.
    for (const auto& [k, v] : profile_.extraHeaders) t.headers.emplace_back(trimmed(k), v);
    if (t.key) t.headers.emplace_back("Authorization", "Bearer " + *t.key);
    return t;
}

// Precondition: the profile has a default model identifier, since it is dereferenced unchecked.
// Both callers test for a non-empty one first.
ModelInfo OpenAICompatibleProvider::defaultModel() const {
    ModelInfo m;
    m.ref = HalyxCore::ModelRef(HalyxCore::ProviderKind::custom, *profile_.defaultModelID, profile_.id);
    m.displayName = *profile_.defaultModelID;
    m.capabilities = {Capability::text};
    m.source = HalyxCore::MetadataSource{HalyxCore::MetadataSource::User{}};
    return m;
}

std::vector<ModelInfo> OpenAICompatibleProvider::listed(const Target& t) const {
    const std::vector<std::string> secrets = t.key ? std::vector<std::string>{*t.key} : std::vector<std::string>{};
    const JSONValue answer = fetchJSON(http_, buildRequest(appendPath(t.base, "models"), "GET", t.headers), secrets);
    // The first of "data", "models" and the bare answer that is an array wins. If none is, entries
    // stays null and the result can hold only the default model.
    const JSONValue::Array* entries = nullptr;
    if (const auto* d = answer["data"]; d && d->arrayValue()) entries = d->arrayValue();
    else if (const auto* m = answer["models"]; m && m->arrayValue()) entries = m->arrayValue();
    else if (answer.arrayValue()) entries = answer.arrayValue();
    const auto now = std::chrono::system_clock::now();
    std::vector<ModelInfo> out;
    if (entries)
        for (const auto& e : *entries) {
            // The identifier is the entry's id, else its name, else the entry itself when it is
            // plain text: the array ["alpha"] yields the model "alpha". An entry that gives no
            // text, or an empty one, is skipped.
            const std::string* id = e["id"] && e["id"]->stringValue() ? e["id"]->stringValue()
                                    : e["name"] && e["name"]->stringValue() ? e["name"]->stringValue()
                                                                            : e.stringValue();
            if (!id || id->empty()) continue;
            ModelInfo m;
            m.ref = HalyxCore::ModelRef(HalyxCore::ProviderKind::custom, *id, profile_.id);
            m.capabilities = {Capability::text};
            if (const auto* caps = e["capabilities"]) {
                const auto yes = [&](const char* k) { return (*caps)[k] && (*caps)[k]->boolValue() == true; };
                if (yes("tools")) m.capabilities.insert(Capability::tools);
                if (yes("vision")) m.capabilities.insert(Capability::vision);
                if (yes("thinking") || yes("reasoning")) m.capabilities.insert(Capability::reasoning);
            }
            // The first key with an integer value wins, so an entry with context_length 8192 and
            // max_model_len 4096 gets 8192.
            for (const char* key : {"context_window", "context_length", "max_model_len"})
                if (const auto* v = e[key]; v && v->intValue()) {
                    m.contextLength = v->intValue();
                    break;
                }
            m.displayName = e["display_name"] && e["display_name"]->stringValue() ? *e["display_name"]->stringValue() : *id;
            if (const auto* v = e["max_output_tokens"]) m.maxOutputTokens = v->intValue();
            if (const auto* o = e["owned_by"]; o && o->stringValue()) m.vendor = *o->stringValue();
            m.createdAt = Detail::dateFromSeconds(Detail::doubleOf(e["created"]));
            m.source = HalyxCore::MetadataSource{HalyxCore::MetadataSource::ProviderAPI{now}};
            out.push_back(std::move(m));
        }
    const auto& def = profile_.defaultModelID;
    // The default goes to the front only if no listed identifier equals it exactly; otherwise the
    // listed entry, with its richer data, keeps its place and no duplicate appears.
    if (def && !def->empty() &&
        std::none_of(out.begin(), out.end(), [&](const ModelInfo& m) { return m.ref.modelID == *def; }))
        out.insert(out.begin(), defaultModel());
    return out;
}

std::vector<ModelInfo> OpenAICompatibleProvider::listModels() {
    // Resolved outside the try block, so an error from the profile or the key reaches the caller
    // and is not hidden behind the default model.
    const Target t = target();
    try {
        return listed(t);
    } catch (const HalyxError& e) {
        // A server without a model list still serves the model the user named.
        if (e.is(HalyxError::Case::invalidRequest) && profile_.defaultModelID && !profile_.defaultModelID->empty())
            return {defaultModel()};
        throw;
    }
}

HalyxCore::ConnectionStatus OpenAICompatibleProvider::verify() {
    // The count includes a default model that was added, so a server without a listing can still
    // report 1.
    const std::size_t count = listModels().size();
    return countedStatus("Endpoint reachable. " + std::to_string(count) + " models listed.", count);
}

HalyxCore::EventStream OpenAICompatibleProvider::stream(const HalyxCore::GenerationRequest& request,
                                                        std::optional<Platform::CancellationToken> parent) {
    // The box is shared by both closures because the key is resolved only once the stream runs:
    // the second closure stores it, and the first hands out what has been stored by then.
    auto box = std::make_shared<SecretBox>();
    // The provider and the request are captured by value, so the work does not depend on this
    // object or the caller's request staying alive.
    return makeEventStream(
        [box] { return box->stored(); },
        [self = *this, request, box](const HalyxCore::EventStream::Continuation& out) {
            const Target t = self.target();
            box->add(t.key);
            auto headers = t.headers;
            headers.emplace_back("Accept", "text/event-stream");
            const std::string url = appendPath(t.base, "chat/completions");
            const std::vector<std::string> secrets = t.key ? std::vector<std::string>{*t.key} : std::vector<std::string>{};
            // The request builder borrows url and headers by reference, so it may be called only
            // while this closure is still running.
            runChatCompletionsStream(self.http_, request, dialect(), secrets,
                                     [&](const JSONValue::Object& body) { return buildRequest(url, "POST", headers, JSONValue(body)); },
                                     out);
        },
        std::move(parent));
}

}  // namespace HalyxProviders
