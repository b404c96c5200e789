/*
 * Turns the kinds of unavailability and of engine errors into stable codes and fixed English
 * texts. Two constant tables, indexed by the enum value, supply the codes, and the reason table
 * also holds the sentences and next steps. An error composes its text once, in its constructor; in
 * the unavailable case it takes the sentence of the reason it carries, so both show the same
 * words. The lookups only read constant tables and stored members.
 */
#include "DiduzIntelligence/Availability.hpp"

#include <array>

namespace DiduzIntelligence {

namespace {

// One row per UnavailableReason::Kind. The pointers refer to string literals, so a row owns
// nothing; a null must be tested for before a std::string is made from it.
struct ReasonTexts {
    const char* code;
    const char* explanation;  // null for `other`, which is built from its payload
    const char* guidance;     // null: none
};

// The user texts of each reason, in case order. The system has no platform framework that may be missing or
// turned off; the cases keep their codes (stored settings and element identifiers use them) and say what the
// matching state of the local runtime is.
constexpr std::array<ReasonTexts, 6> reasonTexts{{
    {"other", nullptr, "Check the Model Manager, then try again."},
    {"osTooOld", "On-device intelligence needs a newer version of the system than this computer runs.",
     "Update the system, then try again."},
    {"deviceNotEligible", "This computer cannot run local models, so the on-device model cannot run here.", nullptr},
    {"appleIntelligenceNotEnabled", "On-device intelligence is turned off in the AI settings.",
     "Turn it on in Settings › AI."},
    {"modelNotReady", "No local model is installed and ready yet.", "Install a local model in the Model Manager."},
    {"frameworkMissing", "This build of Zelk Vedur does not include the local model helper.",
     "Install a build that includes the model helper zelk-mlx-runner."},
}};

// Indexed by IntelligenceError::Kind, so the order must follow that enum: rateLimited has value 7
// and reads the eighth entry. A case inserted in the middle needs its entry at the same place.
constexpr std::array<const char*, 9> errorCodes{"unavailable",          "refusal",           "invalidResponse",
                                                "other",                "contextWindowExceeded", "guardrailViolation",
                                                "unsupportedLanguage",  "rateLimited",       "cancelled"};

}  // namespace

// The enum value is the row number, so the table must keep the order of Kind: modelNotReady is 4
// and reads the fifth row.
std::string UnavailableReason::code() const { return reasonTexts[static_cast<std::size_t>(kind_)].code; }

std::string UnavailableReason::explanation() const {
    // Must come before the table lookup: the row of `other` has a null explanation, from which no
    // std::string may be built.
    if (kind_ == Kind::other) return "The on-device model is unavailable (" + text_ + ").";
    return reasonTexts[static_cast<std::size_t>(kind_)].explanation;
}

std::optional<std::string> UnavailableReason::guidance() const {
    const char* g = reasonTexts[static_cast<std::size_t>(kind_)].guidance;
    if (!g) return std::nullopt;
    return std::string(g);
}

std::optional<UnavailableReason> IntelligenceAvailability::reason() const {
    if (const auto* r = std::get_if<UnavailableReason>(&state_)) return *r;
    return std::nullopt;
}

// The description is composed here so that what() can be noexcept and return a pointer into a
// stored string, valid while the error object lives.
IntelligenceError::IntelligenceError(Kind kind, std::string text, std::optional<UnavailableReason> reason)
    : kind_(kind), text_(std::move(text)), reason_(std::move(reason)) {
    switch (kind_) {
        // Reads the member reason_, since the parameter was moved from in the initialiser list.
        case Kind::unavailable: description_ = reason_ ? reason_->explanation() : std::string(); break;
        case Kind::refusal:
            description_ = text_.empty() ? "The on-device model declined to answer this request."
                                         : "The on-device model declined to answer: " + text_;
            break;
        case Kind::invalidResponse:
            description_ = "The on-device model returned an answer that could not be used (" + text_ + ").";
            break;
        case Kind::other: description_ = "The on-device model failed: " + text_; break;
        case Kind::contextWindowExceeded:
            description_ = "The request is too large for the on-device model, even with a reduced context. Select a "
                           "smaller range and try again.";
            break;
        case Kind::guardrailViolation:
            description_ = "The on-device model's safety system blocked this request. Nothing was generated.";
            break;
        case Kind::unsupportedLanguage: description_ = "The on-device model does not support this language."; break;
        case Kind::rateLimited: description_ = "The on-device model is busy. Try again in a moment."; break;
        case Kind::cancelled: description_ = "Stopped."; break;
    }
}

std::string IntelligenceError::code() const { return errorCodes[static_cast<std::size_t>(kind_)]; }

}  // namespace DiduzIntelligence
