// zelk-sheet eval: the value of a cell, a range or a formula evaluated in a workbook.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FullRecalc.hpp"
#include "LoadWorkbook.hpp"
#include "RangeText.hpp"
#include "Support.hpp"
#include "WorkbookFacts.hpp"

namespace CLI {
namespace {

constexpr std::string_view evalUsage =
    "Usage: zelk-sheet eval <file> <A1|range|formula> [--sheet N] [--json] [--recalc]";
constexpr std::int64_t maxPrintedCells = 5'000'000;

struct EvalResult {
    std::string label;
    std::vector<std::vector<DiduzCore::Value>> rows;
    // Formula cells read that hold no stored value (a range read only; a formula may reach any of them).
    std::int64_t uncomputed = 0;
};

// The expression as a message quotes it: its first 80 characters, and "…" when there are more, so that a
// formula of any length gives a message of one line.
std::string quotedExpression(const std::string& text) {
    constexpr std::size_t kQuoted = 80;
    std::size_t end = 0, characters = 0;
    while (end < text.size() && characters < kQuoted) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        ++characters;
    }
    return "“" + text.substr(0, end) + (end < text.size() ? "…" : "") + "”";
}

// The message of a formula that does not parse. The parser's nesting limits are named, since such a formula
// is valid but for its depth.
std::string parseFailure(const std::string& text, const DiduzCore::ParseError& error) {
    if (error.message() == "Formula is nested too deeply")
        return quotedExpression(text) + " nests deeper than the formula limit: " +
               std::to_string(DiduzCore::FormulaParser::maxDepth) + " levels of parentheses and signs, " +
               std::to_string(DiduzCore::FormulaParser::maxTreeHeight) + " operations in one chain.";
    if (error.message().find("levels of nested functions") != std::string::npos)
        return quotedExpression(text) + " nests deeper than the formula limit: " +
               std::to_string(DiduzCore::FormulaParser::maxFunctionNesting) + " levels of nested functions.";
    return quotedExpression(text) + " is neither a reference nor a valid formula.";
}

EvalResult evaluateFormula(DiduzCore::CalcEngine& engine, const std::string& text, std::int64_t sheet) {
    DiduzCore::Expr expr;
    try {
        expr = DiduzCore::FormulaParser::parse(text);
    } catch (const DiduzCore::ParseError& error) {
        throw CLIError{1, parseFailure(text, error)};
    }
    DiduzCore::Value value = engine.evaluate(expr, sheet, DiduzCore::CellRef(0, 0));
    // A formula that only refers to an empty cell shows 0, as it does in a cell.
    if (value.isBlank()) value = DiduzCore::Value::num(0);
    EvalResult result{text, {}};
    if (const DiduzCore::ArrayValue* array = value.arrayValue()) {
        for (std::int64_t r = 0; r < array->rows(); ++r) result.rows.push_back(array->row(r));
    } else {
        result.rows.push_back({value});
    }
    return result;
}

EvalResult readRange(const DiduzCore::Workbook& workbook, const std::string& text, const RangeText& reference,
                     std::int64_t currentSheet) {
    std::int64_t sheetIndex = currentSheet;
    if (reference.sheet) {
        auto found = workbook.sheetIndex(std::string_view(*reference.sheet));
        if (!found) throw CLIError{1, "There is no sheet named “" + *reference.sheet + "”."};
        sheetIndex = *found;
    }
    const DiduzCore::Sheet& sheet = *workbook.sheets[static_cast<std::size_t>(sheetIndex)];
    const DiduzCore::RangeRef used =
        sheet.cells().usedRange(true).value_or(DiduzCore::RangeRef(DiduzCore::CellRef(0, 0)));
    DiduzCore::RangeRef range;
    if (!reference.range) {
        range = used;
    } else if (reference.range->isWholeColumns() || reference.range->isWholeRows()) {
        range = reference.range->intersection(used).value_or(DiduzCore::RangeRef(reference.range->topLeft()));
    } else {
        range = *reference.range;
    }
    if (range.rows() * range.cols() > maxPrintedCells)
        throw CLIError{1, text + " holds too many cells to print."};

    EvalResult result{quotedSheetName(sheet.name()) + "!" + range.a1(), {}};
    result.rows.reserve(static_cast<std::size_t>(range.rows()));
    for (std::int64_t r = range.r0; r <= range.r1; ++r) {
        std::vector<DiduzCore::Value> row;
        row.reserve(static_cast<std::size_t>(range.cols()));
        for (std::int64_t c = range.c0; c <= range.c1; ++c) {
            row.push_back(sheet.value(r, c).scalar());
            if (row.back().isBlank())
                if (const auto cell = sheet.cell(r, c); cell && cell->formula && !cell->isSpill) ++result.uncomputed;
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

}  // namespace

int evalCommand(std::span<const std::string> args) {
    Arguments parsed(args, {"sheet"}, {"json", "recalc", kAllowExpansion}, {{"diduz", "sheet"}});
    if (parsed.positionals.size() != 2) throw CLIError{64, std::string(evalUsage)};
    const std::string& expression = parsed.positionals[1];

    LoadedWorkbook loaded = loadWorkbook(parsed.positionals[0], {.command = "eval", .allowExpansion = parsed.flag(kAllowExpansion)});
    DiduzCore::Workbook& workbook = *loaded.workbook;
    DiduzCore::CalcEngine& engine = keepUntilExit(
        std::make_unique<DiduzCore::CalcEngine>(loaded.workbook, DiduzCore::FunctionRegistry::standard(), true));
    if (parsed.flag("recalc")) {
        recalculateFully(engine);
    }

    if (workbook.sheets.empty()) throw CLIError{1, "The workbook has no sheets."};
    const auto lastSheet = static_cast<std::int64_t>(workbook.sheets.size()) - 1;
    const std::int64_t currentSheet =
        sheetIndex(parsed.value("sheet"), workbook)
            .value_or(std::clamp<std::int64_t>(workbook.activeSheet, 0, lastSheet));

    std::optional<RangeText> reference;
    if (!expression.starts_with("=")) reference = readRangeText(expression);
    EvalResult result = reference ? readRange(workbook, expression, *reference, currentSheet)
                                  : evaluateFormula(engine, expression, currentSheet);

    // Files written by libraries often carry formulas without results: what reads them is blank, which
    // the answer would otherwise give as if it were the value.
    if (!parsed.flag("recalc"))
        if (const std::int64_t uncomputed = reference ? result.uncomputed : formulasWithoutValue(workbook); uncomputed > 0)
            printError("zelk-sheet eval: note: " + std::to_string(uncomputed) +
                       (uncomputed == 1 ? " formula holds" : " formulas hold") + " no stored value and " +
                       (uncomputed == 1 ? "reads" : "read") + " as blank; --recalc computes " +
                       (uncomputed == 1 ? "it" : "them") + " first.");

    if (parsed.flag("json")) {
        nlohmann::json object = {{"expression", result.label}};
        if (result.rows.size() == 1 && result.rows[0].size() == 1) {
            object["value"] = jsonValue(result.rows[0][0]);
        } else {
            nlohmann::json rows = nlohmann::json::array();
            for (const auto& row : result.rows) {
                nlohmann::json items = nlohmann::json::array();
                for (const auto& value : row) items.push_back(jsonValue(value));
                rows.push_back(std::move(items));
            }
            object["values"] = std::move(rows);
        }
        // A value computed from a damaged file says so where a script reads it.
        if (loaded.damaged()) object["damaged"] = true;
        if (const auto issues = loaded.damageIssues(); !issues.empty()) object["readIssues"] = issuesJSON(issues);
        printOut(jsonString(object));
        return loaded.exitStatus(0);
    }
    // Each value as its display text: numbers in the General format (a date as its serial), texts as they
    // are. On a terminal the control characters a text may hold are shown as escapes, so that a cell
    // cannot drive the terminal (move the cursor, retitle the window, hide what was printed).
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    std::string text;
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        if (r > 0) text.push_back('\n');
        for (std::size_t c = 0; c < result.rows[r].size(); ++c) {
            if (c > 0) text.push_back('\t');
            const std::string shown = result.rows[r][c].description();
            text += terminal ? terminalSafe(shown) : shown;
        }
    }
    printOut(text);
    return loaded.exitStatus(0);
}

}  // namespace CLI
