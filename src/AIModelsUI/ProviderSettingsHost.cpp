// The host settings of the page: the one write path (updateHost), the privacy mode, keeping and deleting
// conversations, the numeric fields and the entries of the host settings' pickers.

#include <array>
#include <cmath>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/HostSettingBindings.hpp"
#include "AIModelsUI/ProviderSettingsModel.hpp"

namespace AIModelsUI {

using DiduzAgent::AgentPrivacyMode;
using DiduzAIHost::AIHostSettings;

namespace {

// Used when the cells-per-call field is emptied, since that setting has no "no value" state. It
// must agree with the "5000" text in that field's row below.
constexpr std::int64_t defaultCellsPerCall = 5000;

// numberField() indexes this table by the numeric value of HostNumber, so the rows must stand in
// the order of the enumerators. The table is built on the first call and kept, so its texts stay
// in the language T() used then. The minimum and maximum here are the ones setNumber() enforces.
const std::array<HostNumberField, 5>& fields() {
    static const std::array<HostNumberField, 5> table{{
        {HostNumber::temperature, T("Temperature"), T("Empty = the model’s own default. 0 to 2."), T("Model default"), 0, 2, 130},
        {HostNumber::maxOutputTokens, T("Maximum output tokens"), T("Empty = the model’s own limit."), T("Model default"), 16,
         1'000'000, 130},
        {HostNumber::costPerRequest, T("Per request (US dollars)"), T("Empty = no limit."), T("No limit"), 0, 100'000, 96},
        {HostNumber::costPerDay, T("Per day (US dollars)"),
         T("Empty = no limit. Cloud requests stop when today’s known spending reaches it."), T("No limit"), 0, 100'000, 96},
        {HostNumber::cellsPerCall, T("Advanced autonomy: cells per call"),
         T("Under Advanced, a change of at most this many cells on the active sheet is applied without asking."), "5000",
         1, 1'000'000, 96},
    }};
    return table;
}

}  // namespace

// The host observable takes the value the service returns, not the edited copy. If the service
// throws, the assignment is never reached and the page keeps its previous settings.
bool ProviderSettingsModel::updateHost(const std::function<void(HostSettings&)>& change) {
    return write([&] { host.set(services_->updateHost(change)); });
}

void ProviderSettingsModel::setPrivacyMode(AgentPrivacyMode mode) {
    updateHost([mode](HostSettings& s) { s.privacyMode = mode; });
    // Also after a failed save: the preview must follow what is stored, whichever it is.
    announce();
    // The router is refreshed last, after the announcement, and like it regardless of how the save
    // went.
    refreshRouter();
}

// Touching this setting also withdraws the "deleted" notice, which speaks of an earlier deletion
// and not of what is kept from now on.
void ProviderSettingsModel::setPersistConversations(bool keep) {
    updateHost([keep](HostSettings& s) { s.persistConversations = keep; });
    conversationsDeleted.set(false);
}

// The notice is raised only once the service call has returned; setPersistConversations() takes it
// down again.
void ProviderSettingsModel::deleteConversations() {
    services_->deleteConversations();
    conversationsDeleted.set(true);
}

// Only cloudWithDisclosure gets the cloud text; any other mode falls to the on-device wording.
std::string ProviderSettingsModel::privacyDetail(AgentPrivacyMode mode) {
    return T(mode == AgentPrivacyMode::cloudWithDisclosure
                            ? "Cloud models are allowed. Each request carrying workbook data is shown first, exactly as it "
                              "would be sent."
                            : "Only on-device models are used. A cloud request is never built.");
}

std::vector<Choice<AgentPrivacyMode>> ProviderSettingsModel::privacyModes() {
    return {{T("Local Only"), AgentPrivacyMode::localOnly},
            {T("Cloud with disclosure"), AgentPrivacyMode::cloudWithDisclosure}};
}

std::vector<Choice<DiduzAIHost::APIAgentAutonomy>> ProviderSettingsModel::apiAutonomyLevels() {
    using L = DiduzAIHost::APIAgentAutonomy;
    return {{T("Read-only analysis"), L::readOnly},
            {T("Guided"), L::guided},
            {T("Balanced"), L::balanced},
            {T("Advanced"), L::advanced}};
}

// "Model default" is a choice of its own, carried as nullopt, so picking it clears the effort
// instead of naming one. The rest follow the order of allReasoningEfforts().
std::vector<Choice<std::optional<HalyxCore::ReasoningEffort>>> ProviderSettingsModel::reasoningEfforts() {
    std::vector<Choice<std::optional<HalyxCore::ReasoningEffort>>> out{{T("Model default"), std::nullopt}};
    for (const auto e : HalyxCore::allReasoningEfforts()) out.push_back({T(HalyxCore::title(e)), e});
    return out;
}

std::vector<Choice<HalyxCore::TruncationStrategy>> ProviderSettingsModel::contextStrategies() {
    using S = HalyxCore::TruncationStrategy;
    return {{T("Drop oldest turns"), S::dropOldest},
            {T("Keep first exchange and recent turns"), S::keepFirstAndRecent},
            {T("Never truncate"), S::strict}};
}

// The span looks into the static table, so callers may keep it.
std::span<const HostNumberField> ProviderSettingsModel::numberFields() { return fields(); }

const HostNumberField& ProviderSettingsModel::numberField(HostNumber field) {
    return fields()[static_cast<std::size_t>(field)];
}

// An empty result means that the field is shown empty. Whole-number settings are widened to double
// so that one field type serves all; cellsPerCall always has a number.
std::optional<double> ProviderSettingsModel::number(HostNumber field) const {
    const auto& s = host();
    switch (field) {
        case HostNumber::temperature: return s.temperature;
        case HostNumber::maxOutputTokens:
            return s.maxOutputTokens ? std::optional(static_cast<double>(*s.maxOutputTokens)) : std::nullopt;
        case HostNumber::costPerRequest: return s.costBudgetPerRequestUSD;
        case HostNumber::costPerDay: return s.costBudgetPerDayUSD;
        case HostNumber::cellsPerCall: return static_cast<double>(s.advancedMaxCellsPerCall);
    }
    // Reached only by a value outside the enumerators. Without a default case in the switch, a
    // compiler can warn when a new one is not handled.
    return std::nullopt;
}

// Refuses an out-of-range number with false and leaves the setting as it was, without clamping. An
// empty value skips the range check and clears the setting, or restores the default for
// cellsPerCall.
bool ProviderSettingsModel::setNumber(HostNumber field, std::optional<double> value) {
    const auto& spec = numberField(field);
    // NaN fails both comparisons, so it is refused explicitly; so are the infinities.
    if (value && (!std::isfinite(*value) || *value < spec.minimum || *value > spec.maximum)) return false;
    // Drops the fraction, so 4096.9 is stored as 4096. The range check above ran on the
    // untruncated number: it keeps this cast within range, and it refuses 15.9 where the minimum
    // is 16.
    const auto whole = [&] { return value ? std::optional(static_cast<std::int64_t>(std::trunc(*value))) : std::nullopt; };
    switch (field) {
        case HostNumber::temperature: return hostBinding(*this, &AIHostSettings::temperature).set(value);
        case HostNumber::costPerRequest: return hostBinding(*this, &AIHostSettings::costBudgetPerRequestUSD).set(value);
        case HostNumber::costPerDay: return hostBinding(*this, &AIHostSettings::costBudgetPerDayUSD).set(value);
        case HostNumber::maxOutputTokens: return hostBinding(*this, &AIHostSettings::maxOutputTokens).set(whole());
        // An empty field stores 5000. The floor of 1 repeats the table's minimum, so the stored
        // limit stays positive even if that row is changed.
        case HostNumber::cellsPerCall:
            return hostBinding(*this, &AIHostSettings::advancedMaxCellsPerCall)
                .set(std::max<std::int64_t>(whole().value_or(defaultCellsPerCall), 1));
    }
    return false;
}

std::string ProviderSettingsModel::spentTodayText() const { return AIFormat::usd(spentTodayUSD()); }

}  // namespace AIModelsUI
