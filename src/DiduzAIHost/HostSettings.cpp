/*
 * Converts the application-wide AI settings to and from JSON text, keeps them in one file, and
 * derives generation parameters and an autonomy policy from them. On reading, the small typed
 * readers throw Unreadable at the first bad value, and decodeHostSettings turns that into an empty
 * result, so a file is taken whole or not at all. The store reads the file once at construction
 * and afterwards answers from memory. A change runs the other way: it is encoded, written to disk,
 * made current, and then passed to the listeners, with one mutex guarding the settings and the
 * listener map.
 */
#include "DiduzAIHost/HostSettings.hpp"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "DiduzAgent/Tools/ToolCatalog.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Folders.hpp"
#include "Platform/JsonNesting.hpp"

namespace DiduzAIHost {

namespace {

using nlohmann::json;

// The position of a text is the numeric value of its enumerator, both when indexing and in
// fromTable. The three tables must therefore keep the order of their enumerations, and a new
// enumerator needs an entry at the same position.
constexpr std::array<std::string_view, 4> apiRaw{"readOnly", "guided", "balanced", "advanced"};
constexpr std::array<std::string_view, 4> apiWire{"read_only", "guided", "balanced", "advanced"};
constexpr std::array<std::string_view, 4> matchRaw{"command", "commandPrefix", "risk", "any"};

// Integers beyond 2^53 do not survive a reader that holds numbers as doubles; the file's integers are
// counts and limits far below that, so anything larger is a damaged file, not a setting.
constexpr double integerLimit = 9007199254740992.0;

// Thrown by the readers below to abandon the whole decode; decodeHostSettings catches it, so it
// does not leave this source file.
struct Unreadable {};

// The match is exact and case-sensitive: "guided" in apiRaw is found at index 1 and becomes
// APIAgentAutonomy::guided, while "Guided" gives nothing.
template <class T, std::size_t N>
std::optional<T> fromTable(const std::array<std::string_view, N>& table, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == text) return static_cast<T>(i);
    return std::nullopt;
}

// Treats an absent key and an explicit null alike, which lets decode keep the default in both
// cases. The pointer refers into the object, so it is valid only while that object lives.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::int64_t integer(const json& v) {
    if (v.is_number_integer()) {
        // The unsigned check has to come before the signed read: 18446744073709551615 read as
        // int64 would become -1 and pass the magnitude test below.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(integerLimit)) throw Unreadable{};
        const auto n = v.get<std::int64_t>();
        if (std::abs(static_cast<double>(n)) > integerLimit) throw Unreadable{};
        return n;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A whole number written as a float is accepted, so 5000.0 gives 5000, while 5000.5 makes
        // the file unreadable. The range test also keeps the cast below defined.
        if (!std::isfinite(d) || std::floor(d) != d || std::abs(d) > integerLimit) throw Unreadable{};
        return static_cast<std::int64_t>(d);
    }
    throw Unreadable{};
}

double real(const json& v) {
    if (!v.is_number()) throw Unreadable{};
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw Unreadable{};
    return d;
}

bool boolean(const json& v) {
    if (!v.is_boolean()) throw Unreadable{};
    return v.get<bool>();
}

// Returns a reference into the JSON value rather than a copy, so the value must outlive its use.
const std::string& text(const json& v) {
    if (!v.is_string()) throw Unreadable{};
    return v.get_ref<const std::string&>();
}

// Turns the empty result of a raw-value lookup into Unreadable, so an unknown enumeration text
// rejects the file instead of falling back to a default.
template <class T>
T parsed(std::optional<T> value) {
    if (!value) throw Unreadable{};
    return *value;
}

CustomAutonomyRule decodeRule(const json& j) {
    if (!j.is_object()) throw Unreadable{};
    // All four keys are required, even "value" for a rule that matches anything. The check must
    // precede the reads below, because operator[] on a const JSON object has no defined result for
    // a missing key.
    for (const char* key : {"id", "match", "value", "action"})
        if (!j.contains(key)) throw Unreadable{};
    CustomAutonomyRule rule;
    rule.id = parsed(Platform::Uuid::fromString(text(j["id"])));
    rule.match = parsed(ruleMatchFromRaw(text(j["match"])));
    rule.value = text(j["value"]);
    rule.action = parsed(DiduzAgent::autonomyActionFromRaw(text(j["action"])));
    return rule;
}

AIHostSettings decode(const json& j) {
    if (!j.is_object()) throw Unreadable{};
    // Starts from the defaults and overwrites only the members that are present; keys not named
    // below are ignored.
    AIHostSettings s;
    // The stored number is kept as it is, without comparison to currentVersion; the store's update
    // sets it when it next saves.
    if (auto v = member(j, "version")) s.version = integer(*v);
    if (auto v = member(j, "privacyMode")) s.privacyMode = parsed(DiduzAgent::privacyModeFromRaw(text(*v)));
    if (auto v = member(j, "autonomy")) s.autonomy = parsed(DiduzAgent::autonomyLevelFromRaw(text(*v)));
    if (auto v = member(j, "apiAgentAutonomy")) s.apiAgentAutonomy = parsed(apiAutonomyFromRaw(text(*v)));
    if (auto v = member(j, "persistConversations")) s.persistConversations = boolean(*v);
    if (auto v = member(j, "agentPython")) s.agentPython = boolean(*v);
    if (auto v = member(j, "temperature")) s.temperature = real(*v);
    if (auto v = member(j, "maxOutputTokens")) s.maxOutputTokens = integer(*v);
    if (auto v = member(j, "reasoning")) s.reasoning = parsed(HalyxCore::reasoningEffortFromRaw(text(*v)));
    if (auto v = member(j, "contextStrategy")) s.contextStrategy = parsed(HalyxCore::truncationStrategyFromRaw(text(*v)));
    if (auto v = member(j, "costBudgetPerRequestUSD")) s.costBudgetPerRequestUSD = real(*v);
    if (auto v = member(j, "costBudgetPerDayUSD")) s.costBudgetPerDayUSD = real(*v);
    if (auto v = member(j, "advancedMaxCellsPerCall")) s.advancedMaxCellsPerCall = integer(*v);
    if (auto v = member(j, "advancedAllowStructuralChanges")) s.advancedAllowStructuralChanges = boolean(*v);
    if (auto v = member(j, "advancedAllowObjects")) s.advancedAllowObjects = boolean(*v);
    if (auto v = member(j, "customRules")) {
        if (!v->is_array()) throw Unreadable{};
        // The settings start with the default rules, so they are cleared before the file's rules
        // are added. An empty array therefore means no rules, while a missing key keeps the
        // defaults.
        s.customRules.clear();
        for (const auto& r : *v) s.customRules.push_back(decodeRule(r));
    }
    return s;
}

// An unset optional passes. The name goes into the error message, so it should be the member's
// key.
void requireFinite(const std::optional<double>& value, const char* name) {
    if (value && !std::isfinite(*value))
        throw HostSettingsError(std::string("The AI setting \u201C") + name + "\u201D must be a finite number.");
}

}  // namespace

std::string_view rawValue(APIAgentAutonomy level) { return apiRaw[static_cast<std::size_t>(level)]; }
std::optional<APIAgentAutonomy> apiAutonomyFromRaw(std::string_view text) { return fromTable<APIAgentAutonomy>(apiRaw, text); }
std::string_view wireName(APIAgentAutonomy level) { return apiWire[static_cast<std::size_t>(level)]; }
// Searches both tables in one pass, so "read_only" and "readOnly" both give readOnly.
std::optional<APIAgentAutonomy> apiAutonomyFromWire(std::string_view text) {
    for (std::size_t i = 0; i < apiRaw.size(); ++i)
        if (apiWire[i] == text || apiRaw[i] == text) return static_cast<APIAgentAutonomy>(i);
    return std::nullopt;
}

std::string_view rawValue(CustomAutonomyRule::Match match) { return matchRaw[static_cast<std::size_t>(match)]; }
std::optional<CustomAutonomyRule::Match> ruleMatchFromRaw(std::string_view text) {
    return fromTable<CustomAutonomyRule::Match>(matchRaw, text);
}

// The ids are random and take part in the comparison of rules, so two separately
// default-constructed settings do not compare equal.
std::vector<CustomAutonomyRule> AIHostSettings::defaultRules() {
    using M = CustomAutonomyRule::Match;
    return {{Platform::Uuid::random(), M::commandPrefix, "range.", AutonomyPolicy::Action::autoRun},
            {Platform::Uuid::random(), M::commandPrefix, "diduz.", AutonomyPolicy::Action::ask}};
}

HalyxCore::GenerationParameters AIHostSettings::parameters() const {
    HalyxCore::GenerationParameters p;
    // NaN is tested first because std::clamp would hand it back unchanged. Otherwise 2.7 becomes
    // 2.0 and -1 becomes 0.0; an unset temperature leaves the member of p as constructed.
    if (temperature) p.temperature = std::isnan(*temperature) ? 0.0 : std::clamp(*temperature, 0.0, 2.0);
    if (maxOutputTokens) p.maxOutputTokens = std::max<std::int64_t>(*maxOutputTokens, 16);
    p.reasoning = reasoning;
    return p;
}

// Only the custom level leaves the switch and reaches the rule conversion; the other three return
// directly, and the sheet names matter only for advanced.
AutonomyPolicy AIHostSettings::policy(AutonomyPolicy::Level level, const std::vector<std::string>& preauthorisedSheets) const {
    using Level = AutonomyPolicy::Level;
    using Rule = AutonomyPolicy::Rule;
    switch (level) {
        case Level::guided: return AutonomyPolicy::guided();
        case Level::balanced: return AutonomyPolicy::balanced();
        case Level::advanced: {
            DiduzAgent::PreauthorisedScope scope;
            // An unset list and an empty list are different values, so areas is created only when
            // there is a sheet to put in it.
            if (!preauthorisedSheets.empty()) {
                scope.areas.emplace();
                for (const auto& name : preauthorisedSheets) scope.areas->push_back({name, std::nullopt});
            }
            scope.maxCellsPerCall = std::max<std::int64_t>(advancedMaxCellsPerCall, 1);
            scope.allowStructuralChanges = advancedAllowStructuralChanges;
            scope.allowObjects = advancedAllowObjects;
            return AutonomyPolicy::advanced(scope);
        }
        case Level::custom: break;
    }
    // The order of customRules is preserved. Each continue inside the inner switch skips to the
    // next stored rule, so an unusable rule is left out rather than added half filled.
    std::vector<Rule> rules;
    for (const auto& r : customRules) {
        Rule rule;
        rule.action = r.action;
        switch (r.match) {
            case CustomAutonomyRule::Match::command:
                if (r.value.empty()) continue;
                rule.match = Rule::Command{r.value};
                break;
            case CustomAutonomyRule::Match::commandPrefix:
                if (r.value.empty()) continue;
                rule.match = Rule::CommandPrefix{r.value};
                break;
            case CustomAutonomyRule::Match::risk: {
                const auto risk = DiduzAgent::agentToolRiskFromRaw(r.value);
                if (!risk) continue;
                rule.match = Rule::Risk{*risk};
                break;
            }
            case CustomAutonomyRule::Match::any: rule.match = Rule::Any{}; break;
        }
        rules.push_back(std::move(rule));
    }
    return AutonomyPolicy::custom(AutonomyPolicy::workbookScopes(), std::move(rules));
}

std::string encodeHostSettings(const AIHostSettings& s) {
    // These checks run before any JSON is built. A non-finite number would be dumped as null, and
    // member would then read that as unset.
    requireFinite(s.temperature, "temperature");
    requireFinite(s.costBudgetPerRequestUSD, "costBudgetPerRequestUSD");
    requireFinite(s.costBudgetPerDayUSD, "costBudgetPerDayUSD");
    json j = json::object();  // nlohmann's object keeps its keys sorted
    j["version"] = s.version;
    j["privacyMode"] = std::string(DiduzAgent::rawValue(s.privacyMode));
    j["autonomy"] = std::string(DiduzAgent::rawValue(s.autonomy));
    j["apiAgentAutonomy"] = std::string(rawValue(s.apiAgentAutonomy));
    j["persistConversations"] = s.persistConversations;
    j["agentPython"] = s.agentPython;
    if (s.temperature) j["temperature"] = *s.temperature;
    if (s.maxOutputTokens) j["maxOutputTokens"] = *s.maxOutputTokens;
    if (s.reasoning) j["reasoning"] = std::string(HalyxCore::rawValue(*s.reasoning));
    j["contextStrategy"] = std::string(HalyxCore::rawValue(s.contextStrategy));
    if (s.costBudgetPerRequestUSD) j["costBudgetPerRequestUSD"] = *s.costBudgetPerRequestUSD;
    if (s.costBudgetPerDayUSD) j["costBudgetPerDayUSD"] = *s.costBudgetPerDayUSD;
    j["advancedMaxCellsPerCall"] = s.advancedMaxCellsPerCall;
    j["advancedAllowStructuralChanges"] = s.advancedAllowStructuralChanges;
    j["advancedAllowObjects"] = s.advancedAllowObjects;
    json rules = json::array();
    // Each two-element list starting with a string becomes a key and its value, so every rule is
    // written as an object with the four keys that decodeRule demands.
    for (const auto& r : s.customRules)
        rules.push_back({{"action", std::string(DiduzAgent::rawValue(r.action))},
                         {"id", r.id.string()},
                         {"match", std::string(rawValue(r.match))},
                         {"value", r.value}});
    j["customRules"] = std::move(rules);
    // dump throws a JSON exception when a string is not valid UTF-8, for example in a rule's
    // value; in update this happens before the folder or the file is touched.
    return j.dump(2) + "\n";
}

std::optional<AIHostSettings> decodeHostSettings(std::string_view text) {
    Platform::JsonNesting::Scanner nesting(64);
    // Nesting is checked against the limit of 64 before parsing, so deeper text is turned away
    // without being handed to the parser.
    if (!nesting.feed(text)) return std::nullopt;
    // With exceptions switched off, a syntax error or an empty text gives a discarded value, which
    // is tested next.
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    try {
        return decode(j);
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// settings_ already holds the defaults here, so a return or a failed decode simply leaves them.
// The error_code form keeps a file system error in the check from throwing.
AIHostSettingsStore::AIHostSettingsStore(const std::filesystem::path& directory) : fileURL_(directory / fileName) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileURL_, ec)) return;
    std::string bytes;
    if (FILE* f = std::fopen(fileURL_.c_str(), "rb")) {
        char buffer[8192];
        std::size_t n;
        // A settings file is a few hundred bytes; one of megabytes is not ours to parse.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() < (1u << 20)) bytes.append(buffer, n);
        std::fclose(f);
    }
    // Reading stops at 1 MiB. A longer file is cut there, and an object cut before its closing
    // brace does not parse, so the defaults stay.
    if (auto decoded = decodeHostSettings(bytes)) settings_ = std::move(*decoded);
}

AIHostSettings AIHostSettingsStore::current() const {
    std::lock_guard guard(lock_);
    return settings_;
}

// The order carries the guarantee: mutate works on a copy, encoding and writing may throw, and
// only after both succeed is settings_ replaced. The file thus changes before memory does.
AIHostSettings AIHostSettingsStore::update(const std::function<void(AIHostSettings&)>& mutate) {
    std::vector<Listener> listeners;
    AIHostSettings next;
    {
        std::lock_guard guard(lock_);
        next = settings_;
        mutate(next);
        next.version = AIHostSettings::currentVersion;
        const std::string bytes = encodeHostSettings(next);
        Platform::Folders::ensureFolder(fileURL_.parent_path(), Platform::FilePermissions::ownerOnly);
        Platform::writeFileAtomically(fileURL_, bytes, {Platform::FilePermissions::ownerOnly, {}});
        settings_ = next;
        // The listeners are copied under the lock and called after its release, so a listener may
        // call back into the store without deadlocking on the mutex.
        for (const auto& [id, l] : listeners_) listeners.push_back(l);
    }
    for (const auto& l : listeners) l(next);
    return next;
}

// Listeners are called in the order of their random ids, not in the order in which they were
// added. Keep the returned id, as it is the only key for removal.
Platform::Uuid AIHostSettingsStore::addListener(Listener listener) {
    const auto id = Platform::Uuid::random();
    std::lock_guard guard(lock_);
    listeners_.emplace(id, std::move(listener));
    return id;
}

// An unknown id is ignored. An update on another thread that has already copied the listeners may
// still call this one after it is removed.
void AIHostSettingsStore::removeListener(const Platform::Uuid& id) {
    std::lock_guard guard(lock_);
    listeners_.erase(id);
}

}  // namespace DiduzAIHost
