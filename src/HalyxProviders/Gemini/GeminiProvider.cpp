/*
 * Chat requests are translated into Gemini's generateContent form, sent as a server-sent event
 * stream, and decoded back into the common events. body assembles the request from contents, the
 * system text, the tools and the settings; sendRepairing then receives normalize to reinterpret
 * failures and adjust to remove or soften a refused setting. The signature store is shared state:
 * contents looks up thought signatures in it for earlier tool calls, and the stream decoder is
 * given the same store. Listing follows page tokens, keeps the text models and enriches them from
 * the curated catalogue; verify is built on that listing.
 */
#include "HalyxProviders/Gemini/GeminiProvider.hpp"

#include "HalyxProviders/CuratedCatalog/CuratedCatalog.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

using HalyxCore::PromptMessage;
using HalyxCore::ReasoningEffort;

namespace {

bool madeUp(const std::string& id) { return id.starts_with("gemini-call-"); }

// Joins parts to the last turn when the role is the same, so two tool results in a row become one
// "user" turn with two parts. A message without parts adds no turn, which lets its neighbours
// merge across it.
void append(JSONValue::Array& turns, const char* role, JSONValue::Array parts) {
    if (parts.empty()) return;
    if (!turns.empty() && *turns.back()["role"] == JSONValue(role)) {
        // Relies on each turn holding a "parts" array, which is true as long as turns are added
        // only through this function.
        auto& existing = *(*turns.back().objectValue())["parts"].arrayValue();
        for (auto& p : parts) existing.push_back(std::move(p));
        return;
    }
    turns.push_back(JSONValue::object({{"role", role}, {"parts", JSONValue(std::move(parts))}}));
}

// The identifier is placed in the URL path without escaping, so characters such as "/", "?" and
// ":" must be kept out. The loop variable is an unsigned char because isalnum is undefined for
// negative values other than EOF.
bool validModelID(std::string_view id) {
    if (id.empty()) return false;
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

}  // namespace

GeminiProvider::GeminiProvider(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                               std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics, std::string baseURL)
    : http_{HalyxCore::ProviderKind::google, std::move(transport), std::move(diagnostics)},
      apiKey_(std::move(apiKey)),
      baseURL_(std::move(baseURL)) {}

// Models for other media or special tasks are recognised by name fragments found anywhere in the
// identifier, ignoring case: "gemini-2.5-flash-image" contains "image" and is rejected.
bool GeminiProvider::isTextModel(std::string_view id) {
    const std::string lower = Platform::toLower(id);
    for (std::string_view fragment : {"tts", "image", "banana", "lyria", "veo", "omni", "live", "transcribe", "embedding",
                                      "aqa", "computer-use", "deep-research", "antigravity", "robotics", "genie"})
        if (lower.find(fragment) != std::string::npos) return false;
    return true;
}

std::optional<HalyxCore::ModelInfo> GeminiProvider::modelInfo(const JSONValue& e, HalyxCore::Date fetchedAt) {
    const auto* name = e["name"] ? e["name"]->stringValue() : nullptr;
    if (!name) return std::nullopt;
    // Drops the seven characters of "models/", so "models/gemini-2.5-pro" becomes
    // "gemini-2.5-pro". The catalogue is searched with this short form, and stream adds the
    // "/models/" segment itself.
    const std::string id = name->starts_with("models/") ? name->substr(7) : *name;
    std::set<std::string> methods;
    if (const auto* m = e["supportedGenerationMethods"]; m && m->arrayValue())
        for (const auto& v : *m->arrayValue())
            if (v.stringValue()) methods.insert(*v.stringValue());
    // Both tests are needed, since a model for another medium may also offer generateContent.
    if (!methods.contains("generateContent") || !isTextModel(id)) return std::nullopt;
    HalyxCore::ModelInfo info;
    info.ref = HalyxCore::ModelRef(HalyxCore::ProviderKind::google, id);
    info.displayName = e["displayName"] && e["displayName"]->stringValue() ? *e["displayName"]->stringValue() : id;
    if (const auto* d = e["description"]; d && d->stringValue()) info.summary = HalyxCore::prefixCharacters(*d->stringValue(), 400);
    if (const auto* v = e["inputTokenLimit"]; v && v->isNumber()) info.contextLength = v->intValue();
    if (const auto* v = e["outputTokenLimit"]; v && v->isNumber()) info.maxOutputTokens = v->intValue();
    info.capabilities = {HalyxCore::Capability::text};
    if (const auto* t = e["thinking"]; t && t->boolValue() == true) info.capabilities.insert(HalyxCore::Capability::reasoning);
    // Catalogue capabilities are added to those from the listing and take none away. Pricing comes
    // from the catalogue alone, so a model without a row there has none.
    if (const auto* entry = CuratedCatalog::findGemini(id)) {
        info.capabilities.insert(entry->capabilities.begin(), entry->capabilities.end());
        info.pricing = CuratedCatalog::geminiPricing(*entry);
    }
    info.source = HalyxCore::MetadataSource{HalyxCore::MetadataSource::ProviderAPI{fetchedAt}};
    // The listing names generation methods, not request parameters: left unset, temperature, top-p, seed and
    // stop sequences are sent as asked (a model that refuses one gets it removed by adjust and the request again).
    info.vendor = "google";
    return info;
}

// Builds the reasoning settings in the form the model family takes: a token budget for names with
// 2.5 or 2.0, a named level for the rest. Names outside the gemini- and gemma- families get no
// settings at all.
std::optional<JSONValue> GeminiProvider::thinkingConfig(std::optional<ReasoningEffort> effort, std::string_view modelID) {
    const std::string id = Platform::toLower(modelID);
    if (!id.starts_with("gemini-") && !id.starts_with("gemma-")) return std::nullopt;
    const bool budgeted = id.find("gemini-2.5") != std::string::npos || id.find("gemini-2.0") != std::string::npos;
    // With no effort chosen, only the thoughts are asked for; the amount of thinking is left to
    // the service.
    if (!effort) return JSONValue::object({{"includeThoughts", true}});
    if (*effort == ReasoningEffort::off) {
        // Off is a budget of 0, except for names containing "pro", which get 128:
        // "gemini-2.5-flash" gives 0 and "gemini-2.5-pro" gives 128. Thoughts are not requested in
        // either case.
        if (budgeted) return JSONValue::object({{"thinkingBudget", id.find("pro") != std::string::npos ? 128 : 0}});
        return JSONValue::object({{"thinkingLevel", "minimal"}});
    }
    if (budgeted) {
        // Low gives 1024, medium 8192, and any higher effort 24576.
        const int b = *effort == ReasoningEffort::low ? 1024 : *effort == ReasoningEffort::medium ? 8192 : 24576;
        return JSONValue::object({{"thinkingBudget", b}, {"includeThoughts", true}});
    }
    return JSONValue::object({{"thinkingLevel", std::string(HalyxCore::rawValue(*effort))}, {"includeThoughts", true}});
}

// Converts the conversation into turns with the two roles "user" and "model". Tool results travel
// as user turns, and append merges neighbours, so the number of turns can be smaller than the
// number of messages.
JSONValue::Array GeminiProvider::contents(const std::vector<PromptMessage>& messages, const ThoughtSignatureStore& signatures) {
    JSONValue::Array turns;
    for (const auto& m : messages) {
        JSONValue::Array parts;
        switch (m.role) {
            case PromptMessage::Role::user:
                for (const auto& image : m.images)
                    parts.push_back(JSONValue::object(
                        {{"inlineData",
                          JSONValue::object({{"mimeType", image.mimeType}, {"data", Platform::base64Encode(image.data)}})}}));
                if (!m.text.empty()) parts.push_back(JSONValue::object({{"text", m.text}}));
                append(turns, "user", std::move(parts));
                break;
            case PromptMessage::Role::assistant:
                if (!m.text.empty()) parts.push_back(JSONValue::object({{"text", m.text}}));
                for (std::size_t k = 0; k < m.toolCalls.size(); ++k) {
                    const auto& c = m.toolCalls[k];
                    // Arguments that are not a JSON object are replaced by an empty object, so
                    // "args" has the same type in each call.
                    JSONValue::Object call{{"name", JSONValue(c.name)},
                                           {"args", c.arguments.objectValue() ? c.arguments : JSONValue(JSONValue::Object{})}};
                    if (!madeUp(c.id)) call["id"] = JSONValue(c.id);
                    JSONValue::Object part{{"functionCall", JSONValue(std::move(call))}};
                    std::optional<std::string> signature;
                    // The signature kept with the call itself comes first, then the one the store
                    // holds under the call's identifier. This lets a conversation that carries its
                    // own provider state work without the store.
                    if (auto p = ProviderState::payload(c, geminiSignatureFormat); p && p->stringValue()) signature = *p->stringValue();
                    if (!signature) signature = signatures.signature(c.id);
                    // Only the first call of a message gets the placeholder. With two unsigned
                    // calls, the first carries it and the second has no thoughtSignature field.
                    if (!signature && k == 0) signature = std::string(placeholderSignature);
                    if (signature) part["thoughtSignature"] = JSONValue(*signature);
                    parts.push_back(JSONValue(std::move(part)));
                }
                append(turns, "model", std::move(parts));
                break;
            case PromptMessage::Role::tool: {
                // Whether the tool failed is shown by the key its text is stored under, "error" or
                // "result".
                JSONValue::Object response{
                    {"name", JSONValue(m.toolName.value_or(""))},
                    {"response", JSONValue::object({{m.toolIsError ? "error" : "result", m.text}})}};
                if (m.toolCallID && !m.toolCallID->empty() && !madeUp(*m.toolCallID)) response["id"] = JSONValue(*m.toolCallID);
                parts.push_back(JSONValue::object({{"functionResponse", JSONValue(std::move(response))}}));
                append(turns, "user", std::move(parts));
                break;
            }
        }
    }
    return turns;
}

JSONValue::Object GeminiProvider::body(const HalyxCore::GenerationRequest& request, const ThoughtSignatureStore& signatures) {
    JSONValue::Object body{{"contents", JSONValue(contents(request.messages, signatures))}};
    // System text made only of whitespace is trimmed to nothing and then left out.
    const std::string system = trimmed(request.system.value_or(""));
    if (!system.empty())
        body["systemInstruction"] = JSONValue::object({{"parts", JSONValue::array({JSONValue::object({{"text", system}})})}});
    if (!request.tools.empty()) {
        JSONValue::Array declarations;
        for (const auto& t : request.tools)
            declarations.push_back(
                JSONValue::object({{"name", t.name}, {"description", t.summary}, {"parametersJsonSchema", t.parameters}}));
        body["tools"] = JSONValue::array({JSONValue::object({{"functionDeclarations", JSONValue(std::move(declarations))}})});
    }
    const auto& p = request.parameters;
    // Only settings the request names are written, so the service's defaults apply to the others.
    // If none are written, generationConfig itself is omitted; adjust keeps to the same rule when
    // it empties the object.
    JSONValue::Object config;
    if (p.maxOutputTokens) config["maxOutputTokens"] = JSONValue(*p.maxOutputTokens);
    if (p.temperature) config["temperature"] = *p.temperature;
    if (p.topP) config["topP"] = *p.topP;
    if (p.seed) config["seed"] = JSONValue(*p.seed);
    if (!p.stop.empty()) {
        JSONValue::Array stops;
        // At most five stop sequences are sent, in their given order: of seven, the last two are
        // dropped.
        for (std::size_t i = 0; i < std::min<std::size_t>(5, p.stop.size()); ++i) stops.emplace_back(p.stop[i]);
        config["stopSequences"] = JSONValue(std::move(stops));
    }
    if (auto thinking = thinkingConfig(p.reasoning, request.model.modelID)) config["thinkingConfig"] = *thinking;
    if (!config.empty()) body["generationConfig"] = JSONValue(std::move(config));
    return body;
}

// Rewrites a copy of the failure so its status and code show the real cause. A bad key reported as
// 400 becomes 401. A 429 that has a retry time but mentions billing or credit gets a plain quota
// code and loses its message, so that wording can no longer influence how it is read.
ProviderHTTP::Failure GeminiProvider::normalize(const ProviderHTTP::Failure& failure) {
    ProviderHTTP::Failure f = failure;
    const std::string m = Platform::toLower(f.body.message.value_or(""));
    if (f.status == 400 && (f.body.code.value_or("").find("API_KEY_INVALID") != std::string::npos ||
                            m.find("api key not valid") != std::string::npos || m.find("api key expired") != std::string::npos)) {
        f.status = 401;
    } else if (f.status == 429 && f.retryAfter &&
               (m.find("billing") != std::string::npos || m.find("credit") != std::string::npos)) {
        f.body.code = "RESOURCE_EXHAUSTED";
        f.body.message.reset();
    }
    return f;
}

// Makes one change per call and returns true only if the body changed. Repeated calls come to an
// end, because each success removes a setting or lowers "minimal" to "low", which is not raised
// again.
bool GeminiProvider::adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body) {
    auto configIt = body.find("generationConfig");
    if (failure.status != 400 || configIt == body.end() || !configIt->second.objectValue()) return false;
    auto& config = *configIt->second.objectValue();
    const std::string m = Platform::toLower(failure.body.message.value_or(""));
    const auto says = [&](std::string_view w) { return m.find(w) != std::string::npos; };
    // Checked before the general wording test below, so a complaint about thinking needs no phrase
    // such as "not supported". A refused "minimal" first becomes "low"; if thinking is refused
    // again, the whole setting is removed.
    if (auto t = config.find("thinkingConfig"); t != config.end() && (says("thinking") || says("thought"))) {
        const auto* level = t->second["thinkingLevel"];
        if (level && *level == JSONValue("minimal") && says("minimal"))
            t->second = JSONValue::object({{"thinkingLevel", "low"}});
        else
            config.erase(t);
        // This erase destroys the object config refers to, so nothing may touch config afterwards.
        if (config.empty()) body.erase(configIt);
        return true;
    }
    if (!says("not supported") && !says("unknown name") && !says("invalid")) return false;
    // Each setting is paired with the spellings a message may use. They are in lower case because
    // the message was lowered, hence "topp" for topP. The table's order decides when several
    // match, and only the first one present in the body is removed.
    const std::pair<const char*, std::vector<const char*>> settings[] = {
        {"seed", {"seed"}}, {"topP", {"top_p", "topp"}}, {"temperature", {"temperature"}},
        {"stopSequences", {"stop_sequences", "stopsequences"}}};
    for (const auto& [key, hints] : settings) {
        if (!config.contains(key)) continue;
        for (const char* hint : hints)
            if (says(hint)) {
                config.erase(key);
                if (config.empty()) body.erase(configIt);
                return true;
            }
    }
    return false;
}

HalyxCore::EventStream GeminiProvider::stream(const HalyxCore::GenerationRequest& request,
                                              std::optional<Platform::CancellationToken> parent) {
    // Filled once the key is resolved inside the stream and read by the first closure, so the
    // secret reaches it although it is not known yet here.
    auto box = std::make_shared<SecretBox>();
    return makeEventStream(
        [box] { return box->stored(); },
        [self = *this, request, box](const HalyxCore::EventStream::Continuation& out) {
            const std::string key = *resolveKey(self.apiKey_, HalyxCore::ProviderKind::google, true);
            box->add(key);
            const std::string& model = request.model.modelID;
            // Runs before the URL is built, so an unusable identifier ends as modelNotFound
            // without a request being sent.
            if (!validModelID(model)) throw HalyxError::modelNotFound(model);
            const std::vector<std::string> secrets{key};
            JSONValue::Object body = GeminiProvider::body(request, ThoughtSignatureStore::shared());
            const std::string url = self.baseURL_ + "/models/" + model + ":streamGenerateContent?alt=sse";
            // Takes the body as an argument instead of capturing it, so a request made after a
            // repair contains the edited settings.
            const auto makeRequest = [&](const JSONValue::Object& b) {
                return buildRequest(url, "POST", {{"x-goog-api-key", key}, {"Accept", "text/event-stream"}}, JSONValue(b));
            };
            auto response = sendRepairing(self.http_, model, secrets, body, makeRequest, &normalize, &adjust, out.token());
            // One decoder serves the whole response, since the events of a stream are consumed one
            // after another by the same object.
            GeminiStreamDecoder decoder(model, ThoughtSignatureStore::shared());
            yieldServerEvents(
                response, out, [&](const HalyxCore::SSEEvent& event) { return decoder.consume(event.data); },
                [&] { return decoder.finished(); });
        },
        std::move(parent));
}

std::vector<HalyxCore::ModelInfo> GeminiProvider::listModels() {
    const std::string key = *resolveKey(apiKey_, HalyxCore::ProviderKind::google, true);
    const std::vector<std::string> secrets{key};
    // Taken once before the first page, so models from different pages carry the same fetch time.
    const auto now = std::chrono::system_clock::now();
    std::vector<HalyxCore::ModelInfo> result;
    std::optional<std::string> token;
    // The limit of 20 pages ends the loop even if the service keeps returning a token.
    for (int page = 0; page < 20; ++page) {
        std::string url = appendPath(baseURL_, "models") + "?pageSize=1000";
        // The token is percent-encoded because it may contain characters with a meaning of their
        // own in a query.
        if (token) url += "&pageToken=" + HalyxCore::percentEncode(*token);
        const auto json = fetchJSON(http_, buildRequest(url, "GET", {{"x-goog-api-key", key}}), secrets, &normalize);
        const auto* models = json["models"];
        // One malformed page fails the whole listing, including pages already read, so a partial
        // list is not passed off as complete.
        if (!models || !models->arrayValue()) throw HalyxError::decoding("the model list has no models array");
        for (const auto& element : *models->arrayValue())
            if (auto info = modelInfo(element, now)) result.push_back(std::move(*info));
        const auto* next = json["nextPageToken"];
        // A missing, non-text or empty token marks the last page.
        if (!next || !next->stringValue() || next->stringValue()->empty()) break;
        token = *next->stringValue();
    }
    return result;
}

// The count covers what modelInfo kept, so it can be lower than the number of entries the service
// returned.
HalyxCore::ConnectionStatus GeminiProvider::verify() { return keyAccepted(listModels().size(), "text models"); }

}  // namespace HalyxProviders
