#pragma once

// The three thinking flags kept in local model cards, and how a family's behaviour maps onto them.

#include <nlohmann/json.hpp>

#include "MLXRunnerProtocol/FamilyThinkingBehavior.hpp"

namespace MLXRunnerProtocol {

struct ThinkingSupport {
    bool supported = false;   // the model can reason in text
    bool toggleable = false;  // reasoning can be switched per request
    bool defaultOn = false;   // reasoning is on when the request does not say
    bool operator==(const ThinkingSupport&) const = default;
};

// JSON object with exactly these three keys, all required when reading (throws
// Platform::JsonDecodeError otherwise).
nlohmann::json toJSON(const ThinkingSupport& t);
ThinkingSupport thinkingSupportFromJSON(const nlohmann::json& j);

// supported unless none; toggleable for toggleable; on by default when always on, or toggleable and
// `defaultOn`.
constexpr ThinkingSupport support(FamilyThinkingBehavior b, bool defaultOn) {
    return {b != FamilyThinkingBehavior::none, b == FamilyThinkingBehavior::toggleable,
            b == FamilyThinkingBehavior::alwaysOn || (b == FamilyThinkingBehavior::toggleable && defaultOn)};
}

}  // namespace MLXRunnerProtocol
