#pragma once

// The functions pane of the inspector as plain values: every function of the engine's registry and the
// eight forms the evaluator handles itself (IF, IFS, IFERROR, IFNA, SWITCH, CHOOSE, LET, LAMBDA), sorted
// by name; narrowing by a search text (in the name, or in the summary, ignoring letter case) and by a
// category; and inserting a name with an opening parenthesis into the cell edit, starting an edit of
// the active cell when none runs. The list is built anew on every call, so a function registered while
// the pane is open is listed from the next call on.
//
// Qt-free; main thread only. The registry copies its specs under its own lock.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

struct FunctionEntry {
    std::string name;  // upper case
    DiduzCore::FunctionCategory category = DiduzCore::FunctionCategory::math;
    std::string signature;
    std::string summary;  // may be empty
    friend bool operator==(const FunctionEntry&, const FunctionEntry&) = default;
};

class FunctionBrowserModel {
  public:
    explicit FunctionBrowserModel(WorkbookSession& session) : session_(session) {}

    // The search text and the chosen category (none: all categories).
    Property<std::string> query;
    Property<std::optional<DiduzCore::FunctionCategory>> category;

    // The special forms, summaries as English keys.
    static const std::vector<FunctionEntry>& specialForms();
    // Registered functions and special forms (summaries looked up), by name in code-point order; equal
    // names keep registry entries first.
    std::vector<FunctionEntry> catalogue() const;
    // Entries of the category (if any) whose name contains the upper-cased query or whose upper-cased
    // summary does; nothing is trimmed.
    static std::vector<FunctionEntry> filter(const std::vector<FunctionEntry>& entries, const std::string& query,
                                             std::optional<DiduzCore::FunctionCategory> category);
    std::vector<FunctionEntry> shown() const { return filter(catalogue(), query.get(), category.get()); }

    // The category picker: "All (N)" with no category, then every category by its display name.
    static std::vector<std::pair<std::optional<DiduzCore::FunctionCategory>, std::string>> categoryChoices(
        std::size_t total);

    // Appends name and "(" to the running edit's text, wherever its caret is; otherwise opens an edit
    // of the active cell with "=", the name and "(" (refused on a protected cell by the session).
    void insert(const std::string& name);

  private:
    WorkbookSession& session_;
};

}  // namespace DiduzUI
