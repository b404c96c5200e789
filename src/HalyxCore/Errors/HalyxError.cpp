#include "HalyxCore/Errors/HalyxError.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "HalyxCore/Errors/Redactor.hpp"
#include "HalyxCore/Errors/TransportError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Json.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxCore {

namespace {

struct CaseRow {
    HalyxError::Case c;
    std::string_view name;
    std::string_view title;
    std::string_view fallback;  // the sentence of a case whose optional text is absent
};

using C = HalyxError::Case;

constexpr std::array<CaseRow, 20> caseTable{{
    {C::missingCredential, "missingCredential", "No API key", ""},
    {C::unauthorized, "unauthorized", "Key rejected", "The provider rejected this API key. Check it or replace it."},
    {C::forbidden, "forbidden", "Not allowed", "This key is not allowed to use that model or feature."},
    {C::rateLimited, "rateLimited", "Rate limited", "The provider is rate limiting this key. Try again shortly."},
    {C::quotaExceeded, "quotaExceeded", "Out of credit", "This account has no remaining credit or quota."},
    {C::modelNotFound, "modelNotFound", "Model unavailable", ""},
    {C::contextTooLong, "contextTooLong", "Conversation too long",
     "The conversation no longer fits in this model's context window. Shorten it or lower the context budget."},
    {C::contentFiltered, "contentFiltered", "Blocked by the provider", "The provider declined to answer this request."},
    {C::invalidRequest, "invalidRequest", "Request rejected", ""},
    {C::overloaded, "overloaded", "Provider overloaded", "The provider is overloaded right now. Try again in a moment."},
    {C::server, "server", "Provider error", ""},
    {C::network, "network", "Network problem", ""},
    {C::timeout, "timeout", "Timed out", "The provider took too long to answer."},
    {C::insecureEndpoint, "insecureEndpoint", "Insecure endpoint", ""},
    {C::decoding, "decoding", "Unexpected response", ""},
    {C::protocolViolation, "protocolViolation", "Unexpected response", ""},
    {C::unsupported, "unsupported", "Not supported", ""},
    {C::local, "local", "On-device model", ""},
    {C::internalFailure, "internalFailure", "Something went wrong", ""},
    {C::cancelled, "cancelled", "Stopped", "Generation was stopped."},
}};

const CaseRow& row(C c) { return caseTable[static_cast<std::size_t>(c)]; }

// Cases whose payload is one text that must be present.
bool requiresText(C c) {
    switch (c) {
        case C::modelNotFound:
        case C::invalidRequest:
        case C::network:
        case C::insecureEndpoint:
        case C::decoding:
        case C::protocolViolation:
        case C::unsupported:
        case C::local:
        case C::internalFailure: return true;
        default: return false;
    }
}

bool contains(std::string_view haystack, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (haystack.find(w) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string_view caseName(HalyxError::Case c) noexcept { return row(c).name; }

std::string prefixCharacters(std::string_view text, std::size_t n) {
    if (text.size() <= n) return std::string(text);  // fewer bytes than n means fewer characters too
    const auto bounds = Platform::graphemeBoundaries(text);
    if (bounds.size() - 1 <= n) return std::string(text);
    return std::string(text.substr(0, bounds[n]));
}

HalyxError::HalyxError(Case c, std::optional<std::string> text) : case_(c), text_(std::move(text)) {}

void HalyxError::compose() {
    switch (case_) {
        case C::missingCredential:
            message_ = fmt::format("Add your {} API key in Models to use this model.", displayName(provider_));
            return;
        case C::rateLimited:
            if (retryAfter_ && std::isfinite(*retryAfter_) && *retryAfter_ > 0) {
                const auto seconds = static_cast<long long>(std::ceil(std::min(*retryAfter_, 86400.0)));
                message_ = fmt::format("The provider is rate limiting this key. Try again in {} s.", seconds);
                return;
            }
            break;
        case C::modelNotFound:
            message_ = isLocal(provider_) ? "\u201C" + text_.value_or("") + "\u201D is not installed."
                                          : "The provider does not offer \u201C" + text_.value_or("") + "\u201D to this key.";
            return;
        case C::server:
            if (!text_) {
                message_ = fmt::format("The provider returned an error (HTTP {}).", status_);
                return;
            }
            break;
        case C::decoding: message_ = "The response could not be read: " + text_.value_or(""); return;
        case C::protocolViolation: message_ = "The response stream was malformed: " + text_.value_or(""); return;
        case C::timeout:
        case C::cancelled: message_ = std::string(row(case_).fallback); return;
        default: break;
    }
    message_ = text_ ? *text_ : std::string(row(case_).fallback);
}

#define HALYX_TEXT_CASE(name, Type)                     \
    HalyxError HalyxError::name(Type text) {            \
        HalyxError e(C::name, std::move(text));         \
        e.compose();                                    \
        return e;                                       \
    }
HALYX_TEXT_CASE(unauthorized, std::optional<std::string>)
HALYX_TEXT_CASE(forbidden, std::optional<std::string>)
HALYX_TEXT_CASE(quotaExceeded, std::optional<std::string>)
HALYX_TEXT_CASE(modelNotFound, std::string)
HALYX_TEXT_CASE(contextTooLong, std::optional<std::string>)
HALYX_TEXT_CASE(contentFiltered, std::optional<std::string>)
HALYX_TEXT_CASE(invalidRequest, std::string)
HALYX_TEXT_CASE(overloaded, std::optional<std::string>)
HALYX_TEXT_CASE(network, std::string)
HALYX_TEXT_CASE(insecureEndpoint, std::string)
HALYX_TEXT_CASE(decoding, std::string)
HALYX_TEXT_CASE(protocolViolation, std::string)
HALYX_TEXT_CASE(unsupported, std::string)
HALYX_TEXT_CASE(local, std::string)
HALYX_TEXT_CASE(internalFailure, std::string)
#undef HALYX_TEXT_CASE

HalyxError HalyxError::missingCredential(ProviderKind kind) {
    HalyxError e(C::missingCredential);
    e.provider_ = kind;
    e.compose();
    return e;
}

HalyxError HalyxError::modelNotFound(std::string model, ProviderKind provider) {
    HalyxError e(C::modelNotFound, std::move(model));
    e.provider_ = provider;
    e.compose();
    return e;
}

HalyxError HalyxError::rateLimited(std::optional<double> retryAfter, std::optional<std::string> message) {
    HalyxError e(C::rateLimited, std::move(message));
    e.retryAfter_ = retryAfter;
    e.compose();
    return e;
}

HalyxError HalyxError::server(int status, std::optional<std::string> message) {
    HalyxError e(C::server, std::move(message));
    e.status_ = status;
    e.compose();
    return e;
}

HalyxError HalyxError::timeout() {
    HalyxError e(C::timeout);
    e.compose();
    return e;
}

HalyxError HalyxError::cancelled() {
    HalyxError e(C::cancelled);
    e.compose();
    return e;
}

std::string_view HalyxError::title() const noexcept { return row(case_).title; }

bool HalyxError::isTransient() const noexcept {
    switch (case_) {
        case C::rateLimited:
        case C::overloaded:
        case C::network:
        case C::timeout: return true;
        case C::server: return status_ >= 500;
        default: return false;
    }
}

bool HalyxError::isSafeToRetryAutomatically() const noexcept { return isTransient() && case_ != C::timeout; }

HalyxError HalyxError::mapText(const std::function<std::string(const std::string&)>& f) const {
    if (!text_) return *this;
    HalyxError e = *this;
    e.text_ = f(*text_);
    e.compose();
    return e;
}

bool operator==(const HalyxError& a, const HalyxError& b) noexcept {
    return a.case_ == b.case_ && a.text_ == b.text_ && a.retryAfter_ == b.retryAfter_ && a.status_ == b.status_ &&
           a.provider_ == b.provider_;
}

HalyxError HalyxError::wrap(std::exception_ptr failure) {
    if (!failure) return internalFailure("An unknown error occurred.");
    try {
        std::rethrow_exception(failure);
    } catch (const HalyxError& e) {
        return e;
    } catch (const Platform::Cancelled&) {
        return cancelled();
    } catch (const TransportError& e) {
        using T = TransportError::Code;
        switch (e.code()) {
            case T::cancelled: return cancelled();
            case T::timedOut: return timeout();
            case T::notConnectedToInternet: return network("This device is offline.");
            case T::networkConnectionLost: return network("The connection was lost while the answer was arriving.");
            case T::cannotFindHost:
            case T::cannotConnectToHost: return network("The server could not be reached.");
            case T::secureConnectionFailed:
                return network("A secure connection to the server could not be established.");
            case T::other: return network(e.what());
        }
        return network(e.what());
    } catch (const nlohmann::json::exception& e) {
        return decoding(Redactor::redact(prefixCharacters(e.what(), 300)));
    } catch (const Platform::JsonDecodeError& e) {
        return decoding(Redactor::redact(prefixCharacters(e.what(), 300)));
    } catch (const std::exception& e) {
        return internalFailure(prefixCharacters(Redactor::redact(e.what()), 300));
    } catch (...) {  // the one place where any thrown value becomes the model layer's error
        return internalFailure("An unknown error occurred.");
    }
}

HalyxError mapHTTPError(int status, std::optional<std::string> code, std::optional<std::string> message,
                        std::optional<double> retryAfter, std::optional<std::string> model) {
    const std::string search = Platform::toLower(code.value_or("") + " " + message.value_or(""));
    std::optional<std::string> detail;
    if (message) detail = prefixCharacters(Redactor::redact(prefixCharacters(*message, 4000)), 400);
    const auto text = [&](std::initializer_list<std::string_view> words) { return contains(search, words); };
    switch (status) {
        case 400:
        case 422:
            if (text({"context_length", "context window", "too long", "maximum context", "too many tokens"}))
                return HalyxError::contextTooLong(detail);
            if (model && text({"model_not_found", "not a valid model"})) return HalyxError::modelNotFound(*model);
            if (text({"content_policy", "content management"})) return HalyxError::contentFiltered(detail);
            if (detail) return HalyxError::invalidRequest(*detail);
            return HalyxError::invalidRequest(fmt::format("The provider rejected the request (HTTP {}).", status));
        case 401: return HalyxError::unauthorized(detail);
        case 402: return HalyxError::quotaExceeded(detail);
        case 403:
            if (text({"moderation", "flagged"})) return HalyxError::contentFiltered(detail);
            return HalyxError::forbidden(detail);
        case 404:
            if (model && text({"model"})) return HalyxError::modelNotFound(*model);
            return HalyxError::invalidRequest(detail.value_or("The endpoint was not found (HTTP 404)."));
        case 408: return HalyxError::timeout();
        case 413: return HalyxError::contextTooLong(detail);
        case 429:
            if (text({"insufficient_quota", "billing", "credit"})) return HalyxError::quotaExceeded(detail);
            return HalyxError::rateLimited(retryAfter, detail);
        case 503:
        case 529: return HalyxError::overloaded(detail);
        default: return HalyxError::server(status, detail);
    }
}

nlohmann::json toJSON(const HalyxError& e) {
    nlohmann::json payload = nlohmann::json::object();
    switch (e.kind()) {
        case C::missingCredential: payload["_0"] = rawValue(e.provider()); break;
        case C::rateLimited:
            if (e.retryAfter()) payload["retryAfter"] = *e.retryAfter();
            if (e.text()) payload["message"] = *e.text();
            break;
        case C::server:
            payload["status"] = e.status();
            if (e.text()) payload["message"] = *e.text();
            break;
        case C::modelNotFound:
            if (e.text()) payload["_0"] = *e.text();
            if (isLocal(e.provider())) payload["provider"] = rawValue(e.provider());
            break;
        default:
            if (e.text()) payload["_0"] = *e.text();
            break;
    }
    return {{std::string(caseName(e.kind())), payload}};
}

HalyxError decodeHalyxError(const nlohmann::json& j) {
    namespace J = Platform::Json;
    J::requireObject(j);
    const CaseRow* found = nullptr;
    int count = 0;
    for (const auto& r : caseTable)
        if (j.contains(r.name)) {
            ++count;
            found = &r;
        }
    if (count != 1) J::fail("Invalid number of keys found, expected one.");
    const auto& p = j.at(std::string(found->name));
    J::requireObject(p);
    const auto optText = [&](std::string_view key) -> std::optional<std::string> {
        if (const auto* m = J::optionalMember(p, key)) return J::getString(*m);
        return std::nullopt;
    };
    switch (found->c) {
        case C::missingCredential: return HalyxError::missingCredential(decodeProviderKind(J::member(p, "_0")));
        case C::rateLimited: {
            std::optional<double> after;
            if (const auto* m = J::optionalMember(p, "retryAfter")) after = J::getDouble(*m);
            return HalyxError::rateLimited(after, optText("message"));
        }
        case C::server:
            return HalyxError::server(static_cast<int>(J::getInteger(J::member(p, "status"), -1000000, 1000000)),
                                      optText("message"));
        case C::timeout: return HalyxError::timeout();
        case C::cancelled: return HalyxError::cancelled();
        default: break;
    }
    std::optional<std::string> text = requiresText(found->c) ? std::optional(J::getString(J::member(p, "_0")))
                                                               : optText("_0");
    switch (found->c) {
        case C::unauthorized: return HalyxError::unauthorized(text);
        case C::forbidden: return HalyxError::forbidden(text);
        case C::quotaExceeded: return HalyxError::quotaExceeded(text);
        case C::modelNotFound:
            if (const auto* provider = J::optionalMember(p, "provider"))
                return HalyxError::modelNotFound(*text, decodeProviderKind(*provider));
            return HalyxError::modelNotFound(*text);
        case C::contextTooLong: return HalyxError::contextTooLong(text);
        case C::contentFiltered: return HalyxError::contentFiltered(text);
        case C::invalidRequest: return HalyxError::invalidRequest(*text);
        case C::overloaded: return HalyxError::overloaded(text);
        case C::network: return HalyxError::network(*text);
        case C::insecureEndpoint: return HalyxError::insecureEndpoint(*text);
        case C::decoding: return HalyxError::decoding(*text);
        case C::protocolViolation: return HalyxError::protocolViolation(*text);
        case C::unsupported: return HalyxError::unsupported(*text);
        case C::local: return HalyxError::local(*text);
        default: return HalyxError::internalFailure(*text);
    }
}

}  // namespace HalyxCore
