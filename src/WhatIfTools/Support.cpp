/*
 * Turns cell addresses and typed text into what the tools need: checked cells, readable names,
 * report formats and number lists. Address lookups go through one bounds-checked sheet access, so
 * a sheet index outside the workbook leads to an empty result or a fallback, not to a bad read.
 * The checks report problems by throwing a ToolError with a localized text that names the cell or
 * quotes the input. The snapshot at the end gives background work its own model.
 */
#include "WhatIfTools/Support.hpp"

#include <cmath>

#include "AnalysisKit/Model/RangeReader.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "WhatIf/ModelSandbox.hpp"

namespace WhatIfTools {

using DiduzCore::Workbook;

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid.
const AnalysisKit::Bundle& whatIfBundle() {
    static const AnalysisKit::Bundle b("WhatIfTools");
    return b;
}

std::string T(std::string_view key, const std::vector<std::string>& texts, const std::vector<std::int64_t>& numbers) {
    return AnalysisKit::AnalysisLocalization::format(key, whatIfBundle(), texts, numbers);
}

namespace WhatIfSupport {

namespace {

// The range is tested on the signed index first, because a negative one would become a huge number
// in the cast. The pointer is borrowed from the workbook.
const DiduzCore::Sheet* sheetOf(const CellAddress& a, const Workbook& wb) {
    if (a.sheet < 0 || a.sheet >= static_cast<std::int64_t>(wb.sheets.size())) return nullptr;
    return wb.sheets[static_cast<std::size_t>(a.sheet)].get();
}

}  // namespace

// The result is a view into s, so the text behind s must outlive it. For " ab " the first kept
// index is 1 and the last is 2, giving length 2. Text of blanks alone returns early, since substr
// would throw on npos.
std::string_view trimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string label(const CellAddress& a, const Workbook& wb) { return modelCell(a).label(wb); }

std::optional<DiduzCore::Cell> cell(const CellAddress& a, const Workbook& wb) {
    const auto* sheet = sheetOf(a, wb);
    if (!sheet) return std::nullopt;
    return sheet->cell(a.cell.row, a.cell.col);
}

bool isFormula(const CellAddress& a, const Workbook& wb) {
    const auto c = cell(a, wb);
    return c && c->formula;
}

std::optional<std::string> formulaText(const CellAddress& a, const Workbook& wb) {
    const auto c = cell(a, wb);
    if (!c || !c->formula) return std::nullopt;
    return "=" + c->formula->expr().formulaText(DiduzCore::FormulaSyntax::canonical);
}

void requireInput(const CellAddress& a, const Workbook& wb) {
    const auto c = cell(a, wb);
    if (!c) return;
    // Tested before the value, so a formula is refused even when its result is a number.
    if (c->formula) throw ToolError(T("%@ contains a formula. The changing cell must contain a value.", {label(a, wb)}));
    if (c->value.isNumber() || c->value.isBlank()) return;
    throw ToolError(T("%@ must contain a number.", {label(a, wb)}));
}

void requireFormula(const CellAddress& a, const Workbook& wb) {
    if (!isFormula(a, wb))
        throw ToolError(T("%@ does not contain a formula, so it cannot react to the changing cell.", {label(a, wb)}));
}

std::string name(const CellAddress& a, const Workbook& wb) {
    const auto* sheet = sheetOf(a, wb);
    if (!sheet) return a.cell.a1();
    // Column 0 has no left neighbour. With "Price " in A4, B4 is named "Price"; a number or blank
    // text in A4 leads to the label instead.
    if (a.cell.col > 0) {
        const auto left = sheet->value(a.cell.row, a.cell.col - 1);
        if (left.isText()) {
            const auto trimmed = trimBlanks(left.textView());
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    return label(a, wb);
}

std::string nameWithAddress(const CellAddress& a, const Workbook& wb) {
    const auto n = name(a, wb), l = label(a, wb);
    return n == l ? l : n + " (" + l + ")";
}

// Tries the simple patterns in turn and keeps any other code as it is. "0.00%" gives percent(2),
// "#,##0.00" gives fixed(2), and "0.0#" falls through to the code itself.
CellFormat formatFromCode(std::string_view code) {
    if (code.empty() || code == "General") return CellFormat::autoFormat();
    if (code.back() == '%') {
        // The zeros of the second non-empty piece split at ".".
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        while (start <= code.size()) {
            const auto dot = code.find('.', start);
            const auto piece = code.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
            if (!piece.empty()) pieces.push_back(piece);
            // Must leave here on the last piece: npos + 1 wraps to 0, and the loop would start
            // over without end.
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
        int zeros = 0;
        // "0.00%" splits into "0" and "00%", whose two zeros count; "0%" has one piece and gets no
        // decimals.
        if (pieces.size() >= 2)
            for (char ch : pieces[1]) zeros += ch == '0';
        return CellFormat::percent(zeros);
    }
    std::string_view rest = code;
    // The grouping prefix does not affect the decimals, so "#,##0" and "0" both become fixed(0).
    if (rest.starts_with("#,##")) rest.remove_prefix(4);
    if (rest == "0") return CellFormat::fixed(0);
    if (rest.starts_with("0.") && rest.substr(2).find_first_not_of('0') == std::string_view::npos)
        return CellFormat::fixed(static_cast<int>(rest.size() - 2));
    return CellFormat::code(std::string(code));
}

CellFormat format(const CellAddress& a, const Workbook& wb) {
    const auto* sheet = sheetOf(a, wb);
    if (!sheet) return CellFormat::autoFormat();
    return formatFromCode(wb.styles[sheet->styleID(a.cell.row, a.cell.col)].numberFormat);
}

std::vector<double> values(std::string_view text, const AnalysisKit::ToolInput& input, DiduzCore::CalcEngine& model,
                           std::string_view field) {
    const std::string trimmed(trimBlanks(text));
    if (trimmed.empty()) throw ToolError(T("Enter the values for \xE2\x80\x9C%@\xE2\x80\x9D (a typed list or a range).", {std::string(field)}));
    // A list is tried first, so text that parses as numbers is never looked up as a range.
    if (auto list = AnalysisKit::FormValues::numberList(trimmed, input.locale)) return *list;
    const auto cells = AnalysisKit::RangeReader::cells(trimmed, model, input.activeSheet, 10'000);
    if (!cells) throw ToolError(T("\xE2\x80\x9C%@\xE2\x80\x9D is neither a list of numbers nor a range.", {trimmed}));
    std::vector<double> out;
    model.read([&] {
        const auto& wb = model.workbook();
        for (const auto& a : *cells)
            if (const auto c = cell(a, wb)) {
                // A formula cell contributes its computed result, another cell its stored value.
                // Cells without a number are skipped, so the list can be shorter than the range.
                const auto& v = c->formula ? c->formula->value : c->value;
                if (v.isNumber()) out.push_back(v.asNumber());
            }
    });
    if (out.empty()) throw ToolError(T("The range \xE2\x80\x9C%@\xE2\x80\x9D contains no numbers.", {trimmed}));
    return out;
}

std::vector<std::string> binLabels(const std::vector<double>& edges, std::string_view locale) {
    if (edges.size() < 2) return {};
    const double w = edges[1] - edges[0];
    int digits = 0;
    // A width of 0.05 has -log10 of about 1.3, rounded up to 2, plus 1 gives 3 decimals, enough
    // for a midpoint such as 0.025. Zero width is kept away from the logarithm, and widths of 1 or
    // more use no decimals.
    if (w != 0 && std::fabs(w) < 1) digits = static_cast<int>(std::min(std::ceil(-std::log10(std::fabs(w))) + 1, 6.0));
    std::vector<std::string> out;
    out.reserve(edges.size() - 1);
    for (std::size_t i = 0; i + 1 < edges.size(); ++i)
        out.push_back(AnalysisKit::Fmt::fixed((edges[i] + edges[i + 1]) * 0.5, digits, true, locale));
    return out;
}

std::shared_ptr<AnalysisKit::ModelCopy> snapshot(DiduzUI::WorkbookSession& session) {
    // The copy takes over the live engine's registry and depth limit, so both evaluate under the
    // same settings. A pending count of zero tells it that the copied values are up to date.
    auto& live = session.engine();
    auto copy = WhatIf::copyLive(live);
    return std::make_shared<AnalysisKit::ModelCopy>(copy.workbook, live.registry(), copy.pendingCount == 0, live.maxDepth);
}

}  // namespace WhatIfSupport

}  // namespace WhatIfTools
