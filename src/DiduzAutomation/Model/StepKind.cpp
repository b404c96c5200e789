/*
 * Answers questions about step kinds and categories from two constant tables, each indexed by the
 * enumerator's numeric value. Going from a kind to its facts is a direct index, while going from
 * text to an enumerator scans for an exact match and casts the position back. Both directions
 * depend on the rows standing in the order of the enumerators, numbered from 0 without gaps.
 */
#include "DiduzAutomation/Model/StepKind.hpp"

namespace DiduzAutomation {
namespace {

// One row per step kind. The views point at string literals, so the texts handed out stay valid
// for the whole program.
struct Facts {
    std::string_view raw, title;
    StepCategory category;
    std::string_view image;
    bool needs, provides;
};

using C = StepCategory;
// A new kind needs its row at the same position as its enumerator; a row out of place gives the
// wrong facts to the kinds it shifts. A missing row still compiles and leaves an empty one at the
// end, while one too many does not.
constexpr std::array<Facts, stepKindCount> facts = {{
    {"openWorkbook", "Open workbook", C::input, "folder", false, true},
    {"newWorkbook", "New workbook", C::input, "doc.badge.plus", false, true},
    {"importFile", "Import file into sheet", C::input, "square.and.arrow.down", false, true},
    {"importDataset", "Import dataset", C::input, "cylinder.split.1x2", false, false},
    {"rangeToDataset", "Load range into dataset", C::data, "tablecells.badge.ellipsis", true, false},
    {"runTransform", "Run transform", C::data, "wand.and.stars", false, false},
    {"runSQL", "Run SQL query", C::data, "text.magnifyingglass", false, false},
    {"cleanRange", "Clean data", C::data, "sparkles", true, false},
    {"setCell", "Set cell", C::data, "character.cursor.ibeam", true, false},
    {"setFormulaRange", "Fill formula", C::calculate, "function", true, false},
    {"sort", "Sort range", C::data, "arrow.up.arrow.down", true, false},
    {"formatRange", "Format range", C::data, "paintbrush", true, false},
    {"renameDiduz", "Rename sheet", C::data, "pencil", true, false},
    {"addDiduz", "Add sheet", C::data, "plus.rectangle.on.rectangle", true, false},
    {"deleteDiduz", "Delete sheet", C::data, "minus.rectangle", true, false},
    {"recalculate", "Recalculate", C::calculate, "arrow.triangle.2.circlepath", true, false},
    {"runPython", "Run Python script", C::calculate, "terminal", true, false},
    {"createPivot", "Create pivot table", C::summarise, "square.grid.3x3.topleft.filled", true, false},
    {"createChart", "Create chart", C::summarise, "chart.bar.xaxis", true, false},
    {"validate", "Validate", C::check, "checkmark.shield", true, false},
    {"exportFile", "Export file", C::output, "square.and.arrow.up", true, false},
    {"exportPDF", "Export PDF", C::output, "doc.richtext", true, false},
    {"exportChart", "Export chart", C::output, "photo", true, false},
    {"saveWorkbook", "Save workbook", C::output, "internaldrive", true, false},
    {"forEachFile", "For each file", C::batch, "repeat", false, false},
}};

// Follows the order of StepCategory in the same way.
constexpr std::array<std::string_view, stepCategoryCount> categoryNames = {
    "Input", "Data", "Calculate", "Summarise & Visualise", "Check", "Output", "Batch"};

// No range check: a value cast from an unchecked number would read outside the table.
const Facts& of(StepKind k) { return facts[static_cast<std::size_t>(k)]; }

}  // namespace

std::string_view toString(StepCategory c) noexcept { return categoryNames[static_cast<std::size_t>(c)]; }
// Matches the full display name, case included: "Check" is found at index 4, "check" gives
// nothing.
std::optional<StepCategory> stepCategoryFromString(std::string_view s) noexcept {
    for (std::size_t i = 0; i < categoryNames.size(); ++i)
        if (categoryNames[i] == s) return static_cast<StepCategory>(i);
    return std::nullopt;
}

std::array<StepKind, stepKindCount> allStepKinds() noexcept {
    std::array<StepKind, stepKindCount> out{};
    // Relies on the enumerators running from 0 to stepKindCount - 1; the field table is filled
    // through this list.
    for (std::size_t i = 0; i < stepKindCount; ++i) out[i] = static_cast<StepKind>(i);
    return out;
}
std::string_view toString(StepKind k) noexcept { return of(k).raw; }
// Compares the raw name, not the title: "sort" is found at index 10, while "Sort range" gives
// nothing.
std::optional<StepKind> stepKindFromString(std::string_view s) noexcept {
    for (std::size_t i = 0; i < facts.size(); ++i)
        if (facts[i].raw == s) return static_cast<StepKind>(i);
    return std::nullopt;
}
std::string_view title(StepKind k) noexcept { return of(k).title; }
StepCategory category(StepKind k) noexcept { return of(k).category; }
std::string_view systemImage(StepKind k) noexcept { return of(k).image; }
bool needsWorkbook(StepKind k) noexcept { return of(k).needs; }
// True for the first three rows alone. Importing a dataset neither needs nor provides a workbook.
bool providesWorkbook(StepKind k) noexcept { return of(k).provides; }

}  // namespace DiduzAutomation
