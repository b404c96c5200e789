/*
 * Writes small model directories and checks the summary read from them: which file wins when
 * several give the same fact, and what is left when files are missing or malformed. Each case
 * passes its file names and texts to summaryOf, which creates the directory, reads it and returns
 * only the summary.
 */
#include "MLXRunnerProtocol/ModelConfigSummary.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "TestSupport/TempDir.hpp"

using MLXRunnerProtocol::ModelConfigSummary;

namespace {

ModelConfigSummary summaryOf(const std::map<std::string, std::string>& files) {
    TestSupport::TempDir dir("zelk-model");
    // All files must be in place before the single read below, since the choice between sources
    // depends on which of them exist.
    for (const auto& [name, text] : files) TestSupport::writeText(dir / name, text);
    return ModelConfigSummary::read(dir.path);
}

}  // namespace

TEST(ModelConfigSummary, ReadsConfigTokenizerAndTemplateFiles) {
    const auto s = summaryOf({
        {"config.json",
         R"({"model_type":"qwen3","max_position_embeddings":40960,"quantization":{"bits":4,"group_size":64},"vision_config":null})"},
        {"tokenizer_config.json", R"({"model_max_length":131072,"chat_template":"{% if tools %}{{ enable_thinking }}"})"},
    });
    EXPECT_TRUE(s.hasConfig);
    EXPECT_TRUE(s.hasVision);  // the key alone declares it
    EXPECT_EQ(s.modelType, "qwen3");
    EXPECT_EQ(s.quantizationBits, 4);
    EXPECT_EQ(s.contextLength, 40960);  // config wins over the tokenizer's length
    EXPECT_EQ(s.chatTemplate, "{% if tools %}{{ enable_thinking }}");
    // Both flags come from the template text, which mentions tools and enable_thinking.
    EXPECT_TRUE(s.templateSupportsTools);
    EXPECT_TRUE(s.templateSupportsThinking);
}

TEST(ModelConfigSummary, FallsBackFileByFile) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        bool hasConfig;
        std::optional<std::int64_t> contextLength;
        std::optional<std::string> chatTemplate;
        bool tools;
    };
    // Each row isolates one fallback. In the jinja row the tokenizer's template is a list rather
    // than a string, so it is passed over, and chat_template.jinja then beats chat_template.json;
    // its tool_call is enough for tool support although the word tools is absent. A config that is
    // an array or does not parse leaves hasConfig false, even if an object inside the array names
    // a model type.
    const Case cases[] = {
        {"no config: tokenizer length", {{"tokenizer_config.json", R"({"model_max_length":32768})"}}, false, 32768,
         std::nullopt, false},
        {"tokenizer length too large", {{"tokenizer_config.json", R"({"model_max_length":10000000})"}}, false,
         std::nullopt, std::nullopt, false},
        {"length inside text_config", {{"config.json", R"({"text_config":{"max_position_embeddings":8192}})"}}, true,
         8192, std::nullopt, false},
        {"config is an array", {{"config.json", R"([{"model_type":"llama"}])"}}, false, std::nullopt, std::nullopt,
         false},
        {"listed templates skipped for the jinja file",
         {{"tokenizer_config.json", R"({"chat_template":[{"name":"default","template":"x"}]})"},
          {"chat_template.jinja", "{{ tool_call }}"}, {"chat_template.json", R"({"chat_template":"json one"})"}},
         false, std::nullopt, "{{ tool_call }}", true},
        {"template from chat_template.json", {{"chat_template.json", R"({"chat_template":"plain"})"}}, false,
         std::nullopt, "plain", false},
        {"malformed files count as missing", {{"config.json", "{"}, {"tokenizer_config.json", "nope"}}, false,
         std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = summaryOf(c.files);
        EXPECT_EQ(s.hasConfig, c.hasConfig);
        EXPECT_EQ(s.contextLength, c.contextLength);
        EXPECT_EQ(s.chatTemplate, c.chatTemplate);
        EXPECT_EQ(s.templateSupportsTools, c.tools);
        // No row has a vision_config key, so a true here would mean vision was inferred from
        // something else.
        EXPECT_FALSE(s.hasVision);
    }
    // A directory that does not exist gives the default summary instead of an exception.
    EXPECT_EQ(ModelConfigSummary::read("/nonexistent/zelk/model"), ModelConfigSummary{});
}
