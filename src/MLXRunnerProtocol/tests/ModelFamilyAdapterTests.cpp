/*
 * Checks how a model's declared type, name and chat template are turned into an adapter, and what
 * that adapter then tells the template and the caller about thinking. The table by model type is
 * the starting point; resolve adjusts its entry for the name, the template and the vision flag.
 * The tests compare resolved adapters with table entries taken directly, so both routes must stay
 * in step.
 */
#include "MLXRunnerProtocol/ModelFamilyAdapter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace MLXRunnerProtocol;
using B = FamilyThinkingBehavior;

TEST(ModelFamilyAdapter, TableHasTheTwelveTypes) {
    const auto& table = ModelFamilyAdapter::byModelType();
    EXPECT_EQ(table.size(), 12u);
    // The key is the type a config declares and family is the adapter's own name, so the two may
    // differ.
    EXPECT_EQ(table.at("idefics3").family, "smolvlm");
    EXPECT_EQ(table.at("qwen2_5_vl").vision, (VisionLimits{1568, 2'458'624, 4, 602'112}));
    for (const auto& [type, a] : table) {
        SCOPED_TRACE(type);
        // Whether a prompt opens reasoning depends on the template, so no table entry may claim it
        // in advance.
        EXPECT_FALSE(a.promptOpensReasoning);
        EXPECT_TRUE(a.stopStrings.empty());
    }
}

TEST(ModelFamilyAdapter, ResolvesFamilyAndThinking) {
    // Holds both things needed for an opened prompt: the generation prompt section and a <think>
    // that is not closed after it.
    const std::string opensThinking = "{% if add_generation_prompt %}<|Assistant|><think>\n{% endif %}";
    struct Case {
        const char* name;
        std::optional<std::string> type;
        const char* id;
        std::optional<std::string> chatTemplate;
        const char* family;
        B thinking;
        std::optional<std::string> key;
        bool markers;
        bool promptOpens;
    };
    // The name can override the type: a qwen2 model named as an R1 distill becomes deepseek-r1,
    // yet the LFM2.5 name counts only together with type lfm2. The template can then override the
    // thinking mode: for qwen3, a bare <think> makes it always on and a template without any
    // switch or tag makes it none, while an empty template changes nothing.
    const Case cases[] = {
        {"type in capitals", "Qwen3", "org/Qwen3-4B", std::nullopt, "qwen3", B::toggleable, "enable_thinking", true, false},
        {"nothing known", std::nullopt, "mystery", std::nullopt, "unknown", B::none, std::nullopt, false, false},
        {"unknown type", "Mamba", "m", std::nullopt, "mamba", B::none, std::nullopt, false, false},
        {"unknown type with a switch", "mamba", "m", "{{ enable_thinking }}", "mamba", B::toggleable, "enable_thinking",
         true, false},
        {"r1 distill by name", "qwen2", "deepseek-ai/DeepSeek-R1-Distill-Qwen-7B", opensThinking, "deepseek-r1",
         B::alwaysOn, std::nullopt, true, true},
        {"r1-distill substring", "llama", "x/My-R1-Distill-8B", std::nullopt, "deepseek-r1", B::alwaysOn, std::nullopt,
         true, false},
        {"lfm2.5 thinking", "lfm2", "LiquidAI/LFM2.5-1.2B-Thinking", std::nullopt, "lfm2.5-thinking", B::alwaysOn,
         std::nullopt, true, false},
        {"lfm2.5 instruct stays lfm2", "lfm2", "LiquidAI/LFM2.5-1.2B-Instruct", std::nullopt, "lfm2", B::none,
         std::nullopt, false, false},
        {"lfm2.5 name needs the lfm2 type", "llama", "LFM2.5-1.2B-Thinking", std::nullopt, "llama", B::none,
         std::nullopt, false, false},
        {"qwen3 template that always thinks", "qwen3", "q", "<think>\n", "qwen3", B::alwaysOn, std::nullopt, true, false},
        {"qwen3 template that never thinks", "qwen3", "q", "{{ messages }}", "qwen3", B::none, std::nullopt, false,
         false},
        {"qwen3 empty template unchanged", "qwen3", "q", "", "qwen3", B::toggleable, "enable_thinking", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = ModelFamilyAdapter::resolve(c.type, c.id, c.chatTemplate, false);
        EXPECT_EQ(a.family, c.family);
        EXPECT_EQ(a.thinking, c.thinking);
        EXPECT_EQ(a.thinkingTemplateKey, c.key);
        // Markers are present exactly when thinking is not none, in every row.
        EXPECT_EQ(!a.reasoningMarkers.empty(), c.markers);
        EXPECT_EQ(a.promptOpensReasoning, c.promptOpens);
        // Each call passes false for vision, so no limits may appear whatever the family.
        EXPECT_FALSE(a.vision);
    }
}

TEST(ModelFamilyAdapter, VisionFollowsTheFlag) {
    EXPECT_FALSE(ModelFamilyAdapter::resolve("gemma3", "g", std::nullopt, false).vision);
    EXPECT_EQ(ModelFamilyAdapter::resolve("gemma3", "g", std::nullopt, true).vision,
              (VisionLimits{1344, 1'806'336, 4, std::nullopt}));
    // With the flag on, llama gets the conservative limits instead of being left without any.
    EXPECT_EQ(ModelFamilyAdapter::resolve("llama", "l", std::nullopt, true).vision, VisionLimits::conservative());
    const VisionLimits v{1568, 2'458'624, 4, 602'112};
    EXPECT_EQ(visionLimitsFromJSON(toJSON(v)), v);
    // An unset optional limit is left out of the JSON rather than written as null.
    EXPECT_FALSE(toJSON(VisionLimits::conservative()).contains("processorMaxPixels"));
}

TEST(ModelFamilyAdapter, TemplateContextAndAppliedThinking) {
    const auto qwen = ModelFamilyAdapter::byModelType().at("qwen3");
    // Switching off is passed as an explicit false, not by omitting the key, so the template's own
    // default cannot apply.
    EXPECT_EQ(qwen.templateContext(false), (std::map<std::string, LocalJSON>{{"enable_thinking", LocalJSON(false)}}));
    EXPECT_TRUE(qwen.thinkingApplied(true));
    EXPECT_FALSE(qwen.thinkingApplied(false));
    const auto always = ModelFamilyAdapter::resolve("qwen3", "q", "<think>", false);
    EXPECT_TRUE(always.templateContext(true).empty());
    // Always-on thinking has no switch: the context stays empty and the request's false is
    // overruled, just as llama below ignores a true.
    EXPECT_TRUE(always.thinkingApplied(false));
    EXPECT_FALSE(ModelFamilyAdapter::byModelType().at("llama").thinkingApplied(true));
    EXPECT_FALSE(ModelFamilyAdapter::templateOpensThinking("<think> without the prompt section"));
    // A block closed at once leaves the answer outside the reasoning, so it does not count as
    // opened.
    EXPECT_FALSE(ModelFamilyAdapter::templateOpensThinking("add_generation_prompt <think></think>"));
}
