/*
 * Lays a tool result out in memory and then puts it into a workbook through the calculation
 * engine. A cursor walks down the rows and collects cell writes and styles in a plan, while chart
 * objects gather beside it; no cell is touched in this phase. The engine form of write then checks
 * the plan against the grid, adds a sheet if one is wanted, applies the plan and attaches the
 * charts, in that order. The session forms wrap the engine forms in one edit and afterwards move
 * the selection and scroll position to what was written. Appending computed columns next to a data
 * frame uses the same kind of plan but searches for its own free place.
 */
#include "AnalysisKit/Model/ReportWriter.hpp"

#include <algorithm>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "AnalysisKit/Model/ChartBinder.hpp"
#include "AnalysisKit/Model/SheetPlan.hpp"
#include "AnalysisKit/Model/Tool.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Platform/Text/Unicode.hpp"

namespace AnalysisKit::ReportWriter {

using DiduzCore::CellStyle;
using DiduzCore::RangeRef;
using DiduzCore::Value;

namespace {

// Used twice, and both uses must agree: columnOffset places charts by these widths before a new
// sheet exists, and write then gives the new sheet's columns the same widths.
constexpr double firstColumnWidth = 230, otherColumnWidth = 104;
constexpr double chartWidth = 480;

// The write position while one report is laid out.
struct Cursor {
    SheetPlan plan;
    // The report starts at row `top` and column `left`. `next` is the row the next write goes to,
    // and `right` is the last column known to be in use, inclusive. Charts are placed from
    // `right`, so whatever writes beyond the left column has to raise it.
    std::int64_t top = 0, left = 0, next = 0, right = 0;

    RangeRef cellAt(std::int64_t col) const { return RangeRef(next, col, next, col); }
    // Takes one row in the left column. An empty `style` function adds no style change, which is
    // how plain lines stay unformatted.
    void text(std::string s, std::function<void(CellStyle&)> style) {
        plan.write(next, left, Value::text(s));
        if (style) plan.style(cellAt(left), std::move(style));
        ++next;
    }
    void title(std::string s) {
        text(std::move(s), [](CellStyle& c) {
            c.bold = true;
            c.fontSize = 15;
        });
    }
    void heading(std::string s) {
        text(std::move(s), [](CellStyle& c) {
            c.bold = true;
            c.textColor = ReportStyle::accent;
        });
    }
    void line(std::string s, bool italic, std::optional<DiduzCore::RGBA> color) {
        std::function<void(CellStyle&)> style;
        if (italic || color)
            style = [italic, color](CellStyle& c) {
                c.italic = italic;
                if (color) c.textColor = *color;
            };
        text(std::move(s), std::move(style));
    }
    // One row per metric: label, value, detail in three neighbouring columns. A blank value leaves
    // its cell unwritten, and anything that is not a number is aligned right so that it lines up
    // with the numbers.
    void metric(const Metric& m) {
        plan.write(next, left, Value::text(m.label));
        if (!m.value.isBlank()) plan.write(next, left + 1, m.value);
        if (m.value.isNumber()) {
            const std::string code = m.format.codeFor(m.value.asNumber());
            plan.style(cellAt(left + 1), [code](CellStyle& c) { c.numberFormat = code; });
        } else {
            plan.style(cellAt(left + 1), [](CellStyle& c) { c.hAlign = DiduzCore::HAlign::right; });
        }
        if (m.detail) plan.write(next, left + 2, Value::text(*m.detail));
        right = std::max(right, left + (m.detail ? 2 : 1));
        ++next;
    }
    // Writes the title, the rows and the note, leaving `next` on the row below them. A table
    // without cells still gets its title, but the early return skips its note. Rows must be
    // rectangular, because `runs` has one slot per column of the first row.
    void table(const ReportTable& t) {
        if (t.title) heading(*t.title);
        if (t.rows.empty() || t.rows.front().empty()) return;
        const std::int64_t width = t.columnCount();
        const ResolvedFormats formats(t);
        // Number formats go on as one style change per run of equal codes down a column: a table of
        // 100,000 numbers then costs a few hundred style changes, not one per cell.
        struct Run {
            std::int64_t first = -1, last = -1;
            std::string code;
        };
        std::vector<Run> runs(static_cast<std::size_t>(width));
        // Closes the open run of column j by styling its rows with one change. Setting `first` to
        // -1 marks the slot as empty, so flushing a column with no open run does nothing.
        auto flush = [&](std::int64_t j) {
            Run& r = runs[static_cast<std::size_t>(j)];
            if (r.first < 0) return;
            plan.style(RangeRef(r.first, left + j, r.last, left + j), [code = r.code](CellStyle& c) { c.numberFormat = code; });
            r.first = -1;
        };
        for (std::int64_t i = 0; i < t.rowCount(); ++i) {
            const auto& row = t.rows[static_cast<std::size_t>(i)];
            for (std::int64_t j = 0; j < static_cast<std::int64_t>(row.size()); ++j) {
                const Value& v = row[static_cast<std::size_t>(j)];
                if (v.isBlank()) continue;
                plan.write(next, left + j, v);
                // Numbers in header rows are written but get no number format and join no run.
                if (v.isNumber() && i >= t.headerRows) {
                    std::string code = formats.at(i, j).codeFor(v.asNumber());
                    Run& r = runs[static_cast<std::size_t>(j)];
                    // A run goes on only if the previous sheet row belongs to it and has the same
                    // code. With equal codes in rows 10, 11 and 13 and a blank in row 12, the cell
                    // in row 13 finds `last` 11 instead of 12, so rows 10 to 11 are flushed and a
                    // new run starts at 13.
                    if (r.first >= 0 && (r.last != next - 1 || r.code != code)) flush(j);
                    if (r.first < 0) r = Run{next, next, std::move(code)};
                    else r.last = next;
                }
            }
            if (i < t.headerRows) {
                const RangeRef all(next, left, next, left + width - 1);
                // Only the last header row gets the header rule; those above it are just bold.
                // With two header rows, row 0 is bold and row 1 carries the rule.
                if (i == t.headerRows - 1) plan.style(all, ReportStyle::headerRule);
                else plan.style(all, [](CellStyle& c) { c.bold = true; });
                if (width > 1)
                    plan.style(RangeRef(next, left + 1, next, left + width - 1),
                               [](CellStyle& c) { c.hAlign = DiduzCore::HAlign::right; });
            }
            ++next;
        }
        // Runs that reach the last row are still open here; without this pass their number formats
        // would be lost.
        for (std::int64_t j = 0; j < width; ++j) flush(j);
        if (t.note) line(*t.note, true, ReportStyle::muted);
        right = std::max(right, left + width - 1);
    }
    void textBlock(const TextBlock& b) {
        if (b.title) heading(*b.title);
        for (const auto& l : b.lines) {
            switch (b.kind) {
            case TextBlock::Kind::interpretation: line(l, false, std::nullopt); break;
            case TextBlock::Kind::note:
            case TextBlock::Kind::assumptions: line(l, true, std::nullopt); break;
            case TextBlock::Kind::warning: line(l, false, ReportStyle::warning); break;
            }
        }
    }
};

// Distance from the sheet's left edge to the left edge of column `index`. Without a sheet it
// assumes the widths write will set on a new one: index 4 gives 230 + 3 * 104 = 542. On an
// existing sheet the real widths are summed, over 2000 columns at most.
double columnOffset(const DiduzCore::Sheet* sheet, std::int64_t index) {
    if (!sheet) return index <= 0 ? 0 : firstColumnWidth + otherColumnWidth * static_cast<double>(index - 1);
    double x = 0;
    for (std::int64_t c = 0; c < std::min<std::int64_t>(index, 2000); ++c) x += sheet->colWidth(c);
    return x;
}

// Distance from the sheet's top edge to `row`, summed over at most 5000 rows. A new sheet needs no
// sum, since a report starts at its row 0.
double rowOffset(const DiduzCore::Sheet* sheet, std::int64_t row) {
    if (!sheet) return 0;
    double y = 0;
    for (std::int64_t r = 0; r < std::min<std::int64_t>(row, 5000); ++r) y += sheet->rowHeight(r);
    return y;
}

struct Layout {
    Cursor cursor;
    std::vector<DiduzCore::SheetObject> objects;
};

// The whole report laid out at `origin` on a sheet named `sheetName` (`sheet` is none for a new sheet).
Layout layout(const ToolResult& result, bool includeCharts, DiduzCore::CellRef origin, const std::string& sheetName,
              const DiduzCore::Sheet* sheet) {
    Layout out;
    Cursor& c = out.cursor;
    // The cursor starts on the origin cell, so `right` begins as the left column and only grows.
    c.top = c.next = origin.row;
    c.left = c.right = origin.col;
    c.title(result.title);
    if (result.subtitle && !result.subtitle->empty()) c.line(*result.subtitle, false, ReportStyle::muted);
    ++c.next;
    // Charts are set aside and placed after all other blocks, whatever their position in the
    // result, because their x depends on how wide the rest of the report became. The pointers
    // refer into `result`, which outlives this call.
    std::vector<const ChartBlock*> charts;
    for (const auto& b : result.blocks) {
        if (auto* m = std::get_if<ResultBlock::Metrics>(&b.v)) {
            for (const auto& metric : *m) c.metric(metric);
            ++c.next;
        } else if (auto* t = std::get_if<ReportTable>(&b.v)) {
            c.table(*t);
            ++c.next;
        } else if (auto* tb = std::get_if<TextBlock>(&b.v)) {
            c.textBlock(*tb);
            ++c.next;
        } else if (auto* ch = std::get_if<ChartBlock>(&b.v)) {
            charts.push_back(ch);
        } else if (auto* cs = std::get_if<ResultBlock::Charts>(&b.v)) {
            for (const auto& one : *cs) charts.push_back(&one);
        }
    }
    if (!includeCharts || charts.empty()) return out;
    // The charts start one free column beyond the report. With columns 0 to 4 in use, span is 5
    // and x is the left edge of column 6, leaving column 5 empty. x is taken once, before the data
    // sections are written, so all charts share one left edge.
    const std::int64_t span = std::max<std::int64_t>(c.right - c.left + 1, 2);
    const double x = columnOffset(sheet, c.left + span + 1);
    double y = rowOffset(sheet, c.top);
    for (const ChartBlock* chart : charts) {
        c.heading(AnalysisLocalization::format("Chart data — %@", kitBundle(), {chart->title}));
        // The binder gets the position after the heading has taken its row, and the spec it
        // returns is the one placed, not the tool's own.
        auto bound = ChartBinder::bind(chart->spec, sheetName, DiduzCore::CellRef{c.next, c.left});
        c.plan.append(std::move(bound.plan));
        // Leaves one blank row between data sections: a range ending in row 20 puts the next
        // heading in row 22.
        c.next = bound.range.r1 + 2;
        c.right = std::max(c.right, bound.range.c1);
        DiduzCharts::ChartSpec spec = std::move(bound.spec);
        if (spec.title.empty()) spec.title = chart->title;
        spec.id = Platform::Uuid::random();  // each placement is an object of its own
        try {
            // A chart asks for at least 300 in height: the default block height of 230 becomes 260
            // + 40. y moves on only after the object was made, so a chart that fails leaves no
            // gap.
            auto object = spec.sheetObject(chart->title, x, y, chartWidth, std::max(chart->height, 260.0) + 40);
            y += object.height + 16;
            out.objects.push_back(std::move(object));
        } catch (const std::exception&) {
            // A spec that cannot be encoded gets no object; its data section stays.
        }
    }
    return out;
}

// The range runs to the row before `next`, which includes the blank row left after the last block.
// The chart count is that of the objects made, so a chart whose spec could not be encoded is not
// counted.
Outcome outcomeOf(const Layout& l, std::int64_t sheet, DiduzCore::CellRef origin) {
    const Cursor& c = l.cursor;
    return {sheet, RangeRef(origin.row, c.left, std::max(origin.row, c.next - 1), std::max(c.left, c.right)),
            static_cast<std::int64_t>(l.objects.size())};
}

}  // namespace

std::string uniqueSheetName(std::string_view proposed, const DiduzCore::Workbook& workbook) {
    std::string name(proposed);
    for (char& ch : name)
        if (std::string_view(":\\/?*[]'").find(ch) != std::string_view::npos) ch = ' ';
    // Trimming follows the replacement, so spaces that came from forbidden characters at either
    // end go too: "[Sales]" becomes "Sales".
    name = std::string(trimSpaces(name));
    if (name.empty()) name = "Report";
    std::size_t end = 0;
    // Steps through decoded characters instead of bytes, so the cut does not fall inside a
    // multi-byte UTF-8 sequence.
    for (int k = 0; k < 28 && end < name.size(); ++k) Platform::decodeUTF8(name, end);
    name.resize(end);
    if (!workbook.sheetIndex(std::string_view(name))) return name;
    // The number is added after the cut, so a numbered name can be longer than 28 characters. If
    // "Report" and "Report 2" exist, the result is "Report 3".
    for (int k = 2;; ++k) {
        std::string candidate = name + " " + std::to_string(k);
        if (!workbook.sheetIndex(std::string_view(candidate))) return candidate;
    }
}

Outcome write(const ToolResult& result, const Destination& destination, bool includeCharts, DiduzCore::CalcEngine& engine,
              std::optional<std::int64_t> insertSheetAt) {
    auto& wb = engine.workbook();
    const auto sheetCount = static_cast<std::int64_t>(wb.sheets.size());
    DiduzCore::CellRef origin{0, 0};
    std::int64_t sheet = 0;
    std::string name;
    const DiduzCore::Sheet* existing = nullptr;
    if (destination.cell) {
        // A sheet index outside the workbook is moved to the nearest sheet: index 7 among three
        // sheets becomes 2.
        sheet = std::clamp<std::int64_t>(destination.cell->sheet, 0, std::max<std::int64_t>(sheetCount - 1, 0));
        origin = destination.cell->cell;
        existing = wb.sheets[static_cast<std::size_t>(sheet)].get();
        name = existing->name();
    } else {
        // The name has to be settled before the sheet exists, because the layout hands it to the
        // chart binding.
        name = uniqueSheetName(result.sheetName, wb);
    }
    Layout l = layout(result, includeCharts, origin, name, existing);
    // This check must stay ahead of addSheet and apply, the first calls that change the workbook;
    // a refusal further down would leave an empty sheet or half a report behind.
    if (!l.cursor.plan.fitsGrid() || !origin.isValid())
        throw ToolError(AnalysisLocalization::format(
            "The report does not fit on the sheet from %@; choose a cell further up or to the left.", kitBundle(),
            {origin.a1()}));
    if (!destination.cell) {
        std::optional<std::int64_t> at;
        if (insertSheetAt) at = std::min(*insertSheetAt, sheetCount);
        sheet = engine.addSheet(name, at);
    }
    l.cursor.plan.apply(engine, sheet);
    if (!l.objects.empty())
        engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) {
            for (auto& o : l.objects) meta.objects.push_back(o);
        });
    if (!destination.cell) {
        const std::int64_t left = l.cursor.left;
        // Sets at least one column after the first and at most 60: a report reaching column 4
        // widens columns 1 to 4, one reaching column 200 stops at 60. Column widths of an existing
        // sheet are left as they are.
        const std::int64_t last = std::max(left + 1, std::min(left + 60, l.cursor.right));
        engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) {
            meta.colWidths[left] = firstColumnWidth;
            for (std::int64_t c = left + 1; c <= last; ++c) meta.colWidths[c] = otherColumnWidth;
        });
    }
    return outcomeOf(l, sheet, origin);
}

Outcome write(const ToolResult& result, const Destination& destination, bool includeCharts,
              DiduzUI::WorkbookSession& session) {
    const std::int64_t active = session.sheetIndex();
    const std::string label = L("Insert Report");
    const Outcome outcome = session.perform(label, DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        // A new sheet goes directly after the one that was active before the edit.
        return write(result, destination, includeCharts, engine, active + 1);
    });
    const DiduzCore::CellRef topLeft{outcome.range.r0, outcome.range.c0};
    session.select(RangeRef(topLeft), std::nullopt, outcome.sheet);
    session.scrollTarget = topLeft;
    const auto& sheet = *session.workbook().sheets[static_cast<std::size_t>(outcome.sheet)];
    session.statusMessage.set(AnalysisLocalization::format(
        "Report written to %@", kitBundle(),
        {DiduzCore::FormulaPrinter::qualified(sheet.name(), outcome.range.a1())}));
    return outcome;
}

// Wraps the chart in a result with a single block and takes the normal path, so the title and the
// chart's data section are written as well. The chart title also serves as the proposed sheet
// name.
Outcome insertChart(const ChartBlock& chart, const Destination& destination, DiduzUI::WorkbookSession& session) {
    ToolResult r(chart.title, std::nullopt, {ResultBlock{chart}}, {}, chart.title, true);
    return write(r, destination, true, session);
}

std::optional<RangeRef> appendColumns(DiduzCore::CalcEngine& engine, std::int64_t sheet, const DataFrame& frame,
                                      const std::vector<std::string>& names,
                                      const std::vector<std::vector<Value>>& columns) {
    auto& wb = engine.workbook();
    if (columns.empty() || sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size())) return std::nullopt;
    const auto n = static_cast<std::int64_t>(columns.size());
    const std::int64_t r0 = frame.range.r0, r1 = frame.range.r1;
    const auto& cells = wb.sheets[static_cast<std::size_t>(sheet)]->cells();
    std::int64_t start = frame.range.c1 + 1;
    // Slides a window of n columns to the right until it holds no content in the frame's rows. For
    // a frame ending in column 3, two new columns and content in column 5, the windows 4 to 5 and
    // 5 to 6 are refused and 6 to 7 is taken. The grid test comes first in each round and ends the
    // search.
    for (;; ++start) {
        if (start + n - 1 > DiduzCore::Limits::maxCols - 1) return std::nullopt;  // no empty block inside the grid
        bool free = true;
        cells.forEach(RangeRef(r0, start, r1, start + n - 1), [&](std::int64_t, std::int64_t, const DiduzCore::CellView& v) {
            if (v.hasContent()) free = false;
        });
        if (free) break;
    }
    SheetPlan plan;
    // Values start below the header row if the frame has one, so that value i lands beside data
    // row i.
    const std::int64_t first = frame.hasHeader ? r0 + 1 : r0;
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t col = start + k;
        if (frame.hasHeader) {
            // A column without a name in `names` gets an empty header text instead of reading past
            // the end.
            plan.write(r0, col, Value::text(k < static_cast<std::int64_t>(names.size()) ? names[static_cast<std::size_t>(k)] : ""));
            plan.style(RangeRef(r0, col, r0, col), [](CellStyle& c) { c.bold = true; });
        }
        const auto& values = columns[static_cast<std::size_t>(k)];
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!values[i].isBlank()) plan.write(first + static_cast<std::int64_t>(i), col, values[i]);
    }
    if (!plan.fitsGrid()) return std::nullopt;
    plan.apply(engine, sheet);
    return RangeRef(r0, start, r1, start + n - 1);
}

std::optional<RangeRef> appendColumns(DiduzUI::WorkbookSession& session, std::string_view label, const DataFrame& frame,
                                      const std::vector<std::string>& names,
                                      const std::vector<std::vector<Value>>& columns) {
    // Runs before the edit begins, so a frame that has changed stops here with nothing written. It
    // also yields the sheet index that the edit and the selection use.
    const std::int64_t sheet = checkFrameUnchanged(session, frame);
    auto range = session.perform(label, DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        return appendColumns(engine, sheet, frame, names, columns);
    });
    // Without a range nothing was written, so selection and scroll position stay where they were.
    if (range) {
        session.select(*range, std::nullopt, sheet);
        session.scrollTarget = DiduzCore::CellRef{range->r0, range->c0};
    }
    return range;
}

}  // namespace AnalysisKit::ReportWriter
