/*
 * Presents the on-device language model as a chat provider with a single model. Listing and
 * verifying ask the backend for its availability and throw its reason when it cannot be used. A
 * generation flattens the conversation into one prompt text, runs the backend inside an event
 * stream and turns its growing snapshots of the answer into text deltas. Failures pass through one
 * mapping, so callers see HalyxError whatever the backend threw.
 */
#include "DiduzAIHost/AppleFoundationChatProvider.hpp"

#include <chrono>


namespace DiduzAIHost {

using DiduzIntelligence::IntelligenceError;
using HalyxCore::HalyxError;
using HalyxCore::StreamEvent;

namespace {

// A comma goes before each digit that has a multiple of three digits from it to the end: in 4096
// that is the 0, with three left, giving "4,096". The sign is put back last so that it is not
// counted as a digit.
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string toolName(const HalyxCore::PromptMessage& m) { return m.toolName.value_or("tool"); }

}  // namespace

AppleFoundationChatProvider::AppleFoundationChatProvider(std::shared_ptr<DiduzIntelligence::LanguageModelBackend> backend,
                                                         ContextSize contextSize)
    : backend_(std::move(backend)), contextSize_(std::move(contextSize)) {
    // Replaced by a function that returns nothing, so the methods below can call it without
    // testing it first.
    if (!contextSize_) contextSize_ = [] { return std::optional<std::int64_t>(); };
}

HalyxCore::ModelRef AppleFoundationChatProvider::ref() {
    return HalyxCore::ModelRef(HalyxCore::ProviderKind::appleFoundation, std::string(modelID));
}

std::string AppleFoundationChatProvider::unavailableMessage(const DiduzIntelligence::UnavailableReason& reason) {
    std::string text = reason.explanation();
    if (auto g = reason.guidance()) text += " " + *g;
    return text;
}

// Throws when the model is unavailable rather than returning an empty list, so the user gets the
// reason and any guidance.
std::vector<HalyxCore::ModelInfo> AppleFoundationChatProvider::listModels() {
    const auto a = backend_->availability();
    if (auto reason = a.reason()) throw HalyxError::local(unavailableMessage(*reason));
    HalyxCore::ModelInfo m;
    m.ref = ref();
    m.displayName = a.modelDescription().empty() ? "On-device model" : a.modelDescription();
    m.summary = "On-device, on this computer";
    m.contextLength = contextSize_();
    m.capabilities = {HalyxCore::Capability::text};
    m.source.value = HalyxCore::MetadataSource::Runtime{};
    m.vendor = "Local";
    return {m};
}

HalyxCore::ConnectionStatus AppleFoundationChatProvider::verify() {
    const auto a = backend_->availability();
    if (auto reason = a.reason()) throw HalyxError::local(unavailableMessage(*reason));
    std::string detail = (a.modelDescription().empty() ? std::string("The on-device model") : a.modelDescription()) + " is ready.";
    // The size is left out of the text when it is unknown; listModels passes the same unknown on
    // as an empty context length.
    if (auto size = contextSize_()) detail += " Context window: " + grouped(*size) + " tokens.";
    return {true, detail, 1, std::nullopt, std::chrono::system_clock::now()};
}

// The backend takes one prompt text, so roles become labels. User "Hi", assistant "Hello", user
// "Sum A" gives "Conversation so far:", "User: Hi", "Assistant: Hello", a blank line, "Current
// request:" and "Sum A", each on its own line.
std::string AppleFoundationChatProvider::prompt(const std::vector<HalyxCore::PromptMessage>& messages) {
    using Role = HalyxCore::PromptMessage::Role;
    if (messages.empty()) return {};
    // A lone message goes through unchanged, without a label, whatever its role.
    if (messages.size() == 1) return messages[0].text;
    std::string out = "Conversation so far:";
    // Stops before the last message, which is set apart below. An assistant message without text
    // leaves no line, and neither does a role other than the three tested.
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        const auto& m = messages[i];
        if (m.role == Role::user) out += "\nUser: " + m.text;
        else if (m.role == Role::assistant && !m.text.empty()) out += "\nAssistant: " + m.text;
        else if (m.role == Role::tool) out += "\nResult of " + toolName(m) + ": " + m.text;
    }
    out += "\n";
    const auto& last = messages.back();
    // When the conversation ends with a tool's result, that result is labelled as such instead of
    // being passed off as a request of the user.
    if (last.role == Role::tool) out += "\nResult of " + toolName(last) + ": " + last.text;
    else out += "\nCurrent request:\n" + last.text;
    return out;
}

// Rethrows the stored exception to sort it by type. The first matching handler wins, so the
// specific types stand before std::exception, and the catch-all makes sure nothing escapes
// unmapped.
HalyxError AppleFoundationChatProvider::halyx(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HalyxError& e) {
        // Passed on unchanged, so the refusals and the cancellation thrown inside stream keep
        // their kind.
        return e;
    } catch (const IntelligenceError& e) {
        using K = IntelligenceError::Kind;
        const std::string d = e.errorDescription();
        switch (e.kind()) {
            case K::unavailable:
                // The structured reason is preferred, which gives the same wording as listModels
                // and verify; the error's own text serves when there is none.
                return HalyxError::local(e.reason() ? unavailableMessage(*e.reason()) : d);
            case K::refusal:
            case K::guardrailViolation: return HalyxError::contentFiltered(d);
            case K::invalidResponse: return HalyxError::protocolViolation(d.empty() ? "invalid response" : d);
            case K::other: return HalyxError::local(d.empty() ? "The on-device model failed." : d);
            case K::contextWindowExceeded: return HalyxError::contextTooLong(d);
            case K::unsupportedLanguage:
                return HalyxError::unsupported(d.empty() ? "The on-device model does not support this language." : d);
            case K::rateLimited: return HalyxError::rateLimited(std::nullopt, d);
            case K::cancelled: return HalyxError::cancelled();
        }
        return HalyxError::local(d);
    } catch (const std::exception& e) {
        return HalyxError::local(e.what());
    } catch (...) {
        return HalyxError::local("The on-device model failed.");
    }
}

HalyxCore::EventStream AppleFoundationChatProvider::stream(const HalyxCore::GenerationRequest& request,
                                                           std::optional<Platform::CancellationToken> parent) {
    // The work captures the shared backend and a copy of the request, not the provider, so a
    // stream can outlive the provider that started it.
    return HalyxCore::EventStream::start(
        [backend = backend_, request](const HalyxCore::EventStream::Continuation& out) {
            // Tools and images are refused before messageStarted is sent, so such a request fails
            // without having opened a message.
            if (!request.tools.empty())
                throw HalyxError::unsupported(
                    "The on-device model cannot be given tools through Zelk Vedur: it would run them itself, without "
                    "the preview and approval every change needs here.");
            for (const auto& m : request.messages)
                if (!m.images.empty()) throw HalyxError::unsupported("Images cannot be sent to the on-device model from Zelk Vedur.");
            DiduzIntelligence::GenerationOptions options;
            options.temperature = request.parameters.temperature;
            options.maximumResponseTokens = request.parameters.maxOutputTokens;
            const auto a = backend->availability();
            HalyxCore::MessageStart start;
            // An unavailable model is not refused here; its name is left out and the backend is
            // still called.
            if (a.isAvailable()) start.reportedModel = a.modelDescription();
            start.servedBy = "Zelk Vedur local runtime";
            out.yield(StreamEvent::messageStarted(start));
            // The text already sent as deltas. After "Hel", the snapshot "Hello" sends "lo"; a
            // following "Help" sends nothing and leaves this at "Hello", so a later "Hello!" sends
            // "!".
            std::string sent;
            backend->stream(
                request.system.value_or(""), prompt(request.messages), options,
                [&](const std::string& s) {
                    // Each snapshot is the whole answer so far; a snapshot that rewrites text already sent
                    // sends nothing, and later ones are compared with what was sent.
                    if (s.size() < sent.size() || s.compare(0, sent.size(), sent) != 0) return;
                    // The prefix matched above, so equal length means an identical snapshot, and
                    // no empty delta is sent.
                    if (s.size() == sent.size()) return;
                    out.yield(StreamEvent::textDelta(s.substr(sent.size())));
                    sent = s;
                },
                [&out] { return out.isCancelled(); });
            // The backend polls the same flag and may return normally after a cancel. Without this
            // check a cut-off answer would be reported as completed.
            if (out.isCancelled()) throw HalyxError::cancelled();
            out.yield(StreamEvent::messageCompleted(HalyxCore::StopReason::endOfTurn));
        },
        HalyxCore::eventWeight, HalyxCore::EventStream::defaultLimit, [](std::exception_ptr e) { return halyx(e); },
        std::move(parent));
}

}  // namespace DiduzAIHost
