// The default model and the router mode: their writes, the default model picker and the router preview.

#include <array>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/ProviderSettingsModel.hpp"
#include "AIModelsUI/PickerEntries.hpp"

namespace AIModelsUI {

using DiduzAI::RouterMode;

namespace {

// One row pairs a mode with the English sentence that explains it; the sentence also serves as the
// text handed to T for translation.
struct ModeText {
    RouterMode mode;
    std::string_view description;
};
// The rows must stand in the order of the RouterMode enumerators, one for each, because
// routerModeDescription finds a row by the mode's numeric value and does not compare the mode
// field. A mode inserted in the enumeration needs its row at the same position here, or the modes
// after it show the wrong sentence.
constexpr std::array<ModeText, 7> modeTexts{{
    {RouterMode::manual, "Always the default model you chose."},
    {RouterMode::localOnly, "Only models that run on this computer."},
    {RouterMode::cloudPreferred, "A cloud model when one qualifies, otherwise on device."},
    {RouterMode::fastestCompatible, "The fastest model measured on your own requests."},
    {RouterMode::lowestEstimatedCost, "The cheapest model by published price; on-device models are free."},
    {RouterMode::bestAvailableCapability, "The model with the most capabilities and the largest context."},
    {RouterMode::privacyFirst, "On device whenever possible; never a cloud model for workbook data."},
}};

}  // namespace

void ProviderSettingsModel::setDefaultModel(const std::optional<HalyxCore::ModelRef>& model) {
    // When write reports false the method stops here, so a default that was not stored is neither
    // announced nor routed with. After a successful write the stores are refreshed first, so that
    // the announcement and the new router decision follow the stored value.
    if (!write([&] { services_->setDefaultModel(model); })) return;
    refreshStores();
    announce();
    refreshRouter();
}

void ProviderSettingsModel::setDefaultModel(const std::string& value) { setDefaultModel(HalyxCore::ModelRef::fromID(value)); }

void ProviderSettingsModel::setRouterMode(RouterMode mode) {
    if (!write([&] { services_->setRouterMode(mode); })) return;
    refreshStores();
    announce();
    refreshRouter();
}

std::string ProviderSettingsModel::routerModeTitle(RouterMode mode) { return T(DiduzAI::title(mode)); }

std::string ProviderSettingsModel::routerModeDescription(RouterMode mode) {
    // The index is not checked, so the mode must be one of those listed in modeTexts.
    return T(modeTexts[static_cast<std::size_t>(mode)].description);
}

std::vector<Choice<RouterMode>> ProviderSettingsModel::routerModes() {
    std::vector<Choice<RouterMode>> out;
    // The picker shows the modes in the order allRouterModes gives them.
    for (const RouterMode m : DiduzAI::allRouterModes()) out.push_back({routerModeTitle(m), m});
    return out;
}

ModelPicker ProviderSettingsModel::defaultModelPicker() const {
    using Section = ModelPickerEntry::Section;
    ModelPicker picker;
    picker.entries.push_back({Section::none, T("None"), ""});
    const auto& stored = settings().defaultModel;
    const auto& offered = choices();
    // A stored default that is not offered, or for which no choices have been loaded yet, gets an
    // entry of its own. Without it the selection set below would name a value that no entry has.
    if (stored && (!offered || !offered->choice(stored)))
        picker.entries.push_back({Section::unavailable, T("%@ (not available now)", {stored->modelID}), stored->id()});
    if (offered) {
        for (const auto& c : AIModelsUI::PickerEntries::local(offered->local, stored))
            picker.entries.push_back({Section::local, c.descriptor.info.displayName, c.descriptor.info.ref.id()});
        for (const auto& c : offered->cloud)
            picker.entries.push_back(
                {Section::cloud, c.providerName + " \u00B7 " + c.descriptor.info.displayName, c.descriptor.info.ref.id()});
    }
    // The selection is compared by value, so it uses the same id text as the entries; with no
    // stored default it equals the value of the "None" entry.
    picker.selection = stored ? stored->id() : "";
    return picker;
}

RouterPreview ProviderSettingsModel::routerPreview() const {
    RouterPreview preview;
    const auto& decision = routerDecision();
    // Without a decision the preview keeps its initial loading state.
    if (!decision) return preview;
    preview.loading = false;
    // A decision may come without a choice; chosen then stays absent, while the reasons and the
    // rejected models below are still filled in.
    if (decision->choice)
        preview.chosen = RouterPreview::Chosen{decision->choice->ref.provider, decision->choice->displayName,
                                               HalyxCore::isLocal(decision->choice->ref.provider)};
    for (const auto& r : decision->reasons) preview.reasons.push_back(r.text());
    for (const auto& rejection : decision->rejected) {
        std::string joined;
        // The space goes before each sentence but the first: "A." and "B." become "A. B.".
        for (const auto& r : rejection.reasons) joined += (joined.empty() ? "" : " ") + r.text();
        preview.setAside.push_back({rejection.ref.modelID, std::move(joined)});
    }
    if (!preview.setAside.empty())
        preview.setAsideTitle = T("%d model(s) set aside", {static_cast<long long>(preview.setAside.size())});
    return preview;
}

}  // namespace AIModelsUI
