#pragma once

// The exact calculator behind the "calculator" tool: a recursive-descent evaluator that keeps values as
// 64-bit integers while every step is exact and falls back to doubles only for fractions, overflows and
// transcendental functions. Failures are one sentence each that tells the model what to fix.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "HalyxAgents/Tools/ToolRuntime.hpp"

namespace HalyxAgents {

struct CalcValue {
    std::variant<std::int64_t, double> value;

    static CalcValue integer(std::int64_t i) { return {i}; }
    static CalcValue real(double d) { return {d}; }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(value); }
    double asDouble() const {
        return isInteger() ? double(std::get<std::int64_t>(value)) : std::get<double>(value);
    }
    friend bool operator==(const CalcValue&, const CalcValue&) = default;
};

enum class AngleUnit { radians, degrees };

struct CalculatorError {
    enum class Kind { syntax, unknownName, arity, domain, tooComplex, divisionByZero, overflow };
    Kind kind;
    std::string text;  // the detail (the name for unknownName); empty for divisionByZero and overflow

    std::string description() const;
    friend bool operator==(const CalculatorError&, const CalculatorError&) = default;
};

namespace Calculator {
inline constexpr std::size_t maxLength = 1000;
inline constexpr int maxDepth = 64;
std::span<const std::string_view> functionNames() noexcept;

// Throws CalculatorError.
CalcValue evaluate(std::string_view text, AngleUnit angle = AngleUnit::radians);
std::string compute(std::string_view text, AngleUnit angle = AngleUnit::radians);
// Integers in decimal; reals as their integer when whole and below 1e15, otherwise "%.15g"; zero as "0".
std::string format(const CalcValue& value);
inline std::string format(double value) { return format(CalcValue::real(value)); }
}  // namespace Calculator

class CalculatorTool final : public AgentTool {
  public:
    CalculatorTool();
    HalyxCore::ToolDefinition definition() const override { return definition_; }
    ToolRisk risk() const override { return ToolRisk::safe; }
    ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const override;

  private:
    HalyxCore::ToolDefinition definition_;
};

}  // namespace HalyxAgents
