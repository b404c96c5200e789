#pragma once

// The one failure type of the model layer. Every case carries a short title and a full sentence for the
// user, and says whether it is transient and whether it may be retried without asking. Texts taken from a
// server are redacted before they are stored in a case (mapHTTPError, wrap), so a message never holds a key.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/ProviderKind.hpp"

namespace HalyxCore {

class HalyxError : public std::exception {
  public:
    enum class Case {
        missingCredential,
        unauthorized,
        forbidden,
        rateLimited,
        quotaExceeded,
        modelNotFound,
        contextTooLong,
        contentFiltered,
        invalidRequest,
        overloaded,
        server,
        network,
        timeout,
        insecureEndpoint,
        decoding,
        protocolViolation,
        unsupported,
        local,
        internalFailure,
        cancelled,
    };

    static HalyxError missingCredential(ProviderKind kind);
    static HalyxError unauthorized(std::optional<std::string> text = std::nullopt);
    static HalyxError forbidden(std::optional<std::string> text = std::nullopt);
    static HalyxError rateLimited(std::optional<double> retryAfter, std::optional<std::string> message = std::nullopt);
    static HalyxError quotaExceeded(std::optional<std::string> text = std::nullopt);
    static HalyxError modelNotFound(std::string model);
    // A model this computer's provider has no copy of: "“model” is not installed.", as no key is involved.
    static HalyxError modelNotFound(std::string model, ProviderKind provider);
    static HalyxError contextTooLong(std::optional<std::string> text = std::nullopt);
    static HalyxError contentFiltered(std::optional<std::string> text = std::nullopt);
    static HalyxError invalidRequest(std::string text);
    static HalyxError overloaded(std::optional<std::string> text = std::nullopt);
    static HalyxError server(int status, std::optional<std::string> message = std::nullopt);
    static HalyxError network(std::string text);
    static HalyxError timeout();
    static HalyxError insecureEndpoint(std::string text);
    static HalyxError decoding(std::string text);
    static HalyxError protocolViolation(std::string text);
    static HalyxError unsupported(std::string text);
    static HalyxError local(std::string text);
    static HalyxError internalFailure(std::string text);
    static HalyxError cancelled();

    Case kind() const noexcept { return case_; }
    bool is(Case c) const noexcept { return case_ == c; }
    // The payload text (the model identifier of modelNotFound, the message of rateLimited and server).
    const std::optional<std::string>& text() const noexcept { return text_; }
    const std::optional<double>& retryAfter() const noexcept { return retryAfter_; }
    int status() const noexcept { return status_; }
    ProviderKind provider() const noexcept { return provider_; }

    std::string_view title() const noexcept;
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool isTransient() const noexcept;
    bool isSafeToRetryAutomatically() const noexcept;

    // The same case with its text passed through f; cases without text come back unchanged.
    HalyxError mapText(const std::function<std::string(const std::string&)>& f) const;

    // Any failure as a HalyxError: itself unchanged, Platform::Cancelled as cancelled, TransportError by its
    // code, a JSON failure as decoding (cut to 300 characters, then redacted), anything else as
    // internalFailure (redacted, then cut to 300 characters).
    static HalyxError wrap(std::exception_ptr failure);

    friend bool operator==(const HalyxError& a, const HalyxError& b) noexcept;

  private:
    HalyxError(Case c, std::optional<std::string> text = std::nullopt);
    void compose();

    Case case_;
    std::optional<std::string> text_;
    std::optional<double> retryAfter_;
    int status_ = 0;
    ProviderKind provider_ = ProviderKind::openAI;
    std::string message_;
};

std::string_view caseName(HalyxError::Case c) noexcept;

// The failed HTTP answer as a case, by status and by words of the error's code and message. The message
// is cut to 4000 characters, redacted and cut to 400; the retry time is kept for 429 only.
HalyxError mapHTTPError(int status, std::optional<std::string> code, std::optional<std::string> message,
                        std::optional<double> retryAfter, std::optional<std::string> model);

// The record form: one member named after the case holding its payload. Decoding throws
// Platform::JsonDecodeError.
nlohmann::json toJSON(const HalyxError& e);
HalyxError decodeHalyxError(const nlohmann::json& j);

// The first n user-perceived characters of a text.
std::string prefixCharacters(std::string_view text, std::size_t n);

}  // namespace HalyxCore
