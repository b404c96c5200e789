/*
 * Builds display strings from run, chat, change and approval records. The number formatters at the
 * top feed the usage lines, and `review()` reduces an approval request to a `Review` that
 * `analysisLine()` turns into a sentence with a warning flag. Fixed wording goes through `T()`
 * with its placeholders filled from the arguments, while formulas, cell values and sheet names go
 * in as they stand. No function keeps state that a later call depends on.
 */
#include "FeatureAI/Views/RunTexts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include "DiduzCore/Formula/Printer.hpp"
#include "FeatureAI/Localization.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeatureAI::Views {

using DiduzCommands::JSONValue;

namespace AIFormat {

// Puts a comma wherever the number of digits still to come is a multiple of three: 1234567 gets
// one before the 2 and one before the 5, giving "1,234,567". The test for a non-zero index keeps
// "123" from starting with a comma, and the sign is added last so that it does not count as a
// digit.
std::string grouped(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string answerTime(std::chrono::system_clock::time_point when) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    // ICU may fail to create a formatter; the caller then gets an empty string.
    if (!format) return {};
    icu::UnicodeString out;
    // `UDate` is a count of milliseconds since the Unix epoch, so the clock's own tick has to be
    // converted first.
    format->format(
        static_cast<UDate>(
            std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count()),
        out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string tokens(std::int64_t count) {
    if (count < 10000) return grouped(count);
    const bool millions = count >= 1000000;
    // Dividing by a tenth of the unit, rounding and then dividing by ten leaves one decimal: 12449
    // becomes 124.49, 124 and 12.4 ("12.4K"), and 12960 becomes 129.6, 130 and 13 ("13K").
    const double scaled = std::round(static_cast<double>(count) / (millions ? 1e5 : 1e2)) / 10;
    char buffer[32];
    // A whole result drops its decimal, so 3000000 reads "3M" and not "3.0M".
    if (scaled == std::floor(scaled))
        std::snprintf(buffer, sizeof buffer, "%.0f", scaled);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f", scaled);
    return std::string(buffer) + (millions ? "M" : "K");
}

std::string usd(double amount) {
    // With two decimals 0.0042 would read "$0.00", so it gets four. The size test and the printed
    // number use the magnitude; the minus goes ahead of the dollar sign, as in "-$1.50".
    const int decimals = amount != 0 && std::fabs(amount) < 0.01 ? 4 : 2;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s$%.*f", amount < 0 ? "-" : "", decimals, std::fabs(amount));
    return buffer;
}

std::string context(std::optional<std::int64_t> count) {
    if (!count) return T("Context unknown");
    return T("%@ context", {tokens(*count)});
}

}  // namespace AIFormat

namespace UsageLine {

std::string text(const DiduzAgent::BudgetSnapshot& budget, bool isLocal) {
    std::string tokensPart;
    // Counts are called unreported only when both are missing. If one is present, the other is
    // shown as 0.
    if (!budget.inputTokens && !budget.outputTokens)
        tokensPart = T("token counts not reported");
    else
        tokensPart = T("%@ in · %@ out tokens",
                       {AIFormat::grouped(budget.inputTokens.value_or(0)), AIFormat::grouped(budget.outputTokens.value_or(0))});
    std::string cost;
    // The local case is tested first, so a local run shows no price whatever the budget recorded.
    // Otherwise a known cost of 0 reads as "cost not known", not as free.
    if (isLocal)
        cost = T("on device, no cost");
    else if (budget.knownCostUSD > 0) {
        cost = T("about %@ (estimate)", {AIFormat::usd(budget.knownCostUSD)});
        // The sum covers just the priced requests, so the text says that more was spent: "about
        // $0.12 (estimate) + unpriced requests".
        if (!budget.costIsComplete) cost += " + " + T("unpriced requests");
    } else
        cost = T("cost not known");
    return tokensPart + " · " + cost;
}

std::string shortText(const DiduzAgent::BudgetSnapshot& budget) {
    // Unlike `text()`, gives an empty string when neither count was reported.
    if (!budget.inputTokens && !budget.outputTokens) return {};
    return T("%@ in · %@ out",
             {AIFormat::tokens(budget.inputTokens.value_or(0)), AIFormat::tokens(budget.outputTokens.value_or(0))});
}

}  // namespace UsageLine

std::string reportTitle(const DiduzAgent::DiduzAgentRunStatus& status) {
    using S = DiduzAgent::DiduzAgentRunStatus;
    if (std::holds_alternative<S::Running>(status.value)) return T("Running");
    if (std::holds_alternative<S::Completed>(status.value)) return T("Done");
    if (std::holds_alternative<S::Cancelled>(status.value)) return T("Stopped");
    if (const auto* b = std::get_if<S::BudgetExceeded>(&status.value))
        return T("Stopped at the %@ budget", {std::string(DiduzAgent::rawValue(b->kind))});
    // The remaining alternatives of the status end up here, as would a new one added without its
    // own test above.
    return T("Failed");
}

std::string changeLocation(const DiduzAgent::RunChange& change) {
    // A change without ranges is described by the command id alone.
    std::string out = change.commandID;
    // std::map keeps the sheets in ascending byte order.
    for (const auto& [sheet, range] : change.ranges) out += " · " + DiduzCore::FormulaPrinter::qualified(sheet, range);
    return out;
}

namespace ChangePreview {

std::string display(const DiduzCommands::ChangeSet::CellState& state) {
    // The input wins over the value, so a formula cell shows its source here; `computed()`
    // supplies the result to go with it.
    if (!state.input.empty()) return state.input;
    if (const auto* s = state.value.stringValue()) return s->empty() ? "—" : *s;
    if (state.value.isNull()) return "—";
    return state.value.text(false);
}

std::optional<std::string> computed(const DiduzCommands::ChangeSet::CellState& state) {
    // An input that does not start with "=" is a constant, which `display()` already shows in
    // full.
    if (!state.input.starts_with('=')) return std::nullopt;
    if (const auto* s = state.value.stringValue()) return *s;
    // An error value is an object whose "error" member holds the text. An object without such a
    // string falls through to the compact JSON below.
    if (state.value.isObject())
        if (const auto* e = state.value["error"].stringValue()) return *e;
    if (state.value.isNull()) return std::nullopt;
    return state.value.text(false);
}

std::string objectLine(const DiduzCommands::ChangeSet::ObjectChange& change) {
    std::string word = change.change;
    bool start = true;
    // Capitalises the first letter of each space-separated word, so "added" becomes "Added". Bytes
    // outside a to z stay as they are, which keeps multi-byte UTF-8 characters intact.
    for (char& c : word) {
        if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        start = c == ' ';
    }
    return T("%@ %@ “%@” on %@", {word, change.kind, change.name, change.sheet});
}

std::string dependentLine(const DiduzCommands::ChangeSet::DependentChange& change) {
    return change.sheet + "!" + change.cell + ": " + change.before.text(false) + " → " + change.after.text(false);
}

}  // namespace ChangePreview

namespace CodeReview {

Review review(const DiduzAgent::AgentApprovalRequest& request) {
    // Stands in when the request has no preview output, so the lookups below need no separate
    // branch. It is static so that the references taken from it stay valid.
    static const JSONValue null;
    const JSONValue& output = request.previewOutput ? *request.previewOutput : null;
    Review r;
    // The mode reported by the preview takes precedence over the one the request asked for.
    if (const auto* m = output["mode"].stringValue())
        r.mode = *m;
    else if (const auto* m2 = request.input["mode"].stringValue())
        r.mode = *m2;
    if (const auto* h = output["codeHash"].stringValue()) r.hash = *h;
    const JSONValue& analysis = output["analysis"];
    // Left unset unless the analysis holds a boolean, which keeps "not checked" apart from "syntax
    // is wrong".
    if (analysis["syntaxOK"].isBool()) r.syntaxOK = analysis["syntaxOK"] == JSONValue(true);
    // The error is accepted either as plain text or as an object with a "message" string.
    const JSONValue& error = analysis["syntaxError"];
    if (const auto* e = error.stringValue())
        r.syntaxError = *e;
    else if (const auto* m = error["message"].stringValue())
        r.syntaxError = *m;
    if (const auto* imports = analysis["imports"].arrayValue())
        for (const auto& item : *imports)
            if (const auto* s = item.stringValue()) r.imports.push_back(*s);
    const JSONValue& capabilities = analysis["capabilities"];
    // Titles come out in the order of the table, not of the analysis. A capability counts only
    // when its value is exactly true, and keys that the table lacks are ignored. The titles are
    // stored untranslated; `analysisLine()` looks them up.
    for (const auto& cap : capabilityNames)
        if (capabilities[cap.key] == JSONValue(true)) r.capabilities.emplace_back(cap.title);
    if (const auto* evidence = analysis["evidence"].arrayValue())
        for (std::size_t i = 0; i < evidence->size() && i < 5; ++i) {
            const auto& item = (*evidence)[i];
            r.evidence.push_back(item.stringValue() ? *item.stringValue() : item.text(false));
        }
    return r;
}

// The flag is false only when an analysis exists and found no listed capability; a missing
// analysis warns too. With files and network detected the sentence reads "this code reads or
// writes files, uses the network".
std::pair<std::string, bool> analysisLine(const DiduzAgent::AgentApprovalRequest& request, const Review& review) {
    const bool analysed = request.previewOutput && !(*request.previewOutput)["analysis"].isNull();
    if (!analysed) return {T("No static analysis is available for this code."), true};
    if (review.capabilities.empty()) return {T("Static analysis: nothing beyond computing was detected."), false};
    std::string joined;
    for (const auto& title : review.capabilities) joined += (joined.empty() ? "" : ", ") + T(title);
    return {T("Static analysis: this code %@.", {joined}), true};
}

}  // namespace CodeReview

std::string autonomyTitle(DiduzAgent::AutonomyPolicy::Level level) {
    using L = DiduzAgent::AutonomyPolicy::Level;
    switch (level) {
    case L::guided: return T("Guided");
    case L::balanced: return T("Balanced");
    case L::advanced: return T("Advanced");
    case L::custom: return T("Custom");
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    // `autonomySummary()` gives such a value an empty text.
    return T("Balanced");
}

std::string autonomySummary(DiduzAgent::AutonomyPolicy::Level level) {
    using L = DiduzAgent::AutonomyPolicy::Level;
    switch (level) {
    case L::guided: return T("Every change is previewed and needs its own approval.");
    case L::balanced:
        return T("Reading is automatic; changes ask, and you can approve similar ones for the rest of the run.");
    case L::advanced:
        return T("Changes on the active sheet are automatic within the limits set in Settings; anything else asks.");
    case L::custom: return T("Your own rules per command and per risk, set in Settings; unmatched calls ask.");
    }
    return {};
}

std::string routerTitle(DiduzAI::RouterMode mode) {
    using M = DiduzAI::RouterMode;
    switch (mode) {
    case M::manual: return T("Manual");
    case M::localOnly: return T("Local Only");
    case M::cloudPreferred: return T("Cloud Preferred");
    case M::fastestCompatible: return T("Fastest Compatible");
    case M::lowestEstimatedCost: return T("Lowest Estimated Cost");
    case M::bestAvailableCapability: return T("Best Available Capability");
    case M::privacyFirst: return T("Privacy First");
    }
    return T("Manual");
}

std::string disclosureItemText(const DiduzAI::DataDisclosure::Item& item) {
    std::string location;
    // Ranges of command results name their sheet already ("sales!F1:F4").
    if (item.sheet) location = item.range ? DiduzCore::FormulaPrinter::qualified(*item.sheet, *item.range) : *item.sheet;
    // With both a location and a detail the result is "Sales — values"; with one of them it is
    // that one without the dash, and with neither it is empty.
    if (!item.detail) return location;
    return location.empty() ? *item.detail : location + " — " + *item.detail;
}

std::string structureChipText(const DiduzAIHost::AppWorkspaceSnapshot& snapshot) {
    // Holds at most two parts, names before tables, so joining the first two covers every case. An
    // empty list means there is nothing to count and leaves the bare title.
    std::vector<std::string> parts;
    if (!snapshot.definedNames.empty()) parts.push_back(T("%d names", {static_cast<long long>(snapshot.definedNames.size())}));
    if (!snapshot.tables.empty()) parts.push_back(T("%d tables", {static_cast<long long>(snapshot.tables.size())}));
    if (parts.empty()) return T("Structure");
    std::string joined = parts[0];
    if (parts.size() > 1) joined += ", " + parts[1];
    return T("Structure: %@", {joined});
}

}  // namespace FeatureAI::Views
