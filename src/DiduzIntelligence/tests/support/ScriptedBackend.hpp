#pragma once

// A language-model backend that plays back scripted answers and records every call, for the tests of the
// assistant's requests. Each call takes the next step of the script: an answer text (streamed as growing
// snapshots, word by word), or an error thrown after the given snapshots.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiduzIntelligence/Backend.hpp"

namespace DiduzIntelligence::Testing {

struct Step {
    std::vector<std::string> snapshots;    // streamed in order; the last is the whole answer
    std::optional<IntelligenceError> error;  // thrown after the snapshots
    static Step answer(std::string text) { return {{std::move(text)}, std::nullopt}; }
    static Step failure(IntelligenceError e, std::vector<std::string> before = {}) { return {std::move(before), std::move(e)}; }
};

struct Call {
    std::string kind;  // "respond", "stream", "structured"
    std::string instructions, prompt, schemaHint;
    GenerationOptions options;
};

class ScriptedBackend : public LanguageModelBackend {
  public:
    IntelligenceAvailability available = IntelligenceAvailability::available("Scripted model");
    bool languageSupported = true;
    int languageQueries = 0;

    void script(Step s) {
        std::lock_guard g(lock_);
        steps_.push_back(std::move(s));
    }
    std::vector<Call> calls() const {
        std::lock_guard g(lock_);
        return calls_;
    }

    IntelligenceAvailability availability() override { return available; }
    bool supportsLanguage(const std::string&) override {
        ++languageQueries;
        return languageSupported;
    }
    std::string respond(const std::string& i, const std::string& p, const GenerationOptions& o) override {
        const Step s = next({"respond", i, p, {}, o});
        if (s.error) throw *s.error;
        return s.snapshots.empty() ? std::string() : s.snapshots.back();
    }
    void stream(const std::string& i, const std::string& p, const GenerationOptions& o, const SnapshotSink& sink,
                const CancelCheck& cancelled) override {
        const Step s = next({"stream", i, p, {}, o});
        for (const auto& snap : s.snapshots) {
            if (cancelled && cancelled()) throw IntelligenceError::cancelled();
            sink(snap);
        }
        if (s.error) throw *s.error;
    }
    nlohmann::json structured(const std::string& i, const std::string& p, const std::string& hint, const GenerationOptions& o) override {
        const Step s = next({"structured", i, p, hint, o});
        if (s.error) throw *s.error;
        return StructuredJSON::parse(s.snapshots.empty() ? std::string() : s.snapshots.back());
    }

  private:
    Step next(Call c) {
        std::lock_guard g(lock_);
        calls_.push_back(std::move(c));
        if (steps_.empty()) return Step::failure(IntelligenceError::other("script exhausted"));
        Step s = std::move(steps_.front());
        steps_.pop_front();
        return s;
    }
    mutable std::mutex lock_;
    std::deque<Step> steps_;
    std::vector<Call> calls_;
};

}  // namespace DiduzIntelligence::Testing
