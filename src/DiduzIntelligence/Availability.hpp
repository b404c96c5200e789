#pragma once

// Whether the on-device model can be used, why not, and the one error the assistant engine reports. Each
// carries fixed English user texts and a stable code; the panel shows the texts and uses the codes in its
// element identifiers. On this system the on-device model is the smallest installed local model that the
// hardware probe accepts, served by the model helper, so the sentences speak of local models and the Model
// Manager.

#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace DiduzIntelligence {

class UnavailableReason {
  public:
    enum class Kind { other, osTooOld, deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, frameworkMissing };

    UnavailableReason(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}
    static UnavailableReason other(std::string text) { return {Kind::other, std::move(text)}; }

    Kind kind() const { return kind_; }
    // The payload of `other`; empty for the other cases.
    const std::string& text() const { return text_; }
    // The case's name ("other", "osTooOld", ...), whatever the payload.
    std::string code() const;
    // One sentence for the user.
    std::string explanation() const;
    // The next step for the user, when there is one.
    std::optional<std::string> guidance() const;

    friend bool operator==(const UnavailableReason&, const UnavailableReason&) = default;

  private:
    Kind kind_;
    std::string text_;
};

class IntelligenceAvailability {
  public:
    static IntelligenceAvailability available(std::string modelDescription) {
        return IntelligenceAvailability(std::move(modelDescription));
    }
    static IntelligenceAvailability unavailable(UnavailableReason reason) { return IntelligenceAvailability(std::move(reason)); }

    bool isAvailable() const { return std::holds_alternative<std::string>(state_); }
    // The model's description when available, else empty.
    std::string modelDescription() const { return isAvailable() ? std::get<std::string>(state_) : std::string(); }
    std::optional<UnavailableReason> reason() const;

    friend bool operator==(const IntelligenceAvailability&, const IntelligenceAvailability&) = default;

  private:
    explicit IntelligenceAvailability(std::string description) : state_(std::move(description)) {}
    explicit IntelligenceAvailability(UnavailableReason reason) : state_(std::move(reason)) {}
    std::variant<std::string, UnavailableReason> state_;
};

// The only error that leaves the engine. Thrown by the backend and the actor; `what()` is the user text.
class IntelligenceError : public std::exception {
  public:
    enum class Kind {
        unavailable,
        refusal,
        invalidResponse,
        other,
        contextWindowExceeded,
        guardrailViolation,
        unsupportedLanguage,
        rateLimited,
        cancelled,
    };

    static IntelligenceError unavailable(UnavailableReason reason) { return IntelligenceError(Kind::unavailable, {}, std::move(reason)); }
    static IntelligenceError refusal(std::string text = {}) { return IntelligenceError(Kind::refusal, std::move(text)); }
    static IntelligenceError invalidResponse(std::string detail) { return IntelligenceError(Kind::invalidResponse, std::move(detail)); }
    static IntelligenceError other(std::string text) { return IntelligenceError(Kind::other, std::move(text)); }
    static IntelligenceError contextWindowExceeded() { return IntelligenceError(Kind::contextWindowExceeded); }
    static IntelligenceError guardrailViolation() { return IntelligenceError(Kind::guardrailViolation); }
    static IntelligenceError unsupportedLanguage() { return IntelligenceError(Kind::unsupportedLanguage); }
    static IntelligenceError rateLimited() { return IntelligenceError(Kind::rateLimited); }
    static IntelligenceError cancelled() { return IntelligenceError(Kind::cancelled); }

    Kind kind() const { return kind_; }
    // The text payload (refusal, invalidResponse, other); empty otherwise.
    const std::string& text() const { return text_; }
    // The reason of `unavailable`.
    const std::optional<UnavailableReason>& reason() const { return reason_; }
    // The case's name ("unavailable", "refusal", ...).
    std::string code() const;
    // The user text (always present).
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const IntelligenceError& a, const IntelligenceError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.reason_ == b.reason_;
    }

  private:
    explicit IntelligenceError(Kind kind, std::string text = {}, std::optional<UnavailableReason> reason = std::nullopt);
    Kind kind_;
    std::string text_;
    std::optional<UnavailableReason> reason_;
    std::string description_;
};

}  // namespace DiduzIntelligence
