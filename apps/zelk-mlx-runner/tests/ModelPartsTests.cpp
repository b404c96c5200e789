// GGUF metadata, tool-call parsing and the schema grammar, without a running model.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "GGUF.hpp"
#include "SchemaGrammar.hpp"
#include "TinyModel.hpp"
#include "ToolCallParser.hpp"

namespace {

namespace fs = std::filesystem;
using MLXRunner::ToolCallParser;
using MLXRunnerProtocol::LocalJSON;

TEST(GGUF, ReadsTheMetadataAndRefusesDamagedFiles) {
    const fs::path dir = fs::temp_directory_path() / ("zelk-gguf-" + std::to_string(getpid()));
    MLXRunner::TinyModel::Options options;
    options.contextLength = 2048;
    MLXRunner::TinyModel::write(dir, options);
    const auto m = MLXRunner::GGUF::read(dir / "model.gguf");
    EXPECT_EQ(m.architecture, "llama");
    EXPECT_EQ(m.contextLength, 2048);
    EXPECT_EQ(m.fileType, 0);
    EXPECT_EQ(m.eosToken, "<|im_end|>");
    EXPECT_EQ(m.chatTemplate, MLXRunner::TinyModel::defaultTemplate());
    std::ifstream in(dir / "model.gguf", std::ios::binary);
    const std::string good(std::istreambuf_iterator<char>(in), {});
    const std::string bad[] = {good.substr(0, 3), "GGML" + good.substr(4), good.substr(0, 60),
                               good.substr(0, 16) + std::string(8, '\xff') + good.substr(24)};
    for (const auto& bytes : bad) {
        std::ofstream(dir / "bad.gguf", std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_THROW(MLXRunner::GGUF::read(dir / "bad.gguf"), MLXRunner::GGUF::GGUFError);
    }
    EXPECT_EQ(MLXRunner::GGUF::quantizationBits(15), 4);
    EXPECT_EQ(MLXRunner::GGUF::quantizationBits(1), std::nullopt);
    fs::remove_all(dir);
}

TEST(ToolCallParser, FindsCallsSplitAcrossChunks) {
    ToolCallParser p;
    std::string text;
    std::vector<MLXRunner::ParsedToolCall> calls;
    for (const char* chunk : {"Let me <to", "ol_call>\n{\"name\": \"sum\", \"argu", "ments\": {\"a\": 1}}\n</tool_call> done",
                              " <tool_call>not json</tool_call><tool"}) {
        for (auto& piece : p.consume(chunk)) {
            if (piece.call) calls.push_back(*piece.call);
            else text += piece.text;
        }
    }
    text += p.finish();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "sum");
    EXPECT_EQ(calls[0].arguments, LocalJSON::object({{"a", 1}}));
    EXPECT_EQ(text, "Let me  done <tool_call>not json</tool_call><tool");
    // Arguments given as JSON text, and "parameters" for "arguments".
    EXPECT_EQ(ToolCallParser::parseCall(R"({"name":"f","arguments":"{\"x\":true}"})")->arguments, LocalJSON::object({{"x", true}}));
    EXPECT_EQ(ToolCallParser::parseCall(R"({"name":"f","parameters":{"y":2}})")->arguments, LocalJSON::object({{"y", 2}}));
    EXPECT_FALSE(ToolCallParser::parseCall(R"({"arguments":{}})"));
}

TEST(SchemaGrammar, ExpressesSchemasAndRefusesOthers) {
    const auto grammar = MLXRunner::SchemaGrammar::fromSchema(*LocalJSON::parse(
        R"({"type":"object","properties":{"a":{"type":"string","maxLength":3},"b":{"type":"array","items":{"$ref":"#/$defs/n"},"maxItems":2}},
            "required":["a"],"$defs":{"n":{"type":["integer","null"]}}})"));
    EXPECT_NE(grammar.find("root ::= "), std::string::npos);
    EXPECT_NE(grammar.find("\"\\\"a\\\"\" ws \":\" ws"), std::string::npos) << grammar;
    for (const char* bad : {R"({"type":"widget"})", R"({"enum":[]})", R"({"$ref":"#/$defs/missing"})", "false"})
        EXPECT_THROW(MLXRunner::SchemaGrammar::fromSchema(*LocalJSON::parse(bad)), MLXRunner::SchemaError) << bad;
}

}  // namespace
