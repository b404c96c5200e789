#pragma once

// The outcome of a tool run: a title, blocks (metrics, tables, charts, texts) and actions. The same value
// is shown by the result views, written into a sheet by the report writer and kept by the session model.
// Also the error tools fail with, and the rule by which a report-table cell chooses its format.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "AnalysisKit/Model/Formatting.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "Statistics/Core/StatError.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace AnalysisKit {

using DiduzCore::Value;

// A tool's failure: one complete, localised sentence.
class ToolError : public std::runtime_error {
  public:
    explicit ToolError(std::string message) : std::runtime_error(message), message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    // The user text of any error: a ToolError's message, a statistics error's description, else what().
    static std::string describe(const std::exception& error);

  private:
    std::string message_;
};

struct Metric {
    std::string label;
    Value value;
    CellFormat format;
    std::optional<std::string> detail;

    // A non-finite number is stored blank.
    static Metric number(std::string label, double x, CellFormat format = {}, std::optional<std::string> detail = {});
    static Metric text(std::string label, std::string text, std::optional<std::string> detail = {});
    // Degrees of freedom as a number: whole ones as an integer, fractional ones (Welch) with two decimals.
    static Metric degreesOfFreedom(std::string label, double df);
    // "—" for a blank value; otherwise the formatted value, then one space and the detail when present.
    std::string display(std::string_view locale) const;
    friend bool operator==(const Metric&, const Metric&) = default;
};

struct CellKey {
    std::int64_t row = 0, col = 0;
    auto operator<=>(const CellKey&) const = default;
};

// What the automatic numbers of each column of a table say: how many, and whether all are whole (the
// column half of ResolvedFormats' rule). Derived from the table's rows and formats, and taken once the
// table is finished, on the thread that made it, so that showing a large table reads only the rows
// shown. Kept with the shape it was taken for: a table changed since then takes its own again. Tables
// compare equal whatever facts they carry.
struct ColumnFacts {
    struct Line {
        std::int64_t count = 0;
        bool allWhole = true;
    };
    std::shared_ptr<const std::vector<Line>> lines;
    std::int64_t rows = 0, columns = 0;
    std::size_t rowFormats = 0, columnFormats = 0, cellFormats = 0;
    friend bool operator==(const ColumnFacts&, const ColumnFacts&) { return true; }
};

struct ReportTable {
    std::optional<std::string> title;
    std::vector<std::vector<Value>> rows;  // rectangular
    std::int64_t headerRows = 0;
    bool headerColumn = false;
    std::map<std::int64_t, CellFormat> columnFormats;
    std::map<std::int64_t, CellFormat> rowFormats;
    std::map<CellKey, CellFormat> cellFormats;
    std::optional<std::string> note;
    ColumnFacts columnFacts;  // none until takeColumnFacts

    ReportTable() = default;
    ReportTable(std::optional<std::string> title, std::vector<std::vector<Value>> rows, std::int64_t headerRows = 1,
                bool headerColumn = true, std::map<std::int64_t, CellFormat> columnFormats = {},
                std::map<std::int64_t, CellFormat> rowFormats = {}, std::optional<std::string> note = {});
    // From any statistics result that renders as a grid.
    static ReportTable fromReport(std::optional<std::string> title, const Statistics::TableReport& report,
                                  std::int64_t headerRows);
    struct Entry {
        std::string label;
        Value value;
        CellFormat format;
    };
    static ReportTable keyValue(std::optional<std::string> title, std::optional<std::pair<std::string, std::string>> header,
                                const std::vector<Entry>& entries, std::optional<std::string> note = {});

    std::int64_t rowCount() const { return static_cast<std::int64_t>(rows.size()); }
    std::int64_t columnCount() const { return rows.empty() ? 0 : static_cast<std::int64_t>(rows.front().size()); }
    // Cell, else row, else column format, else auto.
    CellFormat format(std::int64_t row, std::int64_t col) const;
    // Takes the column facts of the finished table (reads every automatic number of a column of whole
    // numbers); the table's rows and formats must not change after this.
    void takeColumnFacts();
    // Whether the facts kept were taken for the table as it is.
    bool hasColumnFacts() const;
    friend bool operator==(const ReportTable&, const ReportTable&) = default;
};

// Resolved formats of a table: whole numbers among fractions take the decimals of their neighbours. What
// a column's automatic numbers say comes from the table's column facts when it carries them, else it is
// taken here, in one pass that leaves off each column as soon as it holds two numbers and a fraction
// (nothing later changes its answer); a row's count is taken when a cell of the row is first resolved.
// So showing the first rows of a finished table reads only those rows. Used by one thread at a time.
class ResolvedFormats {
  public:
    explicit ResolvedFormats(const ReportTable& table);
    CellFormat at(std::int64_t row, std::int64_t col) const;
    // The display texts of rows [first, first + count) (clipped to the table).
    std::vector<std::vector<std::string>> displayRows(std::string_view locale, std::int64_t first,
                                                      std::int64_t count) const;

    // The lines of every column of the table (each left off once settled), as its column facts hold them.
    static std::vector<ColumnFacts::Line> columnLines(const ReportTable& table);

  private:
    // The automatic numbers of a row or column: how many, and whether all are whole.
    using Line = ColumnFacts::Line;
    const Line& rowLine(std::int64_t row) const;
    // Whether a cell of each column without a row or cell format of its own is automatic.
    static std::vector<char> automaticColumns(const ReportTable& table);
    const ReportTable& table_;
    std::vector<char> columnAuto_;
    std::shared_ptr<const std::vector<Line>> cols_;
    mutable std::vector<Line> rows_;
    mutable std::vector<char> rowsTaken_;
};

struct TextBlock {
    enum class Kind { interpretation, note, warning, assumptions };
    Kind kind = Kind::note;
    std::optional<std::string> title;
    std::vector<std::string> lines;
    friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

struct ChartBlock {
    std::string title;
    DiduzCharts::ChartSpec spec;
    std::string summary;
    double height = 230;
    friend bool operator==(const ChartBlock&, const ChartBlock&) = default;
};

struct ResultBlock {
    using Metrics = std::vector<Metric>;
    using Charts = std::vector<ChartBlock>;
    std::variant<Metrics, ReportTable, ChartBlock, TextBlock, Charts> v;

    static ResultBlock interpretation(std::string text) { return {TextBlock{TextBlock::Kind::interpretation, {}, {std::move(text)}}}; }
    static ResultBlock warning(std::string text) { return {TextBlock{TextBlock::Kind::warning, {}, {std::move(text)}}}; }
    static ResultBlock note(std::vector<std::string> lines, std::optional<std::string> title = {}) {
        return {TextBlock{TextBlock::Kind::note, std::move(title), std::move(lines)}};
    }
    static ResultBlock assumptions(std::vector<std::string> lines, std::optional<std::string> title = {}) {
        return {TextBlock{TextBlock::Kind::assumptions, std::move(title), std::move(lines)}};
    }
    friend bool operator==(const ResultBlock&, const ResultBlock&) = default;
};

struct ResultAction {
    std::string id, title, systemImage, help;
    bool isPrimary = false;
    // Main thread. The text, when any, becomes the tool's status line; a throw's describe() text does.
    std::function<std::optional<std::string>(DiduzUI::WorkbookSession&)> perform;
};

struct ToolResult {
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<ResultBlock> blocks;
    std::vector<ResultAction> actions;
    std::string sheetName;  // the title when left empty
    bool canWriteReport = true;

    ToolResult() = default;
    ToolResult(std::string title, std::optional<std::string> subtitle, std::vector<ResultBlock> blocks,
               std::vector<ResultAction> actions = {}, std::optional<std::string> sheetName = {},
               bool canWriteReport = true);
    std::vector<const ReportTable*> tables() const;
    std::vector<const ChartBlock*> charts() const;
    // Takes the column facts of every table (ReportTable::takeColumnFacts), once the result is finished.
    void takeColumnFacts();
    const ReportTable* table(std::string_view titled) const;
};

}  // namespace AnalysisKit
