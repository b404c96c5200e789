/*
 * Works out how to treat a model from its type, its name, its chat template and whether it has a
 * vision part. resolve looks the type up in a fixed table, lets certain names override the entry,
 * and otherwise corrects the entry's reasoning switch by what the template contains. Vision limits
 * are settled last, whichever branch was taken. The resulting adapter then tells for each request
 * which template variables to pass and whether reasoning applies.
 */
#include "MLXRunnerProtocol/ModelFamilyAdapter.hpp"

#include <algorithm>

#include "Platform/Json.hpp"
#include "Platform/Text/Unicode.hpp"

namespace MLXRunnerProtocol {

namespace {

using B = FamilyThinkingBehavior;

// The values are matched by position, not by name, so their order matters here, in toggleableThink
// and in resolve.
ModelFamilyAdapter plain(std::string family, std::optional<VisionLimits> vision = std::nullopt) {
    return {std::move(family), B::none, std::nullopt, false, {}, false, vision, {}};
}

ModelFamilyAdapter toggleableThink(std::string family) {
    return {std::move(family), B::toggleable, "enable_thinking", true, {ReasoningMarker::think()}, false,
            std::nullopt, {}};
}

std::string lower(std::string_view s) { return Platform::toLower(s); }

// Returns the last non-empty part between slashes in lower case: "Org/Model-4bit/" gives
// "model-4bit". An id with no such part, like "//", comes back whole.
std::string lastPiece(std::string_view id) {
    std::string_view last = id;
    std::size_t start = 0;
    // start may equal the size after a trailing slash; substr allows that and yields an empty
    // piece.
    while (start <= id.size()) {
        const std::size_t slash = id.find('/', start);
        const std::string_view piece = id.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty()) last = piece;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return lower(last);
}

bool has(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

}  // namespace

nlohmann::json toJSON(const VisionLimits& v) {
    nlohmann::json o{{"maxLongSide", v.maxLongSide}, {"maxPixels", v.maxPixels}, {"maxImages", v.maxImages}};
    // An unset limit is left out rather than written as null; the reader in turn leaves it unset
    // when the key is missing.
    if (v.processorMaxPixels) o["processorMaxPixels"] = *v.processorMaxPixels;
    return o;
}

VisionLimits visionLimitsFromJSON(const nlohmann::json& j) {
    namespace PJ = Platform::Json;
    VisionLimits v{PJ::getInteger(PJ::member(j, "maxLongSide")), PJ::getInteger(PJ::member(j, "maxPixels")),
                   PJ::getInteger(PJ::member(j, "maxImages")), std::nullopt};
    if (const auto* p = PJ::optionalMember(j, "processorMaxPixels")) v.processorMaxPixels = PJ::getInteger(*p);
    return v;
}

// Keys have to be lower case, because resolve lowers the type before the lookup. A key can differ
// from its family name: "idefics3" maps to "smolvlm".
const std::map<std::string, ModelFamilyAdapter, std::less<>>& ModelFamilyAdapter::byModelType() {
    // Built once, on first use from any thread (a function-local static), and never changed.
    static const std::map<std::string, ModelFamilyAdapter, std::less<>> table = [] {
        const VisionLimits qwenVL{1568, 2'458'624, 4, 602'112};
        const VisionLimits smolVLM{2048, 4'194'304, 1, std::nullopt};
        return std::map<std::string, ModelFamilyAdapter, std::less<>>{
            {"qwen3", toggleableThink("qwen3")},
            {"smollm3", toggleableThink("smollm3")},
            {"qwen2", plain("qwen2")},
            {"llama", plain("llama")},
            {"phi3", plain("phi3")},
            {"lfm2", plain("lfm2")},
            {"gemma3_text", plain("gemma3")},
            {"gemma3", plain("gemma3", VisionLimits{1344, 1'806'336, 4, std::nullopt})},
            {"qwen2_5_vl", plain("qwen2.5-vl", qwenVL)},
            {"qwen2_vl", plain("qwen2-vl", qwenVL)},
            {"smolvlm", plain("smolvlm2", smolVLM)},
            {"idefics3", plain("smolvlm", smolVLM)},
        };
    }();
    return table;
}

// Looks only at the text after the last mention of add_generation_prompt. An opening tag there
// without a closing one means the prompt itself starts the reasoning; "<think></think>" after it
// gives false.
bool ModelFamilyAdapter::templateOpensThinking(std::string_view chatTemplate) {
    const std::size_t at = chatTemplate.rfind("add_generation_prompt");
    if (at == std::string_view::npos) return false;
    const std::string_view tail = chatTemplate.substr(at + std::string_view("add_generation_prompt").size());
    return has(tail, "<think>") && !has(tail, "</think>");
}

ModelFamilyAdapter ModelFamilyAdapter::resolve(const std::optional<std::string>& modelType, std::string_view modelID,
                                               const std::optional<std::string>& chatTemplate, bool hasVision) {
    const std::string type = lower(modelType.value_or(""));
    const std::string name = lastPiece(modelID);
    const std::string_view tmpl = chatTemplate ? std::string_view(*chatTemplate) : std::string_view();

    const auto& table = byModelType();
    const auto found = table.find(type);
    // A missing type is the empty string, which has no table entry and so becomes the plain family
    // "unknown".
    const ModelFamilyAdapter base = found != table.end() ? found->second : plain(type.empty() ? "unknown" : type);

    ModelFamilyAdapter a;
    // The name is tested before the table entry is used: a model of type "qwen2" named
    // "DeepSeek-R1-Distill-Qwen-7B" reasons always, though its entry says it never does.
    if (has(name, "deepseek-r1") || has(name, "r1-distill")) {
        a = {"deepseek-r1", B::alwaysOn, std::nullopt, false, {ReasoningMarker::think()},
             templateOpensThinking(tmpl), base.vision, {}};
    } else if (type == "lfm2" && (name.starts_with("lfm2.5-1.2b-thinking") || name.starts_with("lfm2.5-2.6b") ||
                                  name.starts_with("lfm2.5-8b-a1b"))) {
        a = {"lfm2.5-thinking", B::alwaysOn, std::nullopt, false, {ReasoningMarker::think()}, false, std::nullopt, {}};
    } else {
        a = base;
        // An empty template proves nothing about the switch, so the table entry then stands as it
        // is.
        if (a.thinking == B::toggleable && a.thinkingTemplateKey && !tmpl.empty() && !has(tmpl, *a.thinkingTemplateKey)) {
            // The template has no switch: it either always reasons or never does.
            const bool thinks = has(tmpl, "<think>");
            a.thinking = thinks ? B::alwaysOn : B::none;
            // Without the key, templateContext passes no variable to a template that would not
            // read it.
            a.thinkingTemplateKey.reset();
            if (!thinks) a.reasoningMarkers.clear();
        } else if (a.thinking == B::none && has(tmpl, "enable_thinking")) {
            // The reverse correction: an entry without reasoning, such as "phi3", becomes
            // switchable when its template mentions the variable.
            a.thinking = B::toggleable;
            a.thinkingTemplateKey = "enable_thinking";
            a.thinkingDefaultOn = true;
            a.reasoningMarkers = {ReasoningMarker::think()};
        }
    }
    // hasVision has the final say: a "gemma3" without a vision part loses its limits, and a vision
    // model without listed limits gets the conservative ones.
    if (!hasVision)
        a.vision.reset();
    else if (!a.vision)
        a.vision = VisionLimits::conservative();
    return a;
}

std::map<std::string, LocalJSON> ModelFamilyAdapter::templateContext(bool thinkingRequested) const {
    // The variable is passed for false as well as true, so the template's own default does not
    // decide.
    if (thinking == B::toggleable && thinkingTemplateKey) return {{*thinkingTemplateKey, LocalJSON(thinkingRequested)}};
    return {};
}

// The request counts only for a switchable family; the other two kinds ignore it.
bool ModelFamilyAdapter::thinkingApplied(bool requested) const {
    switch (thinking) {
        case B::none: return false;
        case B::toggleable: return requested;
        case B::alwaysOn: return true;
    }
    return false;
}

}  // namespace MLXRunnerProtocol
