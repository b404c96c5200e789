#pragma once

// Turns a workbook into the grounding the model is told: labels of cells, the facts of a sheet's formulas,
// the context of a sheet and its selection, the context of one formula and the profile of a table range.
// Every piece is bounded by ContextLimits, every text clipped one way (`clip`).
//
// A live workbook is read only while it is cloned, under the live engine's writer lock, so that a background
// recalculation never writes while the context is read; everything after that reads the private clone (the
// sheet context keeps it, with an engine over it brought current once, for later validation). The forms that
// take a plain Workbook expect one that nobody changes during the call.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIntelligence/Models.hpp"

namespace DiduzIntelligence::ContextBuilder {

// Flattened, neutralised, and cut to `limit` characters ending in "…" when longer ("…" alone for limit <= 0
// and a non-empty text).
std::string clip(std::string_view text, std::int64_t limit);
// The same cut of the flattened text, not neutralised: for texts the prompt only ever quotes (quoting
// neutralises them), so the user's own text is kept as it is for showing and matching.
std::string shorten(std::string_view text, std::int64_t limit);
// A row label to the left (8 cells) and a column header above (200 cells) of text constants, joined by " / ";
// with headersOnly, the text at the top of the unbroken run of cells above.
std::optional<std::string> label(DiduzCore::CellRef cell, const DiduzCore::Sheet& sheet, std::int64_t maxCharacters,
                                 bool headersOnly);

// Counts, inputs, outputs and key formulas of the sheet at `sheet` of the engine's workbook.
SheetFacts facts(const DiduzCore::CalcEngine& engine, std::int64_t sheet, const ContextLimits& limits);

// The context of a sheet, built on a clone of `workbook` with its own engine (trusting cached values).
SheetContext sheetContext(const DiduzCore::Workbook& workbook, std::int64_t sheet, DiduzCore::RangeRef selection,
                          DiduzCore::CellRef active, std::shared_ptr<DiduzCore::FunctionRegistry> registry,
                          const ContextLimits& limits = {});
// The same, cloning the live engine's workbook under its writer lock.
SheetContext sheetContext(DiduzCore::CalcEngine& live, std::int64_t sheet, DiduzCore::RangeRef selection,
                          DiduzCore::CellRef active, const ContextLimits& limits = {});
std::optional<DiduzCore::RangeRef> nearestRegion(const DiduzCore::Sheet& sheet, DiduzCore::CellRef cell,
                                                 std::optional<DiduzCore::RangeRef> used);
std::optional<DiduzCore::RangeRef> largestRegion(const DiduzCore::Sheet& sheet, std::optional<DiduzCore::RangeRef> used,
                                                 std::int64_t maxScannedCells);

// The formula context of a cell (none without a formula) or of a formula text (none when it does not parse),
// explained on the given engine, which nobody else changes meanwhile.
std::optional<FormulaContext> formulaContext(DiduzCore::CalcEngine& engine, std::int64_t sheet, DiduzCore::CellRef cell,
                                             const ContextLimits& limits = {});
std::optional<FormulaContext> formulaContext(DiduzCore::CalcEngine& engine, std::string_view formula, std::int64_t sheet,
                                             DiduzCore::CellRef at, const ContextLimits& limits = {});
// The same for a live engine: explained on a private clone taken under its writer lock.
std::optional<FormulaContext> liveFormulaContext(DiduzCore::CalcEngine& live, std::int64_t sheet, DiduzCore::CellRef cell,
                                                 const ContextLimits& limits = {});

// The profile of a data range (hasHeader: none detects it). The sheet index must be valid.
TableProfile tableProfile(const DiduzCore::Workbook& workbook, std::int64_t sheet, DiduzCore::RangeRef range,
                          std::optional<bool> hasHeader, const ContextLimits& limits = {});
// The same on a clone of the live engine's workbook taken under its writer lock.
TableProfile liveTableProfile(DiduzCore::CalcEngine& live, std::int64_t sheet, DiduzCore::RangeRef range,
                              std::optional<bool> hasHeader, const ContextLimits& limits = {});

// The largest data block that gets a table profile, in cells.
inline constexpr std::int64_t maxProfiledCells = 400'000;

}  // namespace DiduzIntelligence::ContextBuilder
