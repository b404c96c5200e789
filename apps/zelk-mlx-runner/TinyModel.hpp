#pragma once

// A tiny llama-architecture GGUF model for tests and benchmarks: a byte-level vocabulary of 256 byte
// tokens and four special tokens, a chat template in the common "<|im_start|>" style with tools and a
// thinking switch, and two 32-wide F32 layers with weights from a seeded generator. It answers nonsense,
// but deterministic nonsense, at the speed of a real decode loop.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "GGUF.hpp"

namespace MLXRunner::TinyModel {

inline constexpr std::int32_t vocabularySize = 260;
inline constexpr std::int32_t imEnd = 258;  // end of a turn, the end-of-sequence token

struct Options {
    std::uint32_t seed = 7;
    std::uint32_t contextLength = 4096;
    std::optional<std::string> chatTemplate;  // the built-in template when absent; "" for none
    std::string architecture = "llama";
    // The shape: the defaults make a model of a few hundred kilobytes for tests; benchmarks ask for
    // one of a real model's size (768 wide, 13 blocks: about 180 MB in F16).
    std::uint32_t embedding = 32, feedForward = 64, blocks = 2, heads = 4;
    bool halfPrecision = false;  // matrices in F16 (norms stay F32), as most published models are
    std::map<std::int32_t, std::string> tokenTexts;  // tokens whose texts replace the built-in ones
    // Metadata written first, in place of the built-in keys it names (a built-in key already written
    // is not written again).
    std::function<void(GGUF::Writer&)> keys;
    std::string fileName = "model.gguf";
};

std::string defaultTemplate();

// Writes a folder holding the model file (options.fileName); creates the folder when missing. Throws
// GGUF::GGUFError.
void write(const std::filesystem::path& folder, const Options& options = {});

}  // namespace MLXRunner::TinyModel
