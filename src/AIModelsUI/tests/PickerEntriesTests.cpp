// The on-device model is listed once in a picker: as the on-device model while it is the chosen one,
// otherwise as the installed model it stands for.

#include <gtest/gtest.h>

#include "AIModelsUI/PickerEntries.hpp"

namespace {

using DiduzAIHost::ModelChoice;
using HalyxCore::ModelRef;
using HalyxCore::ProviderKind;

ModelChoice choice(ProviderKind kind, const std::string& id, const std::string& name) {
    ModelChoice c;
    c.descriptor.info.ref = ModelRef(kind, id);
    c.descriptor.info.displayName = name;
    return c;
}

std::vector<std::string> ids(const std::vector<ModelChoice>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.id());
    return out;
}

TEST(PickerEntries, TheOnDeviceModelIsListedOnce) {
    const auto tiny = choice(ProviderKind::mlx, "tiny", "Tiny");
    const auto other = choice(ProviderKind::mlx, "other", "Other");
    const auto onDevice = choice(ProviderKind::appleFoundation, "apple-on-device", "Tiny");
    const std::vector<ModelChoice> listed{tiny, onDevice, other};
    struct Case {
        std::optional<ModelRef> chosen;
        std::vector<std::string> shown;
    } cases[] = {
        {std::nullopt, {tiny.id(), other.id()}},
        {tiny.descriptor.info.ref, {tiny.id(), other.id()}},
        {other.descriptor.info.ref, {tiny.id(), other.id()}},
        {onDevice.descriptor.info.ref, {onDevice.id(), other.id()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(AIModelsUI::PickerEntries::local(listed, c.chosen)), c.shown) << (c.chosen ? c.chosen->id() : "none");
    // An on-device model of its own (no installed model of its name) stays.
    const auto own = choice(ProviderKind::appleFoundation, "apple-on-device", "Built in");
    EXPECT_EQ(ids(AIModelsUI::PickerEntries::local({tiny, own}, std::nullopt)), (std::vector<std::string>{tiny.id(), own.id()}));
}

}  // namespace
