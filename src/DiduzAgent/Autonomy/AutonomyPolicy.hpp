#pragma once

// How much the agent may do without asking: the policy that judges every command call the agent proposes
// (run it, ask the user, or refuse it) from the commands involved, the facts of its preview, whether the
// run has read instruction-like content and the grants the user gave for the rest of the run; and the
// preauthorised scope that bounds what the advanced level may change on its own. Pure values.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAgent/Events/JsonForms.hpp"
#include "DiduzAgent/Tools/ToolCatalog.hpp"
#include "DiduzCommands/Core/ChangeSet.hpp"
#include "DiduzCommands/Core/CommandDescriptor.hpp"

namespace DiduzAgent {

struct ChangeFacts {
    struct Cell {
        std::string sheet;
        std::string cell;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    bool previewMissing = true;
    std::vector<Cell> cells;
    std::int64_t cellCount = 0;
    bool cellsTruncated = false;
    std::set<std::string> structuralKinds;
    std::int64_t objectCount = 0;
    std::set<std::string> nonCellSheets;
    std::vector<std::string> unsourcedNumbers;
    std::int64_t newErrors = 0;

    static ChangeFacts of(const std::optional<DiduzCommands::ChangeSet>& preview);
    // The sheets of every listed cell and the non-cell sheets.
    std::set<std::string> sheets() const;
    friend bool operator==(const ChangeFacts&, const ChangeFacts&) = default;
};

struct PreauthorisedScope {
    struct Area {
        std::string sheet;
        std::optional<std::string> range;  // absent: the whole sheet
        friend bool operator==(const Area&, const Area&) = default;
    };
    std::optional<std::vector<Area>> areas;  // absent: anywhere
    std::optional<std::int64_t> maxCellsPerCall;
    bool allowStructuralChanges = false;
    bool allowObjects = true;

    static PreauthorisedScope sheets(const std::vector<std::string>& names, std::optional<std::int64_t> maxCellsPerCall,
                                     bool allowStructuralChanges);
    // Why the change does not fit, in a fixed order; empty when it fits.
    std::vector<std::string> violations(const ChangeFacts& facts) const;
    friend bool operator==(const PreauthorisedScope&, const PreauthorisedScope&) = default;
};

Json toJSON(const PreauthorisedScope& s);
PreauthorisedScope decodePreauthorisedScope(const Json& j);

struct AutonomyPolicy {
    enum class Level { guided, balanced, advanced, custom };
    enum class Action { autoRun, ask, deny };  // raw values "auto", "ask", "deny"
    enum class UnsourcedNumberPolicy { flag, requireApproval };

    struct Rule {
        struct Command { std::string id; friend bool operator==(const Command&, const Command&) = default; };
        struct CommandPrefix { std::string prefix; friend bool operator==(const CommandPrefix&, const CommandPrefix&) = default; };
        struct Scope { DiduzCommands::CommandScope scope; friend bool operator==(Scope, Scope) = default; };
        struct Risk { AgentToolRisk risk; friend bool operator==(Risk, Risk) = default; };
        struct Any { friend bool operator==(Any, Any) = default; };
        using Match = std::variant<Command, CommandPrefix, Scope, Risk, Any>;
        Match match;
        Action action = Action::ask;
        std::optional<PreauthorisedScope> within;
        friend bool operator==(const Rule&, const Rule&) = default;
    };

    struct Involved {
        std::string commandID;
        DiduzCommands::ScopeSet scopes;
        AgentToolRisk risk = AgentToolRisk::changesWorkbook;
        friend bool operator==(const Involved&, const Involved&) = default;
    };

    struct Verdict {
        Action action = Action::ask;
        std::vector<std::string> reasons;  // one for auto and deny (the message), at least one for ask
        static Verdict autoRun(std::string reason) { return {Action::autoRun, {std::move(reason)}}; }
        static Verdict ask(std::vector<std::string> reasons) { return {Action::ask, std::move(reasons)}; }
        static Verdict deny(std::string message) { return {Action::deny, {std::move(message)}}; }
        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    using Granted = std::function<bool(const std::string& commandID, const std::set<std::string>& sheets)>;

    Level level = Level::guided;
    DiduzCommands::ScopeSet scopes;
    std::vector<Rule> rules;
    std::optional<PreauthorisedScope> preauthorised;
    bool allowsRunGrants = false;
    UnsourcedNumberPolicy unsourcedNumbers = UnsourcedNumberPolicy::requireApproval;
    bool suspendsAutoApprovalAfterInjectionFlag = true;

    static const DiduzCommands::ScopeSet& workbookScopes();
    static AutonomyPolicy guided();
    static AutonomyPolicy balanced();
    static AutonomyPolicy advanced(std::optional<PreauthorisedScope> scope);
    static AutonomyPolicy custom(DiduzCommands::ScopeSet scopes, std::vector<Rule> rules);
    static AutonomyPolicy readOnly();

    Verdict evaluate(const std::vector<Involved>& involved, const ChangeFacts& facts, bool flaggedContent,
                     const Granted& granted) const;
    // The greatest risk of the involved commands, changesWorkbook when there is none.
    static AgentToolRisk risk(const std::vector<Involved>& involved);
    friend bool operator==(const AutonomyPolicy&, const AutonomyPolicy&) = default;
};

std::string_view rawValue(AutonomyPolicy::Level level);
std::optional<AutonomyPolicy::Level> autonomyLevelFromRaw(std::string_view text);
std::string_view rawValue(AutonomyPolicy::Action action);
std::optional<AutonomyPolicy::Action> autonomyActionFromRaw(std::string_view text);
std::string_view rawValue(AutonomyPolicy::UnsourcedNumberPolicy policy);
std::optional<AutonomyPolicy::UnsourcedNumberPolicy> unsourcedNumberPolicyFromRaw(std::string_view text);

}  // namespace DiduzAgent
