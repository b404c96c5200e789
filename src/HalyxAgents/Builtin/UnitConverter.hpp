#pragma once

// Conversion between units of one category over a fixed table (length, mass, temperature, volume with
// US customary measures, data size, time), and the "unit_convert" tool over it.

#include <string>
#include <string_view>

#include "HalyxAgents/Tools/ToolRuntime.hpp"

namespace HalyxAgents::UnitConverter {

enum class Category { length, mass, temperature, volume, data, time };
std::string_view rawValue(Category c) noexcept;

struct Unit {
    Category category;
    std::string symbol;
    double factor;  // base units (metre, kilogram, litre, byte, second) per unit; 1 for temperatures
};

// All throw ToolError with the sentence for the model.
const Unit& unit(std::string_view name);
double convert(double value, std::string_view from, std::string_view to);
// Twelve significant digits, then the calculator's printing: no floating-point noise.
std::string format(double value);
const std::string& supportedUnits();

}  // namespace HalyxAgents::UnitConverter

namespace HalyxAgents {

class UnitConvertTool final : public AgentTool {
  public:
    UnitConvertTool();
    HalyxCore::ToolDefinition definition() const override { return definition_; }
    ToolRisk risk() const override { return ToolRisk::safe; }
    ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const override;

  private:
    HalyxCore::ToolDefinition definition_;
};

}  // namespace HalyxAgents
