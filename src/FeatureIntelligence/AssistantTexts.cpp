/*
 * Turns the engine's errors, validation stages, chart kinds, plan steps and column profiles into
 * the short texts, badges and symbols shown to the user. The functions keep no state of their own:
 * each maps its argument through a switch or a constant table and passes the English wording
 * through T() as a lookup key. Values that come from data or from the engine, such as column names
 * and error details, are inserted untranslated.
 */
#include "FeatureIntelligence/AssistantTexts.hpp"

#include "DiduzIntelligence/NumberVerifier.hpp"
#include "FeatureIntelligence/Localization.hpp"

namespace FeatureIntelligence::AssistantTexts {

using DiduzIntelligence::ChartKind;
using DiduzIntelligence::IntelligenceError;
using DiduzIntelligence::PlanOperation;
using DiduzIntelligence::UnavailableReason;
using Stage = DiduzIntelligence::FormulaValidation::Stage;

// Four kinds share the general title after the switch; panelMessage() still tells them apart in
// the body text.
std::string errorTitle(const IntelligenceError& error) {
    using K = IntelligenceError::Kind;
    switch (error.kind()) {
    case K::unavailable: return T("On-device intelligence is unavailable");
    case K::refusal: return T("The model declined");
    case K::contextWindowExceeded: return T("Too much context");
    case K::guardrailViolation: return T("Blocked by the safety system");
    case K::unsupportedLanguage: return T("Language not supported");
    case K::invalidResponse:
    case K::other:
    case K::rateLimited:
    case K::cancelled: break;
    }
    return T("The request failed");
}

std::string panelMessage(const IntelligenceError& error) {
    using K = IntelligenceError::Kind;
    switch (error.kind()) {
    case K::unavailable:
        // An error that carries a reason gets the wording of that reason; the general sentence is
        // used only when none was given.
        return error.reason() ? explanation(*error.reason()) : T("The on-device model is unavailable.");
    case K::refusal:
        // A refusal without text has its own sentence, so that the message does not end in a colon
        // with nothing after it.
        if (error.text().empty()) return T("The on-device model declined to answer this request.");
        return T("The on-device model declined to answer: %@", {error.text()});
    case K::invalidResponse:
        return T("The on-device model returned an answer that could not be used (%@).", {error.text()});
    case K::other: return T("The on-device model failed: %@", {error.text()});
    case K::contextWindowExceeded:
        return T("The request is too large for the on-device model, even with a reduced context. Select a smaller "
                 "range and try again.");
    case K::guardrailViolation: return T("The on-device model's safety system blocked this request. Nothing was generated.");
    case K::unsupportedLanguage: return T("The on-device model does not support this language.");
    case K::rateLimited: return T("The on-device model is busy. Try again in a moment.");
    case K::cancelled: return T("Stopped.");
    }
    // Reached only by a value outside the listed kinds, since each case above returns.
    return {};
}

std::string explanation(const UnavailableReason& reason) {
    // The engine's English sentences are the keys; `other` carries its detail in a format key.
    if (reason.kind() == UnavailableReason::Kind::other) return T("The on-device model is unavailable (%@).", {reason.text()});
    // The engine's sentence is itself the lookup key, so a change to its wording needs the same
    // change in the translations.
    return T(reason.explanation());
}

// Gives nullopt when the engine has no advice for this reason, so a caller can leave the line out
// instead of showing an empty one.
std::optional<std::string> guidance(const UnavailableReason& reason) {
    const auto g = reason.guidance();
    if (!g) return std::nullopt;
    return T(*g);
}

// Decided by the kind alone, not by searching the guidance text, so the result is the same in
// every language. It has to be kept in step with what the guidance for these two kinds says.
bool guidanceNamesModelManager(const UnavailableReason& reason) {
    return reason.kind() == UnavailableReason::Kind::other || reason.kind() == UnavailableReason::Kind::modelNotReady;
}

std::string stageTitle(Stage stage) {
    switch (stage) {
    case Stage::normalise: return T("No formula found");
    case Stage::parse: return T("Syntax error");
    case Stage::functions: return T("Function problem");
    case Stage::references: return T("Reference problem");
    case Stage::safety: return T("Rejected for safety");
    case Stage::evaluate: return T("Evaluation problem");
    }
    return {};
}

namespace {
struct ChartRow {
    ChartKind kind;
    std::string_view title, symbol;
};
// chartTitle() and chartSymbol() index this by the enum value and never compare the kind column,
// so the rows must follow the order of ChartKind, with one row for each enumerator.
constexpr ChartRow chartRows[] = {
    {ChartKind::bar, "Bar chart", "chart.bar.xaxis"},
    {ChartKind::column, "Column chart", "chart.bar"},
    {ChartKind::stackedColumn, "Stacked column chart", "chart.bar"},
    {ChartKind::line, "Line chart", "chart.xyaxis.line"},
    {ChartKind::area, "Area chart", "chart.line.uptrend.xyaxis"},
    {ChartKind::scatter, "Scatter plot", "chart.dots.scatter"},
    {ChartKind::pie, "Pie chart", "chart.pie"},
    {ChartKind::histogram, "Histogram", "chart.bar"},
    {ChartKind::boxPlot, "Box plot", "chart.bar.doc.horizontal"},
    {ChartKind::heatmap, "Heat map", "square.grid.3x3.fill"},
};

// Indexed by the value of PlanOperation, with no key column to show a mismatch: an operation added
// in the middle of the enum shifts each later title by one, and one added at the end without a
// title here reads past the array.
constexpr std::string_view operationTitles[] = {
    "Filter rows",   "Sort",    "Rename column",     "Change type",         "Split column",
    "Merge columns", "Group by", "Pivot",            "Unpivot",             "Remove duplicates",
    "Fill missing values", "Replace values", "Parse dates", "Extract text", "Calculated column",
};
}  // namespace

std::string chartTitle(ChartKind kind) { return T(chartRows[static_cast<int>(kind)].title); }
std::string_view chartSymbol(ChartKind kind) { return chartRows[static_cast<int>(kind)].symbol; }
std::string operationTitle(PlanOperation op) { return T(operationTitles[static_cast<int>(op)]); }

std::string typeName(std::string_view type) {
    static const std::pair<std::string_view, std::string_view> names[] = {
        {"number", "Number"}, {"integer", "Whole number"}, {"date", "Date"},   {"text", "Text"},
        {"boolean", "True/false"}, {"mixed", "Mixed"},
    };
    for (const auto& [raw, name] : names)
        if (raw == type) return T(name);
    // Anything not in the list, including an empty string, is shown as Empty, so a new type name
    // needs an entry above.
    return T("Empty");
}

std::string severityName(std::string_view severity) {
    if (severity == "error") return T("Error");
    if (severity == "warning") return T("Warning");
    // Every severity other than the exact strings "error" and "warning" falls back to Info.
    return T("Info");
}

// Picks the most telling summary a column has: its date span first, then its numeric span, then
// its first top value with its count, and a dash when it has none of these. Each span needs both
// ends, so a column with only a minimum falls through to the top value. For example, a text column
// whose first top value is West, counted 12 times, gives "West (12)".
std::string rangeText(const DiduzIntelligence::TableProfile::Column& c) {
    if (c.earliest && c.latest) return *c.earliest + " \u2192 " + *c.latest;
    if (!c.min || !c.max) {
        if (c.topValues.empty()) return "\u2014";
        return c.topValues.front().value + " (" + std::to_string(c.topValues.front().count) + ")";
    }
    return DiduzIntelligence::NumberVerifier::format(*c.min) + " \u2013 " + DiduzIntelligence::NumberVerifier::format(*c.max);
}

BadgeSpec formulaBadge(const DiduzIntelligence::FormulaValidation& v) {
    // Validity is tested first, so a formula that is invalid is never shown as merely returning an
    // error. A formula that evaluates to an error still counts as valid and gets the warning tone.
    if (!v.isValid()) return {T("Invalid"), "xmark.octagon.fill", Tone::bad};
    if (v.evaluatesToError()) return {T("Valid \u00B7 returns an error"), "exclamationmark.circle.fill", Tone::warn};
    return {T("Valid"), "checkmark.seal.fill", Tone::good};
}

BadgeSpec syntaxBadge(const DiduzIntelligence::PythonSuggestion::SyntaxCheck& check) {
    using K = DiduzIntelligence::PythonSuggestion::SyntaxCheck::Kind;
    switch (check.kind) {
    case K::passed: return {T("Syntax checked"), "checkmark.seal.fill", Tone::good};
    case K::failed: return {T("Syntax error"), "xmark.octagon.fill", Tone::bad};
    case K::skipped: break;
    }
    // A skipped check gets a neutral badge, so that it reads neither as a pass nor as a failure.
    return {T("Syntax not checked"), "questionmark.circle", Tone::neutral};
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each item except the first, so one item stands alone and an
        // empty list gives an empty string. Empty items are kept: "A", "" and "B" joined with ", "
        // give "A, , B".
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// Source columns, then an arrow and the new columns if the step makes any: A and B merged into C
// reads "A, B → C", while a sort on A reads just "A".
std::string columnLine(const DiduzIntelligence::PlanStep& step) {
    std::string line = joined(step.columns, ", ");
    if (!step.newColumns.empty()) line += " \u2192 " + joined(step.newColumns, ", ");
    return line;
}

}  // namespace FeatureIntelligence::AssistantTexts
