#pragma once

// How one loaded model's family reasons, marks reasoning and stops: resolved once per load from the
// model type and chat template of its configuration summary and from the model identifier.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "MLXRunnerProtocol/FamilyThinkingBehavior.hpp"
#include "MLXRunnerProtocol/LocalJSON.hpp"
#include "MLXRunnerProtocol/ReasoningParser.hpp"

namespace MLXRunnerProtocol {

struct VisionLimits {
    std::int64_t maxLongSide = 0;  // pixels
    std::int64_t maxPixels = 0;
    std::int64_t maxImages = 0;
    std::optional<std::int64_t> processorMaxPixels;
    bool operator==(const VisionLimits&) const = default;

    bool supportsMultipleImages() const { return maxImages > 1; }
    // For a model that declares vision when its family has no limits of its own.
    static constexpr VisionLimits conservative() { return {1024, 1'048'576, 1, std::nullopt}; }
};

// The field names as keys; processorMaxPixels left out when absent.
nlohmann::json toJSON(const VisionLimits& v);
VisionLimits visionLimitsFromJSON(const nlohmann::json& j);  // throws Platform::JsonDecodeError

struct ModelFamilyAdapter {
    std::string family;
    FamilyThinkingBehavior thinking = FamilyThinkingBehavior::none;
    std::optional<std::string> thinkingTemplateKey;  // the template variable that switches reasoning
    bool thinkingDefaultOn = false;
    std::vector<ReasoningMarker> reasoningMarkers;
    bool promptOpensReasoning = false;  // the rendered prompt ends inside an open reasoning block
    std::optional<VisionLimits> vision;
    std::vector<std::string> stopStrings;
    bool operator==(const ModelFamilyAdapter&) const = default;

    // Never fails. Only the last "/"-separated piece of the identifier counts; the model type and that
    // piece are compared in lower case, the template as given.
    static ModelFamilyAdapter resolve(const std::optional<std::string>& modelType, std::string_view modelID,
                                      const std::optional<std::string>& chatTemplate, bool hasVision);
    // The twelve known model types, keyed in lower case.
    static const std::map<std::string, ModelFamilyAdapter, std::less<>>& byModelType();
    // Whether the template's generation-prompt section opens a reasoning block without closing it.
    static bool templateOpensThinking(std::string_view chatTemplate);

    // Extra chat-template variables: the switch set to `thinking` for a toggleable family with a key,
    // nothing otherwise.
    std::map<std::string, LocalJSON> templateContext(bool thinking) const;
    bool thinkingApplied(bool requested) const;
};

}  // namespace MLXRunnerProtocol
