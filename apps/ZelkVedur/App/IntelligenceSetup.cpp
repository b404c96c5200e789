/*
 * Connects the assistant to the language model that answers it, and can put a scripted one in its
 * place. registerIntelligence installs a factory over the shared on-device backend, replaces it if
 * the environment names a script that parses to a JSON object, and finally registers the desktop
 * views. In a scripted run respond, stream and structured each take one step from a common queue
 * through next, and snapshots turns that step into texts or a thrown error.
 */
#include "App/IntelligenceSetup.hpp"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "DiduzAIHost/AIServices.hpp"
#include "DiduzIntelligence/Intelligence.hpp"
#include "FeatureIntelligence/IntelligenceFeature.hpp"
#include "FeatureIntelligence/Views/IntelligenceViews.hpp"

namespace ZelkVedur {

namespace {

namespace DI = DiduzIntelligence;

// Plays a script file back: {"model": description, "unavailable": reason code (optional), "steps": [...]},
// each step {"answer": text} or {"snapshots": [texts]} or {"error": code, "text": detail}, one per call,
// in order. It exists for tests of the application and says so on every pane it answers in.
class ScriptFileBackend : public DI::LanguageModelBackend {
  public:
    // The script must be a JSON object, since value() throws on other types. Missing keys take the
    // defaults given here; without steps, the first request already fails in next().
    explicit ScriptFileBackend(const nlohmann::json& script) {
        model_ = script.value("model", std::string("Scripted model"));
        unavailable_ = script.value("unavailable", std::string());
        for (const auto& s : script.value("steps", nlohmann::json::array())) steps_.push_back(s);
    }

    DI::IntelligenceAvailability availability() override {
        // The scripted reason is compared with the code of each listed kind. An empty or unknown
        // reason matches none of them, so the model then counts as available.
        for (auto kind : {K::other, K::osTooOld, K::deviceNotEligible, K::appleIntelligenceNotEnabled, K::modelNotReady, K::frameworkMissing})
            if (!unavailable_.empty() && DI::UnavailableReason(kind).code() == unavailable_)
                return DI::IntelligenceAvailability::unavailable(DI::UnavailableReason(kind, kind == K::other ? "scripted" : ""));
        return DI::IntelligenceAvailability::available(model_);
    }
    std::string respond(const std::string&, const std::string&, const DI::GenerationOptions&) override {
        const auto s = snapshots(next());
        // The last snapshot is the whole answer: ["A", "A b"] returns "A b", and an empty list
        // returns an empty string.
        return s.empty() ? std::string() : s.back();
    }
    void stream(const std::string&, const std::string&, const DI::GenerationOptions&, const SnapshotSink& sink,
                const CancelCheck& cancelled) override {
        for (const auto& s : snapshots(next())) {
            // The step has already left the queue here, so a cancelled stream still uses it up and
            // the next request gets the one after it.
            if (cancelled && cancelled()) throw DI::IntelligenceError::cancelled();
            sink(s);
        }
    }
    nlohmann::json structured(const std::string&, const std::string&, const std::string&, const DI::GenerationOptions&) override {
        const auto s = snapshots(next());
        return DI::StructuredJSON::parse(s.empty() ? std::string() : s.back());
    }
    bool supportsLanguage(const std::string&) override { return true; }
    std::optional<std::string> debugMarker() const override { return std::string("SCRIPTED ENGINE \u00B7 TEST ONLY"); }

  private:
    using K = DI::UnavailableReason::Kind;
    nlohmann::json next() {
        // The lock joins the check, the copy and the removal, so two requests at once cannot
        // receive the same step.
        std::lock_guard guard(lock_);
        if (steps_.empty()) throw DI::IntelligenceError::other("the script has no more answers");
        auto s = steps_.front();
        steps_.pop_front();
        return s;
    }
    static std::vector<std::string> snapshots(const nlohmann::json& step) {
        // When a step has several keys, an error outranks snapshots and snapshots outrank an
        // answer. Codes not listed below become a general error carrying the step's text.
        if (step.contains("error")) {
            const std::string code = step.value("error", std::string());
            const std::string text = step.value("text", std::string());
            if (code == "refusal") throw DI::IntelligenceError::refusal(text);
            if (code == "guardrailViolation") throw DI::IntelligenceError::guardrailViolation();
            if (code == "contextWindowExceeded") throw DI::IntelligenceError::contextWindowExceeded();
            if (code == "rateLimited") throw DI::IntelligenceError::rateLimited();
            throw DI::IntelligenceError::other(text);
        }
        if (step.contains("snapshots")) return step["snapshots"].get<std::vector<std::string>>();
        return {step.value("answer", std::string())};
    }
    std::string model_, unavailable_;
    std::mutex lock_;
    std::deque<nlohmann::json> steps_;
};

}  // namespace

void registerIntelligence(DiduzUI::Workspace& workspace) {
    // The pane works through the application's one local runtime: the model store, the helper process and
    // the chosen model the sidebar and the Model Manager see.
    FeatureIntelligence::IntelligenceFeature::setIntelligenceFactory([] {
        return std::make_shared<DI::Intelligence>(DiduzAIHost::AIServices::shared().onDeviceBackend,
                                                  FeatureIntelligence::IntelligenceFeature::localeIdentifier(),
                                                  DiduzCore::FunctionRegistry::standard());
    });
    if (const char* path = std::getenv("ZELK_ASSISTANT_SCRIPT"); path && *path) {
        std::ifstream in(path);
        // With exceptions turned off, a missing or malformed file gives a discarded value, which
        // is not an object, so the factory set above stays in use.
        const auto script = nlohmann::json::parse(in, nullptr, false);
        if (script.is_object()) {
            // One backend is made here and captured by the factory, so each Intelligence it
            // creates continues in the same step queue instead of starting the script over.
            auto backend = std::make_shared<ScriptFileBackend>(script);
            FeatureIntelligence::IntelligenceFeature::setIntelligenceFactory([backend] {
                return std::make_shared<DI::Intelligence>(backend, "en_US", DiduzCore::FunctionRegistry::standard());
            });
        } else {
            std::fprintf(stderr, "ZelkVedur: the assistant script %s could not be read\n", path);
        }
    }
    FeatureIntelligence::Views::registerDesktop(workspace);
}

}  // namespace ZelkVedur
