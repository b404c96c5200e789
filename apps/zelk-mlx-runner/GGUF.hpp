#pragma once

// GGUF model files: reading the metadata the helper describes a model with, and writing small files.
// The reader walks the header only (never the tensor data) and checks every length against the file's
// size before it reads, so a truncated or hostile file gives a GGUFError, never a crash or a huge
// allocation.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace MLXRunner::GGUF {

class GGUFError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Metadata {
    std::uint32_t version = 0;
    std::uint64_t tensorCount = 0;
    std::optional<std::string> architecture;    // general.architecture
    std::optional<std::string> name;            // general.name
    std::optional<std::int64_t> contextLength;  // <architecture>.context_length
    std::optional<std::int64_t> fileType;       // general.file_type (llama.cpp's ftype numbers)
    std::optional<std::string> chatTemplate;    // tokenizer.chat_template
    std::optional<std::string> bosToken;        // text of tokenizer.ggml.bos_token_id
    std::optional<std::string> eosToken;        // text of tokenizer.ggml.eos_token_id
};

// Throws GGUFError naming what is wrong ("The file is not a GGUF model.", "The GGUF header is
// truncated.", ...).
Metadata read(const std::filesystem::path& file);

// Bits per weight of a llama.cpp file type, for the quantisation text ("4-bit"); nothing for types
// that are not quantised (F32, F16, BF16) or unknown.
std::optional<int> quantizationBits(std::int64_t fileType);

// Builds a GGUF file in memory: metadata in the order added, then tensors (F32 only) aligned to 32.
class Writer {
  public:
    void add(const std::string& key, const std::string& value);
    void add(const std::string& key, const char* value) { add(key, std::string(value)); }
    void add(const std::string& key, std::uint32_t value);
    void add(const std::string& key, float value);
    void add(const std::string& key, bool value);
    void addInt32(const std::string& key, std::int32_t value);
    void addUInt64(const std::string& key, std::uint64_t value);
    void add(const std::string& key, const std::vector<std::string>& values);
    void add(const std::string& key, const std::vector<std::int32_t>& values);
    void add(const std::string& key, const std::vector<float>& values);
    // dims innermost first, as GGUF stores them; stored as F32, or as F16 when `half` (rounded to
    // nearest, ties to even).
    void addTensor(const std::string& name, std::vector<std::uint64_t> dims, std::vector<float> data,
                   bool half = false);
    std::string bytes() const;
    void write(const std::filesystem::path& file) const;  // throws GGUFError

    bool has(const std::string& key) const { return keys_.contains(key); }

  private:
    struct Tensor {
        std::string name;
        std::vector<std::uint64_t> dims;
        std::vector<float> data;
        bool half = false;
    };
    std::string kv_;
    std::uint64_t kvCount_ = 0;
    std::set<std::string> keys_;
    std::vector<Tensor> tensors_;
};

}  // namespace MLXRunner::GGUF
