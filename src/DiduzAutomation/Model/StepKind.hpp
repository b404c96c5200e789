#pragma once

// The 25 kinds of workflow steps and their seven categories, with the facts that do not depend on a
// step's settings: stored raw text, English title, category, icon name and the two workbook flags.

#include <array>
#include <optional>
#include <string_view>

namespace DiduzAutomation {

enum class StepCategory { input, data, calculate, summarise, check, output, batch };
inline constexpr std::size_t stepCategoryCount = 7;
std::string_view toString(StepCategory c) noexcept;  // also the title
std::optional<StepCategory> stepCategoryFromString(std::string_view s) noexcept;

enum class StepKind {
    openWorkbook, newWorkbook, importFile, importDataset, rangeToDataset, runTransform, runSQL, cleanRange, setCell,
    setFormulaRange, sort, formatRange, renameSheet, addSheet, deleteSheet, recalculate, runPython, createPivot,
    createChart, validate, exportFile, exportPDF, exportChart, saveWorkbook, forEachFile
};
inline constexpr std::size_t stepKindCount = 25;
std::array<StepKind, stepKindCount> allStepKinds() noexcept;
std::string_view toString(StepKind k) noexcept;
std::optional<StepKind> stepKindFromString(std::string_view s) noexcept;
std::string_view title(StepKind k) noexcept;
StepCategory category(StepKind k) noexcept;
std::string_view systemImage(StepKind k) noexcept;
bool needsWorkbook(StepKind k) noexcept;
bool providesWorkbook(StepKind k) noexcept;

}  // namespace DiduzAutomation
