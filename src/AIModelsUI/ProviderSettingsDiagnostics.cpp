// What the provider rows show: the outcome titles and symbols of connection tests, the diagnostic card
// with its figures, the discovered-model rows, and a row's badges and spoken summary.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/ProviderSettingsModel.hpp"

namespace AIModelsUI {

using Outcome = DiduzAI::ConnectionDiagnostic::Outcome;

namespace {

// Both views point at string literals, so they stay valid for the whole run. The title is the
// untranslated text that goes through T() at the time of use; the symbol is handed out as it
// stands.
struct OutcomeText {
    std::string_view title, symbol;
};
// In the declaration order of the outcomes.
constexpr std::array<OutcomeText, 17> outcomeTexts{{
    {"Connected", "checkmark.circle.fill"},
    {"Provider turned off", "pause.circle"},
    {"No API key", "key.slash"},
    {"Key rejected", "key.slash.fill"},
    {"Not allowed", "hand.raised.fill"},
    {"Rate limited", "hourglass"},
    {"Out of credit", "creditcard.trianglebadge.exclamationmark"},
    {"Network problem", "wifi.exclamationmark"},
    {"Timed out", "clock.badge.exclamationmark"},
    {"Endpoint refused", "lock.trianglebadge.exclamationmark"},
    {"Endpoint rejected the request", "xmark.octagon"},
    {"Provider overloaded", "exclamationmark.icloud"},
    {"Provider error", "exclamationmark.icloud"},
    {"Unexpected response", "questionmark.diamond"},
    {"Not available on this computer", "desktopcomputer.trianglebadge.exclamationmark"},
    {"Cancelled", "stop.circle"},
    {"Check failed", "exclamationmark.triangle"},
}};

// Looks the outcome up by its numeric value, which is why the table's order matters. A value past
// the end takes the last row: 17 would read row 16, "Check failed", instead of memory behind the
// array.
const OutcomeText& outcomeText(Outcome o) {
    const auto i = static_cast<std::size_t>(o);
    return outcomeTexts[i < outcomeTexts.size() ? i : outcomeTexts.size() - 1];
}

// A count of whole units from a number a provider sent: none when it is not finite, else limited to
// 0 … 2^31 − 1 so that the conversion cannot overflow.
std::optional<std::int64_t> wholeUnits(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    constexpr double top = std::numeric_limits<std::int32_t>::max();
    // The cast drops the fraction, so callers round first, in the direction that suits their
    // figure. A negative number becomes 0.
    return static_cast<std::int64_t>(std::clamp(value, 0.0, top));
}

// No count gives a dash, so a figure that could not be converted still keeps its place on the
// card. The pattern must hold exactly one %d.
std::string unitsText(std::optional<std::int64_t> units, std::string_view pattern) {
    if (!units) return "\u2014";
    return T(pattern, {static_cast<long long>(*units)});
}

bool exactlyZero(double price) { return price == 0; }  // NaN is not zero

}  // namespace

std::string ProviderSettingsModel::outcomeTitle(Outcome outcome) { return T(outcomeText(outcome).title); }

std::string ProviderSettingsModel::outcomeSymbol(Outcome outcome) { return std::string(outcomeText(outcome).symbol); }

// Builds the card from the diagnostic alone, without looking at the model's state; the overload
// taking a row id supplies the stored diagnostic and the name of the key store.
DiagnosticCard ProviderSettingsModel::diagnosticCard(const DiduzAI::ConnectionDiagnostic& d, const std::string& keyStore) {
    DiagnosticCard card;
    card.tone = d.outcome == Outcome::ok ? Tone::good : Tone::warn;
    card.symbol = outcomeSymbol(d.outcome);
    card.title = outcomeTitle(d.outcome);
    // A missing key is explained with what to do next and where the key will be kept; the other
    // outcomes show the diagnostic's own message.
    card.explanation = d.outcome == Outcome::missingKey
                           ? T("Enter an API key above. It is stored in %@; then test again.", {keyStore})
                           : d.message;
    // Each figure is added only when the diagnostic has it, so a card may have no figures at all.
    // The order of these lines is the order on the card.
    if (d.modelCount) card.figures.push_back({T("Models"), AIFormat::integer(*d.modelCount)});
    if (d.remainingCreditUSD) card.figures.push_back({T("Credit left"), AIFormat::usd(*d.remainingCreditUSD)});
    if (d.httpStatus) card.figures.push_back({"HTTP", std::to_string(*d.httpStatus)});
    // Rounded up, so that the wait shown is never shorter than the one received: 1.2 becomes 2 s.
    if (d.retryAfter)
        card.figures.push_back({T("Retry after"), unitsText(wholeUnits(std::ceil(*d.retryAfter)), "%d s")});
    // The duration is in seconds: 0.0126 gives 12.6, shown as 13 ms. A test that sent nothing has
    // no duration worth showing.
    if (d.sent) card.figures.push_back({T("Duration"), unitsText(wholeUnits(std::round(d.duration * 1000)), "%d ms")});
    return card;
}

// Empty for a row without a stored test result, so the caller can tell "not tested" from a failed
// test.
std::optional<DiagnosticCard> ProviderSettingsModel::diagnosticCard(const std::string& rowID) const {
    const auto it = diagnostics().find(rowID);
    if (it == diagnostics().end()) return std::nullopt;
    return diagnosticCard(it->second, keyStoreName());
}

DiscoveredModelText ProviderSettingsModel::discoveredModel(const DiduzAI::ModelDescriptor& descriptor) {
    DiscoveredModelText row;
    const auto& info = descriptor.info;
    row.name = info.displayName;
    row.capabilities = descriptor.capabilities();
    row.context = AIFormat::context(row.capabilities.contextWindow);
    row.source = T("Source: %@", {info.source.label()});
    // Names the second source as well when curated data filled in the descriptor, so the row
    // doesn't credit everything to the first.
    if (descriptor.curatedSource)
        row.source += " \u00B7 " + T("completed from %@", {descriptor.curatedSource->label()});
    // An unknown price is kept apart from a price of zero: this return comes before pricePublished
    // is set, and the text never says "Free".
    if (!info.pricing) {
        row.price = T("No published price: costs cannot be estimated.");
        return row;
    }
    const auto& p = *info.pricing;
    row.pricePublished = true;
    // "Free" needs both prices to be exactly 0. With 0 in and 0.4 out the row shows an estimate,
    // and a NaN price counts as not zero, so it is never presented as free.
    if (!exactlyZero(p.inputPerMTok) || !exactlyZero(p.outputPerMTok))
        row.price = T("Estimate from the published price: %@ in / %@ out per million tokens, as of %@",
                                 {AIFormat::usd(p.inputPerMTok), AIFormat::usd(p.outputPerMTok), p.asOf});
    else
        row.price = T("Free (published price, as of %@)", {p.asOf});
    return row;
}

// The badges come in a fixed order: turned off, key, last test result, plain HTTP. Exactly one key
// badge is always present; the others depend on the row.
std::vector<Badge> ProviderSettingsModel::badges(const Status& row) const {
    std::vector<Badge> out;
    if (!row.isEnabled) out.push_back({T("Turned off"), "pause.fill", Tone::neutral});
    if (row.hasCredential) {
        // The masked form may be absent although a key is stored; the badge then says only that
        // there is one.
        const auto m = masked().find(row.id());
        out.push_back({m != masked().end() ? T("Key %@", {m->second}) : T("Key stored"), "key.fill",
                       Tone::accent});
    } else if (row.requiresCredential) {
        out.push_back({T("No key"), "key", Tone::neutral});
    } else {
        out.push_back({T("No key needed"), "", Tone::neutral});
    }
    if (const auto d = diagnostics().find(row.id()); d != diagnostics().end()) {
        const bool ok = d->second.outcome == Outcome::ok;
        out.push_back({outcomeTitle(d->second.outcome), ok ? "checkmark" : "exclamationmark", ok ? Tone::good : Tone::warn});
    }
    if (const auto e = endpoint(row); e) {
        std::string lower = e->baseURL;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.starts_with("http://")) out.push_back({T("Plain HTTP"), "lock.open", Tone::warn});
    }
    return out;
}

// The spoken counterpart of badges(), in the same order but without the masked key and the
// plain-HTTP note. A disabled row without its required key, last rate limited, reads "Turned off,
// No key, Rate limited" in English.
std::string ProviderSettingsModel::statusText(const Status& row) const {
    std::vector<std::string> parts;
    if (!row.isEnabled) parts.push_back(T("Turned off"));
    parts.push_back(T(row.hasCredential ? "Key stored" : row.requiresCredential ? "No key" : "No key needed"));
    if (const auto d = diagnostics().find(row.id()); d != diagnostics().end()) parts.push_back(outcomeTitle(d->second.outcome));
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

}  // namespace AIModelsUI
