/*
 * Thins a model listing so that an appleFoundation entry and an mlx entry with the same display
 * name don't both appear. Each entry is checked against the whole list, and the chosen model alone
 * decides which half of such a pair is dropped; the rest keep their order.
 */
#include "AIModelsUI/PickerEntries.hpp"

#include <algorithm>

namespace AIModelsUI::PickerEntries {

using HalyxCore::ProviderKind;

std::vector<DiduzAIHost::ModelChoice> local(const std::vector<DiduzAIHost::ModelChoice>& choices,
                                            const std::optional<HalyxCore::ModelRef>& chosen) {
    // The on-device entry stands for the installed model whose name it carries.
    const auto stands = [&](const DiduzAIHost::ModelChoice& onDevice, const DiduzAIHost::ModelChoice& model) {
        return onDevice.descriptor.info.ref.provider == ProviderKind::appleFoundation &&
               model.descriptor.info.ref.provider == ProviderKind::mlx &&
               onDevice.descriptor.info.displayName == model.descriptor.info.displayName;
    };
    std::vector<DiduzAIHost::ModelChoice> out;
    for (const auto& c : choices) {
        const bool chosenOne = chosen && *chosen == c.descriptor.info.ref;
        const bool twin = std::any_of(choices.begin(), choices.end(), [&](const DiduzAIHost::ModelChoice& other) {
            const bool otherChosen = chosen && *chosen == other.descriptor.info.ref;
            // An appleFoundation entry gives way unless it is chosen itself; an mlx entry gives
            // way only while its appleFoundation twin is chosen. With nothing chosen, the mlx
            // entry stays.
            if (c.descriptor.info.ref.provider == ProviderKind::appleFoundation) return stands(c, other) && !chosenOne;
            return stands(other, c) && otherChosen;
        });
        if (!twin) out.push_back(c);
    }
    return out;
}

}  // namespace AIModelsUI::PickerEntries
