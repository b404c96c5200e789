#pragma once

// The range commands (read, write, clear, format, sort, fill, row and column inserts and deletes, merges)
// and the JSON forms they share: style objects, the affected-range output member and formula text in
// inputs. Each command is built once, on first use, and shared; `all()` lists them in registration order.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCommands/Core/CommandSchema.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Style.hpp"

namespace DiduzCommands::RangeCommands {

// ---- style objects ----
const CommandSchema& colorSchema();
const CommandSchema& edgeSchema();
const CommandSchema& styleSchema();
// "RRGGBB" or "AARRGGBB", optionally after "#"; nothing for a value that is not a string (null). Throws
// invalid_input "<path>: “<text>” is not a colour (use RRGGBB)" for any other string.
std::optional<DiduzCore::RGBA> color(const JSONValue& value, std::string_view path);
// A patch that changes only the members the style object gives. Every colour is read here, so the patch
// itself never fails; it may be applied to any number of styles.
using StylePatch = std::function<void(DiduzCore::CellStyle&)>;
StylePatch stylePatch(const JSONValue& style, std::string_view path);
// The members of the style that differ from the default style (an empty object for the default).
JSONValue styleJSON(const DiduzCore::CellStyle& style);

// ---- shared output member and formula text ----
// The output member "range": the affected range with its sheet (Sheet1!A1:B2).
const CommandSchema::Property& written();
// Formula text in the canonical syntax, with or without "="; formula_parse_error
// "<cell>: <reason> (at character <position> of “<text>”)." with the details path, cell, formula,
// position and reason.
DiduzCore::Expr parseFormula(std::string_view text, std::string_view path, std::string_view cell);
// One element of a write matrix: number, string, boolean, null, {"formula": ...} or {"error": ...}.
const CommandSchema& writeValue();

// ---- the commands ----
const DiduzCommandPtr& read();
const DiduzCommandPtr& write();
const DiduzCommandPtr& clear();
const DiduzCommandPtr& format();
const DiduzCommandPtr& sort();
const DiduzCommandPtr& fill();
const DiduzCommandPtr& insertRows();
const DiduzCommandPtr& deleteRows();
const DiduzCommandPtr& insertColumns();
const DiduzCommandPtr& deleteColumns();
const DiduzCommandPtr& merge();
const DiduzCommandPtr& unmerge();

// The sheet column a sort key names: a 1-based position inside the range, else (with a header row) the
// first column whose header text equals the trimmed text ignoring case, else column letters inside the
// range. invalid_input at `path` otherwise.
std::int64_t columnIndex(const JSONValue& designator, const DiduzCore::RangeRef& range, const DiduzCore::Sheet& sheet,
                         bool hasHeader, const std::string& path);

// In registration order.
std::vector<DiduzCommandPtr> all();

}  // namespace DiduzCommands::RangeCommands
