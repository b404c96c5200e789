#pragma once

// The on-device models as a picker lists them. The on-device model is one of the installed local models
// (the smallest that loads), so the listing has it twice: as itself and as the on-device model, under one
// name. A picker shows it once: as the on-device model when that is the chosen one, else as itself.
// Any thread.

#include <optional>
#include <vector>

#include "DiduzAIHost/AIServices.hpp"

namespace AIModelsUI::PickerEntries {

std::vector<DiduzAIHost::ModelChoice> local(const std::vector<DiduzAIHost::ModelChoice>& choices,
                                            const std::optional<HalyxCore::ModelRef>& chosen);

}  // namespace AIModelsUI::PickerEntries
