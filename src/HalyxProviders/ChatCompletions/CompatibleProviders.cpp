/*
 * Sets up each service's dialect and turns its model listing into ModelInfo values. The base
 * constructor stores transport, key function, address and dialect in core_, and listing and
 * streaming both work from there. listed() resolves the key, fetches the entries through the core
 * and hands each to a static reader that may refuse it; Cerebras instead joins its listing with a
 * second, public catalogue. The key checks run a listing and report its size. Hooks such as
 * prepare and normalize are static functions reached through the dialect, so they keep no provider
 * state.
 */
#include "HalyxProviders/ChatCompletions/CompatibleProviders.hpp"

#include <cmath>
#include <regex>

#include "HalyxProviders/CuratedCatalog/CuratedCatalog.hpp"
#include "HalyxProviders/Detail/JSONFields.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

using HalyxCore::Capability;
using HalyxCore::ModelInfo;
using HalyxCore::ProviderKind;

using Detail::doubleOf;
using Detail::intOf;
using Detail::isTrue;
using Detail::member;
using Detail::str;
using Detail::stringSet;

// Strips the binary noise that price arithmetic leaves behind: 0.30000000000000004 is scaled to
// about 300000, rounded, and comes back as 0.3.
double roundToMillionths(double value) { return std::round(value * 1'000'000) / 1'000'000; }

CompatibleProvider::CompatibleProvider(ProviderKind kind, std::shared_ptr<HalyxCore::HTTPTransport> transport,
                                       KeyFunction apiKey, std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics,
                                       std::string baseURL, ChatCompletionsDialect dialect) {
    // The kind is stored twice: core_.kind goes to resolveKey, while http carries its own copy
    // beside the transport.
    core_.kind = kind;
    core_.http = {kind, std::move(transport), std::move(diagnostics)};
    core_.apiKey = std::move(apiKey);
    core_.baseURL = std::move(baseURL);
    // Paths such as "models" are appended to the address as they are, so it has to end in a slash:
    // ".../v1" becomes ".../v1/". An empty address stays empty.
    if (!core_.baseURL.empty() && core_.baseURL.back() != '/') core_.baseURL += '/';
    core_.dialect = std::move(dialect);
}

std::vector<ModelInfo> CompatibleProvider::listed(EntryReader read, bool keyRequired) const {
    const auto key = resolveKey(core_.apiKey, core_.kind, keyRequired);
    // Read once, before the fetch, so that all models of one listing carry the same time.
    const auto now = std::chrono::system_clock::now();
    std::vector<ModelInfo> out;
    // An entry the reader refuses is left out and the others keep the service's order. Errors from
    // the key or the fetch pass through to the caller.
    for (const auto& e : core_.modelEntries(key))
        if (auto m = read(e, now)) out.push_back(std::move(*m));
    return out;
}

// DeepSeek

ChatCompletionsDialect DeepSeekProvider::dialect() {
    ChatCompletionsDialect d;
    d.reasoning = ChatCompletionsDialect::Reasoning::managed;
    // The second name is the message field that prepare() also fills in, so the two must change
    // together.
    d.replay = ChatCompletionsDialect::ReasoningField{"deepseek.reasoning_content", "reasoning_content"};
    d.requestsUsage = true;
    d.includesRouting = false;
    d.maxTokensKey = "max_tokens";
    d.seedKey = "seed";
    // Static members fit plain function pointers, so the dialect can be copied with the core
    // without pointing back at a provider.
    d.prepare = &DeepSeekProvider::prepare;
    d.normalize = &DeepSeekProvider::normalize;
    return d;
}

// Edits the outgoing body in place: first the thinking switch and effort, then the reasoning field
// of assistant messages when tools are involved. With no effort in the request neither thinking
// key is written, but the second step still runs.
void DeepSeekProvider::prepare(const HalyxCore::GenerationRequest& request, JSONValue::Object& body) {
    using HalyxCore::ReasoningEffort;
    const auto effort = request.parameters.reasoning;
    // Off ends the method here: no effort is sent and no reasoning field is added, even in a
    // conversation with tools.
    if (effort == ReasoningEffort::off) {
        body["thinking"] = JSONValue::object({{"type", "disabled"}});
        return;
    }
    if (effort) {
        body["thinking"] = JSONValue::object({{"type", "enabled"}});
        // The scale is shifted, not copied: low stays "low", medium is sent as "high", and
        // whatever else is set becomes "max".
        body["reasoning_effort"] = *effort == ReasoningEffort::low ? "low" : *effort == ReasoningEffort::medium ? "high" : "max";
    }
    // Offered tools are enough, and so is an earlier tool call or tool result in the history; a
    // conversation whose tools have since been withdrawn therefore still counts.
    bool toolTurn = !request.tools.empty();
    for (const auto& m : request.messages)
        toolTurn = toolTurn || !m.toolCalls.empty() || m.role == HalyxCore::PromptMessage::Role::tool;
    if (!toolTurn) return;
    auto it = body.find("messages");
    if (it == body.end() || !it->second.arrayValue()) return;
    // Adds the field only where it is absent, so reasoning already placed in a message is kept. In
    // a user, assistant, tool sequence only the assistant message is touched.
    for (auto& m : *it->second.arrayValue())
        if (auto* o = m.objectValue(); o && m["role"] && *m["role"] == JSONValue("assistant") && !o->contains("reasoning_content"))
            (*o)["reasoning_content"] = "";
}

// Works on a copy and changes at most the status and the message; the caller's failure stays as it
// was.
ProviderHTTP::Failure DeepSeekProvider::normalize(const ProviderHTTP::Failure& failure) {
    ProviderHTTP::Failure f = failure;
    // A 400 whose message contains this phrase, in whatever letter case, is reported as 404, the
    // status for something not found. Other 400s keep their status.
    if (f.status == 400 && Platform::toLower(f.body.message.value_or("")).find("supported api model names") != std::string::npos)
        f.status = 404;
    if (f.body.message) {
        // Matches three or more asterisks with the one to eight key characters after them, so the
        // visible end of a masked key goes too: "****abcd" turns into three bullets. Being static,
        // the pattern is compiled only once.
        static const std::regex masked(R"(\*{3,}[A-Za-z0-9_\-]{1,8})");
        f.body.message = std::regex_replace(*f.body.message, masked, "\u2022\u2022\u2022");
    }
    return f;
}

// Reads one listing entry, giving nothing when it has no id or does not produce text. Name and
// limits come from the live entry; the curated catalogue supplies prices and the starting set of
// capabilities.
std::optional<ModelInfo> DeepSeekProvider::modelInfo(const JSONValue& e, HalyxCore::Date fetchedAt) {
    const auto* id = str(e["id"]);
    if (!id) return std::nullopt;
    const auto* outputs = e["output_modalities"];
    // An entry that does not state its outputs as an array is taken to produce text; one that
    // lists only other kinds is refused.
    const auto outputSet = outputs && outputs->arrayValue() ? stringSet(outputs) : std::set<std::string>{"text"};
    if (!outputSet.contains("text")) return std::nullopt;
    ModelInfo m = Detail::listedModel(ProviderKind::deepSeek, *id, fetchedAt);
    const auto* entry = CuratedCatalog::findDeepSeek(*id);
    // This assignment replaces the whole set, so it must come before the inserts below or their
    // additions would be lost.
    if (entry) m.capabilities = entry->capabilities;
    if (stringSet(e["input_modalities"]).contains("image")) m.capabilities.insert(Capability::vision);
    // A non-empty list is enough to mark the model as reasoning, whichever levels it names.
    if (const auto* levels = member(e, "effort", "supported_levels"); levels && levels->arrayValue() && !levels->arrayValue()->empty())
        m.capabilities.insert(Capability::reasoning);
    if (const auto* name = str(e["name"])) m.displayName = *name;
    m.contextLength = intOf(e["context_window"]);
    m.maxOutputTokens = intOf(e["max_output_tokens"]);
    if (entry) m.pricing = CuratedCatalog::deepSeekPricing(*entry);
    m.vendor = str(e["owned_by"]) ? *str(e["owned_by"]) : "deepseek";
    return m;
}

std::vector<ModelInfo> DeepSeekProvider::listModels() { return listed(&DeepSeekProvider::modelInfo, true); }

// A missing key or failed listing leaves through its own error, so keyAccepted is reached only
// after a listing that worked.
HalyxCore::ConnectionStatus DeepSeekProvider::verify() { return keyAccepted(listModels().size(), "models"); }

// Cerebras

ChatCompletionsDialect CerebrasProvider::dialect() {
    ChatCompletionsDialect d;
    d.reasoning = ChatCompletionsDialect::Reasoning::effortFieldWithNone;
    d.replay = ChatCompletionsDialect::ReasoningField{"cerebras.reasoning", "reasoning"};
    d.requestsUsage = false;
    d.maxTokensKey = "max_completion_tokens";
    d.seedKey = "seed";
    // DeepInfra uses the same hook, so a change to it affects both services.
    d.adjust = &EffortFallback::adjust;
    return d;
}

std::string CerebrasProvider::publicCatalogueURL(const std::string& baseURL) {
    std::string b = baseURL;
    while (!b.empty() && b.back() == '/') b.pop_back();
    const auto slash = b.rfind('/');
    const auto schemeEnd = b.find("://");
    if (slash == std::string::npos || (schemeEnd != std::string::npos && slash < schemeEnd + 3))
        return b + "/public/models";
    return b.substr(0, slash) + "/public" + b.substr(slash) + "/models";
}

// Merges a listing entry with its catalogue detail and refuses nothing. When detail is null, the
// listing can still give the vendor and the creation time.
ModelInfo CerebrasProvider::modelInfo(const std::string& id, const JSONValue& listed, const JSONValue* detail,
                                      HalyxCore::Date fetchedAt) {
    ModelInfo m = Detail::listedModel(ProviderKind::cerebras, id, fetchedAt);
    std::optional<double> created;
    if (detail) {
        if (const auto* caps = (*detail)["capabilities"]; caps && caps->objectValue()) {
            if (isTrue((*caps)["tools"]) || isTrue((*caps)["function_calling"])) m.capabilities.insert(Capability::tools);
            if (isTrue((*caps)["vision"])) m.capabilities.insert(Capability::vision);
            if (isTrue((*caps)["reasoning"])) m.capabilities.insert(Capability::reasoning);
            if (isTrue((*caps)["structured_outputs"])) m.capabilities.insert(Capability::structuredOutput);
        }
        const auto* pricing = (*detail)["pricing"];
        const auto prompt = pricing ? doubleOf((*pricing)["prompt"]) : std::nullopt;
        const auto completion = pricing ? doubleOf((*pricing)["completion"]) : std::nullopt;
        // The catalogue's prices are multiplied by a million before they are stored: 0.00000035
        // becomes 0.35. Both must be present and not negative; zero is accepted as a price.
        if (prompt && completion && *prompt >= 0 && *completion >= 0)
            m.pricing = HalyxCore::Pricing{roundToMillionths(*prompt * 1'000'000), roundToMillionths(*completion * 1'000'000),
                                           std::nullopt, std::nullopt, isoDay(fetchedAt), std::string(pricingSource)};
        if (const auto* params = (*detail)["supported_parameters"]; params && params->objectValue()) {
            std::set<std::string> set;
            // Keeps only names whose value is true: {"tools": true, "seed": false} gives just
            // "tools".
            for (const auto& [k, v] : *params->objectValue())
                if (v.boolValue() == true) set.insert(k);
            m.supportedParameters = std::move(set);
        }
        if (const auto* name = str((*detail)["name"])) m.displayName = *name;
        if (const auto* d = str((*detail)["description"])) m.summary = HalyxCore::prefixCharacters(*d, 400);
        m.contextLength = intOf(member(*detail, "limits", "max_context_length"));
        m.maxOutputTokens = intOf(member(*detail, "limits", "max_completion_tokens"));
        created = doubleOf((*detail)["created"]);
        if (const auto* hf = str((*detail)["hugging_face_id"])) m.vendor = modelOwner(*hf);
    }
    // The vendor is the first one found: owner in the hugging_face_id, owner in the model id,
    // owned_by in the catalogue, owned_by in the listing.
    if (!m.vendor) m.vendor = modelOwner(id);
    if (!m.vendor && detail && str((*detail)["owned_by"])) m.vendor = *str((*detail)["owned_by"]);
    if (!m.vendor && str(listed["owned_by"])) m.vendor = *str(listed["owned_by"]);
    // The listing's time is used only when the catalogue gives none. A catalogue value of 0 does
    // not fall back; it leaves createdAt unset by this method.
    if (!created) created = doubleOf(listed["created"]);
    if (created && *created > 0) m.createdAt = Detail::dateFromSeconds(created);
    return m;
}

// Makes two requests of different weight: the keyed listing must succeed, while a HalyxError from
// the catalogue is swallowed. The listing decides which models appear and in what order; a model
// found only in the catalogue is not added.
std::vector<ModelInfo> CerebrasProvider::listModels() {
    const auto key = resolveKey(core_.apiKey, core_.kind, true);
    const auto entries = core_.modelEntries(key);
    std::map<std::string, JSONValue, std::less<>> details;
    try {
        // No key is passed, so this request carries no Authorization header.
        const JSONValue catalogue = core_.get(publicCatalogueURL(core_.baseURL), std::nullopt);
        if (const auto* data = catalogue["data"]; data && data->arrayValue())
            for (const auto& d : *data->arrayValue())
                if (const auto* id = str(d["id"])) details.insert_or_assign(*id, d);
    } catch (const HalyxError&) {  // the public catalogue only adds details; the listing stands without it
    }
    const auto now = std::chrono::system_clock::now();
    std::vector<ModelInfo> out;
    for (const auto& e : entries) {
        const auto* id = str(e["id"]);
        if (!id) continue;
        auto it = details.find(*id);
        // The pointer leads into details, which must stay unchanged while this loop runs.
        out.push_back(modelInfo(*id, e, it == details.end() ? nullptr : &it->second, now));
    }
    return out;
}

HalyxCore::ConnectionStatus CerebrasProvider::verify() { return keyAccepted(listModels().size(), "models"); }

// DeepInfra

ChatCompletionsDialect DeepInfraProvider::dialect() {
    ChatCompletionsDialect d;
    d.reasoning = ChatCompletionsDialect::Reasoning::effortFieldWithNone;
    d.replay = ChatCompletionsDialect::NoReplay{};
    d.requestsUsage = true;
    d.maxTokensKey = "max_tokens";
    d.seedKey = "seed";
    d.adjust = &EffortFallback::adjust;
    return d;
}

// Only entries with an id, metadata and the "chat" tag become models; the tags then decide the
// capabilities added here.
std::optional<ModelInfo> DeepInfraProvider::modelInfo(const JSONValue& e, HalyxCore::Date fetchedAt) {
    const auto* id = str(e["id"]);
    const auto* meta = e["metadata"];
    if (!id || !meta) return std::nullopt;
    const auto tags = stringSet((*meta)["tags"]);
    if (!tags.contains("chat")) return std::nullopt;
    ModelInfo m = Detail::listedModel(ProviderKind::deepInfra, *id, fetchedAt);
    if (tags.contains("vision") || tags.contains("vlm")) m.capabilities.insert(Capability::vision);
    if (tags.contains("reasoning") || tags.contains("reasoning_effort")) m.capabilities.insert(Capability::reasoning);
    if (tags.contains("prompt_cache")) m.capabilities.insert(Capability::promptCaching);
    if (const auto* pricing = (*meta)["pricing"]) {
        const auto in = doubleOf((*pricing)["input_tokens"]);
        const auto out = doubleOf((*pricing)["output_tokens"]);
        // Unlike the Cerebras prices, these are stored at the scale they arrive in and only
        // rounded. A missing cache price does not discard the other two.
        if (in && out && *in >= 0 && *out >= 0) {
            std::optional<double> cached = doubleOf((*pricing)["cache_read_tokens"]);
            if (cached) cached = roundToMillionths(*cached);
            m.pricing = HalyxCore::Pricing{roundToMillionths(*in), roundToMillionths(*out), cached, std::nullopt,
                                           isoDay(fetchedAt), std::string(pricingSource)};
        }
    }
    std::string_view rest = *id;
    std::string last;
    // Walks the pieces between slashes and remembers the last non-empty one, so "org/model-a/"
    // gives "model-a". start may equal the size after a closing slash; the piece is then empty and
    // the loop ends.
    for (std::size_t start = 0; start <= rest.size();) {
        const auto slash = rest.find('/', start);
        const auto piece = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty()) last = std::string(piece);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // An id made only of slashes has no such piece and is shown whole.
    m.displayName = last.empty() ? *id : last;
    if (const auto* d = str((*meta)["description"])) m.summary = HalyxCore::prefixCharacters(*d, 400);
    m.contextLength = intOf((*meta)["context_length"]);
    m.maxOutputTokens = intOf((*meta)["max_tokens"]);
    m.vendor = modelOwner(*id);
    if (!m.vendor && str(e["owned_by"])) m.vendor = *str(e["owned_by"]);
    return m;
}

// Works without a key, though one that is found is still sent.
std::vector<ModelInfo> DeepInfraProvider::listModels() { return listed(&DeepInfraProvider::modelInfo, false); }

// The key check requires the key that the listing can do without.
HalyxCore::ConnectionStatus DeepInfraProvider::verify() {
    return keyAccepted(listed(&DeepInfraProvider::modelInfo, true).size(), "chat models");
}

}  // namespace HalyxProviders
