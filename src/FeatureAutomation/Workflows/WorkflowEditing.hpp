#pragma once

// Edits and look-ups of a workflow's step tree by index path, as the workflow editor applies them. A
// step's place is a list of zero-based positions: the last one within the list named by the others
// (each of those picks a For each file item whose body is the next list; the empty container path is
// the top-level list). Loops are only ever placed in the top-level list.
//
// Every operation either does its whole edit or leaves the workflow exactly as it was, and reports no
// error: an empty result (none, false) is the answer to a path that names nothing, a loop put inside a
// list other than the top level, a drop into the moved item itself, or an unusable parameter name.
// Positions are added with overflow checks (a sum that does not fit names nothing). Pure functions:
// any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzAutomation/Model/Workflow.hpp"

namespace FeatureAutomation {

using IndexPath = std::vector<std::int64_t>;

namespace WorkflowEditing {

using DiduzAutomation::ErrorPolicy;
using DiduzAutomation::StepKind;
using DiduzAutomation::Workflow;
using DiduzAutomation::WorkflowItem;
using DiduzAutomation::WorkflowStep;

std::optional<WorkflowItem> item(const Workflow& workflow, const IndexPath& path);
// The item in place, without a copy; null when the path names nothing.
const WorkflowItem* itemAt(const Workflow& workflow, const IndexPath& path);
std::optional<std::vector<WorkflowItem>> items(const Workflow& workflow, const IndexPath& container);
std::optional<IndexPath> path(const Platform::Uuid& id, const Workflow& workflow);
// Runs `edit` on the list the container path names and writes it back along the way; false (and no
// call) when the path names nothing.
bool mutate(Workflow& workflow, const IndexPath& container, const std::function<void(std::vector<WorkflowItem>&)>& edit);

// The position is clamped into the list; a loop inside a loop gives none.
std::optional<IndexPath> insert(const WorkflowStep& step, Workflow& workflow, const IndexPath& at);
// The kind's default step after `after` (appended at the top level without one); a loop asked for
// inside a loop goes after the top-level item that holds it.
std::optional<IndexPath> add(StepKind kind, Workflow& workflow, const std::optional<IndexPath>& after);
std::optional<WorkflowItem> remove(Workflow& workflow, const IndexPath& at);
// The copy (fresh ids for it and the items directly in its body) goes right after the original.
std::optional<IndexPath> duplicate(Workflow& workflow, const IndexPath& at);
// Exchanges the item with the one `offset` places away in the same list.
std::optional<IndexPath> move(Workflow& workflow, const IndexPath& at, std::int64_t offset);
// Drag and drop: the item with `id` goes in front of the item the drop path names (or to the end of a
// list when its last index equals the list's length).
std::optional<IndexPath> move(const Platform::Uuid& id, Workflow& workflow, const IndexPath& before);
// Replaces the step (a loop given to a loop keeps its body); id and policy stay.
void update(WorkflowStep step, Workflow& workflow, const IndexPath& at);
void setPolicy(std::optional<ErrorPolicy> policy, Workflow& workflow, const IndexPath& at);
// When both versions hold the same items (ids and kinds) in the same places: the paths of the items
// whose settings or error policy differ (a loop counts as changed only for its own settings and policy,
// its body's items count on their own), in no set order. None when an item was inserted, removed, moved
// or given another kind.
std::optional<std::vector<IndexPath>> changedInPlace(const Workflow& before, const Workflow& after);

// The base, then base2, base3, …: the first that is a valid parameter name no parameter has; none when
// 10,000 candidates were all taken or invalid (a base that starts with a digit never gives one).
std::optional<std::string> freshParameterName(const std::string& base, const Workflow& workflow);
// Renames the parameter and rewrites every {{reference}} to it in defaults and steps (loop folders and
// patterns included); false and no change for an invalid, taken or unchanged name or an unknown old one.
bool renameParameter(const std::string& from, const std::string& to, Workflow& workflow);
// The choices of a choice parameter from the text of its editor: split at every comma, each piece trimmed
// of spaces and tabs, empty pieces dropped; order and duplicates as typed. choicesText joins them back.
std::vector<std::string> choicesFromText(std::string_view text);
std::string choicesText(const std::vector<std::string>& choices);
// The text with every reference to `from` rewritten to `to` (modifiers kept, inner spaces dropped).
std::string rewriteReferences(const std::string& text, const std::string& from, const std::string& to);

}  // namespace WorkflowEditing

}  // namespace FeatureAutomation
