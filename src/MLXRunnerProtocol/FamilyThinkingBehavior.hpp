#pragma once

// How a model family reasons in text: not at all, switched by a chat-template variable, or always.
// It is also the `thinking` member of a loaded model's description.

#include <array>
#include <string_view>

#include "MLXRunnerProtocol/WireEnum.hpp"

namespace MLXRunnerProtocol {

enum class FamilyThinkingBehavior { none, toggleable, alwaysOn };

template <>
struct WireEnum<FamilyThinkingBehavior> {
    static constexpr std::array<std::string_view, 3> names{"none", "toggleable", "alwaysOn"};
    static constexpr const char* typeName = "FamilyThinkingBehavior";
};

constexpr bool isToggleable(FamilyThinkingBehavior b) { return b == FamilyThinkingBehavior::toggleable; }

}  // namespace MLXRunnerProtocol
