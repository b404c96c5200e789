#pragma once

// The engine of the "data_transform" tool: CSV or JSON text becomes a typed table (or stays a JSON
// value), a short list of operations runs over it, and the result is rendered as CSV or JSON text. It
// works on values in memory only.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "HalyxAgents/Tools/ToolRuntime.hpp"
#include "HalyxCore/Domain/JSONValue.hpp"

namespace HalyxAgents::DataTransform {

inline constexpr std::size_t maxInputBytes = 1000000;
inline constexpr std::size_t maxRows = 10000;
inline constexpr std::size_t maxColumns = 500;
inline constexpr std::size_t maxCells = 400000;
inline constexpr std::size_t maxOperations = 16;

// A cell: absent (the row lacks the column) or a value, null included.
using Cell = std::optional<HalyxCore::JSONValue>;
// One cell per column, in the table's column order.
using Row = std::vector<Cell>;

struct Table {
    std::vector<std::string> columns;  // all different
    std::vector<Row> rows;

    // Position of the column of exactly this name.
    std::optional<std::size_t> index(std::string_view name) const;
    friend bool operator==(const Table&, const Table&) = default;
};

enum class Format { csv, json };
std::optional<Format> formatFromRaw(std::string_view text);

using State = std::variant<Table, HalyxCore::JSONValue>;

Format detect(std::string_view text);
Table tableFromCSV(std::string_view text, std::string_view delimiter);
State lift(HalyxCore::JSONValue value);
HalyxCore::JSONValue json(const Table& table);
std::string render(const State& state, Format format, std::string_view delimiter);

// A number, or a string of at most 32 characters that reads wholly as a finite number after trimming.
std::optional<double> numeric(const Cell& value);
// The text a value shows in CSV output and in text comparisons.
std::string textForm(const Cell& value);
// A total order: empty cells last, then values that read as numbers by value, then other texts by
// their canonical decomposition's code points.
int compare(const Cell& a, const Cell& b);
// The name when the table has that column; otherwise throws ToolError listing the columns.
std::string existing(std::string_view name, const Table& table);
[[noreturn]] void noSuchColumn(std::string_view name, const std::vector<std::string>& columns);

Table group(const Table& table, const std::vector<std::string>& by, const HalyxCore::JSONValue::Array& aggregates);

bool matches(const Cell& cell, std::string_view op, const HalyxCore::JSONValue& value);
HalyxCore::JSONValue pointer(std::string_view path, const HalyxCore::JSONValue& document);
State apply(const HalyxCore::JSONValue& operation, State state);
std::string run(std::string_view input, std::optional<Format> inputFormat, const HalyxCore::JSONValue::Array& operations,
                std::optional<Format> outputFormat, std::string_view delimiter);

}  // namespace HalyxAgents::DataTransform

namespace HalyxAgents {

class DataTransformTool final : public AgentTool {
  public:
    explicit DataTransformTool(ToolRisk risk = ToolRisk::safe) : risk_(risk) {}
    HalyxCore::ToolDefinition definition() const override;
    ToolRisk risk() const override { return risk_; }
    ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const override;

  private:
    ToolRisk risk_;
};

}  // namespace HalyxAgents
