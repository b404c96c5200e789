#pragma once

// Turns the event data of one Gemini streaming answer into stream events, and keeps the thought signatures
// of the model's function calls for replay in the next request.

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HalyxProviders/Support/ProviderSupport.hpp"

namespace HalyxProviders {

inline constexpr std::string_view geminiSignatureFormat = "gemini.thoughtSignature";

// Signatures by tool-call id for the whole process, the newest 512 ids. A signature is kept whatever its
// length, also one too large for a call's provider state, which then reaches the next request through
// this store alone; a later signature for the same id replaces the earlier one. Each operation holds the
// lock for itself only.
class ThoughtSignatureStore {
  public:
    static ThoughtSignatureStore& shared();
    static constexpr std::size_t capacity = 512;

    void store(const std::string& signature, const std::string& id);
    std::optional<std::string> signature(const std::string& id) const;

  private:
    mutable std::mutex lock_;
    std::map<std::string, std::string, std::less<>> values_;
    std::deque<std::string> order_;
};

class GeminiStreamDecoder {
  public:
    GeminiStreamDecoder(std::string modelID, ThoughtSignatureStore& signatures)
        : modelID_(std::move(modelID)), signatures_(signatures) {}

    // Throws HalyxError (decoding, the mapped error of an error chunk, a protocol violation for a tool call
    // the provider could not use).
    std::vector<HalyxCore::StreamEvent> consume(std::string_view data);
    bool finished() const noexcept { return finished_; }

    static std::optional<HalyxCore::TokenUsage> usage(const JSONValue* value);
    static HalyxCore::StopReason stopReason(std::string_view reason, bool calledTools);

  private:
    void end(HalyxCore::StopReason reason, std::vector<HalyxCore::StreamEvent>& out);
    void functionCall(const JSONValue& part, std::vector<HalyxCore::StreamEvent>& out);

    std::string modelID_;
    ThoughtSignatureStore& signatures_;
    bool started_ = false;
    bool finished_ = false;
    std::optional<std::string> responseID_;
    int callCount_ = 0;
    std::optional<HalyxCore::TokenUsage> usage_;
};

}  // namespace HalyxProviders
