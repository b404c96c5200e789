/*
 * Presents locally run models through the HalyxCore provider interface by translating in both
 * directions. Installed and loaded model data becomes ModelInfo entries and a connection status. A
 * generation request is checked, converted to the local form, matched with a suitably loaded model
 * and streamed, with each local event converted on its way out. Failures of the local runtime
 * become HalyxError, and the shared service does the actual loading and generating.
 */
#include "DiduzAIHost/MLXChatProvider.hpp"

#include <algorithm>

#include "LocalModelRuntime/LocalAIError.hpp"
#include "Platform/Text/Collator.hpp"

namespace DiduzAIHost {

namespace P = MLXRunnerProtocol;
using LocalModelRuntime::LocalAIError;
using LocalModelRuntime::LocalStreamEvent;
using HalyxCore::HalyxError;
using HalyxCore::StreamEvent;

namespace {

// The cast goes by position, so a case added to or moved in one enumeration needs the same change
// in the other; the compiler will not notice a mismatch.
HalyxCore::StopReason stopReason(LocalModelRuntime::LocalStopReason r) {
    // The two enumerations list the same cases in the same order.
    return static_cast<HalyxCore::StopReason>(static_cast<int>(r));
}

// Maps one event to one event. The fields that are read depend on the kind: started and delta tool
// events use e.id, whereas a completed call takes its id, name and arguments from e.toolCall.
StreamEvent convert(const LocalStreamEvent& e) {
    using K = LocalStreamEvent::Kind;
    switch (e.kind) {
        case K::messageStarted: return StreamEvent::messageStarted({std::nullopt, e.start.reportedModel, e.start.servedBy});
        case K::textDelta: return StreamEvent::textDelta(e.text);
        case K::reasoningSummaryDelta: return StreamEvent::reasoningSummaryDelta(e.text);
        case K::toolCallStarted: return StreamEvent::toolCallStarted(e.id, e.name);
        case K::toolCallDelta: return StreamEvent::toolCallDelta(e.id, e.text);
        case K::toolCallCompleted:
            return StreamEvent::toolCallCompleted({e.toolCall.id, e.toolCall.name, MLXChatProvider::halyx(e.toolCall.arguments), std::nullopt});
        case K::usage: {
            HalyxCore::TokenUsage u;
            u.inputTokens = e.usage.inputTokens;
            u.outputTokens = e.usage.outputTokens;
            u.cachedInputTokens = e.usage.cachedInputTokens;
            u.reasoningTokens = e.usage.reasoningTokens;
            return StreamEvent::usage(u);
        }
        // Leaves the switch for the final return, which also gives the function a result on every
        // path.
        case K::messageCompleted: break;
    }
    return StreamEvent::messageCompleted(stopReason(e.stopReason));
}

}  // namespace

MLXChatProvider::MLXChatProvider(std::shared_ptr<LocalModelRuntime::LocalAIService> service, DidLoad didLoad)
    : service_(std::move(service)), didLoad_(std::move(didLoad)) {}

HalyxCore::ModelRef MLXChatProvider::ref(const std::string& modelID) {
    return HalyxCore::ModelRef(HalyxCore::ProviderKind::mlx, modelID);
}

// Text is always included. Tools and structured output need an explicit `supported`; any other
// support value counts as absent.
std::set<HalyxCore::Capability> MLXChatProvider::capabilities(const P::WireLoadedModel& loaded) {
    using C = HalyxCore::Capability;
    std::set<C> caps{C::text};
    if (loaded.toolCalling == P::CapabilitySupport::supported) caps.insert(C::tools);
    if (loaded.thinking != P::FamilyThinkingBehavior::none) caps.insert(C::reasoning);
    if (loaded.jsonConstrained == P::CapabilitySupport::supported) caps.insert(C::structuredOutput);
    return caps;
}

// Used by info when no load report for the model is at hand. Card capabilities other than the
// three tested here are not passed on.
std::set<HalyxCore::Capability> MLXChatProvider::capabilities(const LocalModelRuntime::LocalModelCard& card) {
    using C = HalyxCore::Capability;
    using L = LocalModelRuntime::LocalCapability;
    std::set<C> caps{C::text};
    for (auto c : card.capabilities) {
        if (c == L::tools) caps.insert(C::tools);
        if (c == L::reasoning) caps.insert(C::reasoning);
        if (c == L::structuredOutput) caps.insert(C::structuredOutput);
    }
    return caps;
}

// Prefers what is known of the running model over what its card says, but only when the loaded
// model is this one. For example, without an answerContext a model loaded with 8192 granted out of
// 32768 is listed with 8192, and if it is not loaded the card's length is used.
HalyxCore::ModelInfo MLXChatProvider::info(const LocalModelRuntime::InstalledModel& model, const std::optional<P::WireLoadedModel>& loaded,
                                           std::optional<std::int64_t> answerContext) {
    const bool matches = loaded && loaded->modelID == model.id;
    HalyxCore::ModelInfo m;
    m.ref = ref(model.id);
    m.displayName = model.card.displayName;
    std::string summary;
    for (const auto* part : {&model.card.publisher, &model.card.quantization}) {
        // Skipping empty parts before adding the separator avoids a leading or trailing dot when
        // the publisher or the quantization is missing.
        if (part->empty()) continue;
        if (!summary.empty()) summary += " \u00B7 ";
        summary += *part;
    }
    m.summary = summary;
    // Requests are sized for the context the helper holds room for, not for the model's trained one: the
    // context answers load the model with, else the one it is loaded with, else its card's.
    if (answerContext) m.contextLength = *answerContext;
    else if (matches && loaded->grantedContextLength) m.contextLength = *loaded->grantedContextLength;
    else if (matches && loaded->contextLength) m.contextLength = *loaded->contextLength;
    else m.contextLength = model.card.contextLength;
    m.capabilities = matches ? capabilities(*loaded) : capabilities(model.card);
    m.source.value = HalyxCore::MetadataSource::Runtime{};
    m.vendor = model.card.publisher;
    m.createdAt = std::chrono::time_point_cast<HalyxCore::Date::duration>(model.installedAt);
    return m;
}

void MLXChatProvider::runtimeCheck() const {
    if (auto reason = service_->unavailableReason()) throw HalyxError::local(*reason);
}

std::vector<HalyxCore::ModelInfo> MLXChatProvider::listModels() {
    runtimeCheck();
    // Read once before the loop, so all entries are built against the same loaded model.
    const auto loaded = service_->client().loadedModel();
    auto installed = service_->store().installed();
    static const Platform::Collator collator("en", "", Platform::Collator::Strength::tertiary);
    // Models whose names compare equal keep the order the store gave them.
    std::stable_sort(installed.begin(), installed.end(), [](const auto& a, const auto& b) {
        return collator.compareCaseFolded(a.card.displayName, b.card.displayName) < 0;
    });
    std::vector<HalyxCore::ModelInfo> out;
    for (const auto& m : installed) out.push_back(info(m, loaded, service_->answerContext(m.id)));
    return out;
}

// An unavailable runtime is reported by an exception from runtimeCheck, not by a status. Having no
// model installed still counts as a successful connection.
HalyxCore::ConnectionStatus MLXChatProvider::verify() {
    runtimeCheck();
    const auto n = static_cast<std::int64_t>(service_->store().installed().size());
    const auto loaded = service_->client().loadedModel();
    std::string detail;
    // The empty case is tested first, so the last branch has n of at least 1: one gives "1 model
    // is installed." and three gives "3 models are installed."
    if (n == 0) detail = "The local runtime is ready. No model is installed yet.";
    else if (loaded) detail = "The local runtime is ready; \u201C" + loaded->modelID + "\u201D is loaded.";
    else detail = "The local runtime is ready; " + std::to_string(n) + " model" + (n == 1 ? " is" : "s are") + " installed.";
    return {true, detail, n, std::nullopt, std::chrono::system_clock::now()};
}

std::optional<std::uint64_t> MLXChatProvider::memoryFootprintBytes(const std::string& modelID) {
    // The registry is kept in a local variable while the entry pointer obtained from it is in use.
    const auto registry = service_->registry();
    const auto* entry = registry.entry(modelID);
    if (!entry) return std::nullopt;
    const auto bytes = entry->estimatedMemoryBytes();
    // An estimate of zero or less is treated as unknown; a negative one would otherwise turn into
    // a huge unsigned number.
    if (bytes <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

// Converts recursively, element by element. Null, number, string, array and object are ruled out
// in turn, so the dereference in the last line relies on a boolean being the only kind left; a new
// JSON kind would need its own branch before it.
P::LocalJSON MLXChatProvider::local(const HalyxCore::JSONValue& v) {
    if (v.isNull()) return P::LocalJSON();
    if (v.isNumber()) return P::LocalJSON(*v.numberValue());
    if (const auto* s = v.stringValue()) return P::LocalJSON(*s);
    if (const auto* a = v.arrayValue()) {
        P::LocalJSON::Array out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(local(e));
        return P::LocalJSON(std::move(out));
    }
    if (const auto* o = v.objectValue()) {
        P::LocalJSON::Object out;
        for (const auto& [k, e] : *o) out.emplace(k, local(e));
        return P::LocalJSON(std::move(out));
    }
    return P::LocalJSON(*v.boolValue());
}

// The reverse of local, used for the arguments of completed tool calls. Numbers pass through a
// double, so integers beyond 2^53 may lose precision.
HalyxCore::JSONValue MLXChatProvider::halyx(const P::LocalJSON& v) {
    using K = P::LocalJSON::Kind;
    switch (v.kind()) {
        case K::null: return HalyxCore::JSONValue();
        case K::boolean: return HalyxCore::JSONValue(*v.boolValue());
        case K::number: return HalyxCore::JSONValue(*v.doubleValue());
        case K::string: return HalyxCore::JSONValue(std::string(*v.stringValue()));
        case K::array: {
            HalyxCore::JSONValue::Array out;
            for (const auto& e : *v.arrayValue()) out.push_back(halyx(e));
            return HalyxCore::JSONValue(std::move(out));
        }
        case K::object: break;
    }
    HalyxCore::JSONValue::Object out;
    for (const auto& [k, e] : *v.objectValue()) out.emplace(k, halyx(e));
    return HalyxCore::JSONValue(std::move(out));
}

// Images are looked for in every message before anything is built, so one image anywhere refuses
// the whole request instead of being dropped silently.
LocalModelRuntime::LocalGenerationRequest MLXChatProvider::localRequest(const HalyxCore::GenerationRequest& request) {
    for (const auto& m : request.messages)
        if (!m.images.empty())
            throw HalyxError::unsupported("Zelk Vedur's local runtime is text-only: \u201C" + request.model.modelID +
                                          "\u201D cannot be sent images.");
    LocalModelRuntime::LocalGenerationRequest out;
    out.modelID = request.model.modelID;
    for (const auto& m : request.messages) {
        P::WireMessage w;
        // The cast goes by position, so the order of the two role enumerations must stay the same.
        w.role = static_cast<P::WireMessage::Role>(static_cast<int>(m.role));  // user, assistant, tool in both
        w.text = m.text;
        w.toolCallID = m.toolCallID;
        w.toolName = m.toolName;
        // Earlier tool calls are sent along with their ids, which lets a tool message's toolCallID
        // refer back to them.
        for (const auto& c : m.toolCalls) w.toolCalls.push_back({c.id, c.name, local(c.arguments)});
        out.messages.push_back(std::move(w));
    }
    const auto& p = request.parameters;
    out.options.temperature = p.temperature;
    out.options.topP = p.topP;
    out.options.maxTokens = p.maxOutputTokens;
    out.options.stop = p.stop;
    // The local seed is unsigned, and -1 would turn into 18446744073709551615, so a negative seed
    // is left unset.
    if (p.seed && *p.seed >= 0) out.options.seed = static_cast<std::uint64_t>(*p.seed);
    out.options.contextLength = p.contextLength;
    // Thinking is a plain on or off here: every effort other than `off` turns it on, and an unset
    // effort leaves it off.
    out.options.thinking = p.reasoning && *p.reasoning != HalyxCore::ReasoningEffort::off;
    out.options.responseFormat = P::WireResponseFormat::text;
    for (const auto& t : request.tools) out.tools.push_back({t.name, t.summary, local(t.parameters)});
    out.system = request.system;
    out.sessionKey = request.sessionKey;
    return out;
}

// Rethrows the stored exception to find its type, so the pointer must not be null. A HalyxError
// comes first and passes unchanged, which makes it harmless to convert a failure twice, as happens
// when ensureLoaded has already done so.
HalyxError MLXChatProvider::halyx(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HalyxError& e) {
        return e;
    } catch (const LocalAIError& e) {
        using K = LocalAIError::Kind;
        switch (e.kind()) {
            case K::unsupported: return HalyxError::unsupported(e.message());
            case K::invalidRequest: return HalyxError::invalidRequest(e.message());
            case K::contextTooLong: return HalyxError::contextTooLong(e.message());
            // The helper's "No model is loaded." names no model: it is not a model id to quote.
            case K::notLoaded: return HalyxError::local(e.message());
            // Cancellation keeps its own kind, so a stopped request is not reported as a failure
            // of the local model.
            case K::cancelled: return HalyxError::cancelled();
            default: return HalyxError::local(e.message());
        }
    } catch (const std::exception& e) {
        return HalyxError::local(e.what());
    } catch (...) {
        return HalyxError::local("The local model failed.");
    }
}

// Returns the running model if it will do, and otherwise loads the requested one. A model that is
// not installed is refused before any load is tried.
P::WireLoadedModel MLXChatProvider::ensureLoaded(const std::string& modelID) {
    auto& client = service_->client();
    if (!service_->store().installedModel(modelID)) throw HalyxError::modelNotFound(modelID, HalyxCore::ProviderKind::mlx);
    // The context listModels reported for the model: a model loaded with less room (by the Model
    // Manager's Load, or under memory pressure) is loaded again with it, where memory allows.
    const auto wanted = service_->answerContext(modelID);
    // Reuse needs the same model, a ready runner and enough context. The wanted length is capped
    // at the model's own: with 32768 wanted and a model limited to 8192, a grant of 8192 is
    // enough, whereas without the cap each request would load it again. If either the wanted or
    // the granted length is unknown, the context is not held against the model.
    if (auto loaded = client.loadedModel(); loaded && loaded->modelID == modelID && client.state().kind == LocalModelRuntime::RunnerState::Kind::ready &&
                                            (!wanted || !loaded->grantedContextLength ||
                                             *loaded->grantedContextLength >= std::min(*wanted, loaded->contextLength.value_or(*wanted))))
        return *loaded;
    P::WireLoadedModel loaded;
    try {
        loaded = service_->load(modelID, wanted, false, {}, LocalModelRuntime::MLXRunnerClient::LoadOrigin::automatic);
    } catch (const LocalAIError& e) {
        if (e.kind() == LocalAIError::Kind::notLoaded) throw HalyxError::local(e.message());
        throw halyx(std::current_exception());
    }
    // Reached only after a real load; reusing a loaded model returns earlier without this call.
    if (didLoad_) didLoad_();
    return loaded;
}

// The work, including a possible load, happens in the producer, so its failures reach the caller
// through the stream, converted by halyx.
HalyxCore::EventStream MLXChatProvider::stream(const HalyxCore::GenerationRequest& request,
                                               std::optional<Platform::CancellationToken> parent) {
    // The producer holds a copy of the provider (two shared references), so it never outlives what it uses.
    return HalyxCore::EventStream::start(
        [provider = *this, request](const HalyxCore::EventStream::Continuation& out) mutable {
            // The order matters: converting first refuses a request with images before a model is
            // loaded for it, and sanitized needs the report of the loaded model to fit the request
            // to it.
            provider.runtimeCheck();
            auto local = localRequest(request);
            const auto loaded = provider.ensureLoaded(local.modelID);
            local = local.sanitized(loaded);
            // Both callbacks hold `out` by reference, so they may be used only while this producer
            // body is running. The second lets the service notice a cancelled stream.
            provider.service_->stream(
                local, [&out](const LocalStreamEvent& e) { out.yield(convert(e)); },
                [&out] { return out.isCancelled(); });
        },
        HalyxCore::eventWeight, HalyxCore::EventStream::defaultLimit, [](std::exception_ptr e) { return halyx(e); },
        std::move(parent));
}

}  // namespace DiduzAIHost
