/*
 * Works out what a model can do from its metadata, sorts connection errors into outcomes, and
 * converts descriptors, diagnostics and listings to and from JSON. There are two JSON forms:
 * ModelDescriptor::json() writes snake-case keys with null for absent values, while the toJSON
 * functions write camel-case keys, leave absent values out and have matching decoders. A listing
 * nests descriptors and possibly a diagnostic, so its encoder and decoder call theirs. The enum
 * name tables serve both directions, which ties stored text to their spelling and order.
 */
#include "DiduzAI/ModelDescriptor.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "DiduzAI/Detail/Files.hpp"
#include "Platform/Json.hpp"

namespace DiduzAI {

namespace J = Platform::Json;
using HalyxCore::Capability;
using HalyxCore::JSONValue;
using Outcome = ConnectionDiagnostic::Outcome;

namespace {
// Indexed by the numeric value of CapabilityState, so the order here must follow the order of the
// enumerators.
constexpr std::array<std::string_view, 3> stateNames{"supported", "unsupported", "unknown"};
// Also indexed by enum value. A new outcome needs its name at the same position and a larger array
// size; too few names would leave empty entries at the end without a compile error. The names are
// written into stored diagnostics, so renaming one means outcomeFromRaw no longer recognises text
// saved earlier.
constexpr std::array<std::string_view, 17> outcomeNames{
    "ok",       "disabled",       "missingKey",       "invalidKey", "forbidden",          "rateLimited",
    "quotaExceeded", "network",   "timeout",          "endpointPolicy", "endpointRejected", "overloaded",
    "serverError", "unexpectedResponse", "localUnavailable", "cancelled", "other"};
}  // namespace

// There is no range check: the argument must be a declared enumerator, otherwise the index runs
// past the table.
std::string_view rawValue(CapabilityState s) noexcept { return stateNames[static_cast<std::size_t>(s)]; }
// The position of the match becomes the enum value: "unknown" is found at index 2 and yields the
// third state. Other spellings, "Supported" included, give nullopt.
std::optional<CapabilityState> capabilityStateFromRaw(std::string_view text) noexcept {
    for (std::size_t i = 0; i < stateNames.size(); ++i)
        if (stateNames[i] == text) return static_cast<CapabilityState>(i);
    return std::nullopt;
}
std::string_view rawValue(Outcome o) noexcept { return outcomeNames[static_cast<std::size_t>(o)]; }
// Same scheme as for the capability states; "timeout", for example, sits at index 8 and is cast
// back from there.
std::optional<Outcome> outcomeFromRaw(std::string_view text) noexcept {
    for (std::size_t i = 0; i < outcomeNames.size(); ++i)
        if (outcomeNames[i] == text) return static_cast<Outcome>(i);
    return std::nullopt;
}

// Text counts as supported for every model, without a field behind it. The other answers are the
// fields filled by ModelDescriptor::capabilities().
CapabilityState ModelCapabilities::state(Capability c) const noexcept {
    switch (c) {
        case Capability::text: return CapabilityState::supported;
        case Capability::vision: return vision;
        case Capability::tools: return tools;
        case Capability::reasoning: return reasoning;
        case Capability::structuredOutput: return structuredOutput;
        case Capability::promptCaching: return promptCaching;
        // Nothing is recorded for these two, so they leave the switch and report unknown, not
        // unsupported. With no default label, compilers can warn when a new capability is not
        // handled.
        case Capability::audioInput:
        case Capability::documents: break;
    }
    return CapabilityState::unknown;
}

// Weighs the evidence from strongest to weakest. Take a remote model that lists only text and
// whose supported parameters are just "tools": tools is supported, structured output and reasoning
// are unsupported, and vision and prompt caching stay unknown.
ModelCapabilities ModelDescriptor::capabilities() const {
    // Both conditions are needed before a missing capability counts as a definite no: the provider
    // is local and the metadata came from the runtime itself. In other cases a gap may only mean
    // that the source said nothing.
    const bool measured = HalyxCore::isLocal(info.ref.provider) &&
                          std::holds_alternative<HalyxCore::MetadataSource::Runtime>(info.source.value);
    const auto verdict = [&](Capability c, const char* parameter) {
        // A listed capability wins over everything below, even when the parameter list does not
        // mention it.
        if (info.capabilities.contains(c)) return CapabilityState::supported;
        if (measured) return CapabilityState::unsupported;
        // A null parameter name means there is no request parameter to look for, so the list
        // cannot settle the question. The pointer is tested first because contains() must not
        // receive null.
        if (parameter && info.supportedParameters)
            return info.supportedParameters->contains(parameter) ? CapabilityState::supported : CapabilityState::unsupported;
        return CapabilityState::unknown;
    };
    ModelCapabilities c;
    c.tools = verdict(Capability::tools, "tools");
    c.structuredOutput = verdict(Capability::structuredOutput, "structured_outputs");
    c.vision = verdict(Capability::vision, nullptr);
    c.reasoning = verdict(Capability::reasoning, "reasoning");
    c.promptCaching = verdict(Capability::promptCaching, nullptr);
    c.contextWindow = info.contextLength;
    c.maxOutputTokens = info.maxOutputTokens;
    return c;
}

namespace {

template <class T>
JSONValue orNull(const std::optional<T>& v) {
    return v ? JSONValue(*v) : JSONValue(nullptr);
}

}  // namespace

// Capabilities are derived once and reused for the limits and states below. Their states appear as
// words, so an undecided one reads "unknown" and not null.
JSONValue ModelDescriptor::json() const {
    const auto caps = capabilities();
    // Stays null for a model without a price, which keeps "no known price" apart from a price of
    // zero. Within a known price the two cache rates may still be null on their own.
    JSONValue pricingValue(nullptr);
    if (info.pricing) {
        const auto& p = *info.pricing;
        pricingValue = JSONValue::object({{"input_per_mtok_usd", p.inputPerMTok},
                                          {"output_per_mtok_usd", p.outputPerMTok},
                                          {"cached_input_per_mtok_usd", orNull(p.cachedInputPerMTok)},
                                          {"cache_write_per_mtok_usd", orNull(p.cacheWritePerMTok)},
                                          {"as_of", p.asOf},
                                          {"source_url", orNull(p.sourceURL)},
                                          {"basis", "published price, estimate only"}});
    }
    const auto state = [](CapabilityState s) { return JSONValue(rawValue(s)); };
    return JSONValue::object(
        {{"id", id()},
         {"provider", HalyxCore::rawValue(info.ref.provider)},
         {"endpoint_id", orNull(info.ref.endpointID)},
         {"model", info.ref.modelID},
         {"name", info.displayName},
         {"local", isLocal()},
         {"context_window", orNull(caps.contextWindow)},
         {"max_output_tokens", orNull(caps.maxOutputTokens)},
         {"capabilities", JSONValue::object({{"tools", state(caps.tools)},
                                             {"structured_output", state(caps.structuredOutput)},
                                             {"vision", state(caps.vision)},
                                             {"reasoning", state(caps.reasoning)},
                                             {"prompt_caching", state(caps.promptCaching)}})},
         {"metadata_source", info.source.label()},
         {"curated_source", curatedSource ? JSONValue(curatedSource->label()) : JSONValue(nullptr)},
         {"pricing", pricingValue},
         {"discovered_at", discoveredAt ? JSONValue(Detail::iso8601(*discoveredAt)) : JSONValue(nullptr)}});
}

// Returns outcome, retry delay and HTTP status together. A status is given only where the error
// kind fixes it (401, 403, 429) or where the server error carries its own; the remaining kinds
// leave it empty.
ConnectionDiagnostic::Classification ConnectionDiagnostic::classify(const HalyxCore::HalyxError& e) {
    using C = HalyxCore::HalyxError::Case;
    switch (e.kind()) {
        case C::missingCredential: return {Outcome::missingKey, {}, {}};
        case C::unauthorized: return {Outcome::invalidKey, {}, 401};
        case C::forbidden: return {Outcome::forbidden, {}, 403};
        // The only case that passes on a retry delay, taken from the error and possibly absent.
        case C::rateLimited: return {Outcome::rateLimited, e.retryAfter(), 429};
        case C::quotaExceeded: return {Outcome::quotaExceeded, {}, {}};
        // These five share one outcome: each reports a problem with the particular request or its
        // content, not with the key, the quota or the connection. The distinction survives only in
        // the message that failure() copies.
        case C::modelNotFound:
        case C::contextTooLong:
        case C::contentFiltered:
        case C::invalidRequest:
        case C::unsupported: return {Outcome::endpointRejected, {}, {}};
        case C::overloaded: return {Outcome::overloaded, {}, {}};
        case C::server: return {Outcome::serverError, {}, e.status()};
        case C::network: return {Outcome::network, {}, {}};
        case C::insecureEndpoint: return {Outcome::endpointPolicy, {}, {}};
        case C::decoding:
        case C::protocolViolation: return {Outcome::unexpectedResponse, {}, {}};
        case C::local: return {Outcome::localUnavailable, {}, {}};
        case C::internalFailure: return {Outcome::other, {}, {}};
        case C::timeout: return {Outcome::timeout, {}, {}};
        case C::cancelled: return {Outcome::cancelled, {}, {}};
    }
    // Reached only by a value outside the listed cases, since each of them returns.
    return {Outcome::other, {}, {}};
}

// Takes the outcome, delay and status from classify() and the wording from the error itself. Model
// count and remaining credit are left untouched, as a failed check has none to report.
ConnectionDiagnostic ConnectionDiagnostic::failure(const ProviderIdentity& identity, const HalyxCore::HalyxError& error,
                                                   Date checkedAt, double duration) {
    const auto c = classify(error);
    ConnectionDiagnostic d;
    d.identity = identity;
    d.outcome = c.outcome;
    d.message = error.message();
    d.retryAfter = c.retryAfter;
    d.httpStatus = c.status;
    d.checkedAt = checkedAt;
    d.duration = duration;
    return d;
}

// For a check that ran to its end, which can still have a negative answer: then the outcome is
// other and status.detail is the only explanation. No HTTP status or retry delay is set.
ConnectionDiagnostic ConnectionDiagnostic::completed(const ProviderIdentity& identity,
                                                     const HalyxCore::ConnectionStatus& status, Date checkedAt,
                                                     double duration) {
    ConnectionDiagnostic d;
    d.identity = identity;
    d.outcome = status.ok ? Outcome::ok : Outcome::other;
    d.message = status.detail;
    d.modelCount = status.modelCount;
    d.remainingCreditUSD = status.remainingCreditUSD;
    d.checkedAt = checkedAt;
    d.duration = duration;
    return d;
}

// In seconds with fractions, so 1500 ms gives 1.5. The result is negative when now lies before
// fetchedAt, for instance after the clock was set back.
double ModelListing::age(Date now) const { return std::chrono::duration<double>(now - fetchedAt).count(); }

// The five states are written every time, with "unknown" as a regular value; the two limits appear
// only when they are known.
nlohmann::json toJSON(const ModelCapabilities& c) {
    nlohmann::json j = {{"tools", rawValue(c.tools)},
                        {"structuredOutput", rawValue(c.structuredOutput)},
                        {"vision", rawValue(c.vision)},
                        {"reasoning", rawValue(c.reasoning)},
                        {"promptCaching", rawValue(c.promptCaching)}};
    if (c.contextWindow) j["contextWindow"] = *c.contextWindow;
    if (c.maxOutputTokens) j["maxOutputTokens"] = *c.maxOutputTokens;
    return j;
}

// Mirrors toJSON: the states are read as required members, the limits as optional ones that stay
// empty when absent.
ModelCapabilities decodeModelCapabilities(const nlohmann::json& j) {
    const auto state = [&](const char* key) {
        return J::getEnum<CapabilityState>(J::member(j, key), capabilityStateFromRaw, "CapabilityState");
    };
    ModelCapabilities c;
    c.tools = state("tools");
    c.structuredOutput = state("structuredOutput");
    c.vision = state("vision");
    c.reasoning = state("reasoning");
    c.promptCaching = state("promptCaching");
    if (const auto* v = J::optionalMember(j, "contextWindow")) c.contextWindow = J::getInteger(*v);
    if (const auto* v = J::optionalMember(j, "maxOutputTokens")) c.maxOutputTokens = J::getInteger(*v);
    return c;
}

namespace {

// The stored forms write every date as ISO 8601 text, those inside the model description included (whose
// own record form writes seconds since 1970).
nlohmann::json* providerAPIFetchedAt(nlohmann::json& info) {
    // Walks down source, providerAPI and fetchedAt, and gives null as soon as a level is missing
    // or is not an object, as with metadata from another kind of source. The pointer leads into
    // info itself, so callers can overwrite the date in place; it must not outlive info or be kept
    // across changes to its structure.
    auto source = info.find("source");
    if (source == info.end() || !source->is_object()) return nullptr;
    auto api = source->find("providerAPI");
    if (api == source->end() || !api->is_object()) return nullptr;
    auto at = api->find("fetchedAt");
    return at == api->end() ? nullptr : &*at;
}

// Starts from the record form and replaces just the dates, so new fields of ModelInfo are carried
// along without a change here.
nlohmann::json storedInfo(const HalyxCore::ModelInfo& m) {
    nlohmann::json j = HalyxCore::toJSON(m);
    if (m.createdAt) j["createdAt"] = Detail::iso8601(*m.createdAt);
    // The pointer is dereferenced without a test, which relies on the record form of a ProviderAPI
    // source containing fetchedAt at the path searched above. A change to that layout has to be
    // matched in providerAPIFetchedAt.
    if (const auto* api = std::get_if<HalyxCore::MetadataSource::ProviderAPI>(&m.source.value))
        *providerAPIFetchedAt(j) = Detail::iso8601(api->fetchedAt);
    return j;
}

// Reverses storedInfo: the dates are turned back into the record form first, because
// decodeModelInfo expects that form. The work is done on a copy, as the input is const.
HalyxCore::ModelInfo decodeStoredInfo(const nlohmann::json& stored) {
    J::requireObject(stored);
    nlohmann::json j = stored;
    // Replaces the value where it stands; the text "1970-01-01T00:01:00Z" becomes the number 60.
    const auto toSeconds = [](nlohmann::json& v) { v = HalyxCore::dateToJSON(Detail::decodeISODate(v)); };
    // A null date is not converted but handed on as it is, leaving its treatment to
    // decodeModelInfo.
    if (auto it = j.find("createdAt"); it != j.end() && !it->is_null()) toSeconds(*it);
    if (auto* at = providerAPIFetchedAt(j)) toSeconds(*at);
    return HalyxCore::decodeModelInfo(j);
}

}  // namespace

// The derived capabilities are not stored. They are computed again from info after loading, so a
// change to those rules also applies to descriptors saved before.
nlohmann::json toJSON(const ModelDescriptor& d) {
    nlohmann::json j = {{"info", storedInfo(d.info)}};
    if (d.curatedSource) j["curatedSource"] = HalyxCore::toJSON(*d.curatedSource);
    if (d.discoveredAt) j["discoveredAt"] = Detail::iso8601(*d.discoveredAt);
    return j;
}

ModelDescriptor decodeModelDescriptor(const nlohmann::json& j) {
    ModelDescriptor d;
    d.info = decodeStoredInfo(J::member(j, "info"));
    if (const auto* v = J::optionalMember(j, "curatedSource")) d.curatedSource = HalyxCore::decodeMetadataSource(*v);
    if (const auto* v = J::optionalMember(j, "discoveredAt")) d.discoveredAt = Detail::decodeISODate(*v);
    return d;
}

// Identity, outcome, message, time and duration are present in every diagnostic; the rest depends
// on what the check found out.
nlohmann::json toJSON(const ConnectionDiagnostic& d) {
    nlohmann::json j = {{"identity", toJSON(d.identity)},
                        {"outcome", rawValue(d.outcome)},
                        {"message", d.message},
                        {"checkedAt", Detail::iso8601(d.checkedAt)},
                        {"duration", d.duration}};
    if (d.modelCount) j["modelCount"] = *d.modelCount;
    if (d.remainingCreditUSD) j["remainingCreditUSD"] = *d.remainingCreditUSD;
    if (d.retryAfter) j["retryAfter"] = *d.retryAfter;
    if (d.httpStatus) j["httpStatus"] = *d.httpStatus;
    // Written only when false. The decoder leaves the field at its initial value when the member
    // is absent, so the round trip depends on that initial value being true.
    if (!d.sent) j["sent"] = false;
    return j;
}

// Optional members that are absent leave their fields as default construction set them, so
// diagnostics without those members can still be read.
ConnectionDiagnostic decodeConnectionDiagnostic(const nlohmann::json& j) {
    ConnectionDiagnostic d;
    d.identity = decodeProviderIdentity(J::member(j, "identity"));
    d.outcome = J::getEnum<Outcome>(J::member(j, "outcome"), outcomeFromRaw, "Outcome");
    d.message = J::getString(J::member(j, "message"));
    d.checkedAt = Detail::decodeISODate(J::member(j, "checkedAt"));
    d.duration = J::getDouble(J::member(j, "duration"));
    if (const auto* v = J::optionalMember(j, "modelCount")) d.modelCount = J::getInteger(*v);
    if (const auto* v = J::optionalMember(j, "remainingCreditUSD")) d.remainingCreditUSD = J::getDouble(*v);
    if (const auto* v = J::optionalMember(j, "retryAfter")) d.retryAfter = J::getDouble(*v);
    if (const auto* v = J::optionalMember(j, "httpStatus")) d.httpStatus = J::getInteger(*v);
    if (const auto* v = J::optionalMember(j, "sent")) d.sent = J::getBool(*v);
    return d;
}

// Models keep their order, and an empty list is written as an empty array, which the decoder needs
// to find.
nlohmann::json toJSON(const ModelListing& l) {
    nlohmann::json models = nlohmann::json::array();
    for (const auto& m : l.models) models.push_back(toJSON(m));
    nlohmann::json j = {{"identity", toJSON(l.identity)},
                        {"models", models},
                        {"fetchedAt", Detail::iso8601(l.fetchedAt)},
                        {"fromCache", l.fromCache}};
    if (l.refreshFailure) j["refreshFailure"] = toJSON(*l.refreshFailure);
    return j;
}

ModelListing decodeModelListing(const nlohmann::json& j) {
    ModelListing l;
    l.identity = decodeProviderIdentity(J::member(j, "identity"));
    const auto& models = J::member(j, "models");
    // Checked before the loop because nlohmann::json can iterate over other types too: null would
    // pass as an empty listing, and an object would have its values read as models.
    if (!models.is_array()) J::fail("Expected to decode Array but found " + J::typeName(models) + " instead.");
    // Entries are not skipped on error: nothing is caught here, so an exception from one
    // descriptor abandons the whole listing.
    for (const auto& m : models) l.models.push_back(decodeModelDescriptor(m));
    l.fetchedAt = Detail::decodeISODate(J::member(j, "fetchedAt"));
    l.fromCache = J::getBool(J::member(j, "fromCache"));
    // A listing can hold models and a failure at once, namely the diagnostic of a refresh that did
    // not succeed; its absence leaves the field empty.
    if (const auto* v = J::optionalMember(j, "refreshFailure")) l.refreshFailure = decodeConnectionDiagnostic(*v);
    return l;
}

}  // namespace DiduzAI
