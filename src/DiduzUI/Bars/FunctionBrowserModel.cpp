/*
 * Builds the function list from the engine's registry and a fixed table of special forms, narrows
 * it, and puts a chosen name into the cell edit. The usual path is catalogue(), then filter() with
 * the query and category, then insert() with the name of the picked entry. Nothing is cached
 * except the table of forms.
 */
#include "DiduzUI/Bars/FunctionBrowserModel.hpp"

#include <algorithm>

#include "DiduzUI/Design/Localization.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI {

using DiduzCore::FunctionCategory;

// Built once and shared by all callers. The summaries stay English keys here because catalogue()
// looks them up on each call; translated texts stored in this static would stay in the language of
// the first call.
const std::vector<FunctionEntry>& FunctionBrowserModel::specialForms() {
    // The ellipses are U+2026.
    static const std::vector<FunctionEntry> forms{
        {"IF", FunctionCategory::logical, "IF(test, value_if_true, [value_if_false])", "Chooses between two values."},
        {"IFS", FunctionCategory::logical, "IFS(test1, value1, [test2, value2], \xE2\x80\xA6)",
         "First value whose test is TRUE."},
        {"IFERROR", FunctionCategory::logical, "IFERROR(value, value_if_error)", "Replaces an error with another value."},
        {"IFNA", FunctionCategory::logical, "IFNA(value, value_if_na)", "Replaces #N/A with another value."},
        {"SWITCH", FunctionCategory::logical, "SWITCH(expression, value1, result1, \xE2\x80\xA6, [default])",
         "Matches an expression against a list of values."},
        {"CHOOSE", FunctionCategory::lookup, "CHOOSE(index, value1, [value2], \xE2\x80\xA6)", "Picks a value by position."},
        {"LET", FunctionCategory::logical, "LET(name1, value1, \xE2\x80\xA6, calculation)",
         "Names intermediate results inside a formula."},
        {"LAMBDA", FunctionCategory::logical, "LAMBDA([parameter], \xE2\x80\xA6, calculation)",
         "Creates a reusable function."},
    };
    return forms;
}

std::vector<FunctionEntry> FunctionBrowserModel::catalogue() const {
    std::vector<FunctionEntry> out;
    // Without a registry the list holds just the special forms.
    if (const auto& registry = session_.engine().registry())
        for (auto& spec : registry->all())
            out.push_back(FunctionEntry{std::move(spec.name), spec.category, std::move(spec.signature),
                                        std::move(spec.summary)});
    for (const auto& form : specialForms())
        out.push_back(FunctionEntry{form.name, form.category, form.signature, L(form.summary)});
    // Stability matters: registry entries were added first, so an equal name keeps them ahead of
    // the special form.
    std::stable_sort(out.begin(), out.end(), [](const FunctionEntry& a, const FunctionEntry& b) { return a.name < b.name; });
    return out;
}

std::vector<FunctionEntry> FunctionBrowserModel::filter(const std::vector<FunctionEntry>& entries,
                                                        const std::string& query,
                                                        std::optional<FunctionCategory> category) {
    // Entry names are compared as they stand, relying on their being upper case; the summary is
    // upper-cased for each test. "replac" becomes "REPLAC", which is not in "IFERROR" but is in
    // its English summary, so the entry stays. An empty query lets every entry of the category
    // through.
    const std::string q = Platform::toUpper(query);
    std::vector<FunctionEntry> out;
    for (const auto& e : entries) {
        if (category && e.category != *category) continue;
        if (!q.empty() && e.name.find(q) == std::string::npos && Platform::toUpper(e.summary).find(q) == std::string::npos)
            continue;
        out.push_back(e);
    }
    return out;
}

std::vector<std::pair<std::optional<FunctionCategory>, std::string>> FunctionBrowserModel::categoryChoices(
    std::size_t total) {
    std::vector<std::pair<std::optional<FunctionCategory>, std::string>> out;
    // The total is the caller's count and is not checked against a list; 120 gives "All (120)" in
    // English.
    out.emplace_back(std::nullopt, L("All (%d)", {static_cast<long long>(total)}));
    for (FunctionCategory c : DiduzCore::allFunctionCategories) out.emplace_back(c, L(toString(c)));
    return out;
}

void FunctionBrowserModel::insert(const std::string& name) {
    // A running edit is extended, never restarted, so typed text survives: "=1+" with SUM becomes
    // "=1+SUM(". Only a fresh edit gets the leading "=".
    if (session_.isEditing.get()) {
        session_.userEdited(session_.editText.get() + name + "(");
        return;
    }
    session_.beginEdit("=" + name + "(", false, false);
}

}  // namespace DiduzUI
