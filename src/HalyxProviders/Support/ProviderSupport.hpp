#pragma once

// What every cloud adapter shares: its HTTP side, the reading of provider error bodies, the provider
// state carried on tool calls, the masking of its key in errors, the event stream that runs its network
// work, key resolution, and the generic repairs of a rejected body.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HalyxCore/Domain/Messages.hpp"
#include "HalyxCore/Provider/ChatProvider.hpp"
#include "HalyxCore/Transport/Diagnostics.hpp"
#include "HalyxCore/Transport/HTTPTransport.hpp"

namespace HalyxProviders {

using HalyxCore::HalyxError;
using HalyxCore::JSONValue;

// A provider's error answer reduced to what error mapping needs.
struct ProviderErrorBody {
    std::optional<std::string> code;
    std::optional<std::string> message;
    std::optional<std::string> param;
    std::optional<double> retryDelay;  // seconds, from a "details" entry's "retryDelay" ("12s")

    // Reads the member "error", or the whole value without one. Never fails.
    static ProviderErrorBody parse(const JSONValue& value);
    friend bool operator==(const ProviderErrorBody&, const ProviderErrorBody&) = default;
};

struct ProviderHTTP {
    struct Failure {
        int status = 0;
        ProviderErrorBody body;
        std::optional<double> retryAfter;
    };

    HalyxCore::ProviderKind kind = HalyxCore::ProviderKind::openAI;
    std::shared_ptr<HalyxCore::HTTPTransport> transport;
    std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics;

    // The first non-empty of the providers' request-identifier headers.
    static std::optional<std::string> requestID(const HalyxCore::HTTPResponse& response);
};

namespace ProviderState {
// {"format": format, "payload": payload}, or nothing for an empty text, an empty array, null, or a state
// whose compact JSON is over 262,144 bytes (dropped, never cut).
std::optional<JSONValue> make(std::string_view format, const JSONValue& payload);
inline constexpr std::size_t maxBytes = 262'144;
// The payload of the call's state when its format is the given one.
std::optional<JSONValue> payload(const HalyxCore::ToolCall& call, std::string_view format);
// The same for the first call of the list that has such a state.
std::optional<JSONValue> payload(const std::vector<HalyxCore::ToolCall>& calls, std::string_view format);
}  // namespace ProviderState

namespace ToolArguments {
// Blank text: {}; a JSON object: that object; anything else: {"_raw": the untrimmed text}.
JSONValue parse(std::string_view text);
}  // namespace ToolArguments

namespace Secrets {
// Every occurrence of each secret longer than three characters becomes "•••", a text ending in a leading
// part (six characters or more) of a longer secret loses that tail, and the result is redacted.
std::string scrub(std::string_view text, const std::vector<std::string>& secrets);
HalyxError scrub(const HalyxError& error, const std::vector<std::string>& secrets);
}  // namespace Secrets

// The keys an adapter used, for masking errors raised after the key was read.
class SecretBox {
  public:
    void add(const std::optional<std::string>& secret);
    std::vector<std::string> stored() const;

  private:
    mutable std::mutex lock_;
    std::vector<std::string> stored_;
};

// Runs producer on the stream's own thread. A failure ends the stream as cancelled when the stream was
// cancelled, else as HalyxError::wrap of it scrubbed with the secrets the function returns at that moment.
HalyxCore::EventStream makeEventStream(std::function<std::vector<std::string>()> secrets,
                                       std::function<void(const HalyxCore::EventStream::Continuation&)> producer,
                                       std::optional<Platform::CancellationToken> parent);

// The adapter's key function: the key trimmed when not blank; a blank or absent key throws
// missingCredential when required and gives nothing otherwise. A HalyxError from the function passes
// unchanged; anything else becomes internalFailure with the sentence about the saved key.
using KeyFunction = std::function<std::optional<std::string>()>;
std::optional<std::string> resolveKey(const KeyFunction& key, HalyxCore::ProviderKind kind, bool required);

namespace UnsupportedParameter {
struct Candidate {
    std::string key;
    std::vector<std::string> aliases;
};
// The key of the candidate that a 400/422 "unsupported/unknown/not permitted parameter" failure blames.
std::optional<std::string> detect(const ProviderHTTP::Failure& failure, const std::vector<Candidate>& candidates);
}  // namespace UnsupportedParameter

namespace EffortFallback {
// On a 400/422 that complains about "reasoning_effort": the allowed level nearest the one sent, or the
// member removed; true means send again.
bool adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body);
// The effort values the message lists after its first-ending marker ("must be one of", "supported
// values", "expected one of", "valid values"), in scale order.
std::vector<std::string> allowed(std::string_view message);
// The listed value nearest the requested one on the scale none < minimal < low < medium < high < xhigh <
// max (ties go up); nothing for an unknown request or no other value.
std::optional<std::string> nearest(std::string_view requested, const std::vector<std::string>& allowed);
}  // namespace EffortFallback

// A passed check that counted what the listing offers, checked now: "Key accepted. 3 chat models
// available." for keyAccepted, the given sentence for the other.
HalyxCore::ConnectionStatus keyAccepted(std::size_t count, std::string_view noun);
HalyxCore::ConnectionStatus countedStatus(std::string detail, std::size_t count);

// Newest creation first, models without a date last; equals keep their order.
void sortNewestFirst(std::vector<HalyxCore::ModelInfo>& models);

// The owner of an "owner/model" identifier.
std::optional<std::string> modelOwner(std::string_view modelID);
// The date's day in UTC, "YYYY-MM-DD".
std::string isoDay(HalyxCore::Date date);

// Trims white space and line breaks from both ends.
std::string trimmed(std::string_view text);

}  // namespace HalyxProviders
