/*
 * Turns a workbook's style table into the text of a styles part, storing each distinct font, fill,
 * border and custom number format once. The constructor walks the table, hands out ids and renders
 * the cell formats at once, so their order matches the style ids. Differential formats are added
 * later through dxfID, and xml then assembles everything. Each list has a companion map from value
 * to id, and the id must stay equal to the position at which xml writes the entry.
 */
#include "DiduzIO/XLSX/StylesWriter.hpp"

#include <algorithm>
#include <functional>

#include "DiduzFormat/BuiltinFormats.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/OPC.hpp"
#include "DiduzIO/XML/XMLText.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using XLSXDetail::appendInt;
using XLSXDetail::appendNumber;

namespace {

// Writes a complete empty element, not just the attribute, with the alpha fixed at FF.
void colorAttr(std::string& s, std::string_view element, RGBA c) {
    s += '<';
    s += element;
    s += " rgb=\"FF" + c.hexString() + "\"/>";
}

// Writes an opening tag with its count; the caller writes the closing tag.
void count(std::string& s, std::string_view element, std::size_t n) {
    s += '<';
    s += element;
    s += " count=\"";
    appendInt(s, static_cast<std::int64_t>(n));
    s += "\">";
}

// A missing edge still yields an empty element, so each border lists its four sides in the same
// order.
void edge(std::string& s, std::string_view name, const std::optional<BorderEdge>& e) {
    if (!e || e->style == BorderStyle::none) {
        s += '<';
        s += name;
        s += "/>";
        return;
    }
    s += '<';
    s += name;
    s += " style=\"";
    s += toString(e->style);
    s += "\">";
    colorAttr(s, "color", e->color);
    s += "</";
    s += name;
    s += '>';
}

}  // namespace

// Covers every field that FontKey's equality compares. A field added to the key should be mixed in
// here as well, or fonts differing only in it will collide.
std::size_t StylesWriter::FontKeyHash::operator()(const FontKey& k) const {
    std::size_t h = std::hash<std::string>{}(k.name);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<double>{}(k.size));
    // Each flag has a bit of its own and the underline starts at bit 3, so bold with strikethrough
    // gives 1 + 4 = 5 and no two combinations coincide.
    mix(static_cast<std::size_t>(k.bold) | (static_cast<std::size_t>(k.italic) << 1) |
        (static_cast<std::size_t>(k.strike) << 2) | (static_cast<std::size_t>(k.underline) << 3));
    // A missing colour is mixed in as a value just past 32 bits, which sets it apart from a colour
    // of 0.
    mix(k.color ? k.color->rgba : 0x1'0000'0000ULL);
    return h;
}

StylesWriter::StylesWriter(const Workbook& workbook) {
    // The system face is written as the family the grid draws it in (SheetUnits::drawnFontFamily).
    const std::string defaultName = SheetUnits::drawnFontFamily(workbook.defaultFontName);
    // The default font and the empty border take id 0 before any style is seen. The base format
    // written by xml refers to both, and a style without a font or border of its own finds them
    // there.
    FontKey base;
    base.name = defaultName;
    base.size = workbook.defaultFontSize;
    fonts_.push_back(base);
    fontIndex_.emplace(base, 0);
    borders_.push_back(Borders());
    borderIndex_.emplace(Borders(), 0);
    for (const CellStyle& st : workbook.styles.styles()) {
        FontKey key{st.fontName.value_or(defaultName),
                    st.fontSize.value_or(workbook.defaultFontSize),
                    st.bold,
                    st.italic,
                    st.underline,
                    st.strikethrough,
                    st.textColor};
        // The list's size is offered as the new id. If the key is already known, emplace ignores
        // it and returns the entry with the earlier id, and the list must then not grow.
        auto [fit, fontNew] = fontIndex_.emplace(key, static_cast<std::int64_t>(fonts_.size()));
        if (fontNew) fonts_.push_back(key);
        std::int64_t fill = 0;
        if (st.fill) {
            // Id 0 means no fill, and xml writes two fixed fills first, so the first distinct
            // colour gets 2 and the next one 3.
            auto [it, isNew] = fillIndex_.emplace(*st.fill, static_cast<std::int64_t>(fills_.size()) + 2);
            if (isNew) fills_.push_back(*st.fill);
            fill = it->second;
        }
        auto [bit, borderNew] = borderIndex_.emplace(st.borders, static_cast<std::int64_t>(borders_.size()));
        if (borderNew) borders_.push_back(st.borders);
        xfs_.push_back(renderXf(st, numFmtID(st.numberFormat), fit->second, fill, bit->second));
    }
}

// Gives the id of a format code: 0 for an empty one, the built-in id where there is one, else a
// custom id from 164 on in order of first use. The third distinct custom code gets 166, which xml
// computes again from its position.
std::int64_t StylesWriter::numFmtID(const std::string& code) {
    if (code.empty()) return 0;
    if (auto id = DiduzFormat::BuiltinFormats::canonicalID(code)) return *id;
    if (auto it = formatIndex_.find(code); it != formatIndex_.end()) return it->second;
    const std::int64_t id = 164 + static_cast<std::int64_t>(customFormats_.size());
    customFormats_.push_back(code);
    formatIndex_.emplace(code, id);
    return id;
}

// Equal formats share an id, which is the position in dxfs_. All calls must come before xml, since
// a format added afterwards is not in the text already produced.
std::optional<std::int64_t> StylesWriter::dxfID(const DiffStyle& style) {
    if (style.isEmpty()) return std::nullopt;
    if (auto it = dxfIndex_.find(style); it != dxfIndex_.end()) return it->second;
    const auto id = static_cast<std::int64_t>(dxfs_.size());
    dxfs_.push_back(style);
    dxfIndex_.emplace(style, id);
    return id;
}

// Renders one cell format from ids already assigned. Properties at their default are left out, and
// these defaults are the ones StylesReader assumes when an attribute is missing, so they survive a
// round trip.
std::string StylesWriter::renderXf(const CellStyle& st, std::int64_t n, std::int64_t f, std::int64_t l,
                                   std::int64_t b) const {
    std::string s = "<xf numFmtId=\"";
    appendInt(s, n);
    s += "\" fontId=\"";
    appendInt(s, f);
    s += "\" fillId=\"";
    appendInt(s, l);
    s += "\" borderId=\"";
    appendInt(s, b);
    s += "\" xfId=\"0\"";
    // Id 0 is the default in each list, so only other ids are marked as applied.
    if (n != 0) s += " applyNumberFormat=\"1\"";
    if (f != 0) s += " applyFont=\"1\"";
    if (l != 0) s += " applyFill=\"1\"";
    if (b != 0) s += " applyBorder=\"1\"";
    const bool alignment = st.hAlign != HAlign::general || st.vAlign != VAlign::bottom || st.wrap ||
                           st.shrinkToFit || st.rotation != 0 || st.indent != 0;
    const bool protection = !st.locked || st.formulaHidden;
    if (alignment) s += " applyAlignment=\"1\"";
    if (protection) s += " applyProtection=\"1\"";
    if (!alignment && !protection) return s + "/>";
    s += '>';
    if (alignment) {
        s += "<alignment";
        if (st.hAlign != HAlign::general) s += std::string(" horizontal=\"") + std::string(toString(st.hAlign)) + "\"";
        if (st.vAlign != VAlign::bottom) s += std::string(" vertical=\"") + std::string(toString(st.vAlign)) + "\"";
        if (st.rotation != 0) {
            // Negative angles are stored above 90, the inverse of what StylesReader does: -45
            // becomes 90 + 45 = 135, and -90 becomes 180. Clamping first keeps the result within 0
            // to 180.
            const std::int64_t r = std::clamp<std::int64_t>(st.rotation, -90, 90);
            s += " textRotation=\"";
            appendInt(s, r < 0 ? 90 - r : r);
            s += '"';
        }
        if (st.wrap) s += " wrapText=\"1\"";
        if (st.indent > 0) {
            s += " indent=\"";
            // The cap is the one StylesReader applies when reading.
            appendInt(s, std::min<std::int64_t>(st.indent, 250));
            s += '"';
        }
        if (st.shrinkToFit) s += " shrinkToFit=\"1\"";
        s += "/>";
    }
    if (protection) {
        s += "<protection";
        if (!st.locked) s += " locked=\"0\"";
        if (st.formulaHidden) s += " hidden=\"1\"";
        s += "/>";
    }
    return s + "</xf>";
}

// Renders one differential format with only the properties it sets. It is not const, because
// numFmtID may register a new custom number format.
std::string StylesWriter::renderDxf(const DiffStyle& d) {
    std::string s = "<dxf>";
    if (d.bold || d.italic || d.strikethrough || d.textColor) {
        s += "<font>";
        // An unset flag is omitted, while false is written with the value 0, because switching
        // bold off differs from leaving it unchanged.
        auto flag = [&s](std::string_view name, const std::optional<bool>& v) {
            if (!v) return;
            s += '<';
            s += name;
            s += *v ? "/>" : " val=\"0\"/>";
        };
        flag("b", d.bold);
        flag("i", d.italic);
        flag("strike", d.strikethrough);
        if (d.textColor) colorAttr(s, "color", *d.textColor);
        s += "</font>";
    }
    if (d.numberFormat && !d.numberFormat->empty()) {
        s += "<numFmt numFmtId=\"";
        appendInt(s, numFmtID(*d.numberFormat));
        s += "\" formatCode=\"" + XMLText::escape(*d.numberFormat) + "\"/>";
    }
    if (d.fill) {
        // The colour is written as foreground and background alike, so a reader that takes either
        // one for a solid fill gets the same result. StylesReader takes the background here.
        s += "<fill><patternFill patternType=\"solid\">";
        colorAttr(s, "fgColor", *d.fill);
        colorAttr(s, "bgColor", *d.fill);
        s += "</patternFill></fill>";
    }
    return s + "</dxf>";
}

std::string StylesWriter::xml() {
    // The differential formats are rendered before anything else, since doing so can still add to
    // customFormats_, which is written near the top. Rendered in place, their new codes would be
    // missing from that list.
    std::vector<std::string> dxfTexts;
    for (const auto& d : dxfs_) dxfTexts.push_back(renderDxf(d));
    std::string s(OPC::declaration);
    s += "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!customFormats_.empty()) {
        count(s, "numFmts", customFormats_.size());
        for (std::size_t i = 0; i < customFormats_.size(); ++i) {
            s += "<numFmt numFmtId=\"";
            // The id follows from the position and must agree with what numFmtID handed out.
            appendInt(s, 164 + static_cast<std::int64_t>(i));
            s += "\" formatCode=\"" + XMLText::escape(customFormats_[i]) + "\"/>";
        }
        s += "</numFmts>";
    }
    count(s, "fonts", fonts_.size());
    for (const auto& f : fonts_) {
        s += "<font>";
        if (f.bold) s += "<b/>";
        if (f.italic) s += "<i/>";
        if (f.strike) s += "<strike/>";
        switch (f.underline) {
            case UnderlineStyle::none: break;
            case UnderlineStyle::single: s += "<u/>"; break;
            default: s += std::string("<u val=\"") + std::string(toString(f.underline)) + "\"/>";
        }
        s += "<sz val=\"";
        appendNumber(s, f.size);
        s += "\"/>";
        if (f.color) colorAttr(s, "color", *f.color);
        s += "<name val=\"" + XMLText::escape(f.name) + "\"/></font>";
    }
    s += "</fonts>";
    // The count includes the two fixed fills that shift the ids of the coloured ones by 2.
    count(s, "fills", fills_.size() + 2);
    s += "<fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
    for (const auto& c : fills_) {
        s += "<fill><patternFill patternType=\"solid\">";
        colorAttr(s, "fgColor", c);
        s += "<bgColor indexed=\"64\"/></patternFill></fill>";
    }
    s += "</fills>";
    count(s, "borders", borders_.size());
    for (const auto& b : borders_) {
        s += "<border>";
        edge(s, "left", b.left);
        edge(s, "right", b.right);
        edge(s, "top", b.top);
        edge(s, "bottom", b.bottom);
        s += "<diagonal/></border>";
    }
    // The single base format is the one to which every cell format points with its xfId of 0.
    s += "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    count(s, "cellXfs", xfs_.size());
    for (const auto& x : xfs_) s += x;
    s += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    // The list is written even when empty, with a count of 0.
    count(s, "dxfs", dxfTexts.size());
    for (const auto& d : dxfTexts) s += d;
    s += "</dxfs><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" "
         "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
    return s;
}

}  // namespace DiduzIO
