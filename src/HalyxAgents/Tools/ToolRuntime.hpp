#pragma once

// The contract between the agent loop and the tools a model may call: the tool interface, its risk class,
// what one call is handed and gives back, the error through which a tool speaks to the model, the cap on
// output text, and the registry that resolves a model's call against the tools an agent may use.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/Messages.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Uuid.hpp"

namespace HalyxAgents {

enum class ToolRisk { safe, readsUserData, writesUserData, sendsDataExternally, destructive };

std::string_view rawValue(ToolRisk r) noexcept;
std::optional<ToolRisk> toolRiskFromRaw(std::string_view text) noexcept;
// "No access to your data", "Reads your data", "Writes a file", "Sends data to a website",
// "Changes or deletes data".
std::string_view label(ToolRisk r) noexcept;
std::span<const ToolRisk> allToolRisks() noexcept;

// What one call is handed. The token fires when the run abandons the call (cancellation, time limit):
// a tool that may take long looks at it, and a tool that writes checks it right before it commits.
struct ToolContext {
    Platform::Uuid runID;
    std::string callID;
    std::int64_t maxOutputCharacters = 12000;
    Platform::CancellationToken token;

    // The token is the call's plumbing, not part of its identity.
    friend bool operator==(const ToolContext& a, const ToolContext& b) {
        return a.runID == b.runID && a.callID == b.callID && a.maxOutputCharacters == b.maxOutputCharacters;
    }
};

struct ToolOutput {
    std::string text;
    bool isError = false;
    bool truncated = false;
    // The text as the audit redactor writes it, from a tool that has it already (the loop uses it for the
    // text it passes on whole, and redacts the text itself otherwise).
    std::optional<std::string> redacted = std::nullopt;
    friend bool operator==(const ToolOutput&, const ToolOutput&) = default;
};

// A sentence for the model, passed on unchanged (tools write it; the registry throws it for tools the
// caller may not use).
class ToolError : public std::runtime_error {
  public:
    explicit ToolError(std::string message) : std::runtime_error(message), message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    friend bool operator==(const ToolError& a, const ToolError& b) { return a.message_ == b.message_; }

  private:
    std::string message_;
};

// One tool. run is called on a worker thread of the run and may be abandoned: the loop then stops
// waiting, fires the context's token and drops the late result, while the tool's own copy of what it
// uses (held by shared ownership) stays alive until it returns.
class AgentTool {
  public:
    virtual ~AgentTool() = default;

    virtual HalyxCore::ToolDefinition definition() const = 0;
    virtual ToolRisk risk() const = 0;
    // Checks the arguments before any approval is asked; throws to refuse them.
    virtual void preflight(const HalyxCore::JSONValue&) const {}
    // What an approval of this call covers (a web page's host, say); none by default.
    virtual std::optional<std::string> approvalScope(const HalyxCore::JSONValue&) const { return std::nullopt; }
    // A sentence for the approval prompt; none lets the caller build one.
    virtual std::optional<std::string> approvalSummary(const HalyxCore::JSONValue&) const { return std::nullopt; }
    virtual ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const = 0;

    // The tool's identity everywhere (registry keys, allowed lists, grants): its definition's name. A tool
    // that holds its name may answer without building the whole definition.
    virtual std::string name() const { return definition().name; }
    // The definition to hold: a tool that keeps its definition shares it instead of copying it.
    virtual std::shared_ptr<const HalyxCore::ToolDefinition> sharedDefinition() const {
        return std::make_shared<const HalyxCore::ToolDefinition>(definition());
    }
};

using SharedToolDefinition = std::shared_ptr<const HalyxCore::ToolDefinition>;

using ToolHandle = std::shared_ptr<const AgentTool>;

namespace OutputLimiter {
inline constexpr std::int64_t defaultMaxCharacters = 12000;
inline constexpr std::string_view markerPrefix = "[\u2026 output truncated:";

// The first max(maxCharacters, 64) user-perceived characters and a note with both counts, or the text
// unchanged when it fits; the bool says whether it was cut.
std::pair<std::string, bool> cap(std::string_view text, std::int64_t maxCharacters);
ToolOutput cap(const ToolOutput& output, std::int64_t maxCharacters);
}  // namespace OutputLimiter

namespace CodeExecutionPolicy {
// Why the agent runs no arbitrary code, for hosts to show.
extern const std::string_view explanation;
}  // namespace CodeExecutionPolicy

// The value as an integer when it is a finite JSON number below 2^53 in magnitude that equals its
// nearest integer; none otherwise (numeric strings included). -0 gives 0.
std::optional<std::int64_t> exactInt(const HalyxCore::JSONValue& value) noexcept;

struct StandardToolHosts;

// The tools of one agent runner, built once and only read afterwards.
class ToolRegistry {
  public:
    ToolRegistry() = default;
    explicit ToolRegistry(std::vector<ToolHandle> tools);

    // The built-in tools: calculator, datetime, data_transform, text_stats, regex_extract and unit_convert
    // always, in this order; then document_search, read_file and write_file, and web_fetch, each only when
    // the host supplies the service it needs.
    static ToolRegistry standard(const StandardToolHosts& hosts);

    // Stores the tool under its name, replacing one of the same name (which keeps its position).
    void add(ToolHandle tool);
    // The tool registered under exactly this name.
    ToolHandle tool(std::string_view name) const;
    const std::vector<std::string>& names() const noexcept { return names_; }
    // The definitions of the allowed names that are registered, in the allowed list's order, once each.
    std::vector<HalyxCore::ToolDefinition> definitions(std::span<const std::string> allowed) const;
    std::vector<SharedToolDefinition> sharedDefinitions(std::span<const std::string> allowed) const;
    // The tool for a model's call; throws ToolError naming the tools that are both allowed and registered.
    ToolHandle resolve(std::string_view name, std::span<const std::string> allowed) const;

  private:
    std::map<std::string, ToolHandle, std::less<>> tools_;
    std::vector<std::string> names_;
};

nlohmann::json toJSON(ToolRisk r);
ToolRisk decodeToolRisk(const nlohmann::json& j);
nlohmann::json toJSON(const ToolOutput& o);
ToolOutput decodeToolOutput(const nlohmann::json& j);

}  // namespace HalyxAgents
