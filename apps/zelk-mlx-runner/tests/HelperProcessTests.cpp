// The helper program driven over its pipes as the application drives it, on a tiny model written by
// the test.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "HelperProcess.hpp"
#include "TestSupport/TempDir.hpp"
#include "TinyModel.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using MLXRunnerTest::HelperProcess;

// The tiny model, written once for the program's tests and removed with its folder when the program ends.
const fs::path& modelFolder() {
    static const TestSupport::TempDir scratch("zelk-runner-model");
    static const fs::path folder = [] {
        fs::path f = scratch / "tiny";
        MLXRunner::TinyModel::write(f);
        return f;
    }();
    return folder;
}

json hello(std::uint64_t id = 1, int version = 1) {
    return {{"id", id}, {"op", "hello"}, {"hello", {{"protocolVersion", version}, {"client", "test"}}}};
}
json load(std::uint64_t id, const fs::path& dir, json extra = json::object()) {
    json l = {{"modelID", "tiny"}, {"directory", dir.string()}};
    l.update(extra);
    return {{"id", id}, {"op", "load"}, {"load", l}};
}
json user(const std::string& text) { return {{"role", "user"}, {"text", text}, {"toolCalls", json::array()}}; }
json generate(std::uint64_t id, json messages, json extra = json::object()) {
    json g = {{"messages", messages}, {"tools", json::array()}, {"stop", json::array()}, {"thinking", false},
              {"responseFormat", "text"}, {"temperature", 0}};
    g.update(extra);
    return {{"id", id}, {"op", "generate"}, {"generate", g}};
}

std::string text(const std::vector<json>& replies) {
    std::string s;
    for (const auto& r : replies)
        if (r["type"] == "delta") s += r["text"].get<std::string>();
    return s;
}

// A helper greeted and holding the tiny model.
struct Loaded {
    HelperProcess helper;
    json model;
    std::vector<json> loadReplies;
    explicit Loaded(json loadExtra = json::object(), std::vector<std::string> env = {}) : helper({}, std::move(env)) {
        helper.send(hello());
        helper.until(1);
        helper.send(load(2, modelFolder(), std::move(loadExtra)));
        loadReplies = helper.until(2);
        model = loadReplies.back();
    }
};

TEST(HelperProcess, HandshakeAndDecodingRefusals) {
    HelperProcess h;
    h.send(json{{"id", 5}, {"op", "health"}});
    EXPECT_EQ(h.until(5).back()["error"]["message"], "The first request must be hello.");
    h.send(hello(6, 2));
    EXPECT_EQ(h.until(6).back()["error"]["message"], "This helper speaks protocol 1; the client asked for 2.");
    h.send(json{{"id", 7}, {"op", "hello"}});
    EXPECT_EQ(h.until(7).back()["error"]["message"], "This helper speaks protocol 1; the client asked for -1.");
    h.send(hello(8));
    auto r = h.until(8).back();
    EXPECT_EQ(r["type"], "hello");
    EXPECT_EQ(r["hello"]["protocolVersion"], 1);
    EXPECT_EQ(r["hello"]["runtime"].get<std::string>().find("network not denied"), std::string::npos);
    h.send(json{{"id", 9}, {"op", "fly"}});
    EXPECT_EQ(h.until(9).back()["error"]["code"], "invalidRequest");
    h.send(std::string("not json"));
    EXPECT_EQ(h.until(0).back()["error"]["code"], "invalidRequest");
    h.send(std::string("{\"id\":14,\"op\":\"countTokens\",\"text\":\"bad \xff byte\"}"));
    EXPECT_EQ(h.until(14).back()["error"]["code"], "invalidRequest");
    h.send(json{{"id", 10}, {"op", "generate"}, {"generate", json::object()}});
    EXPECT_EQ(h.until(10).back()["error"]["code"], "invalidRequest");
    h.send(json{{"id", 11}, {"op", "countTokens"}, {"text", "x"}});
    EXPECT_EQ(h.until(11).back()["error"]["message"], "No model is loaded.");
    h.send(json{{"id", 12}, {"op", "unload"}});
    EXPECT_EQ(h.until(12).back()["type"], "unloaded");
    h.send(json{{"id", 13}, {"op", "shutdown"}});
    EXPECT_EQ(h.until(13).back()["type"], "ok");
    EXPECT_EQ(h.exitStatus(), 0);
}

TEST(HelperProcess, LoadsAndDescribesTheModel) {
    Loaded l(json{{"maxSessions", 3}, {"revision", "r1"}});
    const json& m = l.model;
    ASSERT_EQ(m["type"], "loaded") << m.dump();
    EXPECT_EQ(m["model"]["modelID"], "tiny");
    EXPECT_EQ(m["model"]["directory"], modelFolder().string());
    EXPECT_EQ(m["model"]["architecture"], "llama");
    EXPECT_EQ(m["model"]["contextLength"], 4096);
    EXPECT_EQ(m["model"]["hasChatTemplate"], true);
    EXPECT_EQ(m["model"]["toolCalling"], "supported");
    EXPECT_EQ(m["model"]["jsonConstrained"], "supported");
    EXPECT_GT(m["model"]["weightsMemoryBytes"].get<std::int64_t>(), 0);
    // llama.cpp's own progress, rising, then 1.0 just before the description.
    std::vector<double> fractions;
    for (const auto& r : l.loadReplies)
        if (r["type"] == "progress") fractions.push_back(r["fraction"]);
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions[fractions.size() - 2], 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    l.helper.send(json{{"id", 3}, {"op", "countTokens"}, {"text", "héllo"}});
    EXPECT_EQ(l.helper.until(3).back()["count"], 6);  // byte-level: one token per byte
}

// The model's context comes from its folder's configuration: config.json's "max_position_embeddings"
// (or that of its "text_config"), else tokenizer_config.json's "model_max_length" below 10,000,000, and
// only then the GGUF's own figure (4096 for the tiny model). The room given never exceeds it.
TEST(HelperProcess, TheFoldersConfigurationGivesTheContextLength) {
    const TestSupport::TempDir scratch("zelk-runner-context");
    const struct {
        const char* name;
        const char* config;     // nullptr: no config.json
        const char* tokenizer;  // nullptr: no tokenizer_config.json
        int contextLength;
    } cases[] = {
        {"config wins over tokenizer and GGUF", R"({"max_position_embeddings": 2048})",
         R"({"model_max_length": 1000})", 2048},
        {"config's text_config", R"({"text_config": {"max_position_embeddings": 3000}})", nullptr, 3000},
        {"config above the GGUF's", R"({"max_position_embeddings": 6000})", nullptr, 6000},
        {"not a whole number", R"({"max_position_embeddings": 2048.5})", R"({"model_max_length": 1000})",
         1000},
        {"tokenizer only", nullptr, R"({"model_max_length": 1000})", 1000},
        {"tokenizer's placeholder", nullptr, R"({"model_max_length": 10000000})", 4096},
        {"neither", nullptr, nullptr, 4096},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch / std::to_string(++n);
        MLXRunner::TinyModel::write(dir);
        if (c.config) std::ofstream(dir / "config.json") << c.config;
        if (c.tokenizer) std::ofstream(dir / "tokenizer_config.json") << c.tokenizer;
        HelperProcess h;
        h.send(hello());
        h.until(1);
        h.send(load(2, dir));
        const json m = h.until(2).back();
        ASSERT_EQ(m["type"], "loaded") << m.dump();
        EXPECT_EQ(m["model"]["contextLength"], c.contextLength);
        EXPECT_EQ(m["model"]["grantedContextLength"], c.contextLength);
    }
}

// A context of 0 tokens, in the GGUF or in config.json, states no context: the description leaves it
// out and the helper gives the room it gives a model of unknown context.
TEST(HelperProcess, AContextOfNoTokensIsUnknown) {
    const TestSupport::TempDir scratch("zelk-runner-context0");
    const struct {
        const char* name;
        std::uint32_t gguf;
        const char* config;  // nullptr: no config.json
    } cases[] = {{"in the GGUF", 0, nullptr}, {"in config.json", 0, R"({"max_position_embeddings": 0})"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch / std::to_string(++n);
        MLXRunner::TinyModel::Options options;
        options.contextLength = c.gguf;
        MLXRunner::TinyModel::write(dir, options);
        if (c.config) std::ofstream(dir / "config.json") << c.config;
        HelperProcess h;
        h.send(hello());
        h.until(1);
        h.send(load(2, dir));
        const json m = h.until(2).back();
        ASSERT_EQ(m["type"], "loaded") << m.dump();
        EXPECT_FALSE(m["model"].contains("contextLength")) << m.dump();
        EXPECT_EQ(m["model"]["grantedContextLength"], 8192);
        h.send(generate(3, json::array({user("hi")}), {{"maxTokens", 2}}));
        EXPECT_EQ(h.until(3).back()["summary"]["effectiveContextLength"], 8192);
        h.send(generate(4, json::array({user("hi")}),
                        {{"maxTokens", 2}, {"responseFormat", "jsonConstrained"}}));
        const json constrained = h.until(4).back();
        ASSERT_EQ(constrained["type"], "finished") << constrained.dump();
        EXPECT_FALSE(constrained["summary"].contains("effectiveContextLength"));
    }
}

TEST(HelperProcess, LoadFailuresKeepServing) {
    const fs::path dir = fs::temp_directory_path() / ("zelk-runner-bad-" + std::to_string(getpid()));
    fs::create_directories(dir);
    HelperProcess h;
    h.send(hello());
    h.until(1);
    h.send(load(2, "models/tiny"));
    EXPECT_EQ(h.until(2).back()["error"]["message"], "The model directory does not exist: models/tiny");
    h.send(load(3, dir));
    EXPECT_EQ(h.until(3).back()["error"]["code"], "loadFailed");
    h.send(load(30, "/"));
    EXPECT_EQ(h.until(30).back()["error"]["message"],
              "This model is incomplete: no GGUF model file is in \u201C/\u201D.");
    // Truncated and hostile files: header cut short, absurd string length, a bare GGUF magic.
    const std::string good = [] {
        std::ifstream in(modelFolder() / "model.gguf", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::string hostile = good.substr(0, 24) + std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8) + good.substr(32, 200);
    std::uint64_t id = 4;
    for (const std::string& bytes : {good.substr(0, 1000), hostile, std::string("GGUF"), good.substr(0, good.size() * 9 / 10)}) {
        std::ofstream(dir / "model.gguf", std::ios::binary | std::ios::trunc) << bytes;
        h.send(load(id, dir));
        auto r = h.until(id).back();
        EXPECT_EQ(r["error"]["code"], "loadFailed") << r.dump();
        ++id;
    }
    // An architecture llama.cpp does not implement.
    MLXRunner::TinyModel::Options widget;
    widget.architecture = "widget";
    MLXRunner::TinyModel::write(dir, widget);
    h.send(load(19, dir));
    const std::string message = h.until(19).back()["error"]["message"];
    EXPECT_EQ(message.rfind("This model's architecture is not implemented in this version of llama.cpp (", 0), 0u) << message;
    EXPECT_NE(message.find("widget"), std::string::npos) << message;
    h.send(json{{"id", 20}, {"op", "health"}});
    EXPECT_EQ(h.until(20).back()["health"].contains("loadedModelID"), false);
    fs::remove_all(dir);
}

// A model file whose vocabulary repeats a token: llama.cpp would stop the process on it. The load is
// refused with a sentence and the helper goes on serving.
TEST(HelperProcess, AVocabularyThatRepeatsATokenIsRefused) {
    const TestSupport::TempDir scratch("zelk-runner-repeat");
    MLXRunner::TinyModel::Options twice;
    twice.tokenTexts = {{259, "<|im_end|>"}};
    MLXRunner::TinyModel::write(scratch / "m", twice);
    HelperProcess h;
    h.send(hello());
    h.until(1);
    h.send(load(2, scratch / "m"));
    const auto replies = h.until(2);
    ASSERT_FALSE(replies.empty()) << h.standardError();
    const json& r = replies.back();
    EXPECT_EQ(r["error"]["code"], "loadFailed");
    EXPECT_EQ(r["error"]["message"],
              "The model could not be loaded: The model's token list (tokenizer.ggml.tokens) holds the "
              "token \u201C<|im_end|>\u201D twice (ids 258 and 259).");
    h.send(load(3, modelFolder()));
    EXPECT_EQ(h.until(3).back()["type"], "loaded");
    EXPECT_EQ(h.standardError().find("GGML_ASSERT"), std::string::npos);
}

// Deterministic damage to the header, the metadata and the vocabulary of a model file, loaded through
// the helper as the application loads it: every file is refused with a sentence or loads (and then
// answers), and the helper lives through all of them.
TEST(HelperProcess, DamagedModelFilesAreRefusedOrLoadedNeverFatal) {
    const TestSupport::TempDir scratch("zelk-runner-mutants");
    const fs::path dir = scratch / "m";
    fs::create_directories(dir);
    const std::string good = [] {
        std::ifstream in(modelFolder() / "model.gguf", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The header ends where the first tensor's data starts: after the last tensor's name and fields.
    const std::string lastTensor = "blk.1.ffn_down.weight";
    const std::size_t headerEnd = good.find(lastTensor) + lastTensor.size() + 4 + 2 * 8 + 4 + 8;
    const std::size_t vocabulary = good.find("tokenizer.ggml.tokens");
    ASSERT_NE(vocabulary, std::string::npos);
    std::mt19937 rng(20270101);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const std::uint64_t edges[] = {0,          1,          2,           3,         4,    5,      6,
                                   7,          8,          12,          31,        32,   255,    256,
                                   259,        260,        0x7F,        0x80,      0xFF, 0xFFFF, 0x7FFFFFFF,
                                   0x80000000, 0xFFFFFFFF, 0x100000000, UINT64_MAX};
    HelperProcess h;
    h.send(hello());
    h.until(1);
    std::map<std::string, int> outcomes;
    std::uint64_t id = 2;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        // Half of the damage lands in the vocabulary, the rest anywhere in the header.
        const std::size_t from = round % 2 ? vocabulary : 0,
                          span = (round % 2 ? std::min(headerEnd, vocabulary + 4000) : headerEnd) - from;
        std::string what;
        switch (round % 4) {
            case 0:
            case 1:
                for (std::size_t n = 1 + below(4); n > 0; --n) {
                    const std::size_t at = from + below(span);
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
                    what += " bit@" + std::to_string(at);
                }
                break;
            case 2: {
                const std::size_t at = from + below(span - 8);
                const std::uint64_t v = edges[below(std::size(edges))];
                std::memcpy(bytes.data() + at, &v, below(2) ? 4 : 8);
                what = " edge@" + std::to_string(at) + "=" + std::to_string(v);
                break;
            }
            default: {
                // A token's text copied over its neighbour's, as a converter that repeats a token writes.
                const std::size_t at = from + below(span - 16);
                bytes.replace(at, 4, bytes.substr(at + 4 + below(12), 4));
                what = " copy@" + std::to_string(at);
            }
        }
        std::ofstream(dir / "model.gguf", std::ios::binary | std::ios::trunc) << bytes;
        h.send(load(id, dir));
        const auto replies = h.until(id);
        ASSERT_FALSE(replies.empty()) << "round " << round << what << ": no answer; " << h.standardError();
        const json& r = replies.back();
        ++id;
        if (r["type"] == "loaded") {
            ++outcomes["loaded"];
            h.send(generate(id, json::array({user("Hello there")}), {{"maxTokens", 4}}));
            const auto answer = h.until(id);
            ASSERT_FALSE(answer.empty()) << "round " << round << what << ": no answer; " << h.standardError();
            EXPECT_TRUE(answer.back()["type"] == "finished" || answer.back().contains("error"))
                << answer.back().dump();
            ++id;
        } else {
            ASSERT_EQ(r["type"], "error") << "round " << round << what << ": " << r.dump();
            const std::string message = r["error"]["message"];
            const bool sentence = message.rfind("The model could not be loaded: ", 0) == 0 ||
                                  message.rfind("This model's architecture is not implemented", 0) == 0;
            EXPECT_TRUE(sentence) << "round " << round << what << ": " << message;
            EXPECT_EQ(message.back(), message.back() == ')' ? ')' : '.') << message;
            ++outcomes["refused"];
        }
        h.standardError();  // drained, so that the helper never blocks on a full pipe
    }
    h.send(json{{"id", id}, {"op", "health"}});
    EXPECT_EQ(h.until(id).back()["type"], "health");
    EXPECT_GT(outcomes["refused"], 0);
    EXPECT_GT(outcomes["loaded"], 0);
    std::printf("damaged files: %d refused, %d loaded\n", outcomes["refused"], outcomes["loaded"]);
}

// Every shape value llama.cpp reads, at the edges and of the wrong type, for architectures of several
// kinds (dense, mixture of experts, experts only, even heads): each file is refused with a sentence or
// loads and answers, and the helper lives through all of them. llama.cpp itself stops the process on
// many of these (no layers, too many experts, expert groups without experts, an unknown rope scaling).
TEST(HelperProcess, NoShapeValueOfAModelFileStopsTheHelper) {
    const TestSupport::TempDir scratch("zelk-runner-shape");
    using Write = std::function<void(MLXRunner::GGUF::Writer&, const std::string&)>;
    const std::vector<std::pair<std::string, Write>> values = {
        {"0", [](auto& w, const std::string& k) { w.add(k, std::uint32_t{0}); }},
        {"1", [](auto& w, const std::string& k) { w.add(k, std::uint32_t{1}); }},
        {"-1", [](auto& w, const std::string& k) { w.addInt32(k, -1); }},
        {"100000", [](auto& w, const std::string& k) { w.add(k, std::uint32_t{100000}); }},
        {"4294967295", [](auto& w, const std::string& k) { w.add(k, std::uint32_t{0xFFFFFFFF}); }},
        {"2^40 (64-bit)", [](auto& w, const std::string& k) { w.addUInt64(k, 1ull << 40); }},
        {"text", [](auto& w, const std::string& k) { w.add(k, "x"); }},
        {"1.5", [](auto& w, const std::string& k) { w.add(k, 1.5f); }},
        {"list of 2 zeros", [](auto& w, const std::string& k) { w.add(k, std::vector<std::int32_t>{0, 0}); }},
        {"list of 2 huge", [](auto& w, const std::string& k) { w.add(k, std::vector<std::int32_t>{100000, 100000}); }},
        {"list of 600", [](auto& w, const std::string& k) { w.add(k, std::vector<std::int32_t>(600, 1)); }},
        {"list of numbers", [](auto& w, const std::string& k) { w.add(k, std::vector<float>{1, 1}); }},
    };
    const char* keys[] = {"block_count", "context_length", "embedding_length", "feed_forward_length",
                          "attention.head_count", "attention.head_count_kv", "attention.key_length",
                          "attention.value_length", "rope.dimension_count", "rope.freq_base", "rope.scaling.type",
                          "rope.scaling.factor", "attention.layer_norm_rms_epsilon", "attention.sliding_window",
                          "expert_count", "expert_used_count", "expert_shared_count", "expert_group_count",
                          "expert_group_used_count", "expert_feed_forward_length", "expert_gating_func",
                          "leading_dense_block_count", "vocab_size"};
    // A dense and a mixture-of-experts family, one that only runs with experts, one that needs even heads.
    const char* architectures[] = {"llama", "qwen3moe", "smallthinker", "qwen2"};
    HelperProcess h;
    h.send(hello());
    h.until(1);
    std::uint64_t id = 2;
    int n = 0;
    auto tryFile = [&](const std::string& what, const MLXRunner::TinyModel::Options& options) {
        const fs::path dir = scratch / std::to_string(n++);
        MLXRunner::TinyModel::write(dir, options);
        h.send(load(id, dir));
        const auto replies = h.until(id++);
        ASSERT_FALSE(replies.empty()) << what << ": the helper stopped; " << h.standardError();
        const json& r = replies.back();
        if (r["type"] == "loaded") {
            h.send(generate(id, json::array({user("Hi")}), {{"maxTokens", 2}}));
            const auto answer = h.until(id++);
            ASSERT_FALSE(answer.empty()) << what << ": the helper stopped answering; " << h.standardError();
        } else {
            ASSERT_EQ(r["type"], "error") << what << ": " << r.dump();
            const std::string message = r["error"]["message"];
            EXPECT_TRUE(message.starts_with("The model could not be loaded: ") ||
                        message.starts_with("This model's architecture is not implemented"))
                << what << ": " << message;
        }
        h.standardError();
        fs::remove_all(dir);
    };
    for (const char* architecture : architectures)
        for (const char* key : keys)
            for (const auto& [shown, write] : values) {
                MLXRunner::TinyModel::Options options;
                options.architecture = architecture;
                const std::string name = std::string(architecture) + "." + key;
                options.keys = [&](MLXRunner::GGUF::Writer& w) { write(w, name); };
                tryFile(name + " = " + shown, options);
                if (::testing::Test::HasFatalFailure()) return;
            }
    // Experts and their groups in combination, and a rope scaling llama.cpp does not know.
    const std::vector<std::pair<std::string, std::function<void(MLXRunner::GGUF::Writer&)>>> combinations = {
        {"more experts used than there are", [](auto& w) { w.add("llama.expert_count", std::uint32_t{8}), w.add("llama.expert_used_count", std::vector<std::int32_t>{2, 9}); }},
        {"groups not dividing the experts", [](auto& w) { w.add("llama.expert_count", std::uint32_t{8}), w.add("llama.expert_used_count", std::uint32_t{2}), w.add("llama.expert_group_count", std::uint32_t{3}), w.add("llama.expert_group_used_count", std::uint32_t{1}); }},
        {"as many groups as experts", [](auto& w) { w.add("llama.expert_count", std::uint32_t{8}), w.add("llama.expert_used_count", std::uint32_t{2}), w.add("llama.expert_group_count", std::uint32_t{8}), w.add("llama.expert_group_used_count", std::uint32_t{1}); }},
        {"every group used", [](auto& w) { w.add("llama.expert_count", std::uint32_t{8}), w.add("llama.expert_used_count", std::uint32_t{2}), w.add("llama.expert_group_count", std::uint32_t{2}), w.add("llama.expert_group_used_count", std::uint32_t{2}); }},
        {"no group used", [](auto& w) { w.add("llama.expert_count", std::uint32_t{8}), w.add("llama.expert_used_count", std::uint32_t{2}), w.add("llama.expert_group_count", std::uint32_t{2}); }},
        {"1025 experts", [](auto& w) { w.add("llama.expert_count", std::uint32_t{1025}), w.add("llama.expert_used_count", std::uint32_t{1}); }},
        {"513 layers", [](auto& w) { w.add("llama.block_count", std::uint32_t{513}); }},
        {"rope scaling \u201Cspiral\u201D", [](auto& w) { w.add("llama.rope.scaling.type", "spiral"); }},
    };
    for (const auto& [what, keys] : combinations) {
        MLXRunner::TinyModel::Options options;
        options.keys = keys;
        tryFile(what, options);
        if (::testing::Test::HasFatalFailure()) return;
    }
    h.send(json{{"id", id}, {"op", "health"}});
    EXPECT_EQ(h.until(id).back()["type"], "health");
    EXPECT_EQ(h.standardError().find("GGML_ASSERT"), std::string::npos);
}

// The sentences of the checks llama.cpp would stop on, and a file cut inside its tensor directory,
// which names the header as what is cut.
TEST(HelperProcess, ShapeRefusalsAndACutHeaderSayWhatIsWrong) {
    const TestSupport::TempDir scratch("zelk-runner-shape-words");
    const std::vector<std::pair<std::function<void(MLXRunner::GGUF::Writer&)>, std::string>> cases = {
        {[](auto& w) { w.add("llama.block_count", std::uint32_t{0}); },
         "The model's layer count (llama.block_count) is 0; llama.cpp loads models of 1 to 512 layers."},
        {[](auto& w) { w.add("llama.block_count", std::uint32_t{100000}); },
         "The model's layer count (llama.block_count) is 100000; llama.cpp loads models of 1 to 512 layers."},
        {[](auto& w) { w.add("llama.expert_count", std::uint32_t{1}); },
         "The model has 1 experts but does not say how many it uses per token (llama.expert_used_count)."},
        {[](auto& w) { w.add("llama.expert_used_count", std::uint32_t{2}); },
         "The model uses 2 experts per token (llama.expert_used_count) but has 0."},
        {[](auto& w) { w.add("llama.rope.scaling.type", "spiral"); },
         "The rope scaling type (llama.rope.scaling.type) \u201Cspiral\u201D is not one llama.cpp knows (none, "
         "linear, yarn or longrope)."},
    };
    HelperProcess h;
    h.send(hello());
    h.until(1);
    std::uint64_t id = 2;
    for (const auto& [keys, sentence] : cases) {
        MLXRunner::TinyModel::Options options;
        options.keys = keys;
        const fs::path dir = scratch / std::to_string(id);
        MLXRunner::TinyModel::write(dir, options);
        h.send(load(id, dir));
        const auto replies = h.until(id++);
        ASSERT_FALSE(replies.empty()) << h.standardError();
        EXPECT_EQ(replies.back()["error"]["message"], "The model could not be loaded: " + sentence);
    }
    const std::string good = [] {
        std::ifstream in(modelFolder() / "model.gguf", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::size_t inDirectory = good.find("blk.1.ffn_up.weight");
    ASSERT_NE(inDirectory, std::string::npos);
    const fs::path cut = scratch / "cut";
    fs::create_directories(cut);
    std::ofstream(cut / "model.gguf", std::ios::binary) << good.substr(0, inDirectory);
    h.send(load(id, cut));
    EXPECT_EQ(h.until(id++).back()["error"]["message"], "The model could not be loaded: The GGUF header is truncated.");
    std::ofstream(cut / "model.gguf", std::ios::binary | std::ios::trunc) << good.substr(0, good.size() - 100);
    h.send(load(id, cut));
    EXPECT_EQ(h.until(id++).back()["error"]["message"], "The model could not be loaded: The tensor data is truncated.");
}

// A hub's weights file named in capitals loads like any other.
TEST(HelperProcess, AModelFileNamedInCapitalsLoads) {
    const TestSupport::TempDir scratch("zelk-runner-capitals");
    MLXRunner::TinyModel::Options options;
    options.fileName = "Tiny-Q4_K_M.GGUF";
    MLXRunner::TinyModel::write(scratch / "m", options);
    HelperProcess h;
    h.send(hello());
    h.until(1);
    h.send(load(2, scratch / "m"));
    EXPECT_EQ(h.until(2).back()["type"], "loaded");
}

TEST(HelperProcess, GeneratesDeterministicallyWithSessionReuse) {
    Loaded l;
    auto& h = l.helper;
    json conversation = json::array({user("Tell me a story, caf\u00e9.")});
    h.send(generate(3, conversation, {{"maxTokens", 24}, {"sessionKey", "A"}}));
    auto first = h.until(3);
    const json& s1 = first.back();
    ASSERT_EQ(s1["type"], "finished") << s1.dump();
    EXPECT_FALSE(s1["summary"]["reusedSession"]);
    EXPECT_TRUE(s1["summary"]["coldStart"]);
    EXPECT_GT(s1["summary"]["completionTokens"].get<int>(), 0);
    const std::string answer = text(first);

    // Greedy decoding repeats itself without a session; a stop string inside that answer cuts it there.
    h.send(generate(4, conversation, {{"maxTokens", 24}}));
    EXPECT_EQ(text(h.until(4)), answer);
    ASSERT_GE(answer.size(), 8u);
    const std::size_t cut = answer.find(answer.substr(4, 2));
    h.send(generate(40, conversation, {{"maxTokens", 24}, {"stop", {answer.substr(4, 2)}}, {"sessionKey", "S"}}));
    auto stopped = h.until(40);
    EXPECT_EQ(stopped.back()["summary"]["stopReason"], "stopSequence");
    EXPECT_EQ(text(stopped), answer.substr(0, cut));

    // Turn 2 continues session A: the first turn comes from the cache up to the empty reasoning block the
    // template put after the generation prompt (history is rendered without it).
    conversation.push_back({{"role", "assistant"}, {"text", answer}, {"toolCalls", json::array()}});
    conversation.push_back(user("And then?"));
    h.send(generate(5, conversation, {{"maxTokens", 8}, {"sessionKey", "A"}}));
    const auto turn2 = h.until(5);
    const json s2 = turn2.back();
    ASSERT_EQ(s2["type"], "finished") << s2.dump();
    EXPECT_TRUE(s2["summary"]["reusedSession"]);
    EXPECT_FALSE(s2["summary"]["coldStart"]);
    EXPECT_EQ(s2["summary"]["cachedPromptTokens"].get<int>(), s1["summary"]["promptTokens"].get<int>() - 19);
    // Turn 3 still continues it though the client now sends the first turn decomposed (NFD): texts match
    // by canonical equivalence.
    conversation[0]["text"] = "Tell me a story, cafe\u0301.";
    conversation.push_back({{"role", "assistant"}, {"text", text(turn2)}, {"toolCalls", json::array()}});
    conversation.push_back(user("More."));
    h.send(generate(50, conversation, {{"maxTokens", 4}, {"sessionKey", "A"}}));
    EXPECT_TRUE(h.until(50).back()["summary"]["reusedSession"]);
    h.send(json{{"id", 6}, {"op", "health"}});
    EXPECT_EQ(h.until(6).back()["health"]["liveSessions"], 1);
    h.send(json{{"id", 7}, {"op", "resetSession"}});
    h.until(7);
    h.send(json{{"id", 8}, {"op", "health"}});
    EXPECT_EQ(h.until(8).back()["health"]["liveSessions"], 0);
}

// A client that sends the earlier turns back with white space added at their ends still continues its
// session, and as much of the prompt comes from the cache as when it sends them unchanged; white space
// added inside a message is an edit, and the session starts over.
TEST(HelperProcess, EarlierMessagesPaddedAtTheirEndsStillComeFromTheCache) {
    Loaded l;
    auto& h = l.helper;
    std::uint64_t id = 3;
    const std::string question = "Tell me a story.";
    struct Case {
        std::string name;
        std::function<std::string(const std::string&)> question, reply;
        bool reused;
    };
    const auto same = [](const std::string& t) { return t; };
    const std::vector<Case> cases{
        {"unchanged", same, same, true},
        {"reply padded", same, [](const std::string& t) { return "  " + t + "  \n"; }, true},
        {"both padded", [](const std::string& t) { return "\n " + t + "\t"; },
         [](const std::string& t) { return "\n" + t + " "; }, true},
        {"space inside the reply", same,
         [](const std::string& t) {
             std::size_t at = 3;  // after a whole character of the model's text
             while (at < t.size() && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) ++at;
             return t.substr(0, at) + "  " + t.substr(at);
         },
         false},
    };
    std::optional<json> unchanged;  // the second turn's summary without padding
    std::string unchangedText;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "K-" + c.name;  // a session of its own, begun the same way every time
        json conversation = json::array({user(question)});
        h.send(generate(id, conversation, {{"maxTokens", 12}, {"sessionKey", key}}));
        const std::string answer = text(h.until(id++));
        ASSERT_GE(answer.size(), 4u);
        conversation[0]["text"] = c.question(question);
        conversation.push_back(
            {{"role", "assistant"}, {"text", c.reply(answer)}, {"toolCalls", json::array()}});
        conversation.push_back(user("And then?"));
        h.send(generate(id, conversation, {{"maxTokens", 6}, {"sessionKey", key}}));
        const auto replies = h.until(id++);
        const json summary = replies.back()["summary"];
        ASSERT_EQ(replies.back()["type"], "finished") << replies.back().dump();
        EXPECT_EQ(summary["reusedSession"], c.reused);
        if (!unchanged) {
            unchanged = summary;
            unchangedText = text(replies);
            EXPECT_GT(summary["cachedPromptTokens"].get<int>(), 0);
        } else if (c.reused) {
            // The same prompt as the unchanged conversation's, the same part of it from the cache.
            EXPECT_EQ(summary["promptTokens"], (*unchanged)["promptTokens"]);
            EXPECT_EQ(summary["cachedPromptTokens"], (*unchanged)["cachedPromptTokens"]);
            EXPECT_EQ(text(replies), unchangedText);
        } else {
            EXPECT_LT(summary["cachedPromptTokens"].get<int>(),
                      (*unchanged)["cachedPromptTokens"].get<int>());
        }
    }
}

TEST(HelperProcess, RefusesWhatDoesNotFit) {
    Loaded l(json{{"contextLength", 256}});
    auto& h = l.helper;
    h.send(generate(3, json::array({user(std::string(400, 'x'))})));
    const json r = h.until(3).back();
    EXPECT_EQ(r["error"]["code"], "contextTooLong") << r.dump();
    h.send(generate(4, json::array({{{"role", "assistant"}, {"text", "hi"}, {"toolCalls", json::array()}}})));
    EXPECT_EQ(h.until(4).back()["error"]["code"], "invalidRequest");
    for (const int limit : {0, -5}) {
        h.send(generate(9, json::array({user("hi")}), {{"maxTokens", limit}}));
        const json refused = h.until(9).back();
        EXPECT_EQ(refused["error"]["code"], "invalidRequest") << limit;
        EXPECT_EQ(refused["error"]["message"], "maxTokens must be at least 1; " + std::to_string(limit) + " was asked for.");
    }
    // A full cache ends the answer with maxTokens, not a failure (greedy decoding of this model runs on).
    h.send(generate(5, json::array({user(std::string(50, 'y'))}), {{"maxTokens", 1000}}));
    const json full = h.until(5).back();
    ASSERT_EQ(full["type"], "finished") << full.dump();
    EXPECT_EQ(full["summary"]["stopReason"], "maxTokens");
    EXPECT_EQ(full["summary"]["promptTokens"].get<int>() + full["summary"]["completionTokens"].get<int>(), 255);
}

// The context check counts the conversation's texts (the system text, each message with its tool calls
// and each tool definition, one line apiece; this model has a token per byte) plus 4 per message, not
// the chat template's markup around them; a conversation fits only below the context in use.
TEST(HelperProcess, TheContextCheckCountsTheTextsPlusFourPerMessage) {
    Loaded l(json{{"contextLength", 256}});
    auto& h = l.helper;
    const json call = {{"id", "c1"}, {"name", "f"}, {"arguments", {{"x", 1}}}};
    const json withTool =
        json::array({user("a"),
                     {{"role", "assistant"}, {"text", "b"}, {"toolCalls", json::array({call})}},
                     {{"role", "tool"}, {"text", "r"}, {"toolCalls", json::array()}, {"toolCallID", "c1"}}});
    const json tool = {{"name", "f"}, {"summary", "g"}, {"parameters", json::object()}};
    struct Case {
        std::string name;
        json messages, extra;
        int estimate;
    };
    const std::vector<Case> cases = {
        // "S\n" + 60 bytes + 4: far fewer than the rendered prompt's tokens.
        {"system and one message",
         json::array({user(std::string(60, 'q'))}),
         {{"system", "S"}},
         1 + 1 + 60 + 4},
        // "\nhi\nf g {}" + 4
        {"tool definition", json::array({user("hi")}), {{"tools", json::array({tool})}}, 10 + 4},
        // "\na\nb f {\"x\":1}\nr" + 3 * 4
        {"tool call and result", withTool, json::object(), 16 + 12},
    };
    std::uint64_t id = 10;
    for (const auto& c : cases) {
        for (const int context : {c.estimate, c.estimate + 1}) {
            SCOPED_TRACE(c.name + ", context " + std::to_string(context));
            json extra = c.extra;
            extra["contextLength"] = context;
            extra["maxTokens"] = 1;
            h.send(generate(++id, c.messages, extra));
            const json r = h.until(id).back();
            if (context == c.estimate) {
                ASSERT_EQ(r["type"], "error") << r.dump();
                EXPECT_EQ(r["error"]["code"], "contextTooLong");
                EXPECT_EQ(r["error"]["message"], "This conversation is about " + std::to_string(c.estimate) +
                                                     " tokens, but the context in use holds " +
                                                     std::to_string(context) +
                                                     ". Shorten the request, send less of the workbook, or "
                                                     "pick a model with a longer context.");
            } else {
                EXPECT_EQ(r["type"], "finished") << r.dump();
            }
        }
    }
    // A prompt that cannot be decoded in the context the model was given is still refused, with its size.
    h.send(generate(++id, json::array({user(std::string(230, 'z'))}), {{"maxTokens", 1}}));
    const json r = h.until(id).back();
    EXPECT_EQ(r["error"]["code"], "contextTooLong") << r.dump();
}

TEST(HelperProcess, SessionsAreEvictedOldestFirst) {
    Loaded l(json{{"maxSessions", 2}});
    auto& h = l.helper;
    std::map<std::string, json> conversations;
    std::uint64_t id = 3;
    auto turn = [&](const std::string& key) {
        json& c = conversations[key];
        if (c.is_null()) c = json::array();
        c.push_back(user("Turn for " + key));
        h.send(generate(id, c, {{"maxTokens", 6}, {"sessionKey", key}}));
        auto replies = h.until(id++);
        c.push_back({{"role", "assistant"}, {"text", text(replies)}, {"toolCalls", json::array()}});
        return replies.back()["summary"]["reusedSession"].get<bool>();
    };
    EXPECT_FALSE(turn("A"));
    EXPECT_FALSE(turn("B"));
    EXPECT_FALSE(turn("C"));  // A is evicted
    EXPECT_TRUE(turn("B"));   // B moves behind C
    EXPECT_FALSE(turn("A"));  // A starts over; C is evicted
    EXPECT_TRUE(turn("B"));
    h.send(json{{"id", 99}, {"op", "health"}});
    EXPECT_EQ(h.until(99).back()["health"]["liveSessions"], 2);
}

TEST(HelperProcess, SampledTextIsAlwaysWellFormedUTF8) {
    Loaded l;
    auto& h = l.helper;
    // Random weights over a byte vocabulary write bytes that form no character and pieces that end
    // inside one: every delta still decodes, and the generation still ends with its summary.
    for (int seed = 1; seed <= 3; ++seed) {
        h.send(generate(3, json::array({user("x")}), {{"maxTokens", 300}, {"temperature", 1.5}, {"seed", seed}}));
        auto replies = h.until(3);
        EXPECT_EQ(replies.back()["type"], "finished");
        if (seed == 1) {
            EXPECT_NE(text(replies).find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
        }
    }
}

TEST(HelperProcess, CancelAndHealthDuringGeneration) {
    Loaded l(json{{"contextLength", 16384}});
    auto& h = l.helper;
    // A long prompt keeps the decode busy; health is answered meanwhile and cancel stops it.
    h.send(generate(3, json::array({user(std::string(3500, 'z'))}), {{"maxTokens", 4000}}));
    h.send(json{{"id", 4}, {"op", "health"}});
    const json health = h.until(4, 5).back();
    EXPECT_EQ(health["type"], "health");
    h.send(json{{"id", 5}, {"op", "cancel"}, {"target", 3}});
    EXPECT_EQ(h.until(5, 5).back()["type"], "ok");
    const json end = h.until(3, 10).back();
    EXPECT_EQ(end["summary"]["stopReason"], "cancelled") << end.dump();
    // Unload while a generation runs: its final reply comes first, then unloaded.
    h.send(generate(8, json::array({user(std::string(3500, 'v'))}), {{"maxTokens", 100000}}));
    h.send(json{{"id", 9}, {"op", "unload"}});
    EXPECT_EQ(h.until(8, 10).back()["summary"]["stopReason"], "cancelled");
    EXPECT_EQ(h.until(9, 5).back()["type"], "unloaded");
    h.send(load(10, modelFolder(), json{{"contextLength", 16384}}));
    ASSERT_EQ(h.until(10).back()["type"], "loaded");
    // Shutdown while a generation runs: its final reply comes first.
    h.send(generate(6, json::array({user(std::string(3500, 'w'))}), {{"maxTokens", 100000}}));
    h.send(json{{"id", 7}, {"op", "shutdown"}});
    const json g = h.until(6, 10).back();
    EXPECT_EQ(g["summary"]["stopReason"], "cancelled");
    EXPECT_EQ(h.until(7, 5).back()["type"], "ok");
    EXPECT_EQ(h.exitStatus(), 0);
}

TEST(HelperProcess, ConstrainedOutputFollowsTheSchema) {
    Loaded l;
    auto& h = l.helper;
    const json schema = {{"type", "object"},
                         {"properties", {{"ok", {{"type", "boolean"}}}, {"kind", {{"enum", {"red", "green"}}}},
                                         {"n", {{"type", "integer"}}}}},
                         {"required", {"ok", "kind", "n"}}};
    for (int seed : {1, 2, 3}) {
        h.send(generate(10 + static_cast<std::uint64_t>(seed), json::array({user("Answer.")}),
                        {{"responseFormat", "jsonConstrained"}, {"jsonSchema", schema}, {"temperature", 1.0},
                         {"seed", seed}, {"maxTokens", 200}}));
        auto replies = h.until(10 + static_cast<std::uint64_t>(seed));
        const json& end = replies.back();
        ASSERT_EQ(end["type"], "finished") << end.dump();
        ASSERT_EQ(end["summary"]["stopReason"], "endOfTurn") << text(replies);
        EXPECT_TRUE(end["summary"]["jsonValid"]);
        const json v = json::parse(text(replies));
        EXPECT_TRUE(v["ok"].is_boolean());
        EXPECT_TRUE(v["kind"] == "red" || v["kind"] == "green");
        EXPECT_TRUE(v["n"].is_number_integer());
    }
    // Names and values that need escaping in the grammar, nested objects and arrays, the empty schema.
    const json awkward[] = {
        {{"type", "object"}, {"properties", {{"a\"b\\c \u00e9", {{"enum", {"x\ny", "\u00fc", 3, nullptr}}}},
                                             {"list", {{"type", "array"}, {"items", {{"type", "number"}}}, {"maxItems", 2}}},
                                             {"inner", {{"type", "object"}, {"properties", {{"k", {{"const", "v"}}}}}}}}}},
        json::object()};
    for (const auto& schema : awkward) {
        h.send(generate(30, json::array({user("x")}), {{"responseFormat", "jsonConstrained"}, {"jsonSchema", schema},
                                                       {"maxTokens", 60}, {"temperature", 1.0}, {"seed", 9}}));
        const json end = h.until(30).back();
        EXPECT_EQ(end["type"], "finished") << end.dump();
    }
    // Numbers drawn at random under the grammar: each one a double can hold, whatever exponent is drawn.
    const json numbers = {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 1}};
    for (int seed = 1; seed <= 12; ++seed) {
        h.send(generate(40, json::array({user("Numbers.")}), {{"responseFormat", "jsonConstrained"}, {"jsonSchema", numbers},
                                                              {"maxTokens", 120}, {"temperature", 1.5}, {"seed", seed}}));
        const auto replies = h.until(40);
        const json end = replies.back();
        ASSERT_EQ(end["type"], "finished") << end.dump();
        if (end["summary"]["stopReason"] != "endOfTurn") continue;  // cut at the limit: not a whole value
        EXPECT_TRUE(end["summary"]["jsonValid"]) << seed << ": " << text(replies);
        for (const auto& n : json::parse(text(replies))) EXPECT_TRUE(std::isfinite(n.get<double>())) << text(replies);
    }
    h.send(generate(20, json::array({user("x")}), {{"responseFormat", "jsonConstrained"}, {"jsonSchema", {{"type", "widget"}}}}));
    const json bad = h.until(20).back();
    EXPECT_EQ(bad["error"]["code"], "invalidRequest");
    EXPECT_EQ(bad["error"]["message"].get<std::string>().rfind("The JSON Schema could not be compiled into a grammar: ", 0), 0u);
}

// Byte tokens drawn at random under a grammar: stray continuation bytes, overlong forms and lead bytes
// that start no character are never taken, a character split over tokens arrives whole, and a string
// holds no more characters than its maxLength.
TEST(HelperProcess, ConstrainedStringsAreWellFormedAndKeepTheirLength) {
    Loaded l;
    auto& h = l.helper;
    const auto characters = [](const std::string& s) {
        return std::count_if(s.begin(), s.end(),
                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    const struct {
        const char* name;
        json schema;
        std::function<std::string(const json&)> string;
        long maxLength;
    } cases[] = {
        {"a string",
         {{"type", "string"}, {"maxLength", 2}},
         [](const json& v) { return v.get<std::string>(); },
         2},
        {"a member",
         {{"type", "object"},
          {"properties", {{"a", {{"type", "string"}, {"maxLength", 4}}}}},
          {"required", {"a"}}},
         [](const json& v) { return v["a"].get<std::string>(); },
         4},
    };
    std::uint64_t id = 10;
    for (const auto& c : cases)
        for (const double temperature : {1.0, 1.5})
            for (int seed = 0; seed < 6; ++seed) {
                SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + ", temperature " +
                             std::to_string(temperature));
                h.send(generate(++id, json::array({user("give json")}),
                                {{"responseFormat", "jsonConstrained"},
                                 {"jsonSchema", c.schema},
                                 {"temperature", temperature},
                                 {"seed", seed},
                                 {"maxTokens", 60}}));
                const auto replies = h.until(id);
                ASSERT_EQ(replies.back()["type"], "finished") << replies.back().dump();
                const std::string t = text(replies);
                EXPECT_EQ(t.find("\xEF\xBF\xBD"), std::string::npos) << t;  // U+FFFD
                if (replies.back()["summary"]["stopReason"] != "endOfTurn") continue;
                const json v = json::parse(t);
                EXPECT_LE(characters(c.string(v)), c.maxLength) << t;
            }
}

// The helper's address space capped just above what it holds with the model loaded (as ulimit -v does):
// an answer that cannot get its thread or its memory is an error reply, the helper keeps serving, and
// answers again once the limit is lifted.
TEST(HelperProcess, AnAddressSpaceLimitEndsTheAnswerNotTheHelper) {
    Loaded l;
    auto& h = l.helper;
    ASSERT_EQ(l.model["type"], "loaded");
    std::int64_t size = 0;
    std::ifstream status("/proc/" + std::to_string(h.pid()) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) size = std::stoll(line.substr(7)) * 1024;
    ASSERT_GT(size, 0);
    rlimit original{};
    ASSERT_EQ(prlimit(h.pid(), RLIMIT_AS, nullptr, &original), 0);
    const rlimit tight{static_cast<rlim_t>(size + (2 << 20)), original.rlim_max};
    ASSERT_EQ(prlimit(h.pid(), RLIMIT_AS, &tight, nullptr), 0);

    h.send(generate(3, json::array({user("hello")}), {{"maxTokens", 8}}));
    const json refused = h.until(3).back();
    EXPECT_EQ(refused["type"], "error") << refused.dump();
    EXPECT_EQ(refused["error"]["code"], "generationFailed") << refused.dump();
    h.send(json{{"id", 4}, {"op", "health"}});
    EXPECT_EQ(h.until(4).back()["type"], "health");
    EXPECT_FALSE(h.exitStatus(0.1)) << "the helper is still running";

    ASSERT_EQ(prlimit(h.pid(), RLIMIT_AS, &original, nullptr), 0);
    h.send(generate(5, json::array({user("hello")}), {{"maxTokens", 8}}));
    EXPECT_EQ(h.until(5).back()["type"], "finished");
}

TEST(HelperProcess, ThinkingFollowsTheFamilyAndReachesTheTemplate) {
    // A config.json naming a family whose thinking is switched by enable_thinking.
    const fs::path dir = fs::temp_directory_path() / ("zelk-runner-qwen-" + std::to_string(getpid()));
    MLXRunner::TinyModel::write(dir);
    std::ofstream(dir / "config.json") << R"({"model_type": "qwen3", "vision_config": {}})";
    HelperProcess h;
    h.send(hello());
    h.until(1);
    h.send(load(2, dir));
    const json m = h.until(2).back();
    ASSERT_EQ(m["type"], "loaded") << m.dump();
    EXPECT_EQ(m["model"]["family"], "qwen3");
    EXPECT_EQ(m["model"]["thinking"], "toggleable");
    EXPECT_EQ(m["model"]["vision"], "unsupported");
    EXPECT_NE(h.standardError().find("declares a vision tower; this helper loads it as text only"), std::string::npos);
    std::int64_t prompt[2] = {0, 0};
    for (bool thinking : {false, true}) {
        h.send(generate(3, json::array({user("hi")}), {{"maxTokens", 2}, {"thinking", thinking}}));
        const json end = h.until(3).back();
        EXPECT_EQ(end["summary"]["thinkingApplied"], thinking);
        prompt[thinking] = end["summary"]["promptTokens"].get<std::int64_t>();
    }
    // Without thinking the template closes an empty reasoning block: "<think>\n\n</think>\n\n", a token a byte.
    EXPECT_EQ(prompt[0] - prompt[1], 19);
    fs::remove_all(dir);
}

// An always-thinking model whose template opens the reasoning block: every generated token is
// reasoning, and the summary counts them as generated, whatever bytes they were.
TEST(HelperProcess, ReasoningTokensAreGeneratedTokens) {
    const TestSupport::TempDir scratch("zelk-runner-think");
    MLXRunner::TinyModel::Options thinks;
    thinks.chatTemplate =
        "{%- for m in messages %}{{ '<|im_start|>' + m.role + '\\n' + m.content + '<|im_end|>\\n' }}{%- "
        "endfor %}"
        "{%- if add_generation_prompt %}{{ '<|im_start|>assistant\\n<think>\\n' }}{%- endif %}";
    MLXRunner::TinyModel::write(scratch / "m", thinks);
    HelperProcess h;
    h.send(hello());
    h.until(1);
    h.send(json{
        {"id", 2},
        {"op", "load"},
        {"load", {{"modelID", "org/DeepSeek-R1-Distill-Tiny"}, {"directory", (scratch / "m").string()}}}});
    const json m = h.until(2).back();
    ASSERT_EQ(m["model"]["thinking"], "alwaysOn") << m.dump();
    for (const double temperature : {0.0, 1.5}) {
        SCOPED_TRACE(temperature);
        h.send(generate(3, json::array({user("hi")}),
                        {{"maxTokens", 20}, {"temperature", temperature}, {"seed", 4}}));
        const auto replies = h.until(3);
        const json& s = replies.back()["summary"];
        ASSERT_EQ(s["stopReason"], "maxTokens") << replies.back().dump();
        ASSERT_EQ(s["reasoningUnterminated"], true);
        EXPECT_EQ(s["completionTokens"], 20);
        EXPECT_EQ(s["reasoningTokens"], 20);
    }
}

// A model without a chat template, or with one that does not parse or render, loads but cannot chat; the
// description says why its template cannot be used, so that the application can say it at load.
TEST(HelperProcess, AModelWithoutAUsableChatTemplateCannotChat) {
    struct Case {
        std::string chatTemplate;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases{
        {"", std::nullopt},
        {"{{ messages[0].content }}{% if add_generation_prompt %}", "The template has an unclosed block."},
        {"<|im_start|>{{ messages[0].content", "The template has an unclosed tag."},
        {"{{ messages | nosuchfilter }}", "The template uses an unknown filter nosuchfilter."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chatTemplate);
        const fs::path dir = fs::temp_directory_path() / ("zelk-runner-plain-" + std::to_string(getpid()));
        MLXRunner::TinyModel::Options plain;
        plain.chatTemplate = c.chatTemplate;
        MLXRunner::TinyModel::write(dir, plain);
        HelperProcess h;
        h.send(hello());
        h.until(1);
        h.send(load(2, dir));
        const json m = h.until(2).back()["model"];
        EXPECT_EQ(m["hasChatTemplate"], false);
        EXPECT_EQ(m["toolCalling"], "unsupported");
        EXPECT_EQ(m["jsonInstructed"], "unsupported");
        EXPECT_EQ(m["jsonConstrained"], "unsupported");
        if (c.problem)
            EXPECT_EQ(m["chatTemplateProblem"], *c.problem);
        else
            EXPECT_FALSE(m.contains("chatTemplateProblem"));
        h.send(generate(3, json::array({user("hi")})));
        EXPECT_EQ(h.until(3).back()["error"]["message"],
                  "This model has no chat template, so it cannot hold a conversation.");
        fs::remove_all(dir);
    }
}

TEST(HelperProcess, ShutdownDuringALoad) {
    HelperProcess h;
    h.send(hello());
    h.until(1);
    h.send(load(2, modelFolder()));
    h.send(json{{"id", 3}, {"op", "shutdown"}});
    EXPECT_EQ(h.until(3).back()["type"], "ok");
    EXPECT_EQ(h.exitStatus(), 0);
}

TEST(HelperProcess, EndOfInputAndOverlongLines) {
    HelperProcess h;
    h.send(hello());
    h.until(1);
    h.send(std::string(70u << 20, 'x'));
    EXPECT_EQ(h.exitStatus(), 0);
    EXPECT_NE(h.standardError().find("zelk-mlx-runner: request line too long"), std::string::npos);
}

TEST(HelperProcess, VersionWinsOverSelfTest) {
    HelperProcess h({"--self-test", "--version"});
    const auto line = h.nextLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("zelk-mlx-runner 1.0.0 (protocol 1; llama.cpp ", 0), 0u) << *line;
    EXPECT_EQ(h.exitStatus(), 0);
}

TEST(HelperProcess, NetworkIsDenied) {
    struct Case {
        std::vector<std::string> env;
        const char* network;
        bool marker;
    } cases[] = {{{}, "network=denied", false},
                 {{"ZELK_MLX_ALLOW_NETWORK=1"}, "network=NOT denied", true},
                 {{"ZELK_MLX_ALLOW_NETWORK=true"}, "network=denied", false},
                 {{"ZELK_MLX_TEST_SANDBOX_FAILS=1"}, "network=NOT denied", true}};
    for (const auto& c : cases) {
        HelperProcess test({"--self-test"}, c.env);
        const auto line = test.nextLine();
        ASSERT_TRUE(line);
        EXPECT_NE(line->find("sum=14.0 backend=cpu " + std::string(c.network) + " arch="), std::string::npos) << *line;
        EXPECT_EQ(test.exitStatus(), 0);
        HelperProcess h({}, c.env);
        h.send(hello());
        const std::string runtime = h.until(1).back()["hello"]["runtime"];
        EXPECT_EQ(runtime.find("(network not denied)") != std::string::npos, c.marker) << c.network;
    }
}

}  // namespace
