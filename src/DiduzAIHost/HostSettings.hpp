#pragma once

// The user's application-wide AI choices other than the providers themselves: the privacy mode and
// autonomy level of sidebar runs, the highest autonomy an API run may have, whether conversations are
// kept, the generation parameters, the cost budgets, the limits of Advanced autonomy and the rules of
// Custom autonomy. One value, AIHostSettings, kept in `ai-host.json` of the AI folder and held in memory by
// one AIHostSettingsStore.
//
// The file is read once, when the store is made, tolerantly key by key (a missing key or a null keeps the
// default) and strictly about values: a value of the wrong type, an enumeration text that is not exactly a
// raw value, a rule without its four keys, or an integer member out of range makes the whole file
// unreadable, and every member takes its default (the file stays untouched until the next update).
//
// Locks: the store's one mutex guards the settings and the listeners; update() writes the file while
// holding it (concurrent updates are serialised), and listeners are called after it is released.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzAgent/Autonomy/AutonomyPolicy.hpp"
#include "DiduzAgent/Disclosure/RequestFingerprint.hpp"
#include "HalyxCore/Budget/Budget.hpp"
#include "HalyxCore/Domain/Messages.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAIHost {

using DiduzAgent::AgentPrivacyMode;
using DiduzAgent::AutonomyPolicy;

// The autonomy levels offered to API clients, ordered readOnly < guided < balanced < advanced.
enum class APIAgentAutonomy { readOnly, guided, balanced, advanced };
// "readOnly", "guided", "balanced", "advanced": the form stored in ai-host.json.
std::string_view rawValue(APIAgentAutonomy level);
std::optional<APIAgentAutonomy> apiAutonomyFromRaw(std::string_view text);
// "read_only", "guided", "balanced", "advanced": the form of the automation API and its messages.
std::string_view wireName(APIAgentAutonomy level);
// The level whose wire name or raw value is exactly the text (the wire name tried first); case-sensitive.
std::optional<APIAgentAutonomy> apiAutonomyFromWire(std::string_view text);

struct CustomAutonomyRule {
    enum class Match { command, commandPrefix, risk, any };
    Platform::Uuid id;
    Match match = Match::any;
    std::string value;  // command id, command id prefix or tool-risk raw value; unused by `any`
    AutonomyPolicy::Action action = AutonomyPolicy::Action::ask;
    friend bool operator==(const CustomAutonomyRule&, const CustomAutonomyRule&) = default;
};
std::string_view rawValue(CustomAutonomyRule::Match match);
std::optional<CustomAutonomyRule::Match> ruleMatchFromRaw(std::string_view text);

struct AIHostSettings {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    AgentPrivacyMode privacyMode = AgentPrivacyMode::localOnly;
    AutonomyPolicy::Level autonomy = AutonomyPolicy::Level::balanced;
    APIAgentAutonomy apiAgentAutonomy = APIAgentAutonomy::readOnly;
    bool persistConversations = true;
    bool agentPython = true;
    std::optional<double> temperature;
    std::optional<std::int64_t> maxOutputTokens;
    std::optional<HalyxCore::ReasoningEffort> reasoning;
    HalyxCore::TruncationStrategy contextStrategy = HalyxCore::TruncationStrategy::dropOldest;
    std::optional<double> costBudgetPerRequestUSD;
    std::optional<double> costBudgetPerDayUSD;
    std::int64_t advancedMaxCellsPerCall = 5000;
    bool advancedAllowStructuralChanges = false;
    bool advancedAllowObjects = true;
    // Defaults: "range." auto, then "diduz." ask, each with a fresh random id.
    std::vector<CustomAutonomyRule> customRules = defaultRules();

    static std::vector<CustomAutonomyRule> defaultRules();

    // The sampling parameters of requests made under these settings: the temperature limited to 0…2 (a
    // value that is not a number gives 0), the output tokens raised to at least 16, the reasoning as set.
    HalyxCore::GenerationParameters parameters() const;
    // The agent's policy for a level. Advanced pre-authorises the named sheets (no list at all when none is
    // named), at least 1 cell per call; Custom converts the rules in order, dropping a command or prefix
    // rule with an empty value and a risk rule whose value is no risk's raw value.
    AutonomyPolicy policy(AutonomyPolicy::Level level, const std::vector<std::string>& preauthorisedSheets = {}) const;

    friend bool operator==(const AIHostSettings&, const AIHostSettings&) = default;
};

// The file's JSON: sorted keys, unset optionals left out. Throws std::invalid_argument for a number that is
// not finite (the JSON library would write it as null, which reads back as the default).
std::string encodeHostSettings(const AIHostSettings& settings);
// The settings of a file's text; nothing when the text is unreadable by the rules above.
std::optional<AIHostSettings> decodeHostSettings(std::string_view text);

// A value the store refuses to save; the current settings and the file are unchanged.
class HostSettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class AIHostSettingsStore {
  public:
    static constexpr std::string_view fileName = "ai-host.json";
    using Listener = std::function<void(const AIHostSettings&)>;

    // Reads the file once (defaults when it is missing or unreadable); creates nothing, writes nothing.
    explicit AIHostSettingsStore(const std::filesystem::path& directory);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    AIHostSettings current() const;
    // Lets `mutate` change a copy (under the lock: it must not call the store), sets version 1, creates the
    // folder (0700), writes the file atomically (0600), and only then makes the copy current and calls the
    // listeners. Throws HostSettingsError for a non-finite number, or the file system's error; on any
    // failure the settings, the file and the listeners are untouched.
    AIHostSettings update(const std::function<void(AIHostSettings&)>& mutate);
    Platform::Uuid addListener(Listener listener);
    void removeListener(const Platform::Uuid& id);

  private:
    std::filesystem::path fileURL_;
    mutable std::mutex lock_;
    AIHostSettings settings_;
    std::map<Platform::Uuid, Listener> listeners_;
};

}  // namespace DiduzAIHost
