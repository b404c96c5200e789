/*
 * Lists xAI's language models, checks a key by making that listing, and starts streamed answers
 * through the shared Responses code. Listing joins two endpoints: one supplies the models, the
 * other only their context windows. Listing and streaming both pass failures through the same
 * rewrite before they are mapped.
 */
#include "HalyxProviders/XAI/XAIProvider.hpp"

#include <regex>

#include "HalyxProviders/Detail/JSONFields.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

using HalyxCore::Capability;
using HalyxCore::ModelInfo;

// Keeps the key function without calling it, so a missing or unreadable key shows up on use and a
// key changed later is picked up by the next listing.
XAIProvider::XAIProvider(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                         std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics, std::string baseURL)
    : http_{HalyxCore::ProviderKind::xAI, std::move(transport), std::move(diagnostics)},
      apiKey_(std::move(apiKey)),
      baseURL_(std::move(baseURL)) {}

ProviderHTTP::Failure XAIProvider::normalize(const ProviderHTTP::Failure& failure) {
    ProviderHTTP::Failure f = failure;
    const std::string m = Platform::toLower(f.body.message.value_or(""));
    // A rejected key can arrive as status 400 with only the wording to tell it apart. Changing it
    // to 401 lets it be mapped as a key problem and keeps it from the repairs that act on 400.
    if (f.status == 400 && (m.find("incorrect api key") != std::string::npos || m.find("invalid api key") != std::string::npos ||
                            m.find("no api key") != std::string::npos))
        f.status = 401;
    if (f.body.message) {
        // Identifiers in UUID form are masked in the original message, not in the lower-cased copy
        // used for the test above. The expression is static because compiling it for each failure
        // would be costly.
        static const std::regex uuid(R"(\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b)");
        f.body.message = std::regex_replace(*f.body.message, uuid, "\u2022\u2022\u2022");
    }
    return f;
}

ResponsesModelPlan XAIProvider::plan(std::string_view modelID) {
    const bool plain = modelID.find("non-reasoning") != std::string_view::npos;
    ResponsesModelPlan p;
    // An id containing "non-reasoning" gets an explicit empty list of efforts; other ids keep the
    // plan's default for that field.
    if (plain) p.reasoningEfforts = std::vector<std::string>{};
    p.reasonsByDefault = !plain;
    p.stateFormat = "xai.reasoning";
    return p;
}

// Builds one entry of the list, or nothing when it has no text id or does not produce text. Other
// missing fields only leave their part of the result unset.
std::optional<ModelInfo> XAIProvider::modelInfo(const JSONValue& e, HalyxCore::Date now,
                                                const std::map<std::string, std::int64_t>& contextWindows) {
    const auto* id = e["id"] ? e["id"]->stringValue() : nullptr;
    if (!id) return std::nullopt;
    const auto* outputs = e["output_modalities"];
    // A missing list of outputs is read as text only, so such a model stays listed; a list that is
    // present must name "text".
    const auto out = outputs && outputs->arrayValue() ? Detail::stringSet(outputs) : std::set<std::string>{"text"};
    if (!out.contains("text")) return std::nullopt;
    const auto in = Detail::stringSet(e["input_modalities"]);
    ModelInfo m = Detail::listedModel(HalyxCore::ProviderKind::xAI, *id, now);
    if (in.contains("image")) m.capabilities.insert(Capability::vision);
    if (in.contains("audio")) m.capabilities.insert(Capability::audioInput);
    if (const auto* caps = e["capabilities"])
        if (const auto* efforts = (*caps)["reasoning_effort"]; efforts && efforts->arrayValue() && !efforts->arrayValue()->empty())
            m.capabilities.insert(Capability::reasoning);
    const auto price = [&](const char* key) { return e[key] ? e[key]->doubleValue() : std::nullopt; };
    // Pricing is set only when both prices are present, as one alone would give a misleading cost.
    // Each is divided by 10,000, so a listed 20,000 becomes 2, and the day of the listing is
    // stored with them.
    if (auto prompt = price("prompt_text_token_price"), completion = price("completion_text_token_price"); prompt && completion) {
        HalyxCore::Pricing p{*prompt / 10'000, *completion / 10'000, std::nullopt, std::nullopt, isoDay(now), std::string(priceSource)};
        // A cached price also serves as the sign that the model supports prompt caching.
        if (auto cached = price("cached_prompt_text_token_price")) {
            p.cachedInputPerMTok = *cached / 10'000;
            m.capabilities.insert(Capability::promptCaching);
        }
        m.pricing = std::move(p);
    }
    // The window from the second endpoint takes precedence over one in the entry itself.
    if (auto it = contextWindows.find(*id); it != contextWindows.end()) m.contextLength = it->second;
    else if (const auto* c = e["context_length"]) m.contextLength = c->intValue();
    m.vendor = e["owned_by"] && e["owned_by"]->stringValue() ? *e["owned_by"]->stringValue() : "xai";
    m.createdAt = Detail::dateFromSeconds(Detail::doubleOf(e["created"]));
    return m;
}

std::vector<ModelInfo> XAIProvider::listModels() {
    // The dereference relies on required being true: resolveKey then throws and never returns an
    // empty value.
    const std::string key = *resolveKey(apiKey_, HalyxCore::ProviderKind::xAI, true);
    const HalyxCore::HeaderList headers{{"Authorization", "Bearer " + key}, {"Accept", "application/json"}};
    // The key is passed again as the secret to mask, since it is part of the request head. A
    // failure here ends the listing, unlike one in the next request.
    const JSONValue answer = fetchJSON(http_, buildRequest(appendPath(baseURL_, "language-models"), "GET", headers), {key}, &normalize);
    std::map<std::string, std::int64_t> windows;
    try {
        const JSONValue models = fetchJSON(http_, buildRequest(appendPath(baseURL_, "models"), "GET", headers), {key}, &normalize);
        // Entries without a text id or an integer length are skipped, and a repeated id keeps its
        // last length.
        if (const auto* data = models["data"]; data && data->arrayValue())
            for (const auto& e : *data->arrayValue())
                if (const auto* id = e["id"] ? e["id"]->stringValue() : nullptr)
                    if (auto c = e["context_length"] ? e["context_length"]->intValue() : std::nullopt) windows[*id] = *c;
    } catch (const HalyxError&) {  // context windows are extra; the listing stands without them
    }
    // The pointer refers into answer, which must stay alive until the loop ends. "models" is
    // preferred over "data"; an empty array is a valid, empty listing, while neither array is an
    // error.
    const JSONValue::Array* list = nullptr;
    if (const auto* m = answer["models"]; m && m->arrayValue()) list = m->arrayValue();
    else if (const auto* d = answer["data"]; d && d->arrayValue()) list = d->arrayValue();
    if (!list) throw HalyxError::decoding("the model list has no models array");
    // Taken once, so all models of a listing carry the same price day.
    const auto now = std::chrono::system_clock::now();
    std::vector<ModelInfo> out;
    for (const auto& e : *list)
        if (auto m = modelInfo(e, now, windows)) out.push_back(std::move(*m));
    sortNewestFirst(out);
    return out;
}

// Runs the whole listing, so a bad key throws and no status is returned. The count covers only
// models that modelInfo kept, and a failure to fetch context windows does not fail the check.
HalyxCore::ConnectionStatus XAIProvider::verify() { return keyAccepted(listModels().size(), "language models"); }

HalyxCore::EventStream XAIProvider::stream(const HalyxCore::GenerationRequest& request,
                                           std::optional<Platform::CancellationToken> parent) {
    // Hands over the key function itself, so no key is read at this point. The plan is made anew
    // from the requested model's id for each stream.
    return streamResponses(http_, apiKey_, baseURL_, request, plan(request.model.modelID), costTicksPerUSD, &normalize,
                           std::move(parent));
}

}  // namespace HalyxProviders
