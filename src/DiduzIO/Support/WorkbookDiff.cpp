/*
 * Compares two workbooks and returns readable lines for what differs, up to a cap. differences()
 * goes through the workbook-wide settings first, then pairs the sheets by position and runs
 * compareCells() and compareMeta() on each pair; the options decide which tests run and how strict
 * they are. Findings collect in one shared Lines object, which takes no more once the cap is
 * reached, so the order of the tests is also their priority. The overloads of dump() turn the
 * differing values into text.
 */
#include "DiduzIO/Support/WorkbookDiff.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

using namespace DiduzCore;

namespace {

// ---- renderings ----

std::string num(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    // Gives the shortest digits that read back as the same double, whatever the locale.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, r.ptr);
    // Keeps doubles recognisable next to integers: 3 becomes "3.0", while "2.5" and "1e+30" stay
    // as they are.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}
std::string dump(double d) {
    return num(d);
}
std::string dump(int64_t v) {
    return std::to_string(v);
}
std::string dump(int32_t v) {
    return std::to_string(v);
}
std::string dump(bool b) {
    return b ? "true" : "false";
}
std::string dump(const CellRef& c) {
    // Rows count from 0 in the model and from 1 in the text, so row 4 is shown as 5.
    return A1::columnName(c.col) + std::to_string(c.row + 1);
}
// Prints runs rather than single indices: a run from 2 to 5 and a run of just 7 give "[2...5, 7]".
std::string dump(const IndexSet& s) {
    std::string out = "[";
    bool first = true;
    for (const auto& r : s.runs()) {
        if (!first) out += ", ";
        first = false;
        out += std::to_string(r.first);
        if (r.last != r.first) out += "..." + std::to_string(r.last);
    }
    return out + "]";
}
// Declared ahead of the templates below, whose nested dump() calls see ordinary functions only
// from where the template is defined. Lookup by argument at instantiation searches the namespaces
// of the argument types, which for std::string does not include this one.
std::string dump(const DefinedName& n);
std::string dump(const std::string& s);
std::string dump(const std::array<std::string, 3>& a);
template <class T>
std::string dump(const std::optional<T>& v);
template <class K, class V>
std::string dump(const std::map<K, V>& m);
template <class T>
std::string dump(const std::vector<T>& list);
// Takes part only for types with a to_json that accepts an ordered_json; for others it drops out
// of overload resolution instead of failing to compile. A non-template overload that matches
// exactly, such as the one for CellRef, is preferred. ordered_json keeps keys in the order to_json
// writes them.
template <class T>
requires requires(nlohmann::ordered_json& j, const T& v) {
    to_json(j, v);
}
std::string dump(const T& v) {
    nlohmann::ordered_json j;
    to_json(j, v);
    return j.dump();
}
template <class T>
std::string dump(const std::optional<T>& v) {
    return v ? dump(*v) : std::string("nil");
}
template <class K, class V>
std::string dump(const std::map<K, V>& m) {
    std::string out = "[";
    bool first = true;
    // std::map iterates in key order, so equal entries stand in the same order on both sides of a
    // line.
    for (const auto& [k, v] : m) {
        if (!first) out += ", ";
        first = false;
        out += dump(k) + ": " + dump(v);
    }
    return out + "]";
}
template <class T>
std::string dump(const std::vector<T>& list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + dump(list[i]);
    return out + "]";
}
std::string dump(const WorkbookProperties& p) {
    nlohmann::ordered_json j = p.toJSON();
    return j.dump();
}
// Shows size and checksum in place of the content, which keeps the line short. Whether attachments
// differ is decided in differences() on the bytes themselves.
std::string dumpAttachments(const std::map<std::string, std::vector<uint8_t>>& m) {
    std::string out = "[";
    bool first = true;
    for (const auto& [name, bytes] : m) {
        if (!first) out += ", ";
        first = false;
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x", Deflate::crc32(bytes));
        out += name + ": " + std::to_string(bytes.size()) + " bytes, crc32 " + crc;
    }
    return out + "]";
}
std::string dump(const DefinedName& n) {
    return "{" + n.name + " = " + n.formula + ", scope " +
           (n.scopeSheetID ? std::to_string(*n.scopeSheetID) : "nil") + ", comment " +
           (n.comment ? *n.comment : "nil") + ", hidden " + dump(n.hidden) +
           (n.base ? ", base " + DiduzCore::A1::columnName(n.base->col) + std::to_string(n.base->row + 1) : std::string()) + "}";
}
std::string dump(const std::string& s) {
    return s;
}
std::string dump(const std::array<std::string, 3>& a) {
    return "(" + a[0] + ", " + a[1] + ", " + a[2] + ")";
}

// Lets "é" as one code point equal "e" followed by a combining accent. Identical bytes settle the
// matter without the Unicode comparison.
bool textEqual(std::string_view a, std::string_view b) {
    return a == b || Platform::canonicallyEquivalent(a, b);
}

// ---- the result list ----

struct Lines {
    std::vector<std::string> out;
    int64_t cap;
    bool full() const { return static_cast<int64_t>(out.size()) >= cap; }
    void add(std::string line) {
        // Lines past the cap are dropped silently, so callers need not check before they report;
        // full() is there for loops that want to stop early.
        if (!full()) out.push_back(std::move(line));
    }
    void differ(const std::string& label, const std::string& a, const std::string& b) {
        if (!full()) out.push_back(label + ": " + a + " \xE2\x89\xA0 " + b);
    }
};

// Rekeys the names so that sheet ids play no part: a sheet scope becomes the sheet's position, and
// "Rate" scoped to the sheet at position 2 gets the key "RATE#2". An absent comment and an empty
// one come out equal.
std::map<std::string, std::array<std::string, 3>> norm(const Workbook& wb) {
    std::map<std::string, std::array<std::string, 3>> out;
    for (const auto& [key, n] : wb.names) {
        std::string k = Platform::toUpper(n.name);
        if (n.scopeSheetID) {
            if (const auto pos = wb.sheetIndex(*n.scopeSheetID)) k += "#" + std::to_string(*pos);
        }
        out[k] = {n.formula, n.comment.value_or(""), n.hidden ? "true" : "false"};
    }
    return out;
}

std::optional<std::string> formulaText(const Cell& c) {
    if (!c.formula) return std::nullopt;
    // Both sides are rendered from their expressions in the same canonical syntax, so the texts
    // can be compared directly.
    return c.formula->expr().formulaText(FormulaSyntax::canonical);
}

void compareCells(const Workbook& wa, const Workbook& wb, const Sheet& a, const Sheet& b,
                  const WorkbookCompareOptions& o, Lines& lines, const std::string& label) {
    // A blank cell without a formula carries at most a style, so it counts only when styles are
    // compared.
    const auto counts = [&](const CellView& c) { return o.styles || c.formula || !c.value.isBlank(); };
    // Cells are keyed by (row, column): stored cells outside the grid must not collide.
    std::vector<std::pair<int64_t, int64_t>> keys;
    keys.reserve(static_cast<size_t>(a.cells().count() + b.cells().count()));
    for (const Sheet* s : {&a, &b}) {
        s->cells().forEachAll([&](int64_t row, int64_t col, const CellView& c) {
            if (counts(c)) keys.emplace_back(row, col);
        });
    }
    // Sorting brings the two copies of a shared key together, as unique() requires, and makes the
    // report run row by row, left to right.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    for (const auto& [row, col] : keys) {
        if (lines.full()) return;
        const std::string addr = label + "!" + A1::columnName(col) + std::to_string(row + 1);
        std::optional<Cell> ca = a.cells().cell(row, col), cb = b.cells().cell(row, col);
        // The key may come from the other sheet, so the filter is applied again here. With styles
        // off, a 5 in one sheet against a blank styled cell in the other is then reported as
        // present on one side only.
        if (ca && !counts(ca->view())) ca.reset();
        if (cb && !counts(cb->view())) cb.reset();
        if (!ca && !cb) continue;
        if (!ca || !cb) {
            const Cell& c = ca ? *ca : *cb;
            const Workbook& owner = ca ? wa : wb;
            // A blank cell in the default style is the same as no cell, unless ids must match
            // exactly. Its style id is an index into its own workbook's table, hence the owner.
            if (!c.formula && c.value.isBlank() && !o.exactStyleIDs &&
                owner.styles[c.style] == CellStyle::defaultStyle()) {
                continue;
            }
            lines.add(addr + ": only in " + (ca ? "first" : "second") + " (" + c.computed().description() +
                      ", formula: " + formulaText(c).value_or("-") + ")");
            continue;
        }
        const Cell& x = *ca;
        const Cell& y = *cb;
        if (o.formulas) {
            const auto fx = formulaText(x), fy = formulaText(y);
            // Presence is compared first; past that test a set fx means that fy is set as well, so
            // both may be dereferenced. The volatile flags below rely on the same order.
            if (fx.has_value() != fy.has_value() || (fx && !textEqual(*fx, *fy))) {
                lines.differ(addr + " formula", fx.value_or("nil"), fy.value_or("nil"));
            }
            if (o.spillState) {
                const std::optional<RangeRef> sx = x.formula ? x.formula->spill : std::nullopt;
                const std::optional<RangeRef> sy = y.formula ? y.formula->spill : std::nullopt;
                if (sx != sy) lines.differ(addr + " spill", dump(sx), dump(sy));
            }
            if (o.exactStyleIDs) {
                if (static_cast<bool>(x.formula) != static_cast<bool>(y.formula) ||
                    (x.formula && x.formula->isVolatile != y.formula->isVolatile)) {
                    lines.add(addr + " volatile flag differs");
                }
            }
        }
        // With cached values off, a pair is compared by value only if neither cell has a formula,
        // so a formula result that differs is not reported here.
        if (o.cachedValues) {
            if (!WorkbookDiff::valuesEqual(x.computed(), y.computed(), o.numberTolerance)) {
                lines.differ(addr + " value", x.computed().description(), y.computed().description());
            }
        } else if (!x.formula && !y.formula) {
            if (!WorkbookDiff::valuesEqual(x.value, y.value, o.numberTolerance)) {
                lines.differ(addr + " value", x.value.description(), y.value.description());
            }
        }
        // Checks the stored values again with no tolerance: 1.0 against 1.0000001 passes above
        // with a tolerance of 1e-6 but is reported here.
        if (o.exactStyleIDs && !WorkbookDiff::valuesEqual(x.value, y.value, 0)) {
            lines.differ(addr + " literal", x.value.description(), y.value.description());
        }
        if (o.spillState && x.isSpill != y.isSpill)
            lines.differ(addr + " isSpill", dump(x.isSpill), dump(y.isSpill));
        if (o.exactStyleIDs) {
            if (x.style != y.style) lines.differ(addr + " style id", dump(x.style), dump(y.style));
        } else if (o.styles) {
            // Each id is resolved in its own workbook, so tables that number the same styles
            // differently still match.
            const CellStyle& sx = wa.styles[x.style];
            const CellStyle& sy = wb.styles[y.style];
            if (!(sx == sy)) lines.differ(addr + " style", dump(sx), dump(sy));
        }
    }
}

// Replaces ids with the styles they refer to: id 3 in one workbook and id 7 in the other compare
// equal if those two entries do.
std::map<int64_t, CellStyle> resolved(const Workbook& wb, const std::map<int64_t, int32_t>& ids) {
    std::map<int64_t, CellStyle> out;
    for (const auto& [k, id] : ids) out.emplace(k, wb.styles[id]);
    return out;
}

void compareMeta(const Workbook& wa, const Workbook& wb, const SheetMeta& a, const SheetMeta& b,
                 const WorkbookCompareOptions& o, Lines& lines, const std::string& label) {
    const std::string p = label + " ";
    // Generic because the properties differ in type; what is passed needs an == and a matching
    // dump().
    const auto check = [&](const char* name, const auto& x, const auto& y) {
        if (!(x == y)) lines.differ(p + name, dump(x), dump(y));
    };
    if (o.layout) {
        check("colWidths", a.colWidths, b.colWidths);
        check("rowHeights", a.rowHeights, b.rowHeights);
        check("defaultColWidth", a.defaultColWidth, b.defaultColWidth);
        check("defaultRowHeight", a.defaultRowHeight, b.defaultRowHeight);
        check("hiddenRows", a.hiddenRows, b.hiddenRows);
        check("hiddenCols", a.hiddenCols, b.hiddenCols);
        check("filteredRows", a.filteredRows, b.filteredRows);
        check("rowOutline", a.rowOutline, b.rowOutline);
        check("colOutline", a.colOutline, b.colOutline);
        check("collapsedRows", a.collapsedRows, b.collapsedRows);
        check("collapsedCols", a.collapsedCols, b.collapsedCols);
        check("frozenRows", a.frozenRows, b.frozenRows);
        check("frozenCols", a.frozenCols, b.frozenCols);
        check("showGridlines", a.showGridlines, b.showGridlines);
        check("showHeadings", a.showHeadings, b.showHeadings);
        check("zoom", a.zoom, b.zoom);
        check("tabColor", a.tabColor, b.tabColor);
        check("isHidden", a.isHidden, b.isHidden);
        check("isProtected", a.isProtected, b.isProtected);
        // Presence is reported as true or false. The hashes are printed only when both sides have
        // a key, so at most one of the two lines appears.
        check("protectionKey", a.protectionKey.has_value(), b.protectionKey.has_value());
        if (a.protectionKey && b.protectionKey && !(*a.protectionKey == *b.protectionKey))
            lines.differ(p + "protectionKey", a.protectionKey->hash, b.protectionKey->hash);
        // Raw ids count in exact mode, resolved styles otherwise. With both options off, row and
        // column styles are not compared at all.
        if (o.exactStyleIDs) {
            check("colStyles", a.colStyles, b.colStyles);
            check("rowStyles", a.rowStyles, b.rowStyles);
        } else if (o.styles) {
            check("colStyles", resolved(wa, a.colStyles), resolved(wb, b.colStyles));
            check("rowStyles", resolved(wa, a.rowStyles), resolved(wb, b.rowStyles));
        }
    }
    if (o.features) {
        check("merges", a.merges, b.merges);
        check("tables", a.tables, b.tables);
        check("conditionalFormats", a.conditionalFormats, b.conditionalFormats);
        check("validations", a.validations, b.validations);
        check("comments", a.comments, b.comments);
        check("hyperlinks", a.hyperlinks, b.hyperlinks);
        check("autoFilter", a.autoFilter, b.autoFilter);
        check("print", a.print, b.print);
        check("objects", a.objects, b.objects);
    }
}

}  // namespace

// Arrays are compared item by item with the same tolerance, and two numbers within it. Other
// pairs, including a number against a different type, go to the == of Value.
bool WorkbookDiff::valuesEqual(const Value& a, const Value& b, double t) {
    if (a.isArray() && b.isArray()) {
        const ArrayValue& x = a.asArray();
        const ArrayValue& y = b.asArray();
        // The shape matters as well as the content: 2 by 3 differs from 3 by 2 though both hold
        // six items. Equal item counts also keep the loop inside both lists.
        if (x.rows() != y.rows() || x.cols() != y.cols() || x.items().size() != y.items().size())
            return false;
        for (size_t i = 0; i < x.items().size(); ++i)
            if (!valuesEqual(x.items()[i], y.items()[i], t)) return false;
        return true;
    }
    if (a.isNumber() && b.isNumber()) {
        const double x = a.asNumber(), y = b.asNumber();
        // Settles equal infinities, whose difference further down would be NaN.
        if (x == y) return true;
        if (std::isnan(x) && std::isnan(y)) return true;
        // Zero, negative and NaN tolerances all fail this test and so ask for exact equality.
        if (!(t > 0)) return false;
        // The tolerance is relative for magnitudes above 1 and absolute below: with t = 1e-9,
        // values around 2,000,000 may differ by about 0.002, values around 0.5 by 1e-9.
        const double s = std::max({1.0, std::fabs(x), std::fabs(y)});
        return std::fabs(x - y) <= t * s;
    }
    return a == b;
}

std::vector<std::string> WorkbookDiff::differences(const Workbook& a, const Workbook& b,
                                                   const WorkbookCompareOptions& o) {
    Lines lines{{}, o.maxDifferences};
    if (o.maxDifferences <= 0) return {};
    if (a.sheets.size() != b.sheets.size()) {
        lines.differ("sheet count", std::to_string(a.sheets.size()), std::to_string(b.sheets.size()));
    }
    if (a.date1904 != b.date1904) lines.differ("date1904", dump(a.date1904), dump(b.date1904));
    if (a.activeSheet != b.activeSheet) lines.differ("activeDiduz", dump(a.activeSheet), dump(b.activeSheet));
    if (o.styles) {
        if (!textEqual(a.defaultFontName, b.defaultFontName)) {
            lines.differ("defaultFontName", a.defaultFontName, b.defaultFontName);
        }
        if (a.defaultFontSize != b.defaultFontSize) {
            lines.differ("defaultFontSize", num(a.defaultFontSize), num(b.defaultFontSize));
        }
    }
    if (o.features && a.protection != b.protection) {
        const auto shown = [](const std::optional<WorkbookProtection>& p) {
            if (!p) return std::string("nil");
            return std::string("{structure ") + dump(p->lockStructure) + ", windows " + dump(p->lockWindows) +
                   ", key " + (p->key ? p->key->hash : std::string("nil")) + "}";
        };
        lines.differ("protection", shown(a.protection), shown(b.protection));
    }
    if (o.properties && !(a.properties == b.properties))
        lines.differ("properties", dump(a.properties), dump(b.properties));
    if (o.attachments && a.attachments != b.attachments) {
        lines.differ("attachments", dumpAttachments(a.attachments), dumpAttachments(b.attachments));
    }
    if (o.exactStyleIDs && a.styles.styles() != b.styles.styles()) {
        lines.differ("style table", dump(a.styles.styles()), dump(b.styles.styles()));
    }
    if (o.names) {
        // When ids must match, names are compared whole, scope ids included; otherwise through
        // norm(), which goes by sheet position.
        if (o.sheetIDs) {
            if (a.names != b.names) lines.differ("names", dump(a.names), dump(b.names));
        } else {
            const auto na = norm(a), nb = norm(b);
            if (na != nb) lines.differ("names", dump(na), dump(nb));
        }
    }
    // Sheets without a partner are covered by the sheet count line alone; the others are still
    // compared.
    const size_t pairs = std::min(a.sheets.size(), b.sheets.size());
    for (size_t i = 0; i < pairs; ++i) {
        const Sheet& sa = *a.sheets[i];
        const Sheet& sb = *b.sheets[i];
        // Uses the position counted from 0 and the first workbook's name, even where the names
        // differ.
        const std::string label =
            "diduz[" + std::to_string(i) + "] \xE2\x80\x9C" + sa.name() + "\xE2\x80\x9D";
        if (!textEqual(sa.name(), sb.name())) lines.differ(label + " name", sa.name(), sb.name());
        if (o.sheetIDs && sa.id() != sb.id()) lines.differ(label + " id", dump(sa.id()), dump(sb.id()));
        compareCells(a, b, sa, sb, o, lines, label);
        compareMeta(a, b, sa.meta(), sb.meta(), o, lines, label);
    }
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // list would be copied.
    return std::move(lines.out);
}

}  // namespace DiduzIO
