/*
 * Puts a discounted cash flow model on a new sheet with live formulas, and computes a sensitivity
 * grid for it. The library's layout is the common source: compute() writes it to a temporary
 * workbook and varies two of its cells, while insert() writes it to the user's workbook with
 * styles, defined names and notes. Both find key cells through the layout's names and lay the
 * model out from row 0, column 0, so those positions hold on the sheet without any shift. The grid
 * is computed first and passed to insert(), which writes it as plain values.
 */
#include "FinanceStudio/Valuation/DCFSheet.hpp"

#include <cmath>

#include "AnalysisKit/Model/ReportWriter.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FinanceModels/Valuation/DCFLayout.hpp"
#include "FinanceStudio/Support/BlockWriter.hpp"
#include "FinanceStudio/Support/ModelStyle.hpp"
#include "FinanceStudio/Support/Support.hpp"
#include "WhatIf/DataTable.hpp"

namespace FinanceStudio {

using AnalysisKit::CellFormat;
using AnalysisKit::Fmt::fixed;
using AnalysisKit::Fmt::percent;
using DiduzCore::CellInput;
using DiduzCore::CellStyle;
using DiduzCore::RangeRef;
using DiduzCore::Value;
using FinanceModels::ModelLayout;

namespace {

// Rounds to six decimals, which removes binary residue from sums such as 0.09 − 0.005 and leaves
// 0.085 on the axis.
double round6(double x) { return std::round(x * 1e6) / 1e6; }

std::string parameterText(double p, bool growth, std::string_view locale) {
    // A growth rate is a fraction and shows as a percentage with two decimals; a multiple shows
    // with one decimal and an "x", so 10 reads "10.0x" where the decimal mark is a point.
    return growth ? percent(p, 2, locale) : fixed(p, 1, true, locale) + "x";
}

std::string corner(bool growth) { return growth ? T("WACC \\ terminal growth") : T("WACC \\ exit multiple"); }

}  // namespace

DCFSensitivity::Axes DCFSensitivity::axes(const FinanceModels::DCFAssumptions& a) {
    Axes x;
    const double rate = FinanceModels::rateOf(a.discountRate);
    // Rates run from one point below to one point above in half-point steps: 9% gives 8%, 8.5%,
    // 9%, 9.5% and 10%.
    for (double d : {-0.01, -0.005, 0.0, 0.005, 0.01}) x.rates.push_back(round6(rate + d));
    if (const auto* g = std::get_if<FinanceModels::GordonGrowth>(&a.terminal)) {
        for (double d : {-0.01, -0.005, 0.0, 0.005, 0.01}) x.parameters.push_back(round6(g->growth + d));
        x.base = g->growth;
    } else {
        const double m = std::get<FinanceModels::ExitMultiple>(a.terminal).multiple;
        for (double d : {-2.0, -1.0, 0.0, 1.0, 2.0})
            if (m + d > 0) x.parameters.push_back(m + d);
        x.isGrowth = false;
        x.base = m;
    }
    return x;
}

DCFSensitivity DCFSensitivity::compute(const FinanceModels::DCFAssumptions& a, const Platform::TaskContext& context) {
    // The layout starts at the first cell, so the positions in its name map are also the positions
    // in the temporary sheet.
    const ModelLayout layout = FinanceModels::DCFModel::layout(a, DiduzCore::CellRef(0, 0));
    auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"DCF"});
    DiduzCore::CalcEngine engine(book, DiduzCore::FunctionRegistry::standard(), false);
    layout.write(engine, 0);
    // The model is calculated once before the table is built on it.
    engine.recalculate();
    const auto find = [&](const char* key) -> std::optional<WhatIf::ModelCell> {
        const auto it = layout.names.find(key);
        if (it == layout.names.end()) return std::nullopt;
        return WhatIf::ModelCell{0, it->second};
    };
    const auto wacc = find("wacc"), parameter = find("terminalParameter"), value = find("valuePerShare");
    // The table needs both input cells and the result cell. A layout without one of them ends in
    // an error, not in a partial grid.
    if (!wacc || !parameter || !value) throw AnalysisKit::ToolError(T("The model layout lacks the cells needed for the sensitivity table."));
    const Axes x = axes(a);
    // The terminal parameter varies across and the discount rate varies down, so values[i][j]
    // belongs to rates[i] and parameters[j]. table() and insert() both rely on this order.
    const auto grid = WhatIf::DataTable::twoVariable(engine, *parameter, x.parameters, *wacc, x.rates, *value, WhatIf::WhatIfIsolation::clone, context);
    DCFSensitivity s;
    s.rates = x.rates;
    s.parameters = x.parameters;
    s.values = grid.values;
    s.isGrowth = x.isGrowth;
    s.baseRate = FinanceModels::rateOf(a.discountRate);
    s.baseParameter = x.base;
    return s;
}

AnalysisKit::ReportTable DCFSensitivity::table(std::string_view locale) const {
    // The first row holds the corner text and the parameters; each later row starts with its rate.
    // These axis entries are text, already formatted for the locale.
    std::vector<std::vector<Value>> rows{{Value::text(corner(isGrowth))}};
    for (double p : parameters) rows[0].push_back(Value::text(parameterText(p, isGrowth, locale)));
    for (std::size_t i = 0; i < rates.size(); ++i) {
        std::vector<Value> line{Value::text(percent(rates[i], 2, locale))};
        // A rate without computed values keeps its row, with the label alone.
        if (i < values.size()) line.insert(line.end(), values[i].begin(), values[i].end());
        rows.push_back(std::move(line));
    }
    std::map<std::int64_t, CellFormat> formats;
    // Column 0 holds the rate labels, so the money format starts at column 1; the loop covers that
    // column even when there are no parameters.
    for (std::int64_t c = 1; c <= std::max<std::int64_t>(1, static_cast<std::int64_t>(parameters.size())); ++c) formats[c] = CellFormat::money();
    return AnalysisKit::ReportTable(T("Sensitivity of the value per share"), std::move(rows), 1, true, std::move(formats), {},
                                    T("Computed with a two-variable data table on a private copy of the live model; the base case is the centre of the grid."));
}

namespace DCFInsertion {

const std::map<std::string, std::string>& labelMap() {
    // Built on the first call and kept, so the translations are those in force at that moment. The
    // keys must match the layout's label texts exactly, or the label is not translated.
    static const std::map<std::string, std::string> m = [] {
        const char* keys[] = {"Discounted cash flow valuation", "Assumptions", "Tax rate on EBIT", "Net working capital % of revenue",
                              "Discount rate (WACC)", "Risk-free rate", "Beta", "Equity risk premium", "Additional premium",
                              "Cost of equity (CAPM)", "Pre-tax cost of debt", "Tax rate for the debt shield", "Market value of equity",
                              "Market value of debt", "WACC", "Mid-year offset (0.5 = mid-year, 0 = year-end)", "Terminal growth rate",
                              "Exit multiple (EV/EBITDA)", "Projections", "Year", "Revenue growth", "Revenue", "EBIT margin", "EBIT",
                              "Taxes on EBIT", "NOPAT", "D&A % of revenue", "Depreciation & amortisation", "Capex % of revenue",
                              "Capital expenditure", "Change in net working capital", "Free cash flow", "EBITDA", "Discount period",
                              "Discount factor", "Present value of FCF", "Valuation", "Sum of PV of FCF", "Terminal value (Gordon growth)",
                              "Terminal value (exit multiple)", "PV of terminal value", "Enterprise value", "Less: debt", "Plus: cash",
                              "Less: minority interest", "Less: preferred equity", "Plus: non-operating assets", "Equity value",
                              "Diluted shares", "Value per share", "Terminal value share of EV"};
        std::map<std::string, std::string> out;
        // This one label is spelt differently in the layout and in the text lookup, so the map
        // keeps the layout's spelling as key and looks up the other.
        for (const char* k : keys) out[k] = std::string_view(k) == "Depreciation & amortisation" ? T("Depreciation & amortization") : T(k);
        return out;
    }();
    return m;
}

std::vector<std::pair<std::string, std::string>> definedNameMap(const FinanceModels::DCFAssumptions& a) {
    const bool growth = std::holds_alternative<FinanceModels::GordonGrowth>(a.terminal);
    return {{"wacc", "DCF_WACC"},
            {"terminalParameter", growth ? "DCF_TerminalGrowth" : "DCF_ExitMultiple"},
            {"taxRate", "DCF_TaxRate"},
            {"baseRevenue", "DCF_BaseRevenue"},
            {"terminalValue", "DCF_TerminalValue"},
            {"enterpriseValue", "DCF_EnterpriseValue"},
            {"equityValue", "DCF_EquityValue"},
            {"valuePerShare", "DCF_ValuePerShare"}};
}

Inserted insert(DiduzCore::CalcEngine& engine, std::optional<std::int64_t> at, const FinanceModels::DCFAssumptions& a,
                const std::optional<DCFSensitivity>& sensitivity, const std::string& name, std::string_view locale) {
    const ModelLayout layout = FinanceModels::DCFModel::layout(a, DiduzCore::CellRef(0, 0));
    // All contents are prepared before the workbook is touched. A formula that fails to parse
    // throws from this loop, and no half-written sheet is left behind.
    std::vector<CellInput> inputs;
    inputs.reserve(layout.cells.size());
    for (const auto& c : layout.cells) {
        if (const auto* l = std::get_if<ModelLayout::Label>(&c.content)) {
            const auto it = labelMap().find(l->text);
            // A label that is not in the map is written as the layout gives it.
            inputs.push_back(CellInput::value(Value::text(it == labelMap().end() ? l->text : it->second)));
        } else if (const auto* n = std::get_if<ModelLayout::Number>(&c.content)) {
            inputs.push_back(CellInput::value(Value::num(n->value)));
        } else {
            const auto& f = std::get<ModelLayout::Formula>(c.content).text;
            try {
                inputs.push_back(CellInput::formula(DiduzCore::FormulaParser::parse(f, DiduzCore::FormulaSyntax::canonical)));
            } catch (const std::exception&) {
                throw AnalysisKit::ToolError(T("A formula of the model could not be parsed: %@", {f}));
            }
        }
    }
    auto& wb = engine.workbook();
    const auto count = static_cast<std::int64_t>(wb.sheets.size());
    const std::string sheetName = AnalysisKit::ReportWriter::uniqueSheetName(name, wb);
    // A position past the end is lowered to the sheet count: 9 in a workbook of three sheets
    // becomes 3. Without a position, the choice is left to the engine.
    const std::int64_t sheet = engine.addSheet(sheetName, at ? std::optional<std::int64_t>(std::min(*at, count)) : std::nullopt);
    for (std::size_t i = 0; i < layout.cells.size(); ++i) {
        const auto& c = layout.cells[i];
        // The loop above pushed one input per layout cell, so the same index pairs content with
        // position; skipping a cell there would shift all later ones.
        engine.set(sheet, c.row, c.col, inputs[i]);
        const std::optional<std::string> format = c.numberFormat;
        const auto role = c.role;
        engine.setStyle(sheet, RangeRef(c.row, c.col, c.row, c.col), [format, role](CellStyle& s) {
            if (format) s.numberFormat = *format;
            switch (role) {
            case ModelLayout::Role::title: BlockStyle::title(s); break;
            // The header role covers two looks: with a number format the cell is a column header
            // with a line below, without one it is a coloured section heading.
            case ModelLayout::Role::header: format ? BlockStyle::header(s) : BlockStyle::heading(s); break;
            case ModelLayout::Role::input: ModelStyle::applyInput(s); break;
            case ModelLayout::Role::output:
                ModelStyle::applyOutput(s);
                // Outputs also get a thin line above, on top of the shared output style.
                s.borders.top = DiduzCore::BorderEdge{DiduzCore::BorderStyle::thin, BlockStyle::noteText};
                break;
            default: break;
            }
        });
    }
    Inserted out;
    out.sheet = sheet;
    out.cells = layout.names;
    std::vector<std::pair<std::string, DiduzCore::CellRef>> kept;
    // Only keys that this layout contains are named; the others are dropped without an error.
    for (const auto& [key, defined] : definedNameMap(a))
        if (const auto it = layout.names.find(key); it != layout.names.end()) kept.emplace_back(defined, it->second);
    std::string suffix;
    auto clashes = [&](const std::string& s) {
        for (const auto& [n, cell] : kept)
            if (wb.definedName(n + s, std::nullopt)) return true;
        return false;
    };
    // One suffix serves all names, so a model's names stay recognisable as a set. If DCF_WACC
    // alone is taken, every name gets "_2", and if any of those is taken too, "_3" is tried.
    for (int k = 2; clashes(suffix); ++k) suffix = "_" + std::to_string(k);
    // The sheet name is quoted as formula syntax requires, and the address is absolute, so the
    // name refers to the same cell wherever it is used.
    const std::string quoted = DiduzCore::FormulaPrinter::quoteSheet(sheetName);
    for (const auto& [n, cell] : kept) {
        DiduzCore::DefinedName dn(n + suffix, quoted + "!" + BlockWriter::absolute(cell.row, cell.col), std::nullopt, "Zelk DCF model");
        engine.setDefinedName(dn);
        // The final names are collected with their suffix, because the note below lists them.
        out.definedNames.push_back(dn.name);
    }
    const auto range = layout.range();
    // Starts two rows below the model's last row, which leaves one row empty. A layout without
    // cells starts at row 2.
    BlockWriter w{engine, sheet, range ? range->r1 + 2 : 2, 0};
    w.note(T("Colour convention: blue cells on a light fill are inputs (assumptions); black cells are formulas; bold cells are outputs."));
    w.note(T("Defined names: %@.", {join(out.definedNames, ", ")}));
    if (sensitivity) {
        const auto& s = *sensitivity;
        // Leaves an empty row between the notes and the grid's heading.
        ++w.row;
        engine.set(sheet, w.row, 0, CellInput::value(Value::text(T("Sensitivity of the value per share"))));
        engine.setStyle(sheet, RangeRef(w.row, 0, w.row, 0), BlockStyle::heading);
        ++w.row;
        w.note(T("Values (not formulas) computed with a two-variable data table at the time of insertion: discount rate %@, %@ %@.",
                 {percent(s.baseRate, 2, locale), s.isGrowth ? T("terminal growth") : T("exit multiple"),
                  parameterText(s.baseParameter, s.isGrowth, locale)}));
        // Read after the note has moved the cursor. From here on positions are counted from this
        // row, since number() does not move the cursor.
        const std::int64_t head = w.row, n = static_cast<std::int64_t>(s.parameters.size());
        engine.set(sheet, head, 0, CellInput::value(Value::text(corner(s.isGrowth))));
        // Unlike in table(), the axis values are real numbers, with the "%" or "x" supplied by the
        // cell format, so they can be used in formulas.
        for (std::int64_t j = 0; j < n; ++j) w.number(head, 1 + j, s.parameters[static_cast<std::size_t>(j)], s.isGrowth ? "0.00%" : "0.0\"x\"");
        engine.setStyle(sheet, RangeRef(head, 0, head, n), BlockStyle::header);
        // With no parameters the range would run from column 1 back to column 0, so the call is
        // skipped.
        if (n > 0) engine.setStyle(sheet, RangeRef(head, 1, head, n), BlockStyle::right);
        for (std::size_t i = 0; i < s.rates.size(); ++i) {
            const std::int64_t r = head + 1 + static_cast<std::int64_t>(i);
            w.number(r, 0, s.rates[i], "0.00%");
            // Added after number() has set the format; only weight and alignment change, so the
            // rate looks like a row label.
            engine.setStyle(sheet, RangeRef(r, 0, r, 0), [](CellStyle& st) {
                st.bold = true;
                st.hAlign = DiduzCore::HAlign::left;
            });
            // The bounds on the value rows let a short or missing row leave its cells empty
            // instead of reading past the end.
            for (std::int64_t j = 0; j < n && i < s.values.size() && static_cast<std::size_t>(j) < s.values[i].size(); ++j) {
                engine.set(sheet, r, 1 + j, CellInput::value(s.values[i][static_cast<std::size_t>(j)]));
                const bool base = std::abs(s.rates[i] - s.baseRate) < 1e-9 && std::abs(s.parameters[static_cast<std::size_t>(j)] - s.baseParameter) < 1e-9;
                engine.setStyle(sheet, RangeRef(r, 1 + j, r, 1 + j), [base](CellStyle& st) {
                    st.numberFormat = "#,##0.00";
                    if (base) st.bold = true;
                });
            }
        }
    }
    // Widths reach at least column 6, which also covers the grid: axes() yields at most five
    // parameters, in columns 1 to 5.
    const std::int64_t last = std::max<std::int64_t>(range ? range->c1 : 0, 6);
    engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) {
        meta.colWidths[0] = 300;
        for (std::int64_t c = 1; c <= last; ++c) meta.colWidths[c] = 104;
    });
    return out;
}

}  // namespace DCFInsertion

}  // namespace FinanceStudio
