// GGUF metadata, tool-call parsing, the schema grammar and the thread choice, without a running model.

#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "AnswerStream.hpp"
#include "GGUF.hpp"
#include "Platform/Llama/Llama.hpp"
#include "Platform/Llama/LlamaAPI.hpp"
#include "SchemaGrammar.hpp"
#include "Threads.hpp"
#include "TinyModel.hpp"
#include "ToolCallParser.hpp"

namespace {

namespace fs = std::filesystem;
using MLXRunner::ToolCallParser;
using MLXRunnerProtocol::LocalJSON;

// A tiny model is written, read back and compared with the options it was made from, and then its
// own bytes are damaged in four ways. Starting from a file that has just been read properly means
// each refusal comes from the damage alone.
TEST(GGUF, ReadsTheMetadataAndRefusesDamagedFiles) {
    // The process id in the name keeps test processes that run at the same time from writing over
    // each other's files.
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
    // The first cut ends inside the four-byte magic, and the second entry swaps the magic for
    // another. Sixty bytes pass the fixed 24-byte header but end inside the metadata. The last
    // entry fills bytes 16 to 23, the count of metadata entries, with 0xff, so the file claims
    // 2^64 - 1 of them.
    const std::string bad[] = {good.substr(0, 3), "GGML" + good.substr(4), good.substr(0, 60),
                               good.substr(0, 16) + std::string(8, '\xff') + good.substr(24)};
    for (const auto& bytes : bad) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read. Truncating keeps the tail of a longer earlier variant from
        // staying behind.
        std::ofstream(dir / "bad.gguf", std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_THROW(MLXRunner::GGUF::read(dir / "bad.gguf"), MLXRunner::GGUF::GGUFError);
    }
    EXPECT_EQ(MLXRunner::GGUF::quantizationBits(15), 4);
    // A file type without a quantization width gives an empty result, not 0.
    EXPECT_EQ(MLXRunner::GGUF::quantizationBits(1), std::nullopt);
    fs::remove_all(dir);
}

// What llama.cpp asserts on or reads past the end of instead of refusing: each file is refused with a
// sentence naming the fault.
TEST(GGUF, RefusesWhatTheLibraryWouldTakeOnTrust) {
    using MLXRunner::GGUF::Writer;
    const fs::path dir = fs::temp_directory_path() / ("zelk-gguf-trust-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> abc{"a", "b", "c"};
    // Returns a builder that adds an architecture, a tokenizer model and a token list. The inner
    // lambda copies its captures because it outlives the parameters of this one.
    auto vocabulary = [](std::string model, std::vector<std::string> tokens) {
        return [model, tokens](Writer& w) {
            w.add("general.architecture", "llama");
            w.add("tokenizer.ggml.model", model);
            w.add("tokenizer.ggml.tokens", tokens);
        };
    };
    // Returns a builder that adds tensors of the given dimensions. Each gets as many floats as the
    // product of its dimensions, {64} giving 64 and {1, 1, 1, 1, 1} giving one, so its data
    // matches its shape and only the intended fault remains.
    auto tensors = [](std::vector<std::pair<std::string, std::vector<std::uint64_t>>> list) {
        return [list](Writer& w) {
            w.add("general.architecture", "llama");
            for (const auto& [name, dims] : list) {
                std::uint64_t n = 1;
                for (auto d : dims) n *= d;
                w.addTensor(name, dims, std::vector<float>(n, 1.0f));
            }
        };
    };
    // One faulty file: how it is built, how its bytes are then altered, and the whole sentence the
    // reader must refuse it with.
    struct Case {
        const char* name;
        std::function<void(Writer&)> build;
        // Left empty where the writer can express the fault itself.
        std::function<void(std::string&)> patch;  // applied to the bytes written
        std::string message;
    };
    const std::string list = "The model's token list (tokenizer.ggml.tokens) ";
    // Some vocabulary cases turn on how tokens are compared. A token counts only up to its first
    // NUL, so "a\0b" equals "a". An empty token goes by a name made from its id: the one at id 1
    // becomes [EMPTY_1] and collides with the token at id 0 that is spelled so. A repeated token
    // that cannot be printed is reported by its ids alone.
    const Case cases[] = {
        {"a repeated token",
         vocabulary("gpt2", {"a", "b", "a"}),
         {},
         list + "holds the token \u201Ca\u201D twice (ids 0 and 2)."},
        {"a token repeated unprintably",
         vocabulary("gpt2", {"\x01", "b", "\x01"}),
         {},
         list + "holds one token twice (ids 0 and 2)."},
        {"tokens that differ after a NUL",
         vocabulary("gpt2", {"a", std::string("a\0b", 3)}),
         {},
         list + "holds the token \u201Ca\u201D twice (ids 0 and 1)."},
        {"an empty token named as another is",
         vocabulary("gpt2", {"[EMPTY_1]", "", "c"}),
         {},
         list + "holds the token \u201C[EMPTY_1]\u201D twice (ids 0 and 1)."},
        {"an empty list", vocabulary("gpt2", {}), {}, list + "is empty."},
        {"numbers for tokens",
         [](Writer& w) {
             // No architecture is written here, yet the expected message is about the token list:
             // the fault must be reported without that key.
             w.add("tokenizer.ggml.tokens", std::vector<std::int32_t>{1, 2});
         },
         {},
         list + "is not a list of texts."},
        {"a scalar for tokens",
         [](Writer& w) { w.add("tokenizer.ggml.tokens", "a"); },
         {},
         list + "is not a list of texts."},
        {"fewer scores than tokens",
         [&](Writer& w) {
             // The builder made by vocabulary runs first, and the comma operator then adds the
             // list under test to the same writer. Two scores against three tokens give the counts
             // in the message.
             vocabulary("llama", abc)(w), w.add("tokenizer.ggml.scores", std::vector<float>{0, 0});
         },
         {},
         "The model has 3 tokens but 2 token scores."},
        {"scores as integers",
         [&](Writer& w) {
             // Three entries match the three tokens, so only the element type can be the reason
             // for refusal.
             vocabulary("llama", abc)(w), w.add("tokenizer.ggml.scores", std::vector<std::int32_t>{0, 0, 0});
         },
         {},
         "The token scores (tokenizer.ggml.scores) are not a list of 32-bit numbers."},
        {"more types than tokens",
         [&](Writer& w) {
             vocabulary("llama", abc)(w),
                 w.add("tokenizer.ggml.token_type", std::vector<std::int32_t>{1, 1, 1, 1});
         },
         {},
         "The model has 3 tokens but 4 token types."},
        {"types as texts",
         [&](Writer& w) { vocabulary("llama", abc)(w), w.add("tokenizer.ggml.token_type", abc); },
         {},
         "The token types (tokenizer.ggml.token_type) are not a list of 32-bit integers."},
        {"scores without tokens",
         [](Writer& w) { w.add("tokenizer.ggml.scores", std::vector<float>{0}); },
         {},
         "The model gives token scores or types but no token list (tokenizer.ggml.tokens)."},
        {"a byte token that names no byte",
         [&](Writer& w) {
             // Token 0 is well formed, so the message has to point at id 1 and not merely at the
             // list.
             vocabulary("llama", {"<0x0A>", "<0xZZ>"})(w),
                 w.add("tokenizer.ggml.token_type", std::vector<std::int32_t>{6, 6});
         },
         {},
         "Token 1 is marked as a byte but does not name one."},
        {"merges as numbers",
         [&](Writer& w) {
             vocabulary("gpt2", abc)(w), w.add("tokenizer.ggml.merges", std::vector<std::int32_t>{1});
         },
         {},
         "The tokenizer's merges (tokenizer.ggml.merges) are not a list of texts."},
        {"a model name that is a number",
         [](Writer& w) { w.add("tokenizer.ggml.model", std::uint32_t{1}); },
         {},
         "The tokenizer's model name (tokenizer.ggml.model) is not a text."},
        {"a character map of texts",
         [&](Writer& w) { w.add("tokenizer.ggml.precompiled_charsmap", abc); },
         {},
         "The tokenizer's character map (tokenizer.ggml.precompiled_charsmap) is not a list of bytes."},
        {"a repeated key",
         [](Writer& w) { w.add("general.name", "x"), w.add("general.name", "y"); },
         {},
         "The GGUF header holds the key \u201Cgeneral.name\u201D twice."},
        {"an alignment of three",
         [](Writer& w) { w.add("general.alignment", std::uint32_t{3}); },
         {},
         "The alignment (general.alignment) is not a power of two stored as a 32-bit integer."},
        {"an alignment as a float",
         [](Writer& w) { w.add("general.alignment", 32.0f); },
         {},
         "The alignment (general.alignment) is not a power of two stored as a 32-bit integer."},
        {"a repeated tensor",
         tensors({{"w", {4}}, {"w", {4}}}),
         {},
         "The model holds the tensor \u201Cw\u201D twice."},
        {"five dimensions",
         tensors({{"w", {1, 1, 1, 1, 1}}}),
         {},
         "The tensor \u201Cw\u201D has 5 dimensions."},
        {"an unknown tensor type", tensors({{"w", {4}}}),
         [](std::string& b) { b[b.find(std::string("\x01\0\0\0\0\0\0\0w", 9)) + 9 + 4 + 8] = '\x7f'; },
         "The tensor \u201Cw\u201D has type 127, which this helper cannot read."},
        {"a type whose blocks do not divide the row", tensors({{"w", {4}}}),
         [](std::string& b) {
             // The search text is a tensor name as stored: an eight-byte little-endian length of
             // 1, then "w", nine bytes in all. Skipping four bytes for the dimension count and
             // eight for the single dimension lands on the type. The next case skips four more,
             // over the type, to the low byte of the data offset. It writes 0x40, or 64, while the
             // 16 bytes of "v" padded to the default alignment of 32 put "w" at 32.
             b[b.find(std::string("\x01\0\0\0\0\0\0\0w", 9)) + 9 + 4 + 8] = '\x02';
         },  // Q4_0: 32 a block
         "The rows of the tensor \u201Cw\u201D do not fill whole blocks of its type."},
        {"data out of place", tensors({{"v", {4}}, {"w", {4}}}),
         [](std::string& b) { b[b.find(std::string("\x01\0\0\0\0\0\0\0w", 9)) + 9 + 4 + 8 + 4] = '\x40'; },
         "The data of the tensor \u201Cw\u201D is not where the file's layout puts it."},
        {"data cut short", tensors({{"w", {64}}}), [](std::string& b) { b.resize(b.size() - 8); },
         "The tensor data is truncated."},
    };
    for (const auto& c : cases) {
        Writer w;
        c.build(w);
        std::string bytes = w.bytes();
        // Calling an empty std::function throws std::bad_function_call, so cases without a patch
        // must skip this.
        if (c.patch) c.patch(bytes);
        std::ofstream(dir / "model.gguf", std::ios::binary | std::ios::trunc) << bytes;
        // A plain try block is used because the message is compared as well as the exception type.
        // A file that is read without complaint is recorded as a failure and the loop goes on to
        // the next case.
        try {
            MLXRunner::GGUF::read(dir / "model.gguf");
            ADD_FAILURE() << c.name << ": read";
        } catch (const MLXRunner::GGUF::GGUFError& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
    // The empty token llama.cpp renames, and well-formed byte tokens, are fine.
    Writer fine;
    // The empty token at id 1 becomes [EMPTY_1], which no other token here is called, so nothing
    // collides. Types and scores both have three entries to match the three tokens.
    vocabulary("llama", {"<0x0A>", "", "c"})(fine);
    fine.add("tokenizer.ggml.token_type", std::vector<std::int32_t>{6, 1, 1});
    fine.add("tokenizer.ggml.scores", std::vector<float>{0, 0, 0});
    fine.write(dir / "model.gguf");
    EXPECT_NO_THROW(MLXRunner::GGUF::read(dir / "model.gguf"));
    // The type table this helper bounds its questions with is the library's own.
    EXPECT_EQ(std::string(ggml_type_name(42)), "q2_0");
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would otherwise split the macro's arguments.
    EXPECT_EQ(Platform::Llama::tensorType(42), (std::pair<std::uint64_t, std::uint64_t>{64, 18}));
    // An id without a known type gives an empty result, whether it follows a known one, as 43
    // does, or is a gap, as 4 is.
    EXPECT_EQ(Platform::Llama::tensorType(43), std::nullopt);
    EXPECT_EQ(Platform::Llama::tensorType(4), std::nullopt);  // removed from ggml
    fs::remove_all(dir);
}

// Feeds the chunks and returns the answer text and the calls found.
std::pair<std::string, std::vector<MLXRunner::ParsedToolCall>> parse(ToolCallParser::Format format,
                                                                     std::vector<std::string> chunks) {
    // Each call gets a new parser, since the parser carries a partly received marker or call from
    // one chunk to the next.
    ToolCallParser p(format);
    std::string text;
    std::vector<MLXRunner::ParsedToolCall> calls;
    auto take = [&](std::vector<ToolCallParser::Piece> pieces) {
        for (auto& piece : pieces) {
            // A piece that carries a call adds nothing to the text. Text and calls are gathered
            // apart, so their order relative to each other is not kept.
            if (piece.call) calls.push_back(*piece.call);
            else text += piece.text;
        }
    };
    for (const auto& c : chunks) take(p.consume(c));
    // Text held back as a possible start of a marker comes out only here. Without this step a
    // reply ending in "<tool" would lose those characters.
    take(p.finish());
    return {text, calls};
}

// The threads follow the cores the process may use: a helper confined to one CPU runs one thread, and
// no machine gets more than 8 however many cores it has; a small model gets fewer.
TEST(Threads, FollowTheAffinityMaskAndTheModelsSize) {
    // Stays empty if the mask cannot be set, which the assertion after the join reports.
    std::optional<MLXRunner::ThreadChoice> confined;
    // The mask is set for the calling thread alone, so a short-lived thread keeps the rest of the
    // test process unconfined. The cores are counted inside it for the same reason, and the join
    // makes the result ready to read.
    std::thread([&] {  // the mask of this thread only
        cpu_set_t one;
        CPU_ZERO(&one);
        // The CPU the thread is running on is one it may use, whereas a fixed number such as 0
        // could lie outside the process's allowed set.
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            confined = MLXRunner::chooseThreads(std::uint64_t{740} << 20, Platform::Llama::physicalCores());
    }).join();
    // Stops the test here when there is no value, before the next line dereferences it.
    ASSERT_TRUE(confined);
    EXPECT_EQ(*confined, (MLXRunner::ThreadChoice{1, 1}));
    // With a 740 MiB model, 64 cores are capped at 8 threads and 6 cores give 4. On 15 cores the
    // size decides: 180 MiB still gets 8 and 8, 30 MiB gets 8 and 4, and 1 MiB gets 1 and 1. Zero
    // size and zero cores still yield one thread, never none.
    const struct {
        std::uint64_t mib;
        int cores;
        MLXRunner::ThreadChoice threads;
    } cases[] = {{740, 64, {8, 8}}, {740, 6, {4, 4}}, {180, 15, {8, 8}}, {30, 15, {8, 4}}, {1, 15, {1, 1}}, {0, 0, {1, 1}}};
    // The shift turns MiB into bytes, the unit chooseThreads takes: 180 becomes 188,743,680.
    for (const auto& c : cases)
        EXPECT_EQ(MLXRunner::chooseThreads(c.mib << 20, c.cores), c.threads) << c.mib << " MiB on " << c.cores << " cores";
}

TEST(ToolCallParser, FindsCallsOfEachFormatSplitAcrossChunks) {
    using F = ToolCallParser::Format;
    // Markers and JSON are cut at awkward places on purpose. In the first case the call vanishes
    // from between "Let me " and " done", leaving two spaces, while the block that is not JSON
    // comes back with its tags and the unfinished "<tool" is kept. A broken list likewise returns
    // its marker as text. In the bare format a brace matters only at the start of the reply, so
    // "The answer is {1}." stays text.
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
    // The table compares names only, so the arguments of a found call are checked here.
    EXPECT_EQ(parse(F::tagged, {"<tool_call>{\"name\":\"sum\",\"arguments\":{\"a\":1}}</tool_call>"}).second[0].arguments,
              LocalJSON::object({{"a", 1}}));
    // Arguments given as JSON text, and "parameters" for "arguments".
    EXPECT_EQ(ToolCallParser::parseCall(R"({"name":"f","arguments":"{\"x\":true}"})")->arguments, LocalJSON::object({{"x", true}}));
    EXPECT_EQ(ToolCallParser::parseCall(R"({"name":"f","parameters":{"y":2}})")->arguments, LocalJSON::object({{"y", 2}}));
    // Without a name there is no call, even when the arguments are well formed.
    EXPECT_FALSE(ToolCallParser::parseCall(R"({"arguments":{}})"));
    // The format is chosen by looking for a marker in the given template text, and tagged is the
    // fallback when neither marker occurs.
    EXPECT_EQ(ToolCallParser::formatFor("{{ '[TOOL_CALLS]' }}"), F::listed);
    EXPECT_EQ(ToolCallParser::formatFor("<|python_tag|>"), F::bare);
    EXPECT_EQ(ToolCallParser::formatFor("plain"), F::tagged);
}

// The time of the first answer token is taken only when answer text comes: a reply that is only a tool
// call, or only reasoning, has none.
TEST(AnswerStream, TheFirstAnswerTokenIsAnswerTextNotAToolCallOrReasoning) {
    const std::string call = "<tool_call>{\"name\":\"sum\",\"arguments\":{\"a\":1}}</tool_call>";
    const struct {
        const char* name;
        // Fed one at a time, as a model would produce them, so a call may arrive whole or spread
        // over several pieces.
        std::vector<std::string> pieces;
        // Whether a first answer time must exist at the end. Text sets it on either side of a
        // call, so the last two cases both expect it.
        bool answerTimed;
        std::int64_t calls;
    } cases[] = {
        {"only a tool call",
         {"<tool_call>", "{\"name\":", "\"sum\",", "\"arguments\":", "{\"a\":1}}", "</tool_call>"},
         false,
         1},
        {"reasoning, then a tool call", {"<think>", "plan", "</think>", call}, false, 1},
        {"only reasoning", {"<think>", "plan"}, false, 0},
        {"text, then a tool call", {"Sure.", call}, true, 1},
        {"a tool call, then text", {call, "Done."}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MLXRunner::RuntimeEvent> events;
        const MLXRunner::ModelRuntime::Emit emit = [&](const MLXRunner::RuntimeEvent& e) {
            events.push_back(e);
        };
        // A new stream for each case, because the first answer time and the number of calls build
        // up over a whole reply.
        MLXRunner::AnswerStream stream({}, {MLXRunnerProtocol::ReasoningMarker::think()}, false,
                                       ToolCallParser::Format::tagged, emit);
        for (const auto& piece : c.pieces) stream.push(piece);
        // Must come before the checks, since a reply may stop midway: "only reasoning" never
        // closes its think block, and what it holds must still not count as an answer.
        stream.finish();
        EXPECT_EQ(stream.firstAnswer().has_value(), c.answerTimed);
        EXPECT_EQ(stream.toolCalls(), c.calls);
    }
}

TEST(SchemaGrammar, ExpressesSchemasAndRefusesOthers) {
    // The schema combines a required and an optional property, length limits, a $ref into $defs
    // and a union of types, so one conversion passes through all of these.
    const auto grammar = MLXRunner::SchemaGrammar::fromSchema(*LocalJSON::parse(
        R"({"type":"object","properties":{"a":{"type":"string","maxLength":3},"b":{"type":"array","items":{"$ref":"#/$defs/n"},"maxItems":2}},
            "required":["a"],"$defs":{"n":{"type":["integer","null"]}}})"));
    EXPECT_NE(grammar.find("root ::= "), std::string::npos);
    // Unescaped, the text looked for is "\"a\"" ws ":" ws, which is the property name with its
    // JSON quotes as a grammar literal, then the colon with whitespace allowed on both sides.
    EXPECT_NE(grammar.find("\"\\\"a\\\"\" ws \":\" ws"), std::string::npos) << grammar;
    // Each entry is valid JSON, so it is the conversion that must refuse it: an unknown type, an
    // enum with no values, a reference to nothing, a schema that admits no value, and one that
    // refers only to itself and so never reaches anything to match.
    for (const char* bad : {R"({"type":"widget"})", R"({"enum":[]})", R"({"$ref":"#/$defs/missing"})", "false", R"({"$ref":"#"})"})
        EXPECT_THROW(MLXRunner::SchemaGrammar::fromSchema(*LocalJSON::parse(bad)), MLXRunner::SchemaError) << bad;
}

}  // namespace
