#pragma once

// The words the assistant's pane and cards show for the engine's values: error titles and messages, the
// availability explanations, validation stages, chart kinds, plan operations, profile column types,
// finding severities, the "range or top value" of a profile column, and the badges of the formula and
// Python cards. Every result is localised; comparisons are exact. Pure functions over the engine's
// types, kept apart from the widgets so that they are tested without a display.

#include <optional>
#include <string>
#include <string_view>

#include "DiduzIntelligence/Availability.hpp"
#include "DiduzIntelligence/Models.hpp"

namespace FeatureIntelligence {

// The tones of the panel's badges and the colour tokens they stand for (success, warning, danger,
// secondary text, accent).
enum class Tone { good, warn, bad, neutral, accent };

struct BadgeSpec {
    std::string text;
    std::string_view symbol;
    Tone tone = Tone::neutral;
    friend bool operator==(const BadgeSpec&, const BadgeSpec&) = default;
};

namespace AssistantTexts {

// The card title of a failed request ("Blocked by the safety system").
std::string errorTitle(const DiduzIntelligence::IntelligenceError& error);
// The sentence under it.
std::string panelMessage(const DiduzIntelligence::IntelligenceError& error);
std::string explanation(const DiduzIntelligence::UnavailableReason& reason);
std::optional<std::string> guidance(const DiduzIntelligence::UnavailableReason& reason);
// Whether the guidance sends the user to the Model Manager (the banner then offers to open it).
bool guidanceNamesModelManager(const DiduzIntelligence::UnavailableReason& reason);

std::string stageTitle(DiduzIntelligence::FormulaValidation::Stage stage);
std::string chartTitle(DiduzIntelligence::ChartKind kind);
std::string_view chartSymbol(DiduzIntelligence::ChartKind kind);
std::string operationTitle(DiduzIntelligence::PlanOperation op);

// "number" -> "Number", "integer" -> "Whole number", ...; anything else "Empty".
std::string typeName(std::string_view type);
// "error" -> "Error", "warning" -> "Warning", anything else "Info".
std::string severityName(std::string_view severity);
// earliest → latest; else the first top value with its count (or "—"); else min – max.
std::string rangeText(const DiduzIntelligence::TableProfile::Column& column);

// The status badge of a formula suggestion: invalid, valid, or valid with an error result.
BadgeSpec formulaBadge(const DiduzIntelligence::FormulaValidation& validation);
BadgeSpec syntaxBadge(const DiduzIntelligence::PythonSuggestion::SyntaxCheck& check);

// The items joined with the separator, in order.
std::string joined(const std::vector<std::string>& items, std::string_view separator);

// The column line of a plan step: "A, B → C", " → C", "A, B", or empty.
std::string columnLine(const DiduzIntelligence::PlanStep& step);

}  // namespace AssistantTexts

}  // namespace FeatureIntelligence
