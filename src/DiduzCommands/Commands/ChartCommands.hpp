#pragma once

// The chart commands: list, create, update and delete the charts embedded in a workbook's sheets. A chart
// is a sheet object of kind "chart" whose payload is the chart definition's stored JSON; the object's id
// always equals the definition's id, and a merge patch never changes it. Every check runs before the one
// engine transaction that changes the sheet's objects, so a refused run changes nothing.

#include <optional>
#include <string>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"

namespace DiduzCommands::ChartCommands {

// The bytes that open the payload of a chart whose theme the user pinned: {"zelkPinTheme":true,
inline constexpr std::string_view pinPrefix = "{\"zelkPinTheme\":true,";

// JSON merge patch: objects merge member by member, null removes, anything else replaces whole.
JSONValue merged(const JSONValue& base, const JSONValue& patch);

// A chart definition from its JSON form; invalid_input "<path>: not a valid chart definition — ...".
DiduzCharts::ChartSpec decodeSpec(const JSONValue& value, std::string_view path);

// The top-left corner of a cell in points, leaving out hidden (and filtered) columns and rows before it.
struct Origin {
    double x = 0;
    double y = 0;
};
Origin origin(DiduzCore::CellRef cell, const DiduzCore::Sheet& sheet);

// The base name when no object on the sheet has it (ignoring case), else "base 2", "base 3", ...
std::string uniqueName(const std::string& base, const DiduzCore::Sheet& sheet);

const DiduzCommandPtr& list();
const DiduzCommandPtr& create();
const DiduzCommandPtr& update();
const DiduzCommandPtr& remove();

// chart.list, chart.create, chart.update, chart.delete.
std::vector<DiduzCommandPtr> all();

}  // namespace DiduzCommands::ChartCommands
