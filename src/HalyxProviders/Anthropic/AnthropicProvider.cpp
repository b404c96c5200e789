/*
 * Turns a generation request into a streaming Messages API call, and the API's model list into
 * ModelInfo values. body() assembles the JSON from the converted history, the curated entry of the
 * model and the requested effort; stream() sends it with adjust() as the repair step and feeds the
 * answer's events to an AnthropicStreamDecoder. Thinking blocks make a round trip through the
 * provider state of tool calls: the decoder stores them there and messages() puts them back into
 * the history. Repairs edit the body itself, and later checks look at the body and not at the
 * request, so they see what earlier repairs removed.
 */
#include "HalyxProviders/Anthropic/AnthropicProvider.hpp"

#include <cmath>

#include "HalyxCore/Budget/Budget.hpp"
#include "HalyxProviders/Anthropic/AnthropicStreamDecoder.hpp"
#include "HalyxProviders/CuratedCatalog/CuratedCatalog.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

using HalyxCore::PromptMessage;
using HalyxCore::ReasoningEffort;
namespace Cat = CuratedCatalog;

namespace {

bool isThinkingBlock(const JSONValue& v) {
    const auto* type = v["type"] ? v["type"]->stringValue() : nullptr;
    return type && (*type == "thinking" || *type == "redacted_thinking");
}

// Reads back the array the stream decoder stored with the call under the same format name. A
// missing payload or one that isn't an array gives no blocks, and elements of other types are left
// out.
JSONValue::Array thinkingOf(const HalyxCore::ToolCall& call) {
    JSONValue::Array out;
    auto payload = ProviderState::payload(call, anthropicThinkingFormat);
    if (!payload || !payload->arrayValue()) return out;
    for (const auto& block : *payload->arrayValue())
        if (isThinkingBlock(block)) out.push_back(block);
    return out;
}

// The API wants an object as input, so arguments of any other kind go out as an empty object.
JSONValue toolUse(const HalyxCore::ToolCall& c) {
    return JSONValue::object({{"type", "tool_use"},
                              {"id", c.id},
                              {"name", c.name},
                              {"input", c.arguments.objectValue() ? c.arguments : JSONValue(JSONValue::Object{})}});
}

// Adds blocks to the last entry when it has the same role, otherwise opens a new one. Two tool
// results in a row therefore share one user entry, as the API expects for parallel calls. An empty
// list adds nothing, so no entry ever has empty content.
void append(JSONValue::Array& entries, const char* role, JSONValue::Array blocks) {
    if (blocks.empty()) return;
    // The unchecked dereferences rely on every entry having been built by the last line of this
    // function, which sets both role and an array as content.
    if (!entries.empty() && *entries.back()["role"] == JSONValue(role)) {
        auto& content = *(*entries.back().objectValue())["content"].arrayValue();
        for (auto& b : blocks) content.push_back(std::move(b));
        return;
    }
    entries.push_back(JSONValue::object({{"role", role}, {"content", JSONValue(std::move(blocks))}}));
}

// "thinking" and "output_config" by the model's curated entry and the requested effort; may raise M.
void applyThinking(JSONValue::Object& body, const Cat::AnthropicEntry* entry, std::optional<ReasoningEffort> r,
                   std::int64_t& m) {
    // An unset effort and an explicit off both count as not effortful, but they part ways further
    // down: off may have to be sent as a switch, while unset leaves the model to its default.
    const bool effortful = r && *r != ReasoningEffort::off;
    const std::string effortName = effortful ? std::string(HalyxCore::rawValue(*r)) : "";
    // For a model without a curated entry nothing is sent unless an effort was asked for.
    if (!entry) {
        if (!effortful) return;
        body["thinking"] = JSONValue::object({{"type", "adaptive"}, {"display", "summarized"}});
        body["output_config"] = JSONValue::object({{"effort", effortName}});
        return;
    }
    if (std::holds_alternative<Cat::Thinking::Budget>(entry->thinking.value)) {
        if (!effortful) return;
        const std::int64_t b = *r == ReasoningEffort::low ? 1024 : *r == ReasoningEffort::medium ? 4096 : 16000;
        // max_tokens covers thinking and answer together, so the budget is added on top of m up to
        // the model's maximum. With m 4096 and medium effort, limit is 8192 and 4096 tokens remain
        // for the answer. With m 8192, high effort and a maximum of 8192, the budget of 16000
        // doesn't fit and becomes half the limit, 4096.
        const std::int64_t limit = std::min(m + b, entry->maxOutputTokens);
        const std::int64_t budget = b < limit ? b : (limit < 2048 ? 1024 : limit / 2);
        body["thinking"] = JSONValue::object({{"type", "enabled"}, {"budget_tokens", JSONValue(budget)}});
        m = limit;
        return;
    }
    const auto& a = std::get<Cat::Thinking::Adaptive>(entry->thinking.value);
    JSONValue adaptive = JSONValue::object({{"type", "adaptive"}});
    if (a.summaryOptIn) (*adaptive.objectValue())["display"] = "summarized";
    // Off takes the form the entry names. Where thinking can't be turned off, the closest setting
    // is adaptive thinking at effort "low".
    if (r == ReasoningEffort::off) {
        switch (a.off) {
            case Cat::ThinkingOff::disabled: body["thinking"] = JSONValue::object({{"type", "disabled"}}); break;
            case Cat::ThinkingOff::betweenTools: body["thinking"] = JSONValue::object({{"type", "between_tools"}}); break;
            case Cat::ThinkingOff::unavailable:
                body["thinking"] = adaptive;
                body["output_config"] = JSONValue::object({{"effort", "low"}});
                break;
        }
        return;
    }
    // With no effort requested, the key is sent only for models that think by default, which also
    // carries the display option to them.
    if (!r) {
        if (a.onByDefault) body["thinking"] = adaptive;
        return;
    }
    body["thinking"] = adaptive;
    // Entries without effort support still get adaptive thinking, but the requested level is not
    // passed on.
    if (entry->effort) body["output_config"] = JSONValue::object({{"effort", effortName}});
}

bool hasBlockBinding(const JSONValue::Object& body) {
    auto it = body.find("thinking");
    return it != body.end() && it->second["block_binding"];
}

}  // namespace

AnthropicProvider::AnthropicProvider(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                                     std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics, std::string baseURL)
    : http_{HalyxCore::ProviderKind::anthropic, std::move(transport), std::move(diagnostics)},
      apiKey_(std::move(apiKey)),
      baseURL_(std::move(baseURL)) {}

// Converts the history into API entries of role user or assistant. Thinking is replayed only for
// assistant messages after the last user message, that is, within the tool-use turn still in
// progress.
JSONValue::Array AnthropicProvider::messages(const std::vector<PromptMessage>& list) {
    // With user, assistant call, tool result, lastUser is 0 and the assistant message at 1 replays
    // its thinking; once a new user message follows at 3, it no longer does. If there is no user
    // message the value stays -1 and every assistant message with calls replays.
    std::ptrdiff_t lastUser = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].role == PromptMessage::Role::user) lastUser = static_cast<std::ptrdiff_t>(i);
    JSONValue::Array entries;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& m = list[i];
        JSONValue::Array blocks;
        switch (m.role) {
            case PromptMessage::Role::user:
                for (const auto& image : m.images)
                    blocks.push_back(JSONValue::object(
                        {{"type", "image"},
                         {"source", JSONValue::object({{"type", "base64"},
                                                       {"media_type", image.mimeType},
                                                       {"data", Platform::base64Encode(image.data)}})}}));
                if (!m.text.empty()) blocks.push_back(JSONValue::object({{"type", "text"}, {"text", m.text}}));
                append(entries, "user", std::move(blocks));
                break;
            case PromptMessage::Role::assistant: {
                const bool replay = !m.toolCalls.empty() && static_cast<std::ptrdiff_t>(i) > lastUser;
                // The decoder attaches thinking to the first call completed after it. The blocks
                // of the first call therefore go ahead of the text, and those of later calls
                // directly ahead of their own tool_use, which restores the order of generation.
                if (replay)
                    for (auto& b : thinkingOf(m.toolCalls.front())) blocks.push_back(std::move(b));
                if (!m.text.empty()) blocks.push_back(JSONValue::object({{"type", "text"}, {"text", m.text}}));
                for (std::size_t k = 0; k < m.toolCalls.size(); ++k) {
                    if (replay && k > 0)
                        for (auto& b : thinkingOf(m.toolCalls[k])) blocks.push_back(std::move(b));
                    blocks.push_back(toolUse(m.toolCalls[k]));
                }
                append(entries, "assistant", std::move(blocks));
                break;
            }
            case PromptMessage::Role::tool: {
                // The API has no tool role: results are blocks in a user entry, tied to their call
                // by tool_use_id.
                JSONValue result = JSONValue::object(
                    {{"type", "tool_result"}, {"tool_use_id", m.toolCallID.value_or("")}, {"content", m.text}});
                if (m.toolIsError) (*result.objectValue())["is_error"] = true;
                blocks.push_back(std::move(result));
                append(entries, "user", std::move(blocks));
                break;
            }
        }
    }
    return entries;
}

// Builds the complete first version of the body. Optional keys are left out when they have no
// value, and adjust() tests for their presence to decide what it can still remove.
JSONValue::Object AnthropicProvider::body(const HalyxCore::GenerationRequest& request) {
    const auto* entry = Cat::lookupAnthropic(request.model.modelID);
    JSONValue::Object body{{"model", JSONValue(request.model.modelID)},
                           {"stream", JSONValue(true)},
                           {"messages", JSONValue(messages(request.messages))}};
    const std::string system = trimmed(request.system.value_or(""));
    if (!system.empty()) {
        // Tools precede the system prompt in the cached prefix, so a breakpoint on the system
        // block covers them and their tokens count too. For an unknown model, a prompt of 1500
        // tokens with tools of 3000 makes 4500, which reaches the minimum of 4096 and gets the
        // breakpoint.
        std::int64_t estimate = HalyxCore::TokenEstimator::estimate(system);
        for (const auto& t : request.tools)
            estimate += HalyxCore::TokenEstimator::estimate(t.summary) +
                        HalyxCore::TokenEstimator::estimate(t.parameters.serialized(false));
        JSONValue block = JSONValue::object({{"type", "text"}, {"text", system}});
        if (estimate >= (entry ? entry->cacheMinimumTokens : 4096))
            (*block.objectValue())["cache_control"] = JSONValue::object({{"type", "ephemeral"}});
        body["system"] = JSONValue::array({block});
    }
    if (!request.tools.empty()) {
        // Every tool carries the eager streaming flag; adjust() relies on that when it inspects
        // the first tool alone.
        JSONValue::Array tools;
        for (const auto& t : request.tools)
            tools.push_back(JSONValue::object({{"name", t.name},
                                               {"description", t.summary},
                                               {"input_schema", t.parameters},
                                               {"eager_input_streaming", true}}));
        body["tools"] = JSONValue(std::move(tools));
    }
    const auto& p = request.parameters;
    if (!p.stop.empty()) {
        JSONValue::Array stops;
        // Stop sequences after the fourth are dropped without an error.
        for (std::size_t i = 0; i < std::min<std::size_t>(4, p.stop.size()); ++i) stops.emplace_back(p.stop[i]);
        body["stop_sequences"] = JSONValue(std::move(stops));
    }
    // Without a requested limit, a curated model gets its own maximum but no more than 16000: one
    // of 64000 gets 16000, one of 8192 keeps 8192.
    std::int64_t m = p.maxOutputTokens ? *p.maxOutputTokens : entry ? std::min<std::int64_t>(entry->maxOutputTokens, 16000) : 4096;
    // Must run before max_tokens is written, because it can change m.
    applyThinking(body, entry, p.reasoning, m);
    body["max_tokens"] = JSONValue(m);
    // Comes last because it needs both the finished messages and the thinking key. Only adaptive
    // thinking together with replayed blocks gets the binding; other thinking types never do.
    if (replaysThinking(body))
        if (auto it = body.find("thinking"); it != body.end() && *it->second["type"] == JSONValue("adaptive"))
            (*it->second.objectValue())["block_binding"] = JSONValue::object({{"prefix_mismatch_behavior", "drop_block"}});
    return body;
}

// Searches the body's messages and not the request, so it returns false once stripThinkingBlocks()
// has run and adjust() can't choose that repair twice.
bool AnthropicProvider::replaysThinking(const JSONValue::Object& body) {
    auto it = body.find("messages");
    if (it == body.end() || !it->second.arrayValue()) return false;
    for (const auto& m : *it->second.arrayValue())
        if (const auto* content = m["content"]; content && content->arrayValue())
            for (const auto& block : *content->arrayValue())
                if (isThinkingBlock(block)) return true;
    return false;
}

// No content array ends up empty through this, because messages() adds thinking only next to at
// least one tool_use block. The binding goes too, as no block is left for it to apply to.
void AnthropicProvider::stripThinkingBlocks(JSONValue::Object& body) {
    if (auto it = body.find("messages"); it != body.end() && it->second.arrayValue())
        for (auto& m : *it->second.arrayValue())
            if (auto* o = m.objectValue())
                if (auto c = o->find("content"); c != o->end() && c->second.arrayValue())
                    std::erase_if(*c->second.arrayValue(), isThinkingBlock);
    removeBlockBinding(body);
}

void AnthropicProvider::removeBlockBinding(JSONValue::Object& body) {
    if (auto it = body.find("thinking"); it != body.end())
        if (auto* o = it->second.objectValue()) o->erase("block_binding");
}

// Makes at most one repair per call and returns true only when it chose one; false means the body
// is unchanged and a retry would be pointless. Each repair deletes the very thing its condition
// tests for, so repeated calls run out of repairs. Statuses other than 400 are not about the
// body's form and are left alone.
bool AnthropicProvider::adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body) {
    if (failure.status != 400) return false;
    const std::string t = Platform::toLower(failure.body.message.value_or(""));
    const auto says = [&](std::string_view w) { return t.find(w) != std::string::npos; };
    // The message is lower-cased above, so the terms must be lower case. This test precedes the
    // candidates because "invalid signature in thinking block" also contains "thinking": tested
    // later, it would cost the whole thinking setting and leave the rejected blocks in place.
    if (replaysThinking(body) &&
        (says("signature") || says("redacted_thinking") || says("thinking` block") || says("thinking block"))) {
        stripThinkingBlocks(body);
        return true;
    }
    // Also ahead of the candidates, since a message that names thinking.block_binding would match
    // "thinking" and remove more than needed.
    if (hasBlockBinding(body) && says("block_binding")) {
        removeBlockBinding(body);
        return true;
    }
    struct Candidate {
        const char* key;
        std::vector<const char*> terms;
    };
    // Lists only what the body still contains, and the first match in this order wins. A message
    // that mentions both thinking and effort removes thinking; output_config goes only if a
    // further rejection names it.
    std::vector<Candidate> candidates;
    if (body.contains("thinking")) candidates.push_back({"thinking", {"thinking", "budget_tokens", "display"}});
    if (body.contains("output_config")) candidates.push_back({"output_config", {"output_config", "effort", "effort parameter"}});
    if (auto tools = body.find("tools"); tools != body.end() && tools->second.at(0) && (*tools->second.at(0))["eager_input_streaming"])
        candidates.push_back({"eager_input_streaming", {"eager_input_streaming"}});
    for (const auto& c : candidates)
        for (const char* term : c.terms) {
            if (!says(term)) continue;
            // This flag sits inside each tool and is not a key of the body, so it's erased tool by
            // tool and the tools themselves stay.
            if (std::string_view(c.key) == "eager_input_streaming") {
                for (auto& tool : *body["tools"].arrayValue())
                    if (auto* o = tool.objectValue()) o->erase("eager_input_streaming");
            } else {
                body.erase(c.key);
            }
            return true;
        }
    return false;
}

HalyxCore::HTTPRequest AnthropicProvider::streamingRequest(const JSONValue::Object& body, const std::string& key) const {
    HalyxCore::HTTPRequest r;
    r.method = "POST";
    r.url = appendPath(baseURL_, "messages");
    r.setHeader("x-api-key", key);
    r.setHeader("anthropic-version", std::string(apiVersion));
    r.setHeader("Accept", "text/event-stream");
    r.setHeader("Content-Type", "application/json");
    // Decided from the body of this attempt, so once adjust() has removed the binding, the retry
    // drops the header as well.
    if (hasBlockBinding(body)) r.setHeader("anthropic-beta", std::string(replayBeta));
    r.timeout = 60;
    r.body = JSONValue(body).data();
    return r;
}

// The producer captures a copy of the provider and of the request, so neither original has to
// outlive the stream. The two lambdas share the box: the producer puts the key in, the other one
// reads it.
HalyxCore::EventStream AnthropicProvider::stream(const HalyxCore::GenerationRequest& request,
                                                 std::optional<Platform::CancellationToken> parent) {
    auto box = std::make_shared<SecretBox>();
    return makeEventStream(
        [box] { return box->stored(); },
        [self = *this, request, box](const HalyxCore::EventStream::Continuation& out) {
            const std::string key = *resolveKey(self.apiKey_, HalyxCore::ProviderKind::anthropic, true);
            box->add(key);
            const std::vector<std::string> secrets{key};
            JSONValue::Object body = AnthropicProvider::body(request);
            auto response = sendRepairing(
                self.http_, request.model.modelID, secrets, body,
                [&](const JSONValue::Object& b) { return self.streamingRequest(b, key); }, nullptr, &AnthropicProvider::adjust,
                out.token());
            // A decoder holds the state of a single message, so each stream makes its own.
            AnthropicStreamDecoder decoder(request.model.modelID);
            yieldServerEvents(
                response, out, [&](const HalyxCore::SSEEvent& event) { return decoder.consume(event); },
                [&] { return decoder.finished(); });
        },
        std::move(parent));
}

// Returns nothing for an element without a string id, and listModels() skips it. For a curated
// model the catalogue's data is the base and the answer overrides only the name, limits and
// creation date; other models are described from the answer alone.
std::optional<HalyxCore::ModelInfo> AnthropicProvider::modelInfo(const JSONValue& e, HalyxCore::Date fetchedAt) {
    const auto* id = e["id"] ? e["id"]->stringValue() : nullptr;
    if (!id) return std::nullopt;
    std::optional<HalyxCore::Date> created;
    if (const auto* c = e["created_at"]; c && c->stringValue()) created = HalyxCore::parseInternetDateTime(*c->stringValue());
    std::optional<std::string> name;
    if (const auto* n = e["display_name"]; n && n->stringValue()) name = *n->stringValue();
    // Accepts 200000 and 200000.0 but not 0.5, a string or a missing key. An empty result leaves
    // the curated limit as it was.
    const auto integralCount = [&](const char* key) -> std::optional<std::int64_t> {
        const auto* v = e[key];
        if (!v || !v->isNumber() || *v->numberValue() != std::trunc(*v->numberValue())) return std::nullopt;
        return v->intValue();
    };
    const HalyxCore::ModelRef ref(HalyxCore::ProviderKind::anthropic, *id);
    if (auto info = Cat::info(ref)) {
        if (name) info->displayName = *name;
        if (auto c = integralCount("max_input_tokens")) info->contextLength = c;
        if (auto c = integralCount("max_tokens")) info->maxOutputTokens = c;
        info->createdAt = created;
        return info;
    }
    HalyxCore::ModelInfo m;
    m.ref = ref;
    m.displayName = name.value_or(*id);
    m.contextLength = integralCount("max_input_tokens");
    m.maxOutputTokens = integralCount("max_tokens");
    m.capabilities = {HalyxCore::Capability::text};
    // A capability counts only if capabilities, the named entry and its "supported" are all
    // present and the last is true; a gap anywhere means no.
    const auto supported = [&](const char* what) {
        const auto* caps = e["capabilities"];
        const auto* entry = caps ? (*caps)[what] : nullptr;
        const auto* s = entry ? (*entry)["supported"] : nullptr;
        return s && s->boolValue() == true;
    };
    if (supported("image_input")) m.capabilities.insert(HalyxCore::Capability::vision);
    if (supported("pdf_input")) m.capabilities.insert(HalyxCore::Capability::documents);
    if (supported("structured_outputs")) m.capabilities.insert(HalyxCore::Capability::structuredOutput);
    if (supported("thinking")) m.capabilities.insert(HalyxCore::Capability::reasoning);
    m.source = HalyxCore::MetadataSource{HalyxCore::MetadataSource::ProviderAPI{fetchedAt}};
    m.vendor = "anthropic";
    m.createdAt = created;
    return m;
}

// Follows the pages by cursor and collects them in the order received. A page without a data array
// throws, which also discards the pages already read, so callers never get a partial list for that
// reason.
std::vector<HalyxCore::ModelInfo> AnthropicProvider::listModels() {
    const std::string key = *resolveKey(apiKey_, HalyxCore::ProviderKind::anthropic, true);
    const std::vector<std::string> secrets{key};
    const auto now = std::chrono::system_clock::now();
    std::vector<HalyxCore::ModelInfo> result;
    std::optional<std::string> cursor;
    // Bounds the listing to 20 requests, at 1000 models a page up to 20000, even if the server
    // keeps reporting more.
    for (int requests = 0; requests < 20; ++requests) {
        std::string url = appendPath(baseURL_, "models") + "?limit=1000";
        if (cursor) url += "&after_id=" + HalyxCore::percentEncode(*cursor);
        const auto json = fetchJSON(
            http_, buildRequest(url, "GET", {{"x-api-key", key}, {"anthropic-version", std::string(apiVersion)}}), secrets);
        const auto* data = json["data"];
        if (!data || !data->arrayValue()) throw HalyxError::decoding("the model list has no data array");
        for (const auto& element : *data->arrayValue())
            if (auto info = modelInfo(element, now)) result.push_back(std::move(*info));
        const auto* more = json["has_more"];
        const auto* last = json["last_id"];
        // A last_id equal to the cursor just used would fetch the same page again, so it ends the
        // loop like a missing one. On the first page the cursor is empty and equals no id.
        if (!more || more->boolValue() != true || !last || !last->stringValue() || *last->stringValue() == cursor) break;
        cursor = *last->stringValue();
    }
    return result;
}

// Checks the key by doing a full listing, so it can take several requests, and whatever
// listModels() throws reaches the caller.
HalyxCore::ConnectionStatus AnthropicProvider::verify() { return keyAccepted(listModels().size(), "models"); }

}  // namespace HalyxProviders
