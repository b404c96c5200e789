// The columns, rows and cells of a worksheet part.

#include <algorithm>
#include <cmath>
#include <set>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Support/DiduzUnits.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/WorksheetWriter.hpp"
#include "DiduzIO/XML/XMLText.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using XLSXDetail::appendInt;
using XLSXDetail::appendNumber;

namespace {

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

void WorksheetWriter::writeCols(const DiduzMeta& meta) {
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
            appendNumber(s_, std::min(std::max(*first.width, 0.0) / DiduzUnits::pointsPerColumnUnit, 255.0));
            s_ += "\" customWidth=\"1\"";
        } else {
            const double d = std::isfinite(meta.defaultColWidth) ? meta.defaultColWidth : DiduzUnits::excelDefaultColumnWidthPoints;
            appendNumber(s_, d / DiduzUnits::pointsPerColumnUnit);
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

void WorksheetWriter::openRow(std::int64_t r, const DiduzMeta& meta, bool attributes) {
    s_ += "<row r=\"";
    appendInt(s_, r + 1);
    s_ += '"';
    if (!attributes) return;
    if (auto it = meta.rowHeights.find(r); it != meta.rowHeights.end() && std::isfinite(it->second)) {
        s_ += " ht=\"";
        appendNumber(s_, std::clamp(it->second, 0.0, 409.5));
        s_ += "\" customHeight=\"1\"";
    }
    if (meta.hiddenRows.contains(r) || meta.filteredRows.contains(r)) s_ += " hidden=\"1\"";
    if (auto it = meta.rowOutline.find(r); it != meta.rowOutline.end() && it->second > 0)
        s_ += " outlineLevel=\"" + std::to_string(std::min<std::int64_t>(it->second, 7)) + "\"";
    if (meta.collapsedRows.contains(r)) s_ += " collapsed=\"1\"";
    if (auto it = meta.rowStyles.find(r); it != meta.rowStyles.end() && ctx_.validStyle(it->second))
        s_ += " s=\"" + std::to_string(it->second) + "\" customFormat=\"1\"";
}

void WorksheetWriter::writeCells(const CellStore& store, const DiduzMeta& meta) {
    // Row-major order by a counting sort on the row: the store hands cells out column by column,
    // ascending, so placing them by row keeps the columns of each row ascending, in linear time.
    const std::string& name = sheet_.name();
    const std::int64_t rows = std::clamp<std::int64_t>(store.maxRow() + 1, 0, Limits::maxRows);
    std::vector<std::uint32_t> start(static_cast<std::size_t>(rows) + 1, 0);
    std::int64_t total = 0;
    store.forEachAll([&](std::int64_t row, std::int64_t col, const CellView& v) {
        if (col >= Limits::maxCols)
            throw DiduzIOError::invalidWorkbook("Sheet \u201C" + name + "\u201D has cells beyond column XFD, which XLSX cannot store.");
        if (!v.formula && v.value.isBlank() && v.style == 0) return;
        if (row >= Limits::maxRows)
            throw DiduzIOError::invalidWorkbook("Sheet \u201C" + name +
                                                "\u201D has cells beyond row 1,048,576, which XLSX cannot store.");
        ++start[static_cast<std::size_t>(row) + 1];
        ++total;
    });
    for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    std::vector<Slot> slots(static_cast<std::size_t>(total));
    std::vector<std::uint32_t> fill(start.begin(), start.end() - (start.empty() ? 0 : 1));
    store.forEachAll([&](std::int64_t row, std::int64_t col, const CellView& v) {
        if (!v.formula && v.value.isBlank() && v.style == 0) return;
        slots[fill[static_cast<std::size_t>(row)]++] = {(static_cast<std::uint64_t>(row) << 16) | static_cast<std::uint64_t>(col),
                                                        &v.value, v.formula.get(), v.style};
    });

    std::set<std::int64_t> attrRows;
    auto keep = [&attrRows](std::int64_t r) {
        if (r >= 0 && r < Limits::maxRows) attrRows.insert(r);
    };
    for (const auto& [r, h] : meta.rowHeights) keep(r);
    for (const auto& [r, s] : meta.rowStyles) keep(r);
    for (const auto& [r, l] : meta.rowOutline) keep(r);
    // Row sets are runs: only rows that carry something become records, and a run over the whole grid
    // is bounded by the grid.
    for (const IndexSet* set : {&meta.hiddenRows, &meta.filteredRows, &meta.collapsedRows})
        for (const auto& run : set->runs())
            for (std::int64_t r = std::max<std::int64_t>(run.first, 0); r <= std::min<std::int64_t>(run.last, Limits::maxRows - 1); ++r)
                attrRows.insert(r);

    std::vector<std::string> letters(static_cast<std::size_t>(std::clamp<std::int64_t>(store.maxCol() + 1, 0, Limits::maxCols)));
    for (std::size_t c = 0; c < letters.size(); ++c) letters[c] = A1::columnName(static_cast<std::int64_t>(c));

    s_ += "<sheetData>";
    auto pending = attrRows.begin();
    std::int64_t open = -1;
    std::string rowText;
    for (const Slot& slot : slots) {
        const auto r = static_cast<std::int64_t>(slot.key >> 16);
        const auto c = static_cast<std::int64_t>(slot.key & 0xFFFF);
        if (r != open) {
            if (open >= 0) s_ += "</row>";
            while (pending != attrRows.end() && *pending < r) {
                openRow(*pending++, meta, true);
                s_ += "/>";
            }
            const bool has = pending != attrRows.end() && *pending == r;
            if (has) ++pending;
            openRow(r, meta, has);
            s_ += '>';
            open = r;
            rowText.clear();
            appendInt(rowText, r + 1);
        }
        writeCell(*slot.value, slot.formula, slot.style, r, c, letters[static_cast<std::size_t>(c)], rowText);
    }
    if (open >= 0) s_ += "</row>";
    for (; pending != attrRows.end(); ++pending) {
        openRow(*pending, meta, true);
        s_ += "/>";
    }
    s_ += "</sheetData>";
}

void WorksheetWriter::writeValue(const Value& raw, bool formulaResult, std::string_view attrs) {
    const Value& v = representative(raw);
    switch (v.kind()) {
        case Value::Kind::number:
            if (!std::isfinite(v.asNumber())) {
                s_ += attrs;
                s_ += " t=\"e\"><v>#NUM!</v>";
                return;
            }
            s_ += attrs;
            s_ += "><v>";
            appendNumber(s_, v.asNumber());
            s_ += "</v>";
            return;
        case Value::Kind::text: {
            s_ += attrs;
            std::string_view text = v.textView();
            std::string cut;
            if (text.size() > 32'767) {  // bytes never undercount UTF-16 units
                cut = limited(text);
                text = cut;
            }
            if (formulaResult) {
                s_ += " t=\"str\"><v>";
                s_ += XMLText::ooxmlEscape(text);
            } else {
                s_ += " t=\"s\"><v>";
                appendInt(s_, ctx_.sharedString(text));
            }
            s_ += "</v>";
            return;
        }
        case Value::Kind::boolean:
            s_ += attrs;
            s_ += v.asBool() ? " t=\"b\"><v>1</v>" : " t=\"b\"><v>0</v>";
            return;
        case Value::Kind::error:
            s_ += attrs;
            s_ += " t=\"e\"><v>";
            s_ += errorText(v.asError());
            s_ += "</v>";
            return;
        case Value::Kind::blank:
            s_ += attrs;
            s_ += '>';
            if (formulaResult) ctx_.needsFullCalc = true;
            return;
        default:  // a lambda, or an array whose first item is an array or a lambda
            s_ += attrs;
            s_ += " t=\"e\"><v>#CALC!</v>";
            return;
    }
}

void WorksheetWriter::writeCell(const Value& value, const Formula* formula, std::int32_t style, std::int64_t row,
                                std::int64_t col, const std::string& letters, const std::string& rowText) {
    // The start tag is built in place; the value's kind then adds its "t" and closes it.
    const std::size_t tagStart = s_.size();
    s_ += "<c r=\"";
    s_ += letters;
    s_ += rowText;
    s_ += '"';
    if (ctx_.validStyle(style)) {
        s_ += " s=\"";
        appendInt(s_, style);
        s_ += '"';
    }
    if (!formula) {
        if (representative(value).isBlank()) {
            s_ += "/>";
            return;
        }
        writeValue(value, false, {});
        s_ += "</c>";
        return;
    }
    const std::string ref = letters + rowText;
    std::string f = "<f>";
    const auto& spill = formula->spill;
    if (spill && spill->r0 == row && spill->c0 == col && spill->r0 >= 0 && spill->r1 < Limits::maxRows &&
        spill->c0 >= 0 && spill->c1 < Limits::maxCols) {
        f = "<f t=\"array\" ref=\"" + spill->a1() + "\">";
    } else if ((formula->value.isError() && formula->value.asError() == CellError::spill) ||
               FormulaCompat::isDynamicArrayFormula(formula->expr())) {
        f = "<f t=\"array\" ref=\"" + ref + "\">";
    }
    if (f.size() > 3) {
        s_ += " cm=\"1\"";
        ctx_.usesDynamicArrays = true;
    }
    f += XMLText::escape(FormulaCompat::fileText(formula->expr()));
    f += "</f>";
    // The value's kind decides the "t" attribute, so the formula goes between the start tag and "v".
    writeValue(formula->value, true, {});
    const std::size_t close = s_.find('>', tagStart);
    s_.insert(close + 1, f);
    s_ += "</c>";
}

}  // namespace DiduzIO
