// ModelRuntime::generate: request checks, prompt rendering, session choice and the decode loops of free
// and schema-constrained generation.

#include <chrono>
#include <cmath>
#include <random>

#include "AnswerStream.hpp"
#include "ModelRuntime.hpp"
#include "Platform/Llama/Llama.hpp"
#include "MLXRunnerProtocol/JSONInstruction.hpp"
#include "MLXRunnerProtocol/UTF8Assembler.hpp"
#include "Platform/Llama/LlamaAPI.hpp"
#include "Platform/Text/UTF8.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"
#include "ProcessMemory.hpp"
#include "SchemaGrammar.hpp"

namespace MLXRunner {

using Code = WireError::Code;
using Clock = std::chrono::steady_clock;
using MLXRunnerProtocol::CapabilitySupport;
using MLXRunnerProtocol::LocalJSON;
using MLXRunnerProtocol::WireMessage;
using MLXRunnerProtocol::WireResponseFormat;
using MLXRunnerProtocol::WireStopReason;

// Everything generate works out about one request before the decode loops run. It refers to the
// request rather than copying it, so it must not outlive the caller's object. generate fills the
// fields in order, and renderPrompt, continues, runFree and runConstrained then read them.
struct ModelRuntime::Prepared {
    explicit Prepared(const WireGenerateRequest& r) : request(r) {}
    const WireGenerateRequest& request;
    std::optional<std::string> system;
    bool thinkingRequested = false, thinkingApplied = false, coldStart = false;
    std::int64_t contextInUse = 0;
    std::map<std::string, LocalJSON> templateContext;
    std::vector<Fingerprint> fingerprints;
    std::string toolsKey;                  // in NFC, as are the fingerprints' texts
    std::optional<std::string> systemKey;  // the system text in NFC, for matching a stored session
    std::optional<std::string> sessionKey; // the request's key in NFC
    std::vector<std::string> texts;  // the message texts rendered: a continued session's for its messages
    std::vector<std::int32_t> prompt;
    Clock::time_point start;
};

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The zero-token summary sent back with an error when generate turns a request down before any
// decoding.
WireGenerationSummary refusal() { return WireGenerationSummary(WireStopReason::error, 0, false, false, false, false); }

// The enum's numeric value is the index into its name table, so the table has to list the names in
// the enumerators' order.
std::string formatName(WireResponseFormat f) {
    return std::string(MLXRunnerProtocol::WireEnum<WireResponseFormat>::names[static_cast<std::size_t>(f)]);
}

// Builds the dictionary a chat template sees for one message. The text comes in separately because
// a continued session renders the stored text, which can differ from m.text in outer white space
// or Unicode form. The role's numeric value picks its name, so the array must follow the order of
// the enum.
TemplateValue messageValue(const WireMessage& m, const std::string& text) {
    static const char* roles[] = {"user", "assistant", "tool"};
    TemplateDict d{{"role", roles[static_cast<int>(m.role)]}, {"content", text}};
    if (!m.toolCalls.empty()) {
        TemplateList calls;
        for (const auto& c : m.toolCalls) {
            // Arguments that are not a JSON object become an empty one, so a template that walks
            // them as a mapping still works.
            const LocalJSON args = c.arguments.objectValue() ? c.arguments : LocalJSON(LocalJSON::Object{});
            calls.emplace_back(TemplateDict{{"id", c.id}, {"type", "function"},
                                            {"function", TemplateDict{{"name", c.name}, {"arguments", TemplateValue::fromJSON(args)}}}});
        }
        // Optional keys are added only when there is a value; a template can then test whether
        // they are defined.
        d.emplace_back("tool_calls", std::move(calls));
    }
    if (m.toolCallID) d.emplace_back("tool_call_id", *m.toolCallID);
    if (m.toolName) d.emplace_back("name", *m.toolName);
    return d;
}

}  // namespace

// Renders the conversation to the prompt text. p.texts must hold one entry for each request
// message, since both are read with the same index. A template failure comes back as nullopt with
// its message in error; error is left alone on success.
std::optional<std::string> ModelRuntime::renderPrompt(const Prepared& p, std::string& error) const {
    const auto& r = p.request;
    TemplateList messages;
    if (p.system) messages.emplace_back(TemplateDict{{"role", "system"}, {"content", *p.system}});
    for (std::size_t i = 0; i < r.messages.size(); ++i)
        messages.push_back(messageValue(r.messages[i], p.texts[i]));
    std::map<std::string, TemplateValue> vars{{"messages", std::move(messages)}, {"add_generation_prompt", true},
                                              {"bos_token", bosToken_}, {"eos_token", eosToken_}};
    // With no tools the variable stays undefined instead of being an empty list, which some
    // templates would treat differently.
    if (!r.tools.empty() && r.responseFormat != WireResponseFormat::jsonConstrained) {
        TemplateList tools;
        for (const auto& t : r.tools)
            tools.emplace_back(TemplateDict{{"type", "function"},
                                            {"function", TemplateDict{{"name", t.name}, {"description", t.summary},
                                                                      {"parameters", TemplateValue::fromJSON(t.parameters)}}}});
        vars["tools"] = std::move(tools);
    }
    // Applied last, so an adapter's value replaces a standard variable of the same name,
    // add_generation_prompt for example.
    for (const auto& [k, v] : p.templateContext) vars[k] = TemplateValue::fromJSON(v);
    try {
        return template_->render(vars);
    } catch (const TemplateError& e) {
        error = e.what();
        return std::nullopt;
    }
}

// What the conversation's texts take: the system text, each message with its tool calls and each tool
// definition, one line apiece, plus 4 tokens per message for the template's framing.
std::int64_t ModelRuntime::contextEstimate(const Prepared& p) const {
    const auto& r = p.request;
    std::string text = p.system.value_or("");
    for (const auto& m : r.messages) {
        text += "\n" + m.text;
        for (const auto& c : m.toolCalls) text += " " + c.name + " " + c.arguments.serialized();
    }
    for (const auto& t : r.tools) text += "\n" + t.name + " " + t.summary + " " + t.parameters.serialized();
    // The joined text is counted in one call. Three messages whose joined text counts as 200
    // tokens give 200 + 4 * 3 = 212.
    return countTokens(text) + 4 * static_cast<std::int64_t>(r.messages.size());
}

// True when the stored transcript is a strict prefix of the request's messages and the system
// text, tools, response format and thinking state are unchanged. A stored user and assistant pair
// matches a request of user, assistant, user, but not the same two messages sent again. The size
// test must come before std::equal, which walks as many fingerprints as the transcript has.
bool ModelRuntime::continues(const Session& s, const Prepared& p) const {
    return s.system == p.systemKey && s.toolsKey == p.toolsKey && s.thinking == p.thinkingApplied &&
           s.transcript.size() < p.fingerprints.size() && s.texts.size() == s.transcript.size() &&
           std::equal(s.transcript.begin(), s.transcript.end(), p.fingerprints.begin());
}

// Looks at a matching session without taking it: the texts are copied under the lock and the
// session stays in the map for checkOut to claim later in runFree.
std::optional<std::vector<std::string>> ModelRuntime::continuedTexts(const Prepared& p) const {
    if (!p.sessionKey) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(*p.sessionKey);
    if (it == sessions_.end() || !continues(it->second, p)) return std::nullopt;
    return it->second.texts;
}

// Takes the key's session out of the store, so that the running generation owns it. A session that
// no longer matches is dropped as well, and nullopt is returned. As nothing stays behind, a
// generation that ends without a check-in leaves the key with no session.
std::optional<ModelRuntime::Session> ModelRuntime::checkOut(const Prepared& p) {
    const auto& key = p.sessionKey;
    if (!key) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(*key);
    std::optional<Session> out;
    if (it != sessions_.end()) {
        // The move has to precede the erase, which destroys the map's entry.
        if (continues(it->second, p)) out = std::move(it->second);
        sessions_.erase(it);
    }
    // sessionOrder_ lists the same keys as the map, so the key leaves both under one lock.
    std::erase(sessionOrder_, *key);
    return out;
}

// Checks the request, fills Prepared, renders and tokenizes the prompt, then hands over to runFree
// or runConstrained. Refusals come before the thread settings and generation count change, so a
// refused request does not use up the cold start.
ModelRuntime::Result ModelRuntime::generate(const WireGenerateRequest& r, const Emit& emit) {
    auto fail = [](Code c, std::string m) { return Result{refusal(), WireError(c, std::move(m))}; };
    const bool constrained = r.responseFormat == WireResponseFormat::jsonConstrained;
    if (!info_.hasChatTemplate || !template_)
        return fail(Code::unsupported, "This model has no chat template, so it cannot hold a conversation.");
    // The model writes the assistant's turn next, so the last message must be from the user or a
    // tool.
    if (r.messages.empty() || r.messages.back().role == WireMessage::Role::assistant)
        return fail(Code::invalidRequest, "The conversation must end with a user message or a tool result.");
    if (!r.tools.empty() && info_.toolCalling != CapabilitySupport::supported)
        return fail(Code::unsupported, "This model's chat template has no tool-calling format.");
    if (constrained && info_.jsonConstrained != CapabilitySupport::supported)
        return fail(Code::unsupported, "This model always thinks before it answers, so its output cannot be constrained to a JSON Schema.");
    if (constrained && !r.tools.empty())
        return fail(Code::unsupported, "Schema-constrained output cannot be combined with tool definitions in one request.");
    // A missing limit passes here; both decode loops then use 1024.
    if (r.maxTokens && *r.maxTokens <= 0)
        return fail(Code::invalidRequest, "maxTokens must be at least 1; " + std::to_string(*r.maxTokens) + " was asked for.");

    Prepared p(r);
    p.start = Clock::now();
    // A system text of nothing but white space counts as none. Any other is kept as sent, with its
    // outer white space.
    if (r.system && !Platform::trimWhitespace(*r.system).empty()) p.system = *r.system;
    // Both JSON modes put the instruction into the system text, after a blank line when the
    // request has its own. Constrained output gets it too, so the model is told about the schema
    // as well as held to it by the grammar.
    if (r.responseFormat != WireResponseFormat::text) {
        const std::string instruction = MLXRunnerProtocol::JSONInstruction::text(r.jsonSchema);
        p.system = p.system ? *p.system + "\n\n" + instruction : instruction;
    }
    // Constrained output starts with the JSON value itself, so thinking is not requested there.
    // What the adapter really applies may differ from the request, and it is the applied state
    // that sessions are matched on.
    p.thinkingRequested = r.thinking && !constrained;
    p.thinkingApplied = adapter_.thinkingApplied(p.thinkingRequested);
    p.templateContext = adapter_.templateContext(p.thinkingRequested);
    // A request can lower the context but not raise it: with contextSize_ at 8192, asking for 4096
    // gives 4096 and asking for 16384 gives 8192. Zero or a negative number counts as not set.
    p.contextInUse = r.contextLength && *r.contextLength > 0 ? std::min<std::int64_t>(*r.contextLength, contextSize_) : contextSize_;
    // The key has the form name:schema,name:schema|format. Reordering the tools, changing a schema
    // or switching the response format therefore gives another key and ends the session's reuse.
    for (const auto& t : r.tools) p.toolsKey += (p.toolsKey.empty() ? "" : ",") + t.name + ":" + t.parameters.serialized();
    p.toolsKey = Platform::toNFC(p.toolsKey + "|" + formatName(r.responseFormat));
    // Texts of sessions match by canonical equivalence: they are compared in NFC.
    for (const auto& m : r.messages)
        p.fingerprints.push_back({m.role, Platform::toNFC(Platform::trimWhitespace(m.text)), 31 * static_cast<std::int64_t>(m.toolCalls.size())});
    // Taken after the JSON instruction was appended, so a change of schema changes the key and an
    // older session no longer matches.
    if (p.system) p.systemKey = Platform::toNFC(*p.system);
    if (r.sessionKey) p.sessionKey = Platform::toNFC(*r.sessionKey);
    // A continued session's earlier messages are rendered as its cache holds them: they match it up to
    // white space at their ends and canonical equivalence, and the prompt's tokens then match the cache.
    for (const auto& m : r.messages) p.texts.push_back(m.text);
    // Overwrites just the leading messages the session holds. continues has checked that there are
    // fewer of them than request messages, so the copy stays in range and the newest message keeps
    // its own text.
    if (auto cached = continuedTexts(p)) std::copy(cached->begin(), cached->end(), p.texts.begin());

    std::string error;
    const auto text = renderPrompt(p, error);
    if (!text) return fail(Code::invalidRequest, "The chat template could not render this conversation: " + error);
    p.prompt = tokenize(*text, true);
    auto tooLong = [&](std::int64_t tokens) {
        return fail(
            Code::contextTooLong,
            "This conversation is about " + std::to_string(tokens) +
                " tokens, but the context in use holds " + std::to_string(p.contextInUse) +
                ". Shorten the request, send less of the workbook, or pick a model with a longer context.");
    };
    const auto estimate = contextEstimate(p);
    // Equality is refused too, because a context filled by the conversation has no room for an
    // answer.
    if (estimate >= p.contextInUse) return tooLong(estimate);
    // The estimate leaves out the chat template's own tokens; a prompt that cannot even be decoded in the
    // context the model was given is refused with its real size.
    if (static_cast<std::int64_t>(p.prompt.size()) >= contextSize_)
        return tooLong(static_cast<std::int64_t>(p.prompt.size()));
    // llama.cpp starts its workers for every batch and aborts the process when one cannot start (an
    // address-space or thread limit): it is given only as many threads as can be started now.
    const int startable = Platform::Llama::startableThreads(std::max(generationThreads_, promptThreads_));
    // The startable count is asked for the larger of the two settings and then caps each one. With
    // 4 generation threads, 8 prompt threads and 6 startable, llama.cpp gets 4 and 6.
    llama_set_n_threads(ctx_, std::min(generationThreads_, startable), std::min(promptThreads_, startable));
    // Read before the increment, so it is true for the first request that gets past the checks
    // above.
    p.coldStart = generationCount_ == 0;
    ++generationCount_;
    ProcessMemory::resetPeak();
    return constrained ? runConstrained(p, emit) : runFree(p, emit);
}

namespace {

// The sampler chain of a request: optional grammar first (it sees the whole vocabulary), then top-p,
// temperature and a seeded draw, or the most likely token at temperature 0.
llama_sampler* makeSampler(const WireGenerateRequest& r, const llama_vocab* vocab, const std::string* grammar) {
    // Samplers run in the order they are added, and the chain takes ownership of each, so freeing
    // the chain frees them all. Returns null when llama.cpp rejects the grammar; the half-built
    // chain is freed first.
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    if (grammar) {
        llama_sampler* g = llama_sampler_init_grammar(vocab, grammar->c_str(), "root");
        if (!g) {
            llama_sampler_free(chain);
            return nullptr;
        }
        llama_sampler_chain_add(chain, g);
    }
    const float temperature = static_cast<float>(r.temperature.value_or(0.7));
    // Zero or below means greedy choice, where top-p and the seed play no part. A grammar added
    // earlier still filters the candidates.
    if (temperature <= 0) {
        llama_sampler_chain_add(chain, llama_sampler_init_greedy());
    } else {
        // The 1 is the fewest candidates top-p may leave, so even a very small value keeps one
        // token to draw from.
        llama_sampler_chain_add(chain, llama_sampler_init_top_p(static_cast<float>(r.topP.value_or(0.95)), 1));
        llama_sampler_chain_add(chain, llama_sampler_init_temp(temperature));
        // A seed keeps its low 32 bits: 4294967301 acts as 5. Without one, each request draws a
        // fresh random seed.
        const auto seed = r.seed ? static_cast<std::uint32_t>(*r.seed) : std::random_device{}();
        // This sampler makes the actual pick, so it has to stay last, after the others have
        // filtered and scaled the candidates.
        llama_sampler_chain_add(chain, llama_sampler_init_dist(seed));
    }
    return chain;
}

// Frees the chain on every way out of a decode function, including the early failure returns. Keep
// it a local: a copy would free the same chain twice. A null chain is allowed.
struct SamplerOwner {
    llama_sampler* s;
    ~SamplerOwner() { if (s) llama_sampler_free(s); }
};

// The bytes of the unfinished character at the end of well-formed UTF-8 text (0 when the last one is
// whole), or -1 when the bytes are not well-formed up to such an end: overlong forms, surrogates and
// code points past U+10FFFF count as ill-formed.
int openTail(std::string_view s) {
    std::size_t i = 0, consumed = 0;
    while (i < s.size()) {
        if (const std::size_t n = Platform::UTF8::sequenceLength(s, i, consumed)) {
            i += n;
            continue;
        }
        const auto lead = static_cast<std::uint8_t>(s[i]);
        // The bad spot counts as an open character only if its valid bytes reach the end of the
        // text and its first byte can start a multi-byte character. "a" followed by C3 gives 1 and
        // a final E2 82 gives 2, while a lone 80 or E2 followed by "a" gives -1.
        return i + consumed == s.size() && lead >= 0xC2 && lead <= 0xF4 ? static_cast<int>(consumed) : -1;
    }
    return 0;
}

}  // namespace

// llama.cpp's grammar reads a token's bytes leniently (a stray byte or an overlong form can pass as a
// character the grammar allows), so the candidates are first narrowed to tokens whose bytes continue
// the text as well-formed UTF-8; the grammar then judges the characters they really make.
std::optional<std::int32_t> ModelRuntime::sampleWellFormed(llama_sampler* chain, std::string_view open) {
    const std::int32_t n = llama_vocab_n_tokens(vocab_);
    // The bytes of each token and whether they are well-formed alone are worked out on the first
    // call and kept. runConstrained also reads pieces_, so this must have run before it looks up a
    // token.
    if (pieces_.size() != static_cast<std::size_t>(n)) {
        pieces_.resize(static_cast<std::size_t>(n));
        wellFormedPieces_.resize(static_cast<std::size_t>(n));
        for (std::int32_t t = 0; t < n; ++t) {
            pieces_[t] = piece(t);
            // Tokens without bytes are ruled out because they would use up a step without moving
            // the text forward.
            wellFormedPieces_[t] = !pieces_[t].empty() && openTail(pieces_[t]) >= 0;
        }
    }
    // Index -1 means the last decoded position, so the prompt or the previous token must have been
    // decoded just before this call.
    const float* logits = llama_get_logits_ith(ctx_, -1);
    if (!logits) return std::nullopt;
    std::vector<llama_token_data> candidates(static_cast<std::size_t>(n));
    std::string joined(open);
    for (std::int32_t t = 0; t < n; ++t) {
        bool allowed = llama_vocab_is_eog(vocab_, t);  // the grammar decides whether the value may end
        // Between characters the stored verdict is enough, which spares checking each token's
        // bytes again at every step.
        if (!allowed && open.empty()) {
            allowed = wellFormedPieces_[t];
        } else if (!allowed && !pieces_[t].empty()) {
            // Within a character the piece is judged together with the open bytes. After E2 82 the
            // piece AC completes the euro sign and is allowed, while "a" is not. Cutting back to
            // the open bytes first removes the previous candidate's piece.
            joined.resize(open.size());
            joined += pieces_[t];
            allowed = openTail(joined) >= 0;
        }
        // Excluded tokens stay in the list with a logit of minus infinity, which gives them no
        // probability in the draw.
        candidates[t] = {t, allowed ? logits[t] : -INFINITY, 0.0f};
    }
    llama_token_data_array array{candidates.data(), candidates.size(), -1, false};
    llama_sampler_apply(chain, &array);
    if (array.selected < 0 || static_cast<std::size_t>(array.selected) >= array.size) return std::nullopt;
    // The samplers may sort or shorten the array, so the choice is read through the array's own
    // index; the position in candidates no longer equals the token id.
    const llama_token_data& chosen = array.data[array.selected];
    if (std::isinf(chosen.logit) && chosen.logit < 0) return std::nullopt;  // nothing was allowed
    // Moves the grammar on past the chosen token; without it the next call would still judge
    // candidates from the old position. llama_sampler_sample does this itself in runFree, but
    // llama_sampler_apply does not.
    llama_sampler_accept(chain, chosen.id);
    return chosen.id;
}

// Free generation: takes the session out, keeps the part of the cache the new prompt shares,
// decodes the rest, then samples token by token through AnswerStream until something ends it. Last
// come the summary and, for suitable endings, the session's return to the store.
ModelRuntime::Result ModelRuntime::runFree(Prepared& p, const Emit& emit) {
    const auto& r = p.request;
    std::optional<Session> session = checkOut(p);
    const bool reused = session.has_value();
    makeResident(p.sessionKey, session ? &*session : nullptr);
    // The longest common prefix of what the cache holds and the new prompt is kept; at least one prompt
    // token is decoded again, for the logits of the first new token.
    std::size_t keep = 0;
    while (keep < residentTokens_.size() && keep < p.prompt.size() && residentTokens_[keep] == p.prompt[keep]) ++keep;
    // If all 100 tokens of a prompt are already cached, keep drops from 100 to 99 and the last one
    // is decoded again.
    keep = std::min(keep, p.prompt.size() - 1);
    // Removes everything from position keep to the end. residentTokens_ is cut to the same length
    // next, because the prefix comparison and the context check both rely on it mirroring the
    // cache.
    llama_memory_seq_rm(llama_get_memory(ctx_), 0, static_cast<std::int32_t>(keep), -1);
    residentTokens_.resize(keep);

    std::vector<std::string> stops = r.stop;
    stops.insert(stops.end(), adapter_.stopStrings.begin(), adapter_.stopStrings.end());
    std::optional<ToolCallParser::Format> toolFormat;
    // The tool-call syntax is taken from the chat template, and just for requests with tools;
    // otherwise the stream is given no format to look for.
    if (!r.tools.empty()) toolFormat = ToolCallParser::formatFor(templateSource_);
    AnswerStream stream(std::move(stops), adapter_.reasoningMarkers, adapter_.promptOpensReasoning, toolFormat, emit);

    WireGenerationSummary s(WireStopReason::endOfTurn, 0, r.thinking, p.thinkingApplied, reused, p.coldStart);
    std::optional<Clock::time_point> firstToken;
    std::int64_t generated = 0;
    bool cacheFull = false, reachedLimit = false, failed = false, aborted = false;

    const auto promptStart = Clock::now();
    const bool promptOK = decode(p.prompt, keep, aborted);
    const auto promptEnd = Clock::now();
    // A false result from decode means either a cancellation or a real failure, and aborted tells
    // them apart.
    failed = !promptOK && !aborted;
    SamplerOwner sampler{promptOK ? makeSampler(r, vocab_, nullptr) : nullptr};
    const std::int64_t maxTokens = r.maxTokens.value_or(1024);
    while (promptOK) {
        if (cancelled_.load()) { aborted = true; break; }
        if (generated >= maxTokens) { reachedLimit = true; break; }
        // One position stays spare: with a context of 4096, sampling stops once 4095 tokens are
        // held.
        if (static_cast<std::int64_t>(residentTokens_.size()) + 1 >= p.contextInUse) { cacheFull = true; break; }
        std::int32_t token = llama_sampler_sample(sampler.s, ctx_, -1);
        // An end-of-generation token is neither counted nor sent to the stream; leaving here with
        // no flag set gives endOfTurn.
        if (llama_vocab_is_eog(vocab_, token)) break;
        ++generated;
        if (!firstToken) firstToken = Clock::now();
        stream.push(piece(token));
        // Leaves before the decode, so the token that completed a stop string does not enter the
        // cache.
        if (stream.stopped()) break;
        std::vector<std::int32_t> one{token};
        if (!decode(one, 0, aborted)) { failed = !aborted; break; }
    }
    const auto generationEnd = Clock::now();
    // Must come before the answer, reasoning and tool calls are read below, since it closes the
    // stream.
    stream.finish();
    s.reasoningUnterminated = stream.reasoningUnterminated();
    const std::string& answer = stream.answer();

    const bool record = !aborted && !failed;
    // The order sets which reason wins when several hold: a generation that made a tool call and
    // then ran into the limit reports toolCalls. With none of them, endOfTurn from the constructor
    // stands.
    if (aborted) s.stopReason = WireStopReason::cancelled;
    else if (failed) s.stopReason = WireStopReason::error;
    else if (stream.stopped()) s.stopReason = WireStopReason::stopSequence;
    else if (stream.toolCalls() > 0) s.stopReason = WireStopReason::toolCalls;
    else if (reachedLimit || cacheFull) s.stopReason = WireStopReason::maxTokens;
    // A generation cut off at a limit with neither an answer nor a tool call counts as unfinished
    // reasoning, even if the stream saw no open marker. A value that was not set stays unset.
    if (s.stopReason == WireStopReason::maxTokens && s.reasoningUnterminated && !*s.reasoningUnterminated)
        s.reasoningUnterminated = !stream.producedAnswer() && stream.toolCalls() == 0;
    if (record) {
        // Speed counts just the prompt tokens decoded now: with 900 of 1000 cached and 0.5 seconds
        // spent, it is 100 / 0.5 = 200 tokens per second.
        const auto processed = static_cast<std::int64_t>(p.prompt.size() - keep);
        s.promptTokens = static_cast<std::int64_t>(p.prompt.size());
        s.cachedPromptTokens = static_cast<std::int64_t>(keep);
        s.completionTokens = generated;
        s.promptSeconds = seconds(promptStart, promptEnd);
        s.generationSeconds = seconds(promptEnd, generationEnd);
        if (*s.promptSeconds > 0 && processed > 0) s.promptTokensPerSecond = processed / *s.promptSeconds;
        if (*s.generationSeconds > 0 && generated > 0) s.generationTokensPerSecond = generated / *s.generationSeconds;
    }
    // Measured from p.start, so rendering and tokenizing are included, unlike promptSeconds. The
    // first answer token comes later than the first token when the model reasons first.
    if (firstToken) s.timeToFirstToken = seconds(p.start, *firstToken);
    if (auto first = stream.firstAnswer()) s.timeToFirstAnswerToken = seconds(p.start, *first);
    s.totalSeconds = seconds(p.start, Clock::now());
    // Counted as generated: reasoning is never more tokens than the generation made.
    if (!stream.reasoning().empty())
        s.reasoningTokens = stream.reasoningTokens() > 0
                                ? stream.reasoningTokens()
                                : std::min(countTokens(stream.reasoning()), generated);
    s.requestedContextLength = r.contextLength;
    s.effectiveContextLength = p.contextInUse;
    if (r.responseFormat == WireResponseFormat::jsonInstructed &&
        (s.stopReason == WireStopReason::endOfTurn || s.stopReason == WireStopReason::stopSequence))
        s.jsonValid = MLXRunnerProtocol::JSONInstruction::parse(answer).has_value();

    // Endings by stop string, cancellation or failure are not stored. checkOut has already removed
    // the old session, so the next request with that key starts from an empty history.
    const bool keepSession = record && (s.stopReason == WireStopReason::endOfTurn ||
                                        s.stopReason == WireStopReason::maxTokens || s.stopReason == WireStopReason::toolCalls);
    if (p.sessionKey && keepSession) {
        Session stored;
        stored.transcript = p.fingerprints;
        // Must be built just as generate builds fingerprints, or the reply would not match when
        // the client sends it back: trimmed, in NFC, and 31 per tool call, so two calls give 62.
        stored.transcript.push_back({WireMessage::Role::assistant, Platform::toNFC(Platform::trimWhitespace(answer)), 31 * stream.toolCalls()});
        stored.texts = p.texts;
        // The raw answer is kept, not the trimmed form, so that the next rendering reproduces the
        // text behind the cached tokens.
        stored.texts.push_back(answer);
        stored.system = p.systemKey;
        stored.toolsKey = p.toolsKey;
        stored.thinking = p.thinkingApplied;
        stored.tokens = residentTokens_;
        checkIn(*p.sessionKey, std::move(stored));
    }
    s.memory = memory();
    if (failed) return {s, WireError(Code::generationFailed, "Generation failed: llama.cpp could not decode the tokens.")};
    return {s, std::nullopt};
}

// Constrained generation: compiles the schema to a grammar, decodes the whole prompt and samples
// tokens that fit both the grammar and UTF-8. It neither takes nor stores a session.
ModelRuntime::Result ModelRuntime::runConstrained(Prepared& p, const Emit& emit) {
    const auto& r = p.request;
    WireGenerationSummary s(WireStopReason::endOfTurn, 0, false, false, false, p.coldStart);
    s.requestedContextLength = r.contextLength;
    s.effectiveContextLength = info_.contextLength;
    std::string grammar;
    // Compiled before the cache is touched, so a bad schema is reported as an invalid request and
    // costs no decoding.
    try {
        grammar = SchemaGrammar::fromSchema(r.jsonSchema.value_or(LocalJSON(LocalJSON::Object{})));
    } catch (const SchemaError& e) {
        s.stopReason = WireStopReason::error;
        s.memory = memory();
        return {s, WireError(Code::invalidRequest, std::string("The JSON Schema could not be compiled into a grammar: ") + e.what())};
    }
    SamplerOwner sampler{makeSampler(r, vocab_, &grammar)};
    // Ends the request with an error and the summary so far. The token counts are filled in after
    // the loop, so they are not set on this path. Text already emitted is not taken back.
    auto failure = [&](std::string m) {
        s.stopReason = WireStopReason::error;
        s.totalSeconds = seconds(p.start, Clock::now());
        s.memory = memory();
        return Result{s, WireError(Code::generationFailed, "Constrained generation failed: " + m)};
    };
    if (!sampler.s) return failure("llama.cpp refused the grammar made from the schema.");
    // No session is made resident here, in line with the prompt being decoded from index 0 below.
    makeResident(std::nullopt, nullptr);
    bool aborted = false;
    std::int64_t generated = 0;
    std::optional<Clock::time_point> firstToken;
    bool incomplete = false;
    MLXRunnerProtocol::UTF8Assembler utf8;
    std::string text, open;  // open: the bytes of a character the tokens have not finished yet
    if (decode(p.prompt, 0, aborted)) {
        const std::int64_t maxTokens = r.maxTokens.value_or(1024);
        for (;;) {
            if (cancelled_.load()) { aborted = true; break; }
            // The token limit and a full context end the loop alike, both reported as maxTokens.
            if (generated >= maxTokens || static_cast<std::int64_t>(residentTokens_.size()) + 1 >= p.contextInUse) {
                incomplete = true;
                break;
            }
            const auto sampled = sampleWellFormed(sampler.s, open);
            if (!sampled) return failure("no token of the vocabulary continues the schema's grammar.");
            const std::int32_t token = *sampled;
            // The grammar lets an end token through when the value may end, so leaving here means
            // the JSON is complete.
            if (llama_vocab_is_eog(vocab_, token)) break;
            ++generated;
            if (!firstToken) firstToken = Clock::now();
            const std::string& bytes = pieces_[static_cast<std::size_t>(token)];
            open += bytes;
            // Keeps just the unfinished character's bytes. After the piece 61 C3 the tail is 1, so
            // 61 is erased and C3 stays; after a whole character nothing stays.
            open.erase(0, open.size() - static_cast<std::size_t>(std::max(openTail(open), 0)));
            // The assembler holds back unfinished bytes, so a token can add nothing to send yet.
            // text collects exactly what was emitted, for the final parse.
            if (std::string t = utf8.append(bytes); !t.empty())
                text += t, emit({RuntimeEvent::Kind::text, t, {}});
            std::vector<std::int32_t> one{token};
            if (!decode(one, 0, aborted)) {
                if (!aborted) return failure("llama.cpp could not decode the tokens.");
                break;
            }
        }
    } else if (!aborted) {
        return failure("llama.cpp could not decode the prompt.");
    }
    // A character still unfinished at the token limit is left out: the text sent is a well-formed
    // start of a value the schema allows.
    s.totalSeconds = seconds(p.start, Clock::now());
    // A cancelled run leaves jsonValid unset. A cut-off one is marked false without parsing, and a
    // finished one is still parsed.
    if (aborted) s.stopReason = WireStopReason::cancelled;
    else if (incomplete) s.stopReason = WireStopReason::maxTokens, s.jsonValid = false;
    else s.jsonValid = MLXRunnerProtocol::JSONInstruction::parse(text).has_value();
    s.promptTokens = static_cast<std::int64_t>(p.prompt.size());
    s.cachedPromptTokens = 0;
    if (!aborted) s.completionTokens = generated;
    // There is no reasoning phase here, so the first token is also the first answer token.
    if (firstToken) s.timeToFirstToken = s.timeToFirstAnswerToken = seconds(p.start, *firstToken);
    s.memory = memory();
    return {s, std::nullopt};
}

}  // namespace MLXRunner
