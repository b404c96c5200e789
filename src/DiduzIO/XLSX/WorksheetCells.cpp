// The columns, rows and cells of a worksheet part.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/WorksheetWriter.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using XLSXDetail::appendInt;
using XLSXDetail::appendNumber;

namespace {

// Bands printed at once before their text goes to the part (see printCells). Waves of 16 bands ran no
// faster on a save of 500,000 formulas and held 12 MiB more.
constexpr std::size_t kWaveBands = 8;
// How far ahead of the cell being written formula records and trees are fetched.
constexpr std::size_t kRecordAhead = 16;
constexpr std::size_t kTreeAhead = 8;

struct ColAttr {
    std::optional<double> width;
    bool hidden = false;
    std::int32_t style = 0;
    std::int64_t level = 0;
    bool collapsed = false;

    bool operator==(const ColAttr& o) const {
        const bool widths = (!width && !o.width) || (width && o.width && *width == *o.width);
        return widths && hidden == o.hidden && style == o.style && level == o.level && collapsed == o.collapsed;
    }
};

// One cell to write, found in the store's column walk and sorted into row-major order.
struct Slot {
    std::uint64_t key;  // row << 16 | column
    const Value* value;
    const Formula* formula;
    std::int32_t style;
    std::int32_t shared;  // the shared-string index of a text value, else -1
};

const char* errorText(CellError e) { return e == CellError::circular ? "#NUM!" : toString(e).data(); }

// What a cell or a formula result writes for a value: arrays stand for their first item.
inline const Value& representative(const Value& v) {
    if (!v.isArray()) return v;
    if (const ArrayValue* a = v.arrayValue()) {
        static const Value blank;
        return a->count() == 0 ? blank : a->items().front();
    }
    return v;
}

}  // namespace

void WorksheetWriter::writeCols(const SheetMeta& meta) {
    std::set<std::int64_t> cols;
    auto keep = [&cols](std::int64_t c) {
        if (c >= 0 && c < Limits::maxCols) cols.insert(c);
    };
    for (const auto& [c, w] : meta.colWidths) keep(c);
    for (const auto& [c, s] : meta.colStyles) keep(c);
    for (const auto& [c, l] : meta.colOutline) keep(c);
    for (const auto& run : meta.hiddenCols.runs())
        for (std::int64_t c = std::max<std::int64_t>(run.first, 0); c <= std::min<std::int64_t>(run.last, Limits::maxCols - 1); ++c) cols.insert(c);
    for (const auto& run : meta.collapsedCols.runs())
        for (std::int64_t c = std::max<std::int64_t>(run.first, 0); c <= std::min<std::int64_t>(run.last, Limits::maxCols - 1); ++c) cols.insert(c);
    if (cols.empty()) return;
    auto attr = [&](std::int64_t c) {
        ColAttr a;
        if (auto it = meta.colWidths.find(c); it != meta.colWidths.end()) a.width = it->second;
        a.hidden = meta.hiddenCols.contains(c);
        if (auto it = meta.colStyles.find(c); it != meta.colStyles.end() && ctx_.validStyle(it->second)) a.style = it->second;
        if (auto it = meta.colOutline.find(c); it != meta.colOutline.end()) a.level = std::clamp<std::int64_t>(it->second, 0, 7);
        a.collapsed = meta.collapsedCols.contains(c);
        return a;
    };
    s_ += "<cols>";
    auto it = cols.begin();
    while (it != cols.end()) {
        const std::int64_t a = *it;
        const ColAttr first = attr(a);
        std::int64_t b = a;
        auto next = std::next(it);
        while (next != cols.end() && *next == b + 1 && attr(*next) == first) {
            b = *next;
            ++next;
        }
        s_ += "<col min=\"";
        appendInt(s_, a + 1);
        s_ += "\" max=\"";
        appendInt(s_, b + 1);
        s_ += "\" width=\"";
        if (first.width && std::isfinite(*first.width)) {
            appendNumber(s_, std::min(SheetUnits::columnWidthForPoints(*first.width, ctx_.digitWidth), 255.0));
            s_ += "\" customWidth=\"1\"";
        } else {
            const double d = std::isfinite(meta.defaultColWidth) ? meta.defaultColWidth : SheetUnits::excelDefaultColumnWidthPoints;
            appendNumber(s_, SheetUnits::columnWidthForPoints(d, ctx_.digitWidth));
            s_ += '"';
        }
        if (first.style != 0) s_ += " style=\"" + std::to_string(first.style) + "\"";
        if (first.hidden) s_ += " hidden=\"1\"";
        if (first.level > 0) s_ += " outlineLevel=\"" + std::to_string(first.level) + "\"";
        if (first.collapsed) s_ += " collapsed=\"1\"";
        s_ += "/>";
        it = next;
    }
    s_ += "</cols>";
}

void WorksheetWriter::openRow(std::string& s, std::int64_t r, const SheetMeta& meta, bool attributes) const {
    s += "<row r=\"";
    appendInt(s, r + 1);
    s += '"';
    if (!attributes) return;
    if (auto it = meta.rowHeights.find(r); it != meta.rowHeights.end() && std::isfinite(it->second)) {
        s += " ht=\"";
        appendNumber(s, std::clamp(it->second, 0.0, 409.5));
        s += "\" customHeight=\"1\"";
    }
    if (meta.hiddenRows.contains(r) || meta.filteredRows.contains(r)) s += " hidden=\"1\"";
    if (auto it = meta.rowOutline.find(r); it != meta.rowOutline.end() && it->second > 0) {
        s += " outlineLevel=\"";
        appendInt(s, std::min<std::int64_t>(it->second, 7));
        s += '"';
    }
    if (meta.collapsedRows.contains(r)) s += " collapsed=\"1\"";
    // An explicit default format (0) is written too: it hides the columns' formats in that row.
    if (auto it = meta.rowStyles.find(r);
        it != meta.rowStyles.end() && (it->second == 0 || ctx_.validStyle(it->second))) {
        s += " s=\"";
        appendInt(s, it->second);
        s += "\" customFormat=\"1\"";
    }
}

namespace {

bool written(const CellView& v) { return v.formula || !v.value.isBlank() || v.style != 0; }

// The offset of each row's first written cell in row-major order (one entry more than rows: the last is
// the count), checking that every cell fits the grid.
std::vector<std::uint32_t> rowOffsets(const CellStore& store, const std::string& name) {
    const std::int64_t rows = std::clamp<std::int64_t>(store.maxRow() + 1, 0, Limits::maxRows);
    std::vector<std::uint32_t> start(static_cast<std::size_t>(rows) + 1, 0);
    auto count = [&](std::int64_t row, std::int64_t, const CellView& v) {
        if (written(v)) ++start[static_cast<std::size_t>(row) + 1];
    };
    if (store.maxRow() < Limits::maxRows && store.maxCol() < Limits::maxCols) {
        // Nothing lies beyond the grid, so the rows are counted in runs on the pool's threads, each run
        // into its own part of the counts.
        const auto plan = Platform::WorkPlan::of(static_cast<std::size_t>(rows), 4'096);
        Platform::splitWork(plan, [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
            if (begin < end)
                store.forEach(RangeRef(static_cast<std::int64_t>(begin), 0, static_cast<std::int64_t>(end) - 1, Limits::maxCols - 1), count);
        });
    } else {
        // The walk order decides which cell beyond the grid is reported.
        store.forEachAll([&](std::int64_t row, std::int64_t col, const CellView& v) {
            if (col >= Limits::maxCols)
                throw DiduzIOError::invalidWorkbook("Sheet \u201C" + name + "\u201D has cells beyond column XFD, which XLSX cannot store.");
            if (written(v) && row >= Limits::maxRows)
                throw DiduzIOError::invalidWorkbook("Sheet \u201C" + name +
                                                    "\u201D has cells beyond row 1,048,576, which XLSX cannot store.");
            count(row, col, v);
        });
    }
    for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    return start;
}

// Runs of whole rows of about `target` written cells, as row numbers (first 0, last the row count).
std::vector<std::int64_t> rowBands(const std::vector<std::uint32_t>& start, std::uint32_t target) {
    std::vector<std::int64_t> cuts{0};
    const auto rows = static_cast<std::int64_t>(start.size()) - 1;
    for (std::int64_t r = 1; r <= rows; ++r)
        if (r == rows || start[static_cast<std::size_t>(r)] - start[static_cast<std::size_t>(cuts.back())] >= target) cuts.push_back(r);
    if (cuts.size() == 1) cuts.push_back(0);
    return cuts;
}

// The written cells of rows [r0, r1) in row-major order, by a counting sort on the row: the store hands
// cells out column by column, ascending, so placing them by row keeps the columns of each row ascending.
// `slots` is reused from band to band. Each cell carries its effective style: a cell without a style of its
// own in a formatted row or column would read as General (`s` defaults to 0), and unlocked, elsewhere.
void bandSlots(const CellStore& store, const SheetMeta& meta, const std::vector<std::uint32_t>& start, std::int64_t r0,
               std::int64_t r1, std::vector<Slot>& slots) {
    const std::uint32_t base = start[static_cast<std::size_t>(r0)];
    slots.resize(start[static_cast<std::size_t>(r1)] - base);
    std::vector<std::uint32_t> fill(start.begin() + r0, start.begin() + r1);
    store.forEach(RangeRef(r0, 0, r1 - 1, Limits::maxCols - 1), [&](std::int64_t row, std::int64_t col, const CellView& v) {
        if (!written(v)) return;
        slots[fill[static_cast<std::size_t>(row - r0)]++ - base] = {
            (static_cast<std::uint64_t>(row) << 16) | static_cast<std::uint64_t>(col), &v.value, v.formula.get(),
            effectiveStyle(meta, row, col, v.style), -1};
    });
}

// The rows that are written for their attributes, with cells or without.
std::set<std::int64_t> attributeRows(const SheetMeta& meta) {
    std::set<std::int64_t> rows;
    auto keep = [&rows](std::int64_t r) {
        if (r >= 0 && r < Limits::maxRows) rows.insert(r);
    };
    for (const auto& [r, h] : meta.rowHeights) keep(r);
    for (const auto& [r, s] : meta.rowStyles) keep(r);
    for (const auto& [r, l] : meta.rowOutline) keep(r);
    // Row sets are runs: only rows that carry something become records, and a run over the whole grid
    // is bounded by the grid.
    for (const IndexSet* set : {&meta.hiddenRows, &meta.filteredRows, &meta.collapsedRows})
        for (const auto& run : set->runs())
            for (std::int64_t r = std::max<std::int64_t>(run.first, 0); r <= std::min<std::int64_t>(run.last, Limits::maxRows - 1); ++r)
                rows.insert(r);
    return rows;
}

std::int64_t rowOf(const Slot& slot) { return static_cast<std::int64_t>(slot.key >> 16); }

// The slot lists of the bands being printed, handed from band to band so that a wave's threads keep
// reusing a few instead of each band making its own.
class SlotScratch {
  public:
    std::vector<Slot> take() {
        const std::lock_guard lock(mutex_);
        if (free_.empty()) return {};
        std::vector<Slot> slots = std::move(free_.back());
        free_.pop_back();
        return slots;
    }
    void give(std::vector<Slot> slots) {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(slots));
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<Slot>> free_;
};

}  // namespace

namespace {

// The text values of the cells without formula in rows [r0, r1), in row-major order.
void collectTexts(const CellStore& store, std::int64_t r0, std::int64_t r1, std::vector<std::pair<std::uint64_t, std::string_view>>& texts) {
    store.forEach(RangeRef(r0, 0, r1 - 1, Limits::maxCols - 1), [&](std::int64_t row, std::int64_t col, const CellView& v) {
        if (v.formula) return;
        const Value& value = representative(v.value);
        if (value.isText()) texts.emplace_back((static_cast<std::uint64_t>(row) << 16) | static_cast<std::uint64_t>(col), value.textView());
    });
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

void WorksheetWriter::numberSharedStrings(const std::vector<std::pair<std::uint64_t, std::string_view>>& texts,
                                          std::vector<std::int32_t>& out) {
    out.reserve(texts.size());
    for (auto [key, text] : texts) {
        std::string cut;
        if (text.size() > 32'767) {  // bytes never undercount UTF-16 units
            cut = limited(text);
            text = cut;
        }
        out.push_back(static_cast<std::int32_t>(ctx_.sharedString(text)));
    }
}

// The part of writing the rows that goes in sheet order: the bands, and the shared-string indexes, which
// go by first use in row-major order, so they are handed out band after band (the texts of a wave of bands
// gathered on the pool's threads). The text before the rows becomes the head; what follows them starts.
void WorksheetWriter::planCells(const CellStore& store, const SheetMeta& meta) {
    CellPlan& plan = plan_;
    plan.start = rowOffsets(store, sheet_.name());
    // Bands of about 8,192 cells: a sheet of 60,000 formulas prints on eight threads at once rather than four.
    plan.cuts = rowBands(plan.start, 8'192);
    const std::vector<std::int64_t>& cuts = plan.cuts;
    const std::size_t count = cuts.size() - 1;
    plan.shared.assign(count, {});
    for (std::size_t first = 0; first < count; first += kWaveBands) {
        const std::size_t n = std::min(count - first, kWaveBands);
        std::vector<std::vector<std::pair<std::uint64_t, std::string_view>>> texts(n);
        Platform::forEach(Platform::ThreadPool::shared(), n, n - 1,
                          [&](std::size_t i) { collectTexts(store, cuts[first + i], cuts[first + i + 1], texts[i]); });
        for (std::size_t i = 0; i < n; ++i) numberSharedStrings(texts[i], plan.shared[first + i]);
    }
    plan.attrRows = attributeRows(meta);
    plan.letters.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(store.maxCol() + 1, 0, Limits::maxCols)));
    for (std::size_t c = 0; c < plan.letters.size(); ++c) plan.letters[c] = A1::columnName(static_cast<std::int64_t>(c));
    s_ += "<sheetData>";
    head_ = std::move(s_);
    s_.clear();
    for (auto pending = plan.attrRows.lower_bound(cuts.back()); pending != plan.attrRows.end(); ++pending) {
        openRow(s_, *pending, meta, true);
        s_ += "/>";
    }
    s_ += "</sheetData>";
}

// The rows printed in bands on the pool's threads. Nothing shared is changed: what the cells ask of the
// workbook is kept here until the save takes it.
void WorksheetWriter::printCells(const CellStore& store, const SheetMeta& meta, ZipWriter::EntryStream& part) {
    const std::vector<std::uint32_t>& start = plan_.start;
    const std::vector<std::int64_t>& cuts = plan_.cuts;
    const std::set<std::int64_t>& attrRows = plan_.attrRows;
    const std::vector<std::string>& letters = plan_.letters;
    std::vector<std::vector<std::int32_t>>& shared = plan_.shared;
    const std::size_t count = cuts.size() - 1;
    auto cellsOf = [&](std::size_t b) { return start[static_cast<std::size_t>(cuts[b + 1])] - start[static_cast<std::size_t>(cuts[b])]; };

    // A band writes its rows with cells and the attribute-only rows among them and after them.
    auto writeBand = [&](std::size_t b, CellBand& band, std::vector<Slot>& slots) {
        bandSlots(store, meta, start, cuts[b], cuts[b + 1], slots);
        std::string& s = band.xml;
        auto pending = attrRows.lower_bound(cuts[b]);
        auto flush = [&](std::int64_t below) {
            for (; pending != attrRows.end() && *pending < below; ++pending) {
                openRow(s, *pending, meta, true);
                s += "/>";
            }
        };
        std::int64_t open = -1;
        std::string rowText;
        std::size_t next = 0;
        for (std::size_t k = 0; k < slots.size(); ++k) {
            // The formula records and trees of the cells ahead are fetched while this one is written
            // (the record kRecordAhead cells ahead, its tree, read from the record, kTreeAhead ahead).
            if (k + kRecordAhead < slots.size() && slots[k + kRecordAhead].formula)
                __builtin_prefetch(slots[k + kRecordAhead].formula);
            if (k + kTreeAhead < slots.size() && slots[k + kTreeAhead].formula) slots[k + kTreeAhead].formula->prefetchExpr();
            const Slot& slot = slots[k];
            const auto r = rowOf(slot);
            const auto c = static_cast<std::int64_t>(slot.key & 0xFFFF);
            if (r != open) {
                if (open >= 0) s += "</row>";
                flush(r);
                const bool has = pending != attrRows.end() && *pending == r;
                if (has) ++pending;
                openRow(s, r, meta, has);
                s += '>';
                open = r;
                rowText.clear();
                appendInt(rowText, r + 1);
            }
            const std::int32_t index = !slot.formula && representative(*slot.value).isText() ? shared[b][next++] : -1;
            writeCell(band, *slot.value, slot.formula, slot.style, index, r, c, letters[static_cast<std::size_t>(c)], rowText);
        }
        if (open >= 0) s += "</row>";
        flush(cuts[b + 1]);
        std::vector<std::int32_t>().swap(shared[b]);
    };
    // The bands are printed a wave at a time, while the part deflates the text of the waves before, and
    // handed to the part in order: of the part's text only about two waves are held at once (a band of
    // formulas is about half a megabyte of text). Buffers come back from the part once deflated, reserved
    // here for what the bands so far took per cell, so that every wave prints into the same storage.
    std::vector<CellBand> wave(std::min(count, kWaveBands));
    SlotScratch scratch;
    // Bytes per cell of the bands printed so far (48 before the first wave), and the most reserved for
    // one band: a band of a few long texts must not make the next one reserve for its length per cell.
    std::uint64_t printedBytes = 0, printedCells = 0;
    constexpr std::size_t kMostReserved = std::size_t{4} << 20;
    for (std::size_t first = 0; first < count; first += kWaveBands) {
        const std::size_t n = std::min(count - first, kWaveBands);
        const std::size_t perCell = printedCells == 0 ? 48 : static_cast<std::size_t>(printedBytes / printedCells) + 8;
        for (std::size_t i = 0; i < n; ++i) {
            wave[i].xml = part.reuse();
            wave[i].xml.reserve(std::min(kMostReserved, perCell * std::size_t{cellsOf(first + i)}));
        }
        part.deflateWhile(n, [&](std::size_t i) {
            std::vector<Slot> slots = scratch.take();
            writeBand(first + i, wave[i], slots);
            scratch.give(std::move(slots));
        });
        for (std::size_t i = 0; i < n; ++i) {
            printedBytes += wave[i].xml.size();
            printedCells += cellsOf(first + i);
            part.write(std::move(wave[i].xml));
            wave[i].xml = {};
            dynamicArrays_ = dynamicArrays_ || wave[i].dynamicArrays;
            fullCalc_ = fullCalc_ || wave[i].fullCalc;
        }
    }
    plan_ = {};
}

void WorksheetWriter::writeValue(CellBand& band, const Value& raw, bool formulaResult, std::int64_t shared) {
    std::string& s = band.xml;
    const Value& v = representative(raw);
    switch (v.kind()) {
        case Value::Kind::number:
            if (!std::isfinite(v.asNumber())) {
                s += " t=\"e\"><v>#NUM!</v>";
                return;
            }
            s += "><v>";
            appendNumber(s, v.asNumber());
            s += "</v>";
            return;
        case Value::Kind::text: {
            if (formulaResult) {
                std::string_view text = v.textView();
                std::string cut;
                if (text.size() > 32'767) {  // bytes never undercount UTF-16 units
                    cut = limited(text);
                    text = cut;
                }
                s += " t=\"str\"><v>";
                s += XMLText::ooxmlEscape(text);
            } else {
                s += " t=\"s\"><v>";
                appendInt(s, shared);
            }
            s += "</v>";
            return;
        }
        case Value::Kind::boolean:
            s += v.asBool() ? " t=\"b\"><v>1</v>" : " t=\"b\"><v>0</v>";
            return;
        case Value::Kind::error:
            s += " t=\"e\"><v>";
            s += errorText(v.asError());
            s += "</v>";
            return;
        case Value::Kind::blank:
            s += '>';
            if (formulaResult) band.fullCalc = true;
            return;
        default:  // a lambda, or an array whose first item is an array or a lambda
            s += " t=\"e\"><v>#CALC!</v>";
            return;
    }
}

void WorksheetWriter::writeCell(CellBand& band, const Value& value, const Formula* formula, std::int32_t style,
                                std::int64_t shared, std::int64_t row, std::int64_t col, const std::string& letters,
                                const std::string& rowText) const {
    std::string& s = band.xml;
    // The start tag is built in place; the value's kind then adds its "t" and closes it.
    s += "<c r=\"";
    s += letters;
    s += rowText;
    s += '"';
    if (ctx_.validStyle(style)) {
        s += " s=\"";
        appendInt(s, style);
        s += '"';
    }
    if (!formula) {
        if (representative(value).isBlank()) {
            s += "/>";
            return;
        }
        writeValue(band, value, false, shared);
        s += "</c>";
        return;
    }
    const auto& spill = formula->spill;
    const bool anchor = spill && spill->r0 == row && spill->c0 == col && spill->r0 >= 0 && spill->r1 < Limits::maxRows &&
                        spill->c0 >= 0 && spill->c1 < Limits::maxCols;
    const FormulaCompat::SaveFacts facts = FormulaCompat::saveFacts(formula->expr());
    const bool array = anchor || (formula->value.isError() && formula->value.asError() == CellError::spill) || facts.spills;
    // Other programs intersect ranges of a plain formula where one value is taken; a formula that means
    // something else there (a legacy array formula, a range typed here) is stored in array form. A tree
    // without ranges or intersections is its own plain form.
    std::optional<Expr> rewritten;
    const Expr* plain = nullptr;
    if (!array && !facts.mayIntersect) {
        plain = &formula->expr();
    } else if (!array) {
        if (!band.intersections)
            band.intersections = std::make_unique<ImpliedIntersection>(*FunctionRegistry::standard());
        rewritten = band.intersections->plainForm(formula->expr());
        if (rewritten) plain = &*rewritten;
    }
    // A legacy array formula keeps its area, as one without the dynamic-array mark.
    if (array && !(anchor && formula->fillsArea)) {
        s += " cm=\"1\"";
        band.dynamicArrays = true;
    }
    // The value's kind decides the "t" attribute, so the formula goes between the start tag and "v":
    // the value is written, its part after the start tag set aside, and put back after the formula.
    const std::size_t mark = s.size();
    writeValue(band, formula->value, true, -1);
    const std::size_t close = s.find('>', mark) + 1;
    band.scratch.assign(s, close);
    s.resize(close);
    if (plain) {
        s += "<f>";
    } else {
        s += "<f t=\"array\" ref=\"";
        if (anchor) s += spill->a1();
        else {
            s += letters;
            s += rowText;
        }
        s += "\">";
    }
    band.formula.clear();
    const Expr& printed = plain ? *plain : formula->expr();
    if (printed.sameNode(formula->expr())) FormulaCompat::appendFileText(printed, facts.changesInFileForm, band.formula);
    else FormulaCompat::appendFileText(printed, band.formula);
    XMLText::appendEscaped(s, band.formula);
    s += "</f>";
    s += band.scratch;
    s += "</c>";
}

}  // namespace DiduzIO
