#pragma once

// The facts the model helper needs from a model folder, read without loading any weights: vision part,
// context length, model type, quantisation bits and chat template, from config.json,
// tokenizer_config.json, chat_template.jinja and chat_template.json.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace MLXRunnerProtocol {

struct ModelConfigSummary {
    bool hasVision = false;
    std::optional<std::int64_t> contextLength;
    std::optional<std::string> modelType;
    bool templateSupportsTools = false;     // the template mentions "tools" or "tool_call"
    bool templateSupportsThinking = false;  // the template mentions "enable_thinking" or "<think>"
    std::optional<std::string> chatTemplate;
    std::optional<std::int64_t> quantizationBits;
    bool hasConfig = false;  // config.json was read and is an object
    bool operator==(const ModelConfigSummary&) const = default;

    // Never fails: a file that is missing, unreadable or not a JSON object counts as absent.
    static ModelConfigSummary read(const std::filesystem::path& directory);
};

// Bits per weight of a llama.cpp GGUF file type ("general.file_type"), for the quantisation text
// ("4-bit"); nothing for types that are not quantised (F32, F16, BF16) or unknown.
std::optional<int> ggufQuantizationBits(std::int64_t fileType);

// The value types of GGUF metadata, by their number in the file, and the bytes of one scalar of a type
// (0 for a string, an array or an unknown type).
namespace GGUFType {
enum : std::uint32_t { u8 = 0, i8, u16, i16, u32, i32, f32, boolean, string, array, u64, i64, f64 };
}
std::uint64_t ggufScalarBytes(std::uint32_t type);

}  // namespace MLXRunnerProtocol
