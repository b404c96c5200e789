/*
 * Builds a small GGUF model file from options: metadata, a 260-token vocabulary, a chat template
 * and pseudo-random weights. Everything is gathered in one GGUF writer and reaches the disk in the
 * last step of write(). Keys from the options go in first and win over the built-in ones. One
 * generator, seeded from the options, feeds the weight matrices in turn, so the order in which
 * tensors are added decides their values.
 */
#include "TinyModel.hpp"

#include <cmath>
#include <random>
#include <vector>

#include "GGUF.hpp"

namespace MLXRunner::TinyModel {

namespace {

// The printable stand-in for each byte that byte-level vocabularies use.
std::string byteToken(int b) {
    // A printable byte keeps its value as code point; another becomes 256 plus the number of
    // unprintable bytes below it. A space (32) has 32 of those before it, so it becomes 288,
    // written as the bytes C4 A0.
    int cp = b;
    if (!((b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255))) {
        int n = 0;
        for (int x = 0; x < b; ++x)
            if (!((x >= 33 && x <= 126) || (x >= 161 && x <= 172) || (x >= 174 && x <= 255))) ++n;
        cp = 256 + n;
    }
    std::string s;
    if (cp < 0x80)
        s += static_cast<char>(cp);
    else {
        // Two bytes of UTF-8 are enough: 68 byte values are unprintable, so the highest code point
        // is 256 + 67 = 323, far below the 0x800 where three bytes start.
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

}  // namespace

// A leading system message is printed ahead of the loop, within the tools block when there are
// tools, so the loop skips it; a later system message takes the general branch. The "<tool_call>"
// text is also what makes ToolCallParser::formatFor choose the tagged format.
std::string defaultTemplate() {
    return R"TPL({%- if tools %}
{{- '<|im_start|>system\n' }}
{%- if messages[0].role == 'system' %}{{- messages[0].content + '\n\n' }}{%- endif %}
{{- '# Tools\n<tools>' }}
{%- for tool in tools %}{{- '\n' }}{{- tool | tojson }}{%- endfor %}
{{- '\n</tools>\nCall a tool with <tool_call>{"name": ..., "arguments": ...}</tool_call>.<|im_end|>\n' }}
{%- elif messages[0].role == 'system' %}
{{- '<|im_start|>system\n' + messages[0].content + '<|im_end|>\n' }}
{%- endif %}
{%- for message in messages %}
{%- if message.role == 'system' and loop.first %}
{%- elif message.role == 'assistant' %}
{{- '<|im_start|>assistant\n' + message.content }}
{%- if message.tool_calls %}{%- for call in message.tool_calls %}
{{- '\n<tool_call>\n{"name": "' + call.function.name + '", "arguments": ' + (call.function.arguments | tojson) + '}\n</tool_call>' }}
{%- endfor %}{%- endif %}
{{- '<|im_end|>\n' }}
{%- elif message.role == 'tool' %}
{{- '<|im_start|>user\n<tool_response>\n' + message.content + '\n</tool_response><|im_end|>\n' }}
{%- else %}
{{- '<|im_start|>' + message.role + '\n' + message.content + '<|im_end|>\n' }}
{%- endif %}
{%- endfor %}
{%- if add_generation_prompt %}{{- '<|im_start|>assistant\n' }}
{%- if enable_thinking is defined and enable_thinking is false %}{{- '<think>\n\n</think>\n\n' }}{%- endif %}
{%- endif %})TPL";
}

void write(const std::filesystem::path& folder, const Options& options) {
    const std::uint32_t embd = options.embedding, heads = options.heads, ff = options.feedForward,
                        layers = options.blocks;
    const bool half = options.halfPrecision;
    // Weights scaled to the width, so that activations stay of the same size whatever the shape.
    const float wide = 0.2f * std::sqrt(32.0f / static_cast<float>(embd));
    std::filesystem::create_directories(folder);
    // Kept apart from the writer below, so that add() asks only whether the options gave a key.
    GGUF::Writer given;
    if (options.keys) options.keys(given);
    // The built-in keys, each unless the options gave it.
    GGUF::Writer w = given;
    const auto add = [&](const std::string& key, const auto& value) {
        if (!given.has(key)) w.add(key, value);
    };
    add("general.architecture", options.architecture);
    add("general.name", "tiny");
    add("general.file_type", std::uint32_t{half ? 1u : 0u});
    const std::string a = options.architecture + ".";
    add(a + "context_length", options.contextLength);
    add(a + "embedding_length", embd);
    add(a + "block_count", layers);
    add(a + "feed_forward_length", ff);
    add(a + "attention.head_count", heads);
    add(a + "attention.head_count_kv", heads);
    add(a + "attention.layer_norm_rms_epsilon", 1e-5f);
    // Width of one attention head, by integer division: 32 / 4 = 8 by default. The head count must
    // not be zero.
    add(a + "rope.dimension_count", embd / heads);
    add(a + "rope.freq_base", 10000.0f);
    std::vector<std::string> tokens;
    std::vector<std::int32_t> types;
    // The token id equals the byte value here; type 1 marks a normal token.
    for (int b = 0; b < 256; ++b) tokens.push_back(byteToken(b)), types.push_back(1);
    // These take ids 256 to 259 in this order, type 3 marking control tokens. The order is tied to
    // imEnd (258), to the bos id 256 below and to vocabularySize.
    for (const char* s : {"<|bos|>", "<|im_start|>", "<|im_end|>", "<|endoftext|>"})
        tokens.push_back(s), types.push_back(3);
    // Ids outside 0 to 259 are ignored, so the vocabulary keeps the size the tensors are made for.
    // A replaced token keeps its type.
    for (const auto& [id, text] : options.tokenTexts)
        if (id >= 0 && static_cast<std::size_t>(id) < tokens.size())
            tokens[static_cast<std::size_t>(id)] = text;
    add("tokenizer.ggml.model", "gpt2");
    add("tokenizer.ggml.pre", "default");
    add("tokenizer.ggml.tokens", tokens);
    add("tokenizer.ggml.token_type", types);
    // Without merges no two byte tokens are joined, so ordinary text gives one token per byte.
    add("tokenizer.ggml.merges", std::vector<std::string>{});
    add("tokenizer.ggml.bos_token_id", std::uint32_t{256});
    add("tokenizer.ggml.eos_token_id", std::uint32_t{imEnd});
    add("tokenizer.ggml.add_bos_token", false);
    // Absent means the built-in template, while an empty string leaves the key out.
    const std::string tpl = options.chatTemplate.value_or(defaultTemplate());
    if (!tpl.empty()) add("tokenizer.chat_template", tpl);

    std::mt19937 rng(options.seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    // Each call draws n further values from the shared generator, so adding, removing or
    // reordering calls changes the weights that follow.
    auto random = [&](std::size_t n, float scale) {
        std::vector<float> v(n);
        for (auto& x : v) x = normal(rng) * scale;
        return v;
    };
    auto ones = [](std::size_t n) { return std::vector<float>(n, 1.0f); };
    const std::uint64_t V = vocabularySize;
    // GGUF lists the dimension that is contiguous in memory first: this is 260 rows of embd
    // values.
    w.addTensor("token_embd.weight", {embd, V}, random(embd * V, 1.0f), half);
    w.addTensor("output_norm.weight", {embd}, ones(embd));
    w.addTensor("output.weight", {embd, V},
                random(embd * V, 0.5f * std::sqrt(32.0f / static_cast<float>(embd))), half);
    for (std::uint32_t l = 0; l < layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        w.addTensor(p + "attn_norm.weight", {embd}, ones(embd));
        // The product is taken in size_t, since two 32-bit widths could overflow when multiplied.
        for (const char* t : {"attn_q.weight", "attn_k.weight", "attn_v.weight", "attn_output.weight"})
            w.addTensor(p + t, {embd, embd}, random(std::size_t{embd} * embd, wide), half);
        w.addTensor(p + "ffn_norm.weight", {embd}, ones(embd));
        w.addTensor(p + "ffn_gate.weight", {embd, ff}, random(std::size_t{embd} * ff, wide), half);
        w.addTensor(p + "ffn_up.weight", {embd, ff}, random(std::size_t{embd} * ff, wide), half);
        // The sides are swapped against gate and up, because this matrix leads from the wider
        // layer back to the embedding width.
        w.addTensor(p + "ffn_down.weight", {ff, embd}, random(std::size_t{embd} * ff, wide), half);
    }
    w.write(folder / options.fileName);
}

}  // namespace MLXRunner::TinyModel
