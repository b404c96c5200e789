/*
 * Holds a page setup while it is being edited and turns it into print settings. Ranges stay as the
 * text the user typed, next to a working copy of the stored settings; resolved() combines the two
 * into fresh settings without changing the model. The checks, the page count and the final store
 * all go through resolved(), so what is checked is what gets stored. apply() writes to the sheet
 * only when problem() finds nothing.
 */
#include "Shell/PageSetupModel.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Grid/PrintLayout.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace ZelkVedur {

using DiduzCore::PrintSettings;
using DiduzCore::RangeRef;

const std::vector<PaperSize>& paperSizes() {
    static const std::vector<PaperSize> table = {
        {"Letter", 612, 792}, {"Legal", 612, 1008},       {"Tabloid", 792, 1224},
        {"A3", 841.89, 1190.55}, {"A4", 595.28, 841.89}, {"A5", 419.53, 595.28},
    };
    return table;
}

namespace {

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

// Blank text gives no range, which is a valid choice. The problem methods tell it from a mistyped
// range by looking at the text as well as the result.
std::optional<RangeRef> parseRange(std::string_view text) {
    const auto t = trimmed(text);
    if (t.empty()) return std::nullopt;
    return RangeRef::fromA1(t);
}

// Returns a reference so that reading and writing a margin share one mapping from side to field.
double& marginField(PrintSettings& p, PageSetupModel::Margin which) {
    switch (which) {
    case PageSetupModel::Margin::top: return p.marginTop;
    case PageSetupModel::Margin::bottom: return p.marginBottom;
    case PageSetupModel::Margin::left: return p.marginLeft;
    case PageSetupModel::Margin::right: return p.marginRight;
    }
    return p.marginTop;
}

}  // namespace

// Stored rows count from 0 and the text from 1, so rows 0 to 1 appear as "1:2". Of a stored fit
// only its presence is kept.
PageSetupModel::PageSetupModel(const PrintSettings& stored) : p(stored) {
    fitWidth = stored.fitToWidth.has_value();
    fitHeight = stored.fitToHeight.has_value();
    if (stored.printArea) printAreaText = stored.printArea->a1();
    if (stored.repeatRows)
        repeatRowsText = std::to_string(stored.repeatRows->lowerBound + 1) + ":" + std::to_string(stored.repeatRows->upperBound + 1);
}

// Accepts a decimal comma, so "12,5" gives 12.5. The whole text must be used up: "12pt" stops at
// the "p" and is refused.
std::optional<double> PageSetupModel::parseLength(std::string_view text) {
    std::string t(trimmed(text));
    std::replace(t.begin(), t.end(), ',', '.');
    double value = 0;
    // from_chars reads "nan" and "inf" too; they are not lengths.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
    if (value < 0 || value > maxLength) return std::nullopt;
    return value;
}

// The cast only lets the shared mapping be used from a const method; the value is read and nothing
// is written.
double PageSetupModel::margin(Margin which) const { return marginField(const_cast<PrintSettings&>(p), which); }

// Tries the value on a copy, so a refused margin leaves the model as it was. On upright Letter,
// 612 wide, with a right margin of 72, a left margin of 468 leaves exactly 72 points and is taken,
// while 469 leaves 71 and is refused.
std::optional<std::string> PageSetupModel::setMargin(Margin which, std::string_view text) {
    const auto value = parseLength(text);
    if (!value) return "A margin is a number of points from 0 to 2000.";
    PageSetupModel trial = *this;
    marginField(trial.p, which) = *value;
    // A side is refused for leaving too little of the page only across its own width or height; the page
    // left too short by the top and bottom is not the left margin's fault.
    const bool across = which == Margin::left || which == Margin::right;
    if (trial.lengthsProblem() || trial.cramped(across)) return trial.pageProblem();
    marginField(p, which) = *value;
    return std::nullopt;
}

std::optional<std::string> PageSetupModel::problem() const {
    if (auto why = pageProblem()) return why;
    if (auto why = printAreaProblem()) return why;
    return repeatRowsProblem();
}

namespace {
std::string inQuotes(std::string_view t) { return "\u201C" + std::string(trimmed(t)) + "\u201D"; }
}  // namespace

// A mistyped range would otherwise be stored as none and silently drop the area or the titles the sheet had.
std::optional<std::string> PageSetupModel::printAreaProblem() const {
    if (!trimmed(printAreaText).empty() && !resolved().printArea)
        return inQuotes(printAreaText) + " is not a print area: type a range such as A1:H40, or leave it empty to print the used cells.";
    return std::nullopt;
}

std::optional<std::string> PageSetupModel::repeatRowsProblem() const {
    if (!trimmed(repeatRowsText).empty() && !resolved().repeatRows)
        return inQuotes(repeatRowsText) + " is not a range of rows: type rows such as 1:2, or leave it empty.";
    return std::nullopt;
}

// Looks at the resolved sizes, so a named paper is judged by the table. The finite test is needed
// because a NaN passes both comparisons.
bool PageSetupModel::lengthsProblem() const {
    const PrintSettings r = resolved();
    const double lengths[] = {r.paperWidthPt, r.paperHeightPt, r.marginTop, r.marginBottom, r.marginLeft, r.marginRight};
    return std::ranges::any_of(lengths, [](double v) { return !std::isfinite(v) || v < 0 || v > maxLength; });
}

// Landscape takes the longer side as the width and portrait the shorter, whichever way round the
// paper is stored. A4 is thus 841.89 wide in landscape. Margins keep their sides and do not turn
// with the page.
bool PageSetupModel::cramped(bool across) const {
    const PrintSettings r = resolved();
    if (across) {
        const double w = r.landscape ? std::max(r.paperWidthPt, r.paperHeightPt)
                                     : std::min(r.paperWidthPt, r.paperHeightPt);
        return w - r.marginLeft - r.marginRight < minPrintable;
    }
    const double h = r.landscape ? std::min(r.paperWidthPt, r.paperHeightPt) : std::max(r.paperWidthPt, r.paperHeightPt);
    return h - r.marginTop - r.marginBottom < minPrintable;
}

std::optional<std::string> PageSetupModel::pageProblem() const {
    if (lengthsProblem()) return "Paper sizes and margins are numbers of points from 0 to 2000.";
    if (cramped(true) || cramped(false))
        return "The margins must leave at least 72 points (one inch) of the page to print on.";
    return std::nullopt;
}

// A known paper name overrides the stored width and height; an unknown one leaves them, which
// keeps custom sizes intact.
PrintSettings PageSetupModel::resolved() const {
    PrintSettings r = p;
    for (const auto& paper : paperSizes())
        if (paper.name == p.paperName) {
            r.paperWidthPt = paper.width;
            r.paperHeightPt = paper.height;
            break;
        }
    r.fitToWidth = fitWidth ? std::optional<std::int64_t>(1) : std::nullopt;
    r.fitToHeight = fitHeight ? std::optional<std::int64_t>(1) : std::nullopt;
    r.printArea = parseRange(printAreaText);
    const auto rows = parseRange(repeatRowsText);
    // Only whole rows can repeat: "1:2" is kept, while a block of cells such as "A1:B2" gives none
    // and is then reported by repeatRowsProblem().
    r.repeatRows = rows && rows->isWholeRows() ? std::optional<DiduzCore::IndexRange>(DiduzCore::IndexRange(rows->r0, rows->r1))
                                               : std::nullopt;
    return r;
}

std::int64_t PageSetupModel::previewPages(const DiduzCore::Workbook& workbook, std::int64_t index) const {
    if (index < 0 || index >= static_cast<std::int64_t>(workbook.sheets.size())) return 0;
    return static_cast<std::int64_t>(DiduzUI::PrintLayout(workbook, index, 1, resolved()).pages().size());
}

// Returns false without touching the session when there is a problem. The callbacks hold the local
// settings and sheet index by reference, so they must run before this method returns.
bool PageSetupModel::apply(DiduzUI::WorkbookSession& session) const {
    if (problem()) return false;
    const PrintSettings r = resolved();
    const std::int64_t sheet = session.sheetIndex();
    session.perform("Page Setup", DiduzUI::MutationOrigin::interface,
                    [&](DiduzCore::CalcEngine& engine) { engine.editMeta(sheet, [&](DiduzCore::SheetMeta& m) { m.print = r; }); });
    return true;
}

}  // namespace ZelkVedur
