// GGUF metadata, tool-call parsing, the schema grammar and the thread choice, without a running model.

#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "GGUF.hpp"
#include "Platform/Llama/Llama.hpp"
#include "SchemaGrammar.hpp"
#include "Threads.hpp"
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

// Feeds the chunks and returns the answer text and the calls found.
std::pair<std::string, std::vector<MLXRunner::ParsedToolCall>> parse(ToolCallParser::Format format,
                                                                     std::vector<std::string> chunks) {
    ToolCallParser p(format);
    std::string text;
    std::vector<MLXRunner::ParsedToolCall> calls;
    auto take = [&](std::vector<ToolCallParser::Piece> pieces) {
        for (auto& piece : pieces) {
            if (piece.call) calls.push_back(*piece.call);
            else text += piece.text;
        }
    };
    for (const auto& c : chunks) take(p.consume(c));
    take(p.finish());
    return {text, calls};
}

// The threads follow the cores the process may use: a helper confined to one CPU runs one thread, and
// no machine gets more than 8 however many cores it has; a small model gets fewer.
TEST(Threads, FollowTheAffinityMaskAndTheModelsSize) {
    std::optional<MLXRunner::ThreadChoice> confined;
    std::thread([&] {  // the mask of this thread only
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            confined = MLXRunner::chooseThreads(std::uint64_t{740} << 20, Platform::Llama::physicalCores());
    }).join();
    ASSERT_TRUE(confined);
    EXPECT_EQ(*confined, (MLXRunner::ThreadChoice{1, 1}));
    const struct {
        std::uint64_t mib;
        int cores;
        MLXRunner::ThreadChoice threads;
    } cases[] = {{740, 64, {8, 8}}, {740, 6, {4, 4}}, {180, 15, {8, 8}}, {30, 15, {8, 4}}, {1, 15, {1, 1}}, {0, 0, {1, 1}}};
    for (const auto& c : cases)
        EXPECT_EQ(MLXRunner::chooseThreads(c.mib << 20, c.cores), c.threads) << c.mib << " MiB on " << c.cores << " cores";
}

TEST(ToolCallParser, FindsCallsOfEachFormatSplitAcrossChunks) {
    using F = ToolCallParser::Format;
    const struct {
        F format;
        std::vector<std::string> chunks;
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {F::tagged, {"Let me <to", "ol_call>\n{\"name\": \"sum\", \"argu", "ments\": {\"a\": 1}}\n</tool_call> done",
                     " <tool_call>not json</tool_call><tool"},
         "Let me  done <tool_call>not json</tool_call><tool", {"sum"}},
        {F::listed, {"Sure.[TOOL_", "CALLS][{\"name\":\"sum\",\"arguments\":{\"a\":1}},", "{\"name\":\"max\",\"arguments\":{}}]"},
         "Sure.", {"sum", "max"}},
        {F::listed, {"[TOOL_CALLS] broken"}, "[TOOL_CALLS] broken", {}},
        {F::bare, {" <|python", "_tag|>{\"name\": \"sum\", \"parameters\": {\"a\": 1}}"}, "", {"sum"}},
        {F::bare, {"{not a call"}, "{not a call", {}},
        {F::bare, {"The answer ", "is {1}."}, "The answer is {1}.", {}},
    };
    for (const auto& c : cases) {
        const auto [text, calls] = parse(c.format, c.chunks);
        EXPECT_EQ(text, c.text) << c.chunks[0];
        std::vector<std::string> names;
        for (const auto& call : calls) names.push_back(call.name);
        EXPECT_EQ(names, c.names) << c.chunks[0];
    }
    EXPECT_EQ(parse(F::tagged, {"<tool_call>{\"name\":\"sum\",\"arguments\":{\"a\":1}}</tool_call>"}).second[0].arguments,
              LocalJSON::object({{"a", 1}}));
    // Arguments given as JSON text, and "parameters" for "arguments".
    EXPECT_EQ(ToolCallParser::parseCall(R"({"name":"f","arguments":"{\"x\":true}"})")->arguments, LocalJSON::object({{"x", true}}));
    EXPECT_EQ(ToolCallParser::parseCall(R"({"name":"f","parameters":{"y":2}})")->arguments, LocalJSON::object({{"y", 2}}));
    EXPECT_FALSE(ToolCallParser::parseCall(R"({"arguments":{}})"));
    EXPECT_EQ(ToolCallParser::formatFor("{{ '[TOOL_CALLS]' }}"), F::listed);
    EXPECT_EQ(ToolCallParser::formatFor("<|python_tag|>"), F::bare);
    EXPECT_EQ(ToolCallParser::formatFor("plain"), F::tagged);
}

TEST(SchemaGrammar, ExpressesSchemasAndRefusesOthers) {
    const auto grammar = MLXRunner::SchemaGrammar::fromSchema(*LocalJSON::parse(
        R"({"type":"object","properties":{"a":{"type":"string","maxLength":3},"b":{"type":"array","items":{"$ref":"#/$defs/n"},"maxItems":2}},
            "required":["a"],"$defs":{"n":{"type":["integer","null"]}}})"));
    EXPECT_NE(grammar.find("root ::= "), std::string::npos);
    EXPECT_NE(grammar.find("\"\\\"a\\\"\" ws \":\" ws"), std::string::npos) << grammar;
    for (const char* bad : {R"({"type":"widget"})", R"({"enum":[]})", R"({"$ref":"#/$defs/missing"})", "false", R"({"$ref":"#"})"})
        EXPECT_THROW(MLXRunner::SchemaGrammar::fromSchema(*LocalJSON::parse(bad)), MLXRunner::SchemaError) << bad;
}

}  // namespace
