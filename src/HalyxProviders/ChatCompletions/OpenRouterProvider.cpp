/*
 * Catalogue entries become ModelInfo values with capabilities, limits and prices, and chats are
 * passed to the shared stream runner with this service's dialect. The key is optional for listing
 * but required for verify and stream, and headers serves all three by leaving out Authorization
 * when there is none. verify asks for the key's own data first and makes a second request for the
 * account's credit only if the first answer gives no remaining limit. Nothing is cached: each
 * operation resolves the key again.
 */
#include "HalyxProviders/ChatCompletions/OpenRouterProvider.hpp"

#include "HalyxProviders/ChatCompletions/CompatibleProviders.hpp"
#include "HalyxProviders/Detail/JSONFields.hpp"

namespace HalyxProviders {

using HalyxCore::Capability;
using HalyxCore::ModelInfo;

using Detail::member;
using Detail::str;

OpenRouterProvider::OpenRouterProvider(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                                       std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics, std::string baseURL)
    : http_{HalyxCore::ProviderKind::openRouter, std::move(transport), std::move(diagnostics)},
      apiKey_(std::move(apiKey)),
      baseURL_(std::move(baseURL)) {}

HalyxCore::HeaderList OpenRouterProvider::headers(const std::optional<std::string>& key) {
    HalyxCore::HeaderList h{{"HTTP-Referer", std::string(referer)}, {"X-Title", std::string(title)},
                            {"X-OpenRouter-Title", std::string(title)}};
    // An empty key is treated like an absent one, which avoids sending a bare "Bearer " value.
    if (key && !key->empty()) h.emplace_back("Authorization", "Bearer " + *key);
    return h;
}

ChatCompletionsDialect OpenRouterProvider::dialect() {
    ChatCompletionsDialect d;
    d.reasoning = ChatCompletionsDialect::Reasoning::object;
    d.replay = ChatCompletionsDialect::ReasoningDetails{"openrouter.reasoning_details"};
    d.requestsUsage = false;
    d.includesRouting = true;
    d.maxTokensKey = "max_tokens";
    d.seedKey = "seed";
    return d;
}

std::optional<ModelInfo> OpenRouterProvider::modelInfo(const JSONValue& e, HalyxCore::Date fetchedAt) {
    const auto* id = str(e["id"]);
    if (!id) return std::nullopt;
    const auto* outputs = member(e, "architecture", "output_modalities");
    // A missing list of output modalities is read as text only. A list that is there must contain
    // "text", so a pure image generator is dropped.
    const auto out = outputs && outputs->arrayValue() ? Detail::stringSet(outputs) : std::set<std::string>{"text"};
    if (!out.contains("text")) return std::nullopt;
    const auto in = Detail::stringSet(member(e, "architecture", "input_modalities"));
    ModelInfo m = Detail::listedModel(HalyxCore::ProviderKind::openRouter, *id, fetchedAt);
    if (in.contains("image")) m.capabilities.insert(Capability::vision);
    if (in.contains("audio")) m.capabilities.insert(Capability::audioInput);
    if (in.contains("file")) m.capabilities.insert(Capability::documents);
    // Without this array supportedParameters stays unset, meaning unknown; an empty array sets an
    // empty set, meaning that none were named.
    if (const auto* params = e["supported_parameters"]; params && params->arrayValue()) {
        m.supportedParameters = Detail::stringSet(params);
        const auto& sp = *m.supportedParameters;
        if (sp.contains("tools")) m.capabilities.insert(Capability::tools);
        if (sp.contains("reasoning") || sp.contains("include_reasoning")) m.capabilities.insert(Capability::reasoning);
        if (sp.contains("structured_outputs")) m.capabilities.insert(Capability::structuredOutput);
    }
    if (const auto* pricing = e["pricing"]) {
        const auto prompt = Detail::doubleOf((*pricing)["prompt"]);
        const auto completion = Detail::doubleOf((*pricing)["completion"]);
        // The listing prices one token while Pricing holds dollars per million, so a prompt price
        // of 0.000003 becomes 3. Both base prices must be present and not negative, otherwise the
        // model gets no pricing at all, cache prices included.
        if (prompt && completion && *prompt >= 0 && *completion >= 0) {
            HalyxCore::Pricing p{roundToMillionths(*prompt * 1e6), roundToMillionths(*completion * 1e6), std::nullopt,
                                 std::nullopt, isoDay(fetchedAt), std::string(defaultBaseURL) + "/models"};
            // A cache read price also serves as the sign that the model supports prompt caching. A
            // write price alone does not set that capability.
            if (auto read = Detail::doubleOf((*pricing)["input_cache_read"])) {
                p.cachedInputPerMTok = roundToMillionths(*read * 1e6);
                m.capabilities.insert(Capability::promptCaching);
            }
            if (auto write = Detail::doubleOf((*pricing)["input_cache_write"])) p.cacheWritePerMTok = roundToMillionths(*write * 1e6);
            m.pricing = std::move(p);
        }
    }
    if (const auto* d = str(e["description"])) m.summary = HalyxCore::prefixCharacters(*d, 400);
    m.displayName = str(e["name"]) ? *str(e["name"]) : *id;
    // The model's own context length is preferred; the top provider's figure is used only when the
    // former has no integer value.
    if (auto c = e["context_length"] ? e["context_length"]->intValue() : std::nullopt) m.contextLength = c;
    else if (const auto* t = member(e, "top_provider", "context_length")) m.contextLength = t->intValue();
    if (const auto* t = member(e, "top_provider", "max_completion_tokens")) m.maxOutputTokens = t->intValue();
    // The vendor is the part before the first slash, after skipping leading ones: "acme/nova"
    // gives begin 0, a slash at 4 and so "acme". Without a slash, find returns npos and substr
    // stops at the end, giving the whole identifier. An identifier that is empty or only slashes
    // leaves the vendor unset.
    const auto begin = id->find_first_not_of('/');
    if (begin != std::string::npos) m.vendor = id->substr(begin, id->find('/', begin) - begin);
    if (const auto* c = e["created"]; c && c->isNumber()) m.createdAt = Detail::dateFromSeconds(c->numberValue());
    return m;
}

std::vector<ModelInfo> OpenRouterProvider::listModels() {
    const auto key = resolveKey(apiKey_, HalyxCore::ProviderKind::openRouter, false);
    const std::vector<std::string> secrets = key ? std::vector<std::string>{*key} : std::vector<std::string>{};
    const JSONValue answer = fetchJSON(http_, buildRequest(appendPath(baseURL_, "models"), "GET", headers(key)), secrets);
    const auto* data = answer["data"];
    // An answer of the wrong shape is an error, so that it cannot be mistaken for an empty
    // catalogue.
    if (!data || !data->arrayValue()) throw HalyxError::decoding("the model list has no data array");
    const auto now = std::chrono::system_clock::now();
    std::vector<ModelInfo> out;
    for (const auto& e : *data->arrayValue())
        if (auto m = modelInfo(e, now)) out.push_back(std::move(*m));
    return out;
}

HalyxCore::ConnectionStatus OpenRouterProvider::verify() {
    // The result is dereferenced at once, so this depends on resolveKey, when told that a key is
    // required, not returning an empty value.
    const std::string key = *resolveKey(apiKey_, HalyxCore::ProviderKind::openRouter, true);
    const JSONValue answer = fetchJSON(http_, buildRequest(appendPath(baseURL_, "key"), "GET", headers(key)), {key});
    // d refers into answer, or to answer itself when there is no "data" wrapper, so answer must
    // live as long as d is used.
    const JSONValue& d = answer["data"] ? *answer["data"] : answer;
    HalyxCore::ConnectionStatus s;
    // Set without looking at the answer's content: a refused key has to leave fetchJSON as an
    // exception before this point.
    s.ok = true;
    s.detail = "Key accepted.";
    // A null or missing limit is not a number and leads to the credit request instead.
    if (const auto* left = d["limit_remaining"]; left && left->isNumber()) {
        s.remainingCreditUSD = *left->numberValue();
    } else {
        try {
            const JSONValue credits = fetchJSON(http_, buildRequest(appendPath(baseURL_, "credits"), "GET", headers(key)), {key});
            const JSONValue& c = credits["data"] ? *credits["data"] : credits;
            const auto* total = c["total_credits"];
            const auto* used = c["total_usage"];
            // Usage beyond the purchased amount is shown as zero: 10 bought and 12.5 used gives 0,
            // not -2.5. If either figure is missing, the remaining credit stays unset.
            if (total && used && total->isNumber() && used->isNumber())
                s.remainingCreditUSD = std::max(0.0, *total->numberValue() - *used->numberValue());
        } catch (const HalyxError&) {  // the credit is extra information; the key check stands without it
        }
    }
    if (const auto* free = d["is_free_tier"]; free && free->boolValue() == true) s.detail += " Free tier.";
    s.checkedAt = std::chrono::system_clock::now();
    return s;
}

HalyxCore::EventStream OpenRouterProvider::stream(const HalyxCore::GenerationRequest& request,
                                                  std::optional<Platform::CancellationToken> parent) {
    // The key is not known until the second closure runs, so a shared box carries it to the first
    // one, which returns the stored secrets.
    auto box = std::make_shared<SecretBox>();
    return makeEventStream(
        [box] { return box->stored(); },
        [self = *this, request, box](const HalyxCore::EventStream::Continuation& out) {
            const std::string key = *resolveKey(self.apiKey_, HalyxCore::ProviderKind::openRouter, true);
            box->add(key);
            auto h = headers(key);
            h.emplace_back("Accept", "text/event-stream");
            const std::string url = appendPath(self.baseURL_, "chat/completions");
            // h and url are borrowed by the request builder and must outlive this call, which they
            // do as locals of the closure.
            runChatCompletionsStream(self.http_, request, dialect(), {key},
                                     [&](const JSONValue::Object& body) { return buildRequest(url, "POST", h, JSONValue(body)); },
                                     out);
        },
        std::move(parent));
}

}  // namespace HalyxProviders
