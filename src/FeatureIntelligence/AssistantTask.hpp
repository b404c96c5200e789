#pragma once

// The nine tasks of the assistant pane, in the order its picker lists them, each with its title and
// placeholder (English keys, looked up), whether it needs a typed request, and its picker symbol.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FeatureIntelligence {

enum class AssistantTask { explain, suggest, review, describe, charts, plan, statistics, python, document };

const std::vector<AssistantTask>& allTasks();
// The raw value: "explain", "suggest", ...
std::string_view id(AssistantTask task);
std::optional<AssistantTask> taskFromID(std::string_view raw);
// Localised.
std::string title(AssistantTask task);
// Localised; empty for a task that takes no request.
std::string requestPlaceholder(AssistantTask task);
bool needsRequest(AssistantTask task);
std::string_view symbol(AssistantTask task);

}  // namespace FeatureIntelligence
