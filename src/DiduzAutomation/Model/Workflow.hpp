#pragma once

// The workflow document: parameters, a tree of step items (a For each file step holds items of its own)
// and an error policy. Reading is lenient (defaults for missing members, nulls count as missing) except
// for step kinds and parameter names; writing is strict and stable: every member, keys sorted, "/" left
// unescaped, so equal workflows give identical bytes.
//
// A step is a kind with its settings: the stored object laid over the kind's defaults, every member
// checked against the kind's settings type (texts, truth values, numbers, lists of texts, option texts,
// the nested output object, an optional inline pipeline, nested items). Members the type does not name
// are dropped.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DiduzAutomation/Model/JSONValue.hpp"
#include "DiduzAutomation/Model/StepKind.hpp"
#include "DiduzAutomation/Model/WorkflowDecodeError.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAutomation {

enum class ErrorPolicy { stop, continue_ };
std::string_view toString(ErrorPolicy p) noexcept;
std::optional<ErrorPolicy> errorPolicyFromString(std::string_view s) noexcept;

struct WorkflowItem;

class WorkflowStep {
  public:
    // The kind's defaults.
    static WorkflowStep make(StepKind kind);
    // `given` laid over the kind's defaults and checked; throws WorkflowDecodeError (std::invalid_argument
    // for a number that is not finite).
    WorkflowStep(StepKind kind, const JSONValue& given);
    StepKind kind() const noexcept { return kind_; }
    std::string_view title() const noexcept { return DiduzAutomation::title(kind_); }
    // Every member of the kind's settings type (nested items included); an empty object when a number
    // cannot be written.
    JSONValue settings() const;
    // A copy with one member of the kind's settings set to `value`, checked as building the step checks
    // it (and throwing as that does), the other members as they are: the step `settings()` with that
    // member set would build. None when `name` is not such a member by itself (a nested object, an
    // inline pipeline, the nested items, a dotted path, a name the kind does not have).
    std::optional<WorkflowStep> replacing(std::string_view name, const JSONValue& value) const;
    // One member's value (nested items are not members here).
    const JSONValue* member(std::string_view name) const;
    // Whether any text of the settings (nested items not included) holds "{{": a step without one needs
    // no substitution. Reads in place, without building the settings.
    bool mentionsReferences() const noexcept { return mentionsReferences_; }
    // The one-line description of what the step is set to do; empty settings read as hints.
    std::string summary() const;
    // The nested items of a For each file step (empty for every other kind).
    const std::vector<WorkflowItem>& items() const noexcept { return items_; }
    std::vector<WorkflowItem>& items() noexcept { return items_; }
    friend bool operator==(const WorkflowStep& a, const WorkflowStep& b);
    // As ==, with numbers compared bit for bit (see JSONValue::identical): identical steps encode alike.
    friend bool identical(const WorkflowStep& a, const WorkflowStep& b);

  private:
    WorkflowStep() = default;
    StepKind kind_ = StepKind::newWorkbook;
    JSONValue members_;
    bool mentionsReferences_ = false;  // read from members_ once, when they are set
    std::vector<WorkflowItem> items_;
};

struct WorkflowItem {
    Platform::Uuid id;
    WorkflowStep step;
    std::optional<ErrorPolicy> onError;
    friend bool operator==(const WorkflowItem&, const WorkflowItem&) = default;
};
// Same id, error policy and identical step: the two write the same text.
bool identical(const WorkflowItem& a, const WorkflowItem& b);

struct WorkflowParameter {
    enum class Kind { text, number, boolean, file, folder, choice };
    std::string name;
    std::string label;
    Kind kind = Kind::text;
    std::optional<std::string> defaultValue;
    bool required = true;
    std::vector<std::string> choices;
    // An empty label becomes the name.
    static WorkflowParameter make(std::string name, std::string label, Kind kind = Kind::text,
                                  std::optional<std::string> defaultValue = std::nullopt, bool required = true,
                                  std::vector<std::string> choices = {});
    // Not empty; "_" or a letter first; letters, digits and "_" only; not a built-in variable name.
    static bool isValidName(std::string_view name);
    friend bool operator==(const WorkflowParameter&, const WorkflowParameter&) = default;
};
std::string_view toString(WorkflowParameter::Kind k) noexcept;
std::optional<WorkflowParameter::Kind> parameterKindFromString(std::string_view s) noexcept;

struct Workflow {
    static constexpr std::int64_t currentSchema = 1;
    // The deepest nesting of For each file loops a document may hold (decode refuses deeper ones).
    static constexpr int maxLoopNesting = 8;
    static constexpr std::string_view fileExtension = "zelkflow";

    Platform::Uuid id = Platform::Uuid::random();
    std::string name = "Workflow";
    std::string summary;
    std::vector<WorkflowParameter> parameters;
    std::vector<WorkflowItem> steps;
    ErrorPolicy onError = ErrorPolicy::stop;
    std::int64_t schemaVersion = currentSchema;

    // Wraps each step in an item with a new id and no override.
    static std::vector<WorkflowItem> itemsOf(std::vector<WorkflowStep> steps);

    // Throws WorkflowDecodeError.
    static Workflow decode(std::string_view utf8);
    static Workflow fromJSON(const nlohmann::json& j);
    // Throws std::invalid_argument for a number that is not finite.
    nlohmann::json toJSON() const;
    // The same with an empty "steps" list (WorkflowTextCache writes the steps' texts itself).
    nlohmann::json toJSONWithoutSteps() const;
    std::string jsonData(bool pretty) const;

    // A copy with a new id (and name, when given) and fresh item ids throughout the tree.
    Workflow duplicated(std::optional<std::string> name = std::nullopt) const;
    static std::vector<WorkflowItem> freshIDs(const std::vector<WorkflowItem>& items);
    struct Entry {
        std::vector<std::size_t> path;
        const WorkflowItem* item;
    };
    // Every item with its index path, depth first in document order.
    std::vector<Entry> flattened() const;
    static void flatten(const std::vector<WorkflowItem>& items, const std::vector<std::size_t>& prefix, std::vector<Entry>& out);

    friend bool operator==(const Workflow&, const Workflow&) = default;
};

}  // namespace DiduzAutomation
