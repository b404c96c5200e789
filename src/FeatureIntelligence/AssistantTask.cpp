/*
 * Keeps the fixed facts of the assistant's tasks in one constant table and answers the lookups
 * from it. Lookups by task index the table with the enum value, while lookup by id searches it.
 * Titles and placeholders are stored as English keys and translated on each call; ids and symbols
 * are returned untranslated.
 */
#include "FeatureIntelligence/AssistantTask.hpp"

#include <algorithm>

#include "FeatureIntelligence/Localization.hpp"

namespace FeatureIntelligence {

namespace {

struct Row {
    AssistantTask task;
    std::string_view id, title, placeholder, symbol;
};

// Row order must equal the enumerator order of AssistantTask, because row() indexes by position
// and does not compare the task column: plan is 5, so it reads the sixth row.
constexpr Row rows[] = {
    {AssistantTask::explain, "explain", "Explain This Formula", "", "text.magnifyingglass"},
    {AssistantTask::suggest, "suggest", "Suggest a Formula",
     "Describe the result you want, e.g. total revenue for the West region", "function"},
    {AssistantTask::review, "review", "Review Possible Errors", "", "exclamationmark.triangle"},
    {AssistantTask::describe, "describe", "Describe This Data", "", "tablecells"},
    {AssistantTask::charts, "charts", "Suggest Charts", "", "chart.bar"},
    {AssistantTask::plan, "plan", "Plan a Transformation", "Describe the table you want to end up with",
     "arrow.triangle.branch"},
    {AssistantTask::statistics, "statistics", "Explain Statistical Results", "", "sum"},
    {AssistantTask::python, "python", "Help with Python", "Describe what the script should do",
     "chevron.left.forwardslash.chevron.right"},
    {AssistantTask::document, "document", "Document This Sheet", "", "doc.text"},
};

const Row& row(AssistantTask task) { return rows[static_cast<int>(task)]; }

}  // namespace

const std::vector<AssistantTask>& allTasks() {
    static const std::vector<AssistantTask> all = [] {
        std::vector<AssistantTask> out;
        for (const auto& r : rows) out.push_back(r.task);
        return out;
    }();
    return all;
}

std::string_view id(AssistantTask task) { return row(task).id; }

// Exact, case-sensitive match; an unknown or empty id gives nullopt.
std::optional<AssistantTask> taskFromID(std::string_view raw) {
    const auto* it = std::find_if(std::begin(rows), std::end(rows), [&](const Row& r) { return r.id == raw; });
    if (it == std::end(rows)) return std::nullopt;
    return it->task;
}

std::string title(AssistantTask task) { return T(row(task).title); }

std::string requestPlaceholder(AssistantTask task) {
    const auto p = row(task).placeholder;
    return p.empty() ? std::string() : T(p);
}

// Derived from the table: giving a task a placeholder also makes start() wait for typed text
// instead of running it.
bool needsRequest(AssistantTask task) { return !row(task).placeholder.empty(); }

std::string_view symbol(AssistantTask task) { return row(task).symbol; }

}  // namespace FeatureIntelligence
