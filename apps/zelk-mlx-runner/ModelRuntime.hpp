#pragma once

// One loaded model on llama.cpp: its description, its chat template, one KV cache (sequence 0) and the
// chat sessions that reuse it. load() builds a ready runtime; generate() runs one request to its end on
// the calling thread (the request server's generation worker). Everything health and the control
// requests read (live sessions, memory figures, the description) is guarded by a mutex of its own, so
// they are answered at once while a decode runs; cancel() stops a running decode through llama.cpp's
// abort callback within one batch.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ChatTemplate.hpp"
#include "MLXRunnerProtocol/ModelConfigSummary.hpp"
#include "MLXRunnerProtocol/ModelFamilyAdapter.hpp"
#include "MLXRunnerProtocol/RunnerReply.hpp"
#include "MLXRunnerProtocol/RunnerRequest.hpp"

struct llama_model;
struct llama_context;
struct llama_vocab;
struct llama_sampler;

namespace MLXRunner {

using MLXRunnerProtocol::WireError;
using MLXRunnerProtocol::WireGenerateRequest;
using MLXRunnerProtocol::WireGenerationSummary;
using MLXRunnerProtocol::WireLoad;
using MLXRunnerProtocol::WireLoadedModel;
using MLXRunnerProtocol::WireMemory;
using MLXRunnerProtocol::WireToolCall;

// One forwarded piece of a generation.
struct RuntimeEvent {
    enum class Kind { text, reasoning, toolCall } kind;
    std::string text;
    WireToolCall toolCall;
};

// What a load may allocate: the KV cache is sized once, at load, so the context is the smallest of the
// load's request, the model's trained context and this cap.
inline constexpr std::int64_t defaultContextGrant = 8192;
inline constexpr std::int64_t maxContextGrant = 131072;

class ModelRuntime {
  public:
    struct Result {
        WireGenerationSummary summary;
        std::optional<WireError> error;
    };
    using Emit = std::function<void(const RuntimeEvent&)>;

    // Throws WireError: loadFailed, or cancelled when `cancelled` turned true while llama.cpp was reading
    // the model (the read stops at its next progress report). `progress` receives the fractions
    // llama.cpp reports, in order, and 1.0 last.
    static std::unique_ptr<ModelRuntime> load(const WireLoad& request, const std::function<void(double)>& progress,
                                              const std::atomic<bool>& cancelled);
    ~ModelRuntime();
    ModelRuntime(const ModelRuntime&) = delete;
    ModelRuntime& operator=(const ModelRuntime&) = delete;

    const WireLoadedModel& info() const noexcept { return info_; }
    std::int64_t contextSize() const noexcept { return contextSize_; }

    // Never throws; every failure is a code and a message with its summary.
    Result generate(const WireGenerateRequest& request, const Emit& emit);
    // Marks the running generation cancelled. The server clears the mark before it starts a generation,
    // never the generation itself, so a cancel that arrives before the worker runs still counts.
    void cancel() noexcept { cancelled_.store(true); }
    void clearCancel() noexcept { cancelled_.store(false); }

    std::int64_t countTokens(std::string_view text) const;
    void resetSession(const std::optional<std::string>& key);
    std::int64_t liveSessions() const;
    // The model's bytes, and the bytes of the KV cache with the saved session states.
    std::pair<std::int64_t, std::int64_t> bufferBytes() const;
    // The process's memory, with the runtime's buffers as the mlx* figures (0 without a runtime).
    static WireMemory memorySnapshot(const ModelRuntime* runtime);

    struct Fingerprint {
        MLXRunnerProtocol::WireMessage::Role role;
        std::string text;
        std::int64_t extras = 0;
        bool operator==(const Fingerprint&) const = default;
    };

  private:
    struct Session {
        std::vector<Fingerprint> transcript;
        // The message texts as this session's cache holds them, one per transcript entry: a continuation
        // renders its earlier messages with these, so that a message that differs only in white space at
        // its ends still comes from the cache.
        std::vector<std::string> texts;
        std::optional<std::string> system;  // NFC, like every text compared when a session is matched
        std::string toolsKey;
        bool thinking = false;
        std::vector<std::int32_t> tokens;  // what the KV cache holds for this session
        std::vector<std::uint8_t> state;   // saved sequence state; empty while the session is resident
    };
    struct Prepared;

    ModelRuntime() = default;
    void createContext(std::optional<std::int64_t> requested, std::optional<std::int64_t> modelContext);
    void describe(const WireLoad& request, const std::filesystem::path& folder,
                  const MLXRunnerProtocol::ModelConfigSummary& summary, bool templateOK);
    std::vector<std::int32_t> tokenize(std::string_view text, bool parseSpecial) const;
    std::string piece(std::int32_t token) const;
    std::optional<std::string> renderPrompt(const Prepared& p, std::string& error) const;
    std::int64_t contextEstimate(const Prepared& p) const;
    bool continues(const Session& s, const Prepared& p) const;
    // The texts of the stored session the request continues, if any, without taking it out.
    std::optional<std::vector<std::string>> continuedTexts(const Prepared& p) const;
    std::optional<Session> checkOut(const Prepared& p);
    void checkIn(const std::string& key, Session session);
    void makeResident(const std::optional<std::string>& key, const Session* session);
    // Decodes tokens from position `from`; false when cancelled or failed (`aborted` tells which).
    bool decode(const std::vector<std::int32_t>& tokens, std::size_t from, bool& aborted);
    Result runFree(Prepared& p, const Emit& emit);
    Result runConstrained(Prepared& p, const Emit& emit);
    // Samples the next token of a constrained generation from tokens that keep the text well-formed
    // UTF-8 after the unfinished character `open`; nothing when the chain selected none of them.
    std::optional<std::int32_t> sampleWellFormed(llama_sampler* chain, std::string_view open);
    WireMemory memory() const { return memorySnapshot(this); }

    WireLoadedModel info_;
    MLXRunnerProtocol::ModelFamilyAdapter adapter_;
    std::optional<ChatTemplate> template_;
    std::string templateSource_;
    std::string bosToken_, eosToken_;
    llama_model* model_ = nullptr;
    llama_context* ctx_ = nullptr;
    const llama_vocab* vocab_ = nullptr;
    std::int64_t contextSize_ = 0;
    std::int64_t cacheBytes_ = 0;  // the KV cache llama.cpp allocated for the context
    std::int64_t batchSize_ = 512;
    // The threads llama.cpp is given for generated tokens and for the prompt; each generation gives it
    // no more than can be started at that moment (startableThreads).
    int generationThreads_ = 1;
    int promptThreads_ = 1;
    std::int64_t generationCount_ = 0;
    // Every token's bytes, and whether they are well-formed UTF-8 on their own (a last character may be
    // unfinished); filled at the first constrained generation.
    std::vector<std::string> pieces_;
    std::vector<std::uint8_t> wellFormedPieces_;
    std::atomic<bool> cancelled_{false};

    mutable std::mutex mutex_;  // guards the members below
    std::map<std::string, Session> sessions_;
    std::vector<std::string> sessionOrder_;
    std::int64_t maxSessions_ = 2;
    std::optional<std::string> residentKey_;       // the stored session whose tokens the cache holds
    std::vector<std::int32_t> residentTokens_;     // what the cache holds (generation thread only)
};

}  // namespace MLXRunner
