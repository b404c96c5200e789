#pragma once

// The workbook's commands as tools a model can call: risk classes, the projection of one command into a
// tool (name, schema without the workbook argument, group, token estimate), the catalogue of one run with
// its lookups and keyword search, and the choice of the tools loaded when a run starts.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "HalyxCore/Domain/Messages.hpp"

namespace DiduzAgent {

enum class AgentToolRisk { readsWorkbook, changesWorkbook, writesFiles, usesNetwork, executesCode, administrative };
std::string_view rawValue(AgentToolRisk r);
std::optional<AgentToolRisk> agentToolRiskFromRaw(std::string_view text);
// "Reads the workbook", "Changes the workbook", "Writes a file", "Uses the network", "Runs code",
// "Administrative".
std::string_view label(AgentToolRisk r);
inline bool isNeverAutomaticByDefault(AgentToolRisk r) { return r >= AgentToolRisk::writesFiles; }
AgentToolRisk classify(DiduzCommands::CommandSideEffect effect, const DiduzCommands::ScopeSet& scopes);

struct ProjectedTool {
    std::string name;
    std::string commandID;
    std::string title;
    AgentToolRisk risk = AgentToolRisk::readsWorkbook;
    DiduzCommands::ScopeSet requiredScopes;
    bool supportsPreview = false;
    std::string group;
    HalyxCore::ToolDefinition definition;
    std::int64_t estimatedTokens = 0;
    friend bool operator==(const ProjectedTool&, const ProjectedTool&) = default;
};

struct ToolProjectionOptions {
    std::set<std::string> excludedCommands;
    std::optional<std::set<std::string>> onlyCommands;
    // edit.undo, edit.redo, history.list, workbook.list, workbook.open, workbook.close, workbook.create.
    static const std::set<std::string>& defaultExcluded();
    friend bool operator==(const ToolProjectionOptions&, const ToolProjectionOptions&) = default;
};

enum class TaskProfile { dataPreparation, financialModeling, statistics, visualization, audit, formatting, structure,
                         files, code };

struct ToolSelection {
    struct Profiles {
        std::set<TaskProfile> profiles;
        friend bool operator==(const Profiles&, const Profiles&) = default;
    };
    struct Commands {
        std::vector<std::string> ids;
        friend bool operator==(const Commands&, const Commands&) = default;
    };
    struct Automatic { friend bool operator==(Automatic, Automatic) = default; };
    struct Everything { friend bool operator==(Everything, Everything) = default; };
    std::variant<Profiles, Commands, Automatic, Everything> value = Automatic{};
    friend bool operator==(const ToolSelection&, const ToolSelection&) = default;
};

class ToolCatalog {
  public:
    ToolCatalog() = default;
    // Every registered command in id order that the options allow, that targets a workbook or only reads,
    // and whose scopes are all granted (no filter without grantedScopes).
    ToolCatalog(const DiduzCommands::DiduzCommandRegistry& registry, const ToolProjectionOptions& options,
                const std::optional<DiduzCommands::ScopeSet>& grantedScopes);

    static std::string toolName(std::string_view commandID);
    static ProjectedTool project(const DiduzCommands::CommandDescriptor& descriptor);
    static std::int64_t tokens(const HalyxCore::ToolDefinition& definition);
    // Letters and numbers, split at camel-case boundaries, lower-cased, one-letter words and stop words dropped.
    static std::vector<std::string> words(std::string_view text);

    const std::vector<ProjectedTool>& tools() const { return tools_; }
    const ProjectedTool* tool(std::string_view name) const;
    const ProjectedTool* toolForCommand(std::string_view commandID) const;
    std::int64_t totalTokens() const;
    std::int64_t tokens(const std::vector<std::string>& names) const;
    // Scored keyword search: best first, ties by command id, at most max(limit, 1) tools.
    std::vector<ProjectedTool> search(std::string_view query, std::int64_t limit) const;

    // The same scoring over any tools (the built-ins loaded only when searched for, too): every tool that
    // scores, best first, ties by command id then name. The pointers are into `tools`.
    struct Scored {
        std::int64_t score = 0;
        const ProjectedTool* tool = nullptr;
    };
    static std::vector<Scored> rank(std::span<const ProjectedTool> tools, std::string_view query);

  private:
    std::vector<ProjectedTool> tools_;
    std::map<std::string, std::size_t, std::less<>> byName_;
    std::map<std::string, std::size_t, std::less<>> byCommand_;
};

namespace ToolSelector {
// workbook.inspect, range.read, range.write, range.fill, formula.evaluate, transaction.run.
const std::vector<std::string>& coreCommands();
std::set<TaskProfile> profiles(std::string_view goal);
std::vector<std::string> initialTools(const ToolSelection& selection, std::string_view goal, const ToolCatalog& catalog);
}  // namespace ToolSelector

}  // namespace DiduzAgent
