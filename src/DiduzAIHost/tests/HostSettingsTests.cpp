// ai-host.json: defaults, the tolerant-by-key and strict-by-value reader, updates that leave everything as
// it was when they fail (non-finite numbers included), and the mapping of a level to the agent's policy.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "DiduzAIHost/HostSettings.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzAIHost;
namespace fs = std::filesystem;
using Level = AutonomyPolicy::Level;

// Tests the settings store over ai-host.json, and how settings turn into what an agent run is
// given. The first two tests work on real files in temporary folders: a store built on a folder
// shows what its file yields, an update changes the settings, saves them and tells the listeners,
// and a second store on the same folder shows what was really saved. The last test needs no file:
// it turns one settings value into policies and generation parameters, and reads level names.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with a text that is not
// empty also shows that the file exists.
std::string read(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HostSettings, AFileIsReadKeyByKeyOrNotAtAll) {
    // Each file against what the store then holds: a member of it, or all defaults.
    struct Case {
        std::string file;
        // Tests the one member that tells which way the reading went. In most refused files that
        // is a valid maxOutputTokens of 300: finding it unset shows that the whole file was
        // dropped, not just the bad member.
        std::function<bool(const AIHostSettings&)> holds;
    };
    // A null counts as a missing key, and unknown keys or another version do no harm. Whole
    // numbers may be written as 5.0, but 2.5, 1e300 and 2^64 - 1 do not fit the integer member and
    // spoil the file. Level names must match exactly, capitals included.
    const Case cases[] = {
        {"{}", [](const AIHostSettings& s) { return s.customRules.size() == 2 && s.autonomy == Level::balanced; }},
        {R"({"customRules": []})", [](const AIHostSettings& s) { return s.customRules.empty(); }},
        {R"({"autonomy": null, "temperature": null})", [](const AIHostSettings& s) { return s.autonomy == Level::balanced && !s.temperature; }},
        {R"({"version": 7, "maxOutputTokens": 300, "extra": 1})", [](const AIHostSettings& s) { return s.maxOutputTokens == 300; }},
        {R"({"advancedMaxCellsPerCall": 5.0})", [](const AIHostSettings& s) { return s.advancedMaxCellsPerCall == 5; }},
        // Unreadable as a whole: every member takes its default, the valid ones too.
        {R"({"maxOutputTokens": 300, "apiAgentAutonomy": "read_only"})", [](const AIHostSettings& s) { return !s.maxOutputTokens; }},
        {R"({"maxOutputTokens": 300, "autonomy": "Balanced"})", [](const AIHostSettings& s) { return !s.maxOutputTokens; }},
        {R"({"maxOutputTokens": 300, "advancedMaxCellsPerCall": 1e300})", [](const AIHostSettings& s) { return !s.maxOutputTokens; }},
        {R"({"maxOutputTokens": 300, "advancedMaxCellsPerCall": 18446744073709551615})", [](const AIHostSettings& s) { return !s.maxOutputTokens; }},
        {R"({"maxOutputTokens": 300, "advancedMaxCellsPerCall": 2.5})", [](const AIHostSettings& s) { return !s.maxOutputTokens; }},
        {R"({"maxOutputTokens": 300, "customRules": [{"match": "any", "value": "", "action": "ask"}]})",
         [](const AIHostSettings& s) { return !s.maxOutputTokens; }},
        {R"({"maxOutputTokens": 300, "costBudgetPerDayUSD": "5"})", [](const AIHostSettings& s) { return !s.maxOutputTokens; }},
        {"not json", [](const AIHostSettings& s) { return s.apiAgentAutonomy == APIAgentAutonomy::readOnly; }},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so no file of an earlier case can be read.
        TestSupport::TempDir dir;
        write(dir.path / "ai-host.json", c.file);
        AIHostSettingsStore store(dir.path);
        EXPECT_TRUE(c.holds(store.current())) << c.file;
        EXPECT_EQ(read(dir.path / "ai-host.json"), c.file) << "the file stays as it was until an update";
    }
}

TEST(HostSettings, UpdatesSaveWholeFilesAndRefuseWhatWouldNotReadBack) {
    TestSupport::TempDir dir;
    // This folder does not exist yet, so the permissions checked below are the ones the store
    // gives when it creates it.
    const fs::path folder = dir.path / "AI";
    AIHostSettingsStore store(folder);
    EXPECT_FALSE(fs::exists(folder));  // nothing is written before the first update
    int heard = 0;
    // Adds 1 when the new budget is already visible and 100 otherwise, so a total of 1 means
    // exactly one call, made with the updated settings.
    const auto id = store.addListener([&](const AIHostSettings& s) { heard += s.costBudgetPerDayUSD == 5.0 ? 1 : 100; });
    store.update([](AIHostSettings& s) {
        s.costBudgetPerDayUSD = 5.0;
        s.temperature = 0.25;
        s.version = 9;
    });
    EXPECT_EQ(heard, 1);
    // Folder and file are for the owner alone: 0700 and 0600.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / "ai-host.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string saved = read(folder / "ai-host.json");
    // The update set version to 9, but the file says 1: the format version written is not the
    // caller's to choose.
    EXPECT_NE(saved.find("\"version\": 1"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("maxOutputTokens"), std::string::npos) << "unset optionals are left out";
    EXPECT_EQ(AIHostSettingsStore(folder).current(), store.current()) << "a saved file reads back whole";

    // A budget that is not a number would be written as null and read back as "no limit" at the next
    // start: the update is refused and nothing changes.
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        EXPECT_THROW(store.update([bad](AIHostSettings& s) { s.costBudgetPerDayUSD = bad; }), HostSettingsError);
        EXPECT_EQ(store.current().costBudgetPerDayUSD, 5.0);
        EXPECT_EQ(read(folder / "ai-host.json"), saved);
    }
    EXPECT_THROW(store.update([](AIHostSettings& s) { s.temperature = std::nan(""); }), HostSettingsError);
    // None of the four refused updates reached the listener.
    EXPECT_EQ(heard, 1);
    store.removeListener(id);
    store.update([](AIHostSettings& s) { s.agentPython = false; });
    // The budget is still 5.0, so a listener that was still registered would have made this 2.
    EXPECT_EQ(heard, 1);
}

TEST(HostSettings, LevelsBecomePoliciesAndParametersAreLimited) {
    AIHostSettings s;
    EXPECT_EQ(s.policy(Level::guided), AutonomyPolicy::guided());
    EXPECT_EQ(s.policy(Level::balanced), AutonomyPolicy::balanced());
    s.advancedMaxCellsPerCall = -3;
    const auto none = s.policy(Level::advanced);
    // The preauthorised scope is there even when no sheet is named, and a limit of -3 is raised to
    // 1 cell.
    ASSERT_TRUE(none.preauthorised);
    EXPECT_FALSE(none.preauthorised->areas) << "no sheet named: no area list at all";
    EXPECT_EQ(none.preauthorised->maxCellsPerCall, 1);
    const auto two = s.policy(Level::advanced, {"Data", "Summary"});
    ASSERT_EQ(two.preauthorised->areas->size(), 2u);
    // A sheet name becomes an area with no second part, in the order given.
    EXPECT_EQ((*two.preauthorised->areas)[1], (DiduzAgent::PreauthorisedScope::Area{"Summary", std::nullopt}));

    using M = CustomAutonomyRule::Match;
    using A = AutonomyPolicy::Action;
    s.customRules = {{Platform::Uuid::random(), M::command, "", A::deny},
                     {Platform::Uuid::random(), M::commandPrefix, " ", A::autoRun},
                     {Platform::Uuid::random(), M::risk, "WritesFiles", A::deny},
                     {Platform::Uuid::random(), M::risk, "writesFiles", A::deny},
                     {Platform::Uuid::random(), M::any, "ignored", A::ask}};
    const auto custom = s.policy(Level::custom);
    // Five rules become three, in their old order. The command rule with an empty value and the
    // risk rule with the wrong capital are left out; the prefix of a single space is kept
    // untrimmed, and the match on anything ignores its value.
    ASSERT_EQ(custom.rules.size(), 3u);
    EXPECT_EQ(std::get<AutonomyPolicy::Rule::CommandPrefix>(custom.rules[0].match).prefix, " ");
    EXPECT_TRUE(std::holds_alternative<AutonomyPolicy::Rule::Risk>(custom.rules[1].match));
    EXPECT_TRUE(std::holds_alternative<AutonomyPolicy::Rule::Any>(custom.rules[2].match));

    // Values are limited to 0 through 2, so 3.5 becomes 2.0 and -0.5 becomes 0.0. NaN compares
    // false with both bounds and still has to come out as 0.0. An unset temperature stays unset,
    // not zero.
    const std::pair<std::optional<double>, std::optional<double>> temperatures[] = {
        {3.5, 2.0}, {-0.5, 0.0}, {std::nan(""), 0.0}, {0.7, 0.7}, {std::nullopt, std::nullopt}};
    for (const auto& [given, sent] : temperatures) {
        s.temperature = given;
        EXPECT_EQ(s.parameters().temperature, sent);
    }
    // 16 is the floor: 5 is raised to it, 17 passes as it is.
    const std::pair<std::int64_t, std::int64_t> tokens[] = {{5, 16}, {16, 16}, {17, 17}};
    for (const auto& [given, sent] : tokens) {
        s.maxOutputTokens = given;
        EXPECT_EQ(s.parameters().maxOutputTokens, sent);
    }

    // Read-only has two accepted spellings here, while the settings file above refuses read_only.
    // An unknown or empty name gives no level instead of a default one.
    const std::pair<const char*, std::optional<APIAgentAutonomy>> wires[] = {
        {"read_only", APIAgentAutonomy::readOnly}, {"readOnly", APIAgentAutonomy::readOnly},
        {"advanced", APIAgentAutonomy::advanced},  {"Advanced", std::nullopt}, {"", std::nullopt}};
    for (const auto& [text, level] : wires) EXPECT_EQ(apiAutonomyFromWire(text), level) << text;
    // Levels compare with <, guided below balanced, so their order carries meaning.
    EXPECT_LT(APIAgentAutonomy::guided, APIAgentAutonomy::balanced);
}

}  // namespace
