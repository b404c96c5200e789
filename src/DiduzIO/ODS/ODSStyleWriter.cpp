// Font faces and automatic styles of an OpenDocument save: column, row and table styles, and one cell
// style (with its data style) per style the written cells use.

#include <algorithm>
#include <cmath>
#include <set>

#include "DiduzIO/ODS/Detail/ODFValues.hpp"
#include "DiduzIO/ODS/ODFDataStyles.hpp"
#include "DiduzIO/ODS/ODSWriter.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzIO {

namespace {

using DiduzCore::BorderStyle;

// An eight-digit colour loses its alpha pair here: "#11AA2280" is cut to "#11AA22" and then
// lower-cased to "#11aa22".
std::string colorText(const DiduzCore::RGBA& c) {
    std::string hex = c.hexString();  // "#RRGGBB" or "#RRGGBBAA"
    hex.resize(std::min<std::size_t>(hex.size(), 7));
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& ch : hex) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (hex.empty() || hex[0] != '#') hex.insert(hex.begin(), '#');
    return hex;
}

// The result points at string literals, so it stays valid without an owner. slantDashDot has no
// line kind of its own here and comes out the same as dashDot.
std::string_view lineText(BorderStyle s) {
    switch (s) {
        case BorderStyle::none: return "";
        case BorderStyle::thin: return "0.74pt solid";
        case BorderStyle::medium: return "1.76pt solid";
        case BorderStyle::thick: return "2.49pt solid";
        case BorderStyle::dashed: return "0.74pt dashed";
        case BorderStyle::dotted: return "0.74pt dotted";
        case BorderStyle::double_: return "1.76pt double-thin";
        case BorderStyle::hair: return "0.06pt solid";
        case BorderStyle::mediumDashed: return "1.76pt dashed";
        case BorderStyle::dashDot: return "0.74pt dash-dot";
        case BorderStyle::mediumDashDot: return "1.76pt dash-dot";
        case BorderStyle::dashDotDot: return "0.74pt dash-dot-dot";
        case BorderStyle::mediumDashDotDot: return "1.76pt dash-dot-dot";
        case BorderStyle::slantDashDot: return "0.74pt dash-dot";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

std::string length(double points) {
    // The comparison is negated on purpose: NaN fails every comparison, so `points < 0` would let
    // it through into the text.
    if (!(points >= 0)) points = 0;  // negative and NaN
    return ODF::numberText(points) + "pt";
}

// The leading space lets calls be chained and lets the result follow a tag name directly. The
// value is escaped here, so callers pass it raw; the name is written as it stands.
void attribute(std::string& out, std::string_view name, std::string_view value) {
    out += " ";
    out += name;
    out += "=\"" + XMLText::escape(value) + "\"";
}

// Empty attributes write nothing, so a style carries only the property elements it needs. No space
// is added before the attributes because attribute() already begins each one with a space.
void element(std::string& out, std::string_view name, const std::string& attributes) {
    if (attributes.empty()) return;
    out += "<";
    out += name;
    out += attributes + "/>";
}

// Style names compared as text, so co10 sorts before co2.
std::vector<std::pair<std::string, double>> byName(const std::map<double, std::string>& styles) {
    std::vector<std::pair<std::string, double>> out;
    // The map is ordered by size. The name goes first in the pair because pairs compare by their
    // first member, which gives the order by name.
    for (const auto& [size, name] : styles) out.emplace_back(name, size);
    std::sort(out.begin(), out.end());
    return out;
}

// Appends the style "ce<index>", the name TableWriter::cellStyleName puts into the sheet, so both
// must build it alike. The cell, paragraph and text properties are each collected as an attribute
// string first, and element() leaves out those that stay empty.
void cellStyle(std::int32_t index, const DiduzCore::CellStyle& st, std::string& out) {
    using DiduzCore::HAlign;
    using DiduzCore::UnderlineStyle;
    using DiduzCore::VAlign;
    const std::string id = Platform::formatInt(index);
    // The data style is a sibling that is written before the cell style naming it: index 12 gives
    // "N12" and then "ce12". When the number format yields no data style, the reference to it is
    // left out as well.
    const auto data = ODFDataStyleWriter::xml("N" + id, st.numberFormat);
    if (data) out += *data;
    out += "<style:style style:name=\"ce" + id + "\" style:family=\"table-cell\" style:parent-style-name=\"Default\"";
    if (data) out += " style:data-style-name=\"N" + id + "\"";
    out += ">";

    std::string cell;
    if (st.fill) attribute(cell, "fo:background-color", colorText(*st.fill));
    const std::pair<const char*, const std::optional<DiduzCore::BorderEdge>*> edges[] = {
        {"left", &st.borders.left}, {"right", &st.borders.right}, {"top", &st.borders.top}, {"bottom", &st.borders.bottom}};
    for (const auto& [side, edge] : edges) {
        // An absent edge and an edge of style none are both skipped. For none, lineText() is empty
        // and the attribute would hold a colour without a line.
        if (!*edge || (*edge)->style == BorderStyle::none) continue;
        attribute(cell, std::string("fo:border-") + side, std::string(lineText((*edge)->style)) + " " + colorText((*edge)->color));
        // A double line also needs the widths of its inner line, gap and outer line. They add up
        // to 0.062 cm, which is about the 1.76pt that lineText() gives for double_.
        if ((*edge)->style == BorderStyle::double_)
            attribute(cell, std::string("style:border-line-width-") + side, "0.018cm 0.026cm 0.018cm");
    }
    // Other vertical alignments write nothing, which leaves them to the parent style.
    if (st.vAlign == VAlign::top) attribute(cell, "style:vertical-align", "top");
    else if (st.vAlign == VAlign::center) attribute(cell, "style:vertical-align", "middle");
    // "fix" makes the paragraph's fo:text-align below count. Without it the alignment follows the
    // type of the value, which is what general means.
    if (st.hAlign != HAlign::general) attribute(cell, "style:text-align-source", "fix");
    // A fill repeats the content across the cell's width; its paragraph starts at the left edge.
    if (st.hAlign == HAlign::fill) attribute(cell, "style:repeat-content", "true");
    if (st.wrap) attribute(cell, "fo:wrap-option", "wrap");
    if (st.shrinkToFit) attribute(cell, "style:shrink-to-fit", "true");
    // The remainder keeps the sign in C++, so 360 is added before the second one: -90 becomes 270,
    // and 45 becomes 405 and then 45 again.
    if (st.rotation != 0) attribute(cell, "style:rotation-angle", Platform::formatInt(((st.rotation % 360) + 360) % 360));
    // A cell that is locked and shows its formula matches no branch and gets no attribute, so the
    // inherited protection applies.
    if (st.locked && st.formulaHidden) attribute(cell, "style:cell-protect", "protected formula-hidden");
    else if (st.formulaHidden) attribute(cell, "style:cell-protect", "formula-hidden");
    else if (!st.locked) attribute(cell, "style:cell-protect", "none");
    element(out, "style:table-cell-properties", cell);

    std::string paragraph;
    switch (st.hAlign) {
        case HAlign::left:
        case HAlign::fill: attribute(paragraph, "fo:text-align", "start"); break;
        case HAlign::center:
        case HAlign::centerContinuous: attribute(paragraph, "fo:text-align", "center"); break;
        case HAlign::right: attribute(paragraph, "fo:text-align", "end"); break;
        case HAlign::justify:
        case HAlign::distributed: attribute(paragraph, "fo:text-align", "justify"); break;
        default: break;
    }
    // One indent step is 10pt: 3 gives 30pt. The cap is applied before the multiplication, so 400
    // gives 2500pt.
    if (st.indent > 0) attribute(paragraph, "fo:margin-left", Platform::formatInt(std::min<std::int64_t>(st.indent, 250) * 10) + "pt");
    element(out, "style:paragraph-properties", paragraph);

    std::string text;
    // This refers to a font face by its style:name, so fontFaces() has to declare the same
    // unquoted name. It does so by walking the same usedStyles.
    if (st.fontName) attribute(text, "style:font-name", *st.fontName);
    if (st.fontSize) attribute(text, "fo:font-size", ODF::numberText(*st.fontSize) + "pt");
    if (st.bold) attribute(text, "fo:font-weight", "bold");
    if (st.italic) attribute(text, "fo:font-style", "italic");
    // doubleAccounting is written like double_; other underline kinds come out as a single line.
    if (st.underline != UnderlineStyle::none) {
        attribute(text, "style:text-underline-style", "solid");
        attribute(text, "style:text-underline-width", "auto");
        attribute(text, "style:text-underline-color", "font-color");
        if (st.underline == UnderlineStyle::double_ || st.underline == UnderlineStyle::doubleAccounting)
            attribute(text, "style:text-underline-type", "double");
    }
    if (st.strikethrough) {
        attribute(text, "style:text-line-through-style", "solid");
        attribute(text, "style:text-line-through-type", "single");
    }
    if (st.textColor) attribute(text, "fo:color", colorText(*st.textColor));
    element(out, "style:text-properties", text);
    out += "</style:style>";
}

}  // namespace

// The faces are collected from usedStyles, which TableWriter fills while it writes, so a style
// added after this call would lack its face. The set drops duplicates and gives a stable order;
// the default font is included even if no cell style names it.
std::string ODSWriter::fontFaces(const DiduzCore::Workbook& workbook, const Context& context) {
    std::set<std::string> names = {SheetUnits::drawnFontFamily(workbook.defaultFontName)};
    for (std::int32_t s : context.usedStyles)
        if (const auto& name = workbook.styles[s].fontName) names.insert(*name);
    std::string out;
    for (const std::string& name : names) {
        // A family with a space is put in single quotes, so Courier New becomes 'Courier New'. The
        // style:name stays unquoted because cell styles refer to it in that form.
        const std::string family = name.find(' ') != std::string::npos ? "'" + name + "'" : name;
        out += "<style:font-face style:name=\"" + XMLText::escape(name) + "\" svg:font-family=\"" +
               XMLText::escape(family) + "\"/>";
    }
    return out;
}

// Both the sheet and automaticStyles() take the name from here, which keeps reference and
// definition equal. Visibility is part of the name because table:display belongs to the style: a
// hidden and a visible sheet of one colour need two styles.
std::string ODSWriter::tableStyleName(const DiduzCore::SheetMeta& meta) {
    std::string name = meta.isHidden ? "taHidden" : "ta1";
    if (meta.tabColor) name += "_" + meta.tabColor->hexString();
    return name;
}

// Only cell styles in usedStyles are written, so this has to run after the sheets, whose writing
// adds to that set.
std::string ODSWriter::automaticStyles(const Context& context) {
    std::string out;
    for (const auto& [name, width] : byName(context.colStyles))
        out += "<style:style style:name=\"" + name +
               "\" style:family=\"table-column\"><style:table-column-properties fo:break-before=\"auto\" "
               "style:column-width=\"" + length(width) + "\"/></style:style>";
    // Switching the optimal height off keeps the stored height from being replaced by one fitted
    // to the content.
    for (const auto& [name, height] : byName(context.rowStyles))
        out += "<style:style style:name=\"" + name +
               "\" style:family=\"table-row\"><style:table-row-properties style:row-height=\"" + length(height) +
               "\" fo:break-before=\"auto\" style:use-optimal-row-height=\"false\"/></style:style>";
    // This style and taHidden are written whether or not a sheet uses them; sheets without a tab
    // colour refer to them.
    out += "<style:style style:name=\"ta1\" style:family=\"table\"><style:table-properties table:display=\"true\" "
           "style:writing-mode=\"lr-tb\"/></style:style>";
    out += "<style:style style:name=\"taHidden\" style:family=\"table\"><style:table-properties "
           "table:display=\"false\" style:writing-mode=\"lr-tb\"/></style:style>";
    // A tab colour is written as LibreOffice writes it, in its own namespace, one style per colour.
    std::set<std::string> coloured;
    for (const auto& sheet : context.workbook.sheets) {
        const auto& meta = sheet->meta();
        // Sheets without a colour are served by the two fixed styles. A failed insert means the
        // style was already written, so three visible sheets of one colour share one definition.
        if (!meta.tabColor || !coloured.insert(tableStyleName(meta)).second) continue;
        out += "<style:style style:name=\"" + tableStyleName(meta) +
               "\" style:family=\"table\"><style:table-properties table:display=\"" +
               (meta.isHidden ? "false" : "true") + "\" tableooo:tab-color=\"#" + meta.tabColor->hexString() +
               "\" style:writing-mode=\"lr-tb\"/></style:style>";
    }
    // The numbers index workbook.styles directly, so usedStyles may hold only valid indexes.
    for (std::int32_t s : context.usedStyles) cellStyle(s, context.workbook.styles[s], out);
    return out;
}

}  // namespace DiduzIO
