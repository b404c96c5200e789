#include "AnalysisKit/Model/RangeReader.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <mutex>

#include "AnalysisKit/Model/Caps.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzFormat/NumberFormat.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace AnalysisKit::RangeReader {

using namespace DiduzCore;

namespace {

// Frames of fewer cells are read on the calling thread alone.
constexpr std::int64_t parallelCells = 200'000;

bool validSheet(const Workbook& wb, std::int64_t sheet) {
    return sheet >= 0 && sheet < static_cast<std::int64_t>(wb.sheets.size());
}

// Resolution proper; the caller holds the value lock.
std::optional<AreaRef> resolveHeld(std::string_view raw, CalcEngine& engine, std::int64_t sheet) {
    const std::string_view text = trimSpaces(raw);
    if (text.empty() || !validSheet(engine.workbook(), sheet)) return std::nullopt;
    try {
        const Expr expr = FormulaParser::parse(text, FormulaSyntax::canonical);
        EvalContext context(engine.workbookPtr(), engine.registry(), sheet, CellRef{0, 0},
                            std::chrono::time_point_cast<Platform::Instant::duration>(std::chrono::system_clock::now()));
        auto result = context.evaluate(expr);
        if (!result || !result->isRef()) return std::nullopt;
        auto area = result->area();
        if (!area || !validSheet(engine.workbook(), area->sheet)) return std::nullopt;
        return area;
    } catch (const std::exception&) {
        return std::nullopt;  // a parse error or an evaluation that gave up
    }
}

}  // namespace

std::optional<AreaRef> resolve(std::string_view text, CalcEngine& engine, std::int64_t sheet) {
    std::lock_guard guard(engine.lock());
    return resolveHeld(text, engine, sheet);
}

std::string text(const AreaRef& area, const Workbook& workbook, std::int64_t currentSheet) {
    if (area.sheet == currentSheet || !validSheet(workbook, area.sheet)) return area.range.a1();
    return FormulaPrinter::quoteSheet(workbook.sheets[static_cast<std::size_t>(area.sheet)]->name()) + "!" +
           area.range.a1();
}

// Rewrites a reference text piece by piece (with `list`, pieces are parted by "," or ";"): `replace` gives
// the new text of a piece from the piece and its text without the blanks around it, or none to keep the
// piece. The blanks around a piece and the separators stay, as in "B3, B5:B7". None when nothing changed.
namespace {

template <class Replace>
std::optional<std::string> rewritten(std::string_view raw, bool list, Replace replace) {
    std::string out;
    bool changed = false;
    std::size_t i = 0;
    while (i <= raw.size()) {
        std::size_t j = list ? raw.find_first_of(",;", i) : std::string_view::npos;
        if (j == std::string_view::npos) j = raw.size();
        const std::string_view piece = raw.substr(i, j - i);
        const std::string_view inner = trimSpaces(piece);
        if (const std::optional<std::string> replacement = replace(piece, inner)) {
            const auto before = static_cast<std::size_t>(inner.data() - piece.data());
            out += piece.substr(0, before);
            out += *replacement;
            out += piece.substr(before + inner.size());
            changed = true;
        } else {
            out += piece;
        }
        if (j < raw.size()) out += raw[j];
        i = j + 1;
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> onSheet(std::string_view raw, CalcEngine& engine, std::int64_t sheet,
                                   std::int64_t active, bool list) {
    return rewritten(raw, list, [&](std::string_view piece, std::string_view) -> std::optional<std::string> {
        const auto chosen = resolve(piece, engine, sheet);
        if (chosen && resolve(piece, engine, active) != chosen) return text(*chosen, engine.workbook(), active);
        return std::nullopt;
    });
}

std::optional<std::string> qualified(std::string_view raw, CalcEngine& engine, std::int64_t sheet,
                                     bool list) {
    return rewritten(raw, list, [&](std::string_view, std::string_view inner) -> std::optional<std::string> {
        std::optional<AreaRef> chosen;
        if (!inner.empty() && inner.find('!') == std::string_view::npos) chosen = resolve(inner, engine, sheet);
        // Only the plain A1 text of the area (dollar signs and case aside): a name or a formula keeps its
        // own meaning.
        std::string plain;
        for (char c : inner)
            if (c != '$') plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!chosen || chosen->sheet != sheet || plain != chosen->range.a1()) return std::nullopt;
        std::lock_guard guard(engine.lock());
        return text(*chosen, engine.workbook(), -1);
    });
}

std::optional<RangeRef> clip(const RangeRef& range, const Sheet& sheet) {
    const CellStore& store = sheet.cells();
    if (!range.isWholeColumns() && !range.isWholeRows() && range.r1 <= store.maxRow() && range.c1 <= store.maxCol())
        return range;
    auto used = store.usedRange(true);
    if (!used) return std::nullopt;
    return range.intersection(*used);
}

bool guessHeader(CalcEngine& engine, const AreaRef& area) {
    std::lock_guard guard(engine.lock());
    const Workbook& wb = engine.workbook();
    if (!validSheet(wb, area.sheet)) return false;
    const Sheet& sheet = *wb.sheets[static_cast<std::size_t>(area.sheet)];
    auto r = clip(area.range, sheet);
    if (!r || r->rows() < 2) return false;
    bool anyValue = false;
    const std::int64_t lastCol = std::min(r->c1, r->c0 + 200);
    for (std::int64_t c = r->c0; c <= lastCol; ++c) {
        auto top = sheet.cell(r->r0, c);
        if (!top || !top->computed().isText()) return false;
        if (auto below = sheet.cell(r->r0 + 1, c)) {
            const Value& v = below->computed();
            if (!v.isText() && !v.isBlank()) anyValue = true;
        }
    }
    return anyValue;
}

std::expected<DataFrame, ReadFailure> read(CalcEngine& engine, const AreaRef& area, bool hasHeader,
                                           std::int64_t maxRows) {
    const Workbook& wb = engine.workbook();
    if (!validSheet(wb, area.sheet)) return std::unexpected(ReadFailure::invalid);
    std::lock_guard guard(engine.lock());
    const Sheet& sheet = *wb.sheets[static_cast<std::size_t>(area.sheet)];
    auto clipped = clip(area.range, sheet);
    if (!clipped) return std::unexpected(ReadFailure::invalid);
    RangeRef r = *clipped;
    const std::int64_t header = hasHeader ? 1 : 0;
    std::int64_t cut = 0;
    if (maxRows >= 1 && maxRows < r.rows() - header) {
        cut = r.rows() - header - maxRows;
        r.r1 = r.r0 + header + maxRows - 1;
    }
    // rows ≤ 2^20 and columns ≤ 2^14: the product fits in 64 bits without care.
    if (r.rows() * r.cols() > Caps::frameCells) return std::unexpected(ReadFailure::tooLarge);

    DataFrame frame;
    frame.sheet = area.sheet;
    frame.sheetID = sheet.id();
    frame.sheetName = sheet.name();
    frame.range = r;
    frame.hasHeader = hasHeader;
    frame.cutRows = cut;
    const std::int64_t first = r.r0 + (hasHeader ? 1 : 0);
    const std::int64_t n = std::max<std::int64_t>(0, r.r1 - first + 1);
    frame.columns.resize(static_cast<std::size_t>(r.cols()));
    for (std::int64_t c = r.c0; c <= r.c1; ++c) {
        DataColumn& column = frame.columns[static_cast<std::size_t>(c - r.c0)];
        column.name = A1::columnName(c);
        if (hasHeader)
            if (auto head = sheet.cell(r.r0, c)) {
                const Value& v = head->computed();
                if (v.isText()) {
                    if (auto t = trimSpaces(v.textView()); !t.empty()) column.name = std::string(t);
                } else if (v.isNumber()) {
                    column.name = Value::generalString(v.asNumber());
                } else if (!v.isBlank()) {
                    column.name = v.description();
                }
            }
        column.index = c - r.c0;
        column.sheetColumn = c;
    }
    // Each column's cells go straight into their slots, the counts follow in one pass. Columns are
    // independent, so a large frame shares them out among the free threads of the pool (the value lock
    // held here keeps writers out meanwhile): most of the time of a large read goes to the first touch
    // of its new arrays, which the system serves on every thread at once.
    auto fill = [&](std::size_t k) {
        DataColumn& column = frame.columns[k];
        ColumnFiller filler(column, static_cast<std::size_t>(n));
        if (n > 0)
            sheet.cells().forEach(RangeRef(first, column.sheetColumn, r.r1, column.sheetColumn),
                                  [&](std::int64_t row, std::int64_t, const CellView& v) {
                                      filler.set(static_cast<std::size_t>(row - first), v.computed());
                                  });
        filler.finish();
    };
    const std::size_t columns = frame.columns.size();
    if (columns > 1 && n * r.cols() >= parallelCells)
        Platform::forEach(Platform::ThreadPool::shared(), columns, std::min<std::size_t>(columns - 1, 7), fill);
    else
        for (std::size_t k = 0; k < columns; ++k) fill(k);
    // A column is taken for dates by the format of its first number, as a reader of the sheet sees it.
    for (DataColumn& column : frame.columns) {
        const auto at = std::find_if(column.numbers.begin(), column.numbers.end(), [](double x) { return !std::isnan(x); });
        if (at == column.numbers.end()) continue;
        // The cell's effective style: a column formatted as a whole gives its cells their date format.
        if (const std::int32_t style = sheet.styleID(first + (at - column.numbers.begin()), column.sheetColumn); style != 0)
            column.dates = DiduzFormat::NumberFormat::cached(wb.styles[style].numberFormat)->isDateTime();
    }
    return frame;
}

std::optional<std::vector<CellAddress>> cells(std::string_view text, CalcEngine& engine, std::int64_t sheet,
                                              std::int64_t limit, CellListClip clipping) {
    std::lock_guard guard(engine.lock());
    std::vector<CellAddress> out;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find_first_of(",;", i);
        if (j == std::string_view::npos) j = text.size();
        const std::string_view piece = text.substr(i, j - i);
        i = j + 1;
        if (piece.empty()) continue;
        auto area = resolveHeld(piece, engine, sheet);
        if (!area) return std::nullopt;
        const Sheet& s = *engine.workbook().sheets[static_cast<std::size_t>(area->sheet)];
        const bool wholeLines = area->range.isWholeColumns() || area->range.isWholeRows();
        std::optional<RangeRef> r =
            clipping == CellListClip::usedCells || wholeLines ? clip(area->range, s) : area->range;
        if (!r) {
            if (!area->range.isSingleCell()) continue;
            r = area->range;
        }
        if (static_cast<std::int64_t>(out.size()) + r->count() > limit) return std::nullopt;
        for (std::int64_t row = r->r0; row <= r->r1; ++row)
            for (std::int64_t col = r->c0; col <= r->c1; ++col) out.push_back({area->sheet, CellRef{row, col}});
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace AnalysisKit::RangeReader
