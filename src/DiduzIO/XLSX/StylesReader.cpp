/*
 * Collects the fonts, fills, borders and cell formats of a styles part in file order while the
 * parser reports elements, then joins them into whole cell styles. Each start event fills one
 * pending record, and the matching end event appends it to its list, so a record's position is the
 * index by which a cell format refers to it. The current section decides where elements of the
 * same name go, since a font or fill can belong to a table or to a differential format. Call
 * finish after the last event, because it resolves those indexes against complete lists.
 */
#include "DiduzIO/XLSX/StylesReader.hpp"

#include <algorithm>

#include "DiduzFormat/BuiltinFormats.hpp"
#include "DiduzIO/Support/NumberFormats.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using XLSXDetail::isTrue;
using XLSXDetail::parseInt;

namespace {

// <b/> is bold; val "0" or "false" is not.
bool flag(const XMLAttributes& a) {
    const auto v = a.find("val");
    return !v || *v == "1" || *v == "true";
}

// An unknown style name becomes thin rather than none, because endEdge drops edges whose style is
// none.
BorderStyle borderStyle(std::string_view s) { return borderStyleFromString(s).value_or(BorderStyle::thin); }

}  // namespace

// Takes the same flat price for each record, whatever its real size. Callers charge before they
// store, so a meter that stops the load does so before the list grows.
void StylesReader::charge() {
    if (!meter_) return;
    meter_->addBytes(bytesPerRecord);
    meter_->tick();
}

void StylesReader::start(std::string_view name, const XMLAttributes& a) {
    // Inside an extension every start raises the depth and every end lowers it. An extLst with one
    // child counts 1, 2, 1, 0, so reading resumes exactly after its own end tag.
    if (extensionDepth_ > 0 || name == "extLst") {
        ++extensionDepth_;
        return;
    }
    const bool inDxfs = section_ == Section::dxfs;
    if (name == "fonts") section_ = Section::fonts;
    else if (name == "fills") section_ = Section::fills;
    else if (name == "borders") section_ = Section::borders;
    else if (name == "cellXfs") section_ = Section::cellXfs;
    else if (name == "cellStyleXfs") section_ = Section::cellStyleXfs;
    else if (name == "dxfs") section_ = Section::dxfs;
    else if (name == "indexedColors") section_ = Section::indexedColors;
    else if (name == "rgbColor") {
        // Only the low 24 bits are kept, so FF112233 is stored as 112233.
        if (section_ == Section::indexedColors)
            if (auto v = XLSXDetail::parseHex32(a.value("rgb"))) customIndexed_.push_back(*v & 0xFFFFFF);
    } else if (name == "numFmt") {
        // A differential format carries its code itself, so its id is not entered in numFmts_ and
        // cannot redefine a code that the cell formats use.
        if (inDxfs) {
            if (auto code = a.find("formatCode")) dxf_.numberFormat = std::string(*code);
            else dxf_.numberFormat.reset();
        } else if (auto id = parseInt(a.value("numFmtId")); id && a.contains("formatCode")) {
            // A repeated id replaces the earlier code but is charged again.
            charge();
            numFmts_[*id] = std::string(a.value("formatCode"));
        }
    } else if (name == "font") {
        // In a differential format the font's properties go straight into dxf_. Elsewhere a fresh
        // record keeps the previous font's properties from leaking into this one.
        if (inDxfs) dxfFontOpen_ = true;
        else font_ = FontRec();
    } else if (name == "b" || name == "i" || name == "strike") {
        const bool v = flag(a);
        if (inDxfs) {
            if (!dxfFontOpen_) return;
            (name == "b" ? dxf_.bold : name == "i" ? dxf_.italic : dxf_.strikethrough) = v;
        } else {
            (name == "b" ? font_.bold : name == "i" ? font_.italic : font_.strike) = v;
        }
    } else if (name == "u") {
        if (section_ == Section::fonts) {
            const auto v = a.find("val");
            // Underlining without a value, or with an unknown one, counts as single.
            font_.underline = v ? underlineStyleFromString(*v).value_or(UnderlineStyle::single) : UnderlineStyle::single;
        }
    } else if (name == "vertAlign") {
        if (section_ == Section::fonts || (inDxfs && dxfFontOpen_)) {
            const auto v = a.value("val");
            if (v == "superscript" || v == "subscript") sawSuperscript = true;
        }
    } else if (name == "sz") {
        if (section_ == Section::fonts) font_.size = XLSXDetail::parseDouble(a.value("val"));
    } else if (name == "name") {
        if (section_ == Section::fonts) {
            if (auto v = a.find("val")) font_.name = std::string(*v);
            else font_.name.reset();
        }
    } else if (name == "color") {
        const auto c = colors.resolve(a);
        // Gradient stops, border edges and fonts share this element name, so the contexts are
        // tested from the gradient outwards. The open-font test keeps a border colour inside a
        // differential format from becoming its text colour.
        if (inGradient_) {
            // The first stop that yields a colour stands for the whole gradient: red followed by
            // blue is kept as red.
            if (!fill_.gradient) fill_.gradient = c;
        } else if (edge_) {
            edge_->color = c;
        } else if (section_ == Section::fonts) {
            font_.color = c;
        } else if (inDxfs && dxfFontOpen_) {
            dxf_.textColor = c;
        }
    } else if (name == "fill") {
        fill_ = FillRec();
    } else if (name == "patternFill") {
        const auto p = a.find("patternType");
        // A missing pattern type means solid in a differential format, where often only a colour
        // is given, but no fill in the fills table.
        fill_.pattern = p ? std::string(*p) : (inDxfs ? "solid" : "none");
    } else if (name == "gradientFill") {
        inGradient_ = true;
        sawGradient = true;
    } else if (name == "fgColor") {
        fill_.fg = colors.resolve(a);
    } else if (name == "bgColor") {
        fill_.bg = colors.resolve(a);
    } else if (name == "border") {
        border_ = Borders();
    } else if (name == "left" || name == "right" || name == "top" || name == "bottom" || name == "start" ||
               name == "end" || name == "diagonal") {
        // Edges of a differential format are passed over here, so edge_ stays empty there.
        if (section_ == Section::borders) startEdge(name, a);
    } else if (name == "xf") {
        // This also runs for the formats in cellStyleXfs, which end then discards. Missing ids
        // become 0, and finish checks the range of the others.
        xf_ = XfRec();
        xf_.numFmt = parseInt(a.value("numFmtId")).value_or(0);
        xf_.font = parseInt(a.value("fontId")).value_or(0);
        xf_.fill = parseInt(a.value("fillId")).value_or(0);
        xf_.border = parseInt(a.value("borderId")).value_or(0);
    } else if (name == "alignment") {
        xf_.hAlign = hAlignFromString(a.value("horizontal", "general")).value_or(HAlign::general);
        xf_.vAlign = vAlignFromString(a.value("vertical", "bottom")).value_or(VAlign::bottom);
        xf_.wrap = isTrue(a.value("wrapText"));
        xf_.shrink = isTrue(a.value("shrinkToFit"));
        xf_.indent = std::clamp<std::int64_t>(parseInt(a.value("indent")).value_or(0), 0, 250);
        if (const auto order = parseInt(a.value("readingOrder")); order && *order != 0)
            sawReadingOrder = true;
        if (isTrue(a.value("justifyLastLine"))) sawJustifyLastLine = true;
        // Angles up to 90 are kept as they are, and 91 to 180 turn the other way: 135 becomes 90 -
        // 135 = -45. Values above 180 set the vertical text flag and leave the rotation at 0.
        if (auto r = parseInt(a.value("textRotation"))) {
            if (*r >= 0 && *r <= 90) xf_.rotation = *r;
            else if (*r > 180) sawVerticalText = true;
            else if (*r >= -360) xf_.rotation = 90 - *r;  // 91...180 are -1...-90 degrees
        }
    } else if (name == "protection") {
        // Cells are locked unless the file says otherwise, so only an explicit 0 or false unlocks,
        // while hiding the formula needs an explicit true value.
        if (auto v = a.find("locked")) xf_.locked = !(*v == "0" || *v == "false");
        if (auto v = a.find("hidden")) xf_.hidden = isTrue(*v);
    } else if (name == "dxf") {
        dxf_ = DiffStyle();
        dxfFontOpen_ = false;
    }
}

// Opens an edge that stays pending until its end tag, because the colour arrives in a child
// element. Without a style attribute the edge counts as absent.
void StylesReader::startEdge(std::string_view name, const XMLAttributes& a) {
    EdgeRec e;
    e.name = std::string(name);
    const auto style = a.find("style");
    e.style = style ? borderStyle(*style) : BorderStyle::none;
    // A diagonal is only flagged; endEdge does not store it in the border.
    if (name == "diagonal" && e.style != BorderStyle::none) sawDiagonal = true;
    edge_ = std::move(e);
}

// Moves the pending edge into border_. The name must match the one that opened it, which also
// makes end tags without a pending edge harmless. Start and end are stored as left and right, and
// an edge without a colour becomes black.
void StylesReader::endEdge(std::string_view name) {
    if (!edge_ || edge_->name != name) return;
    if (edge_->style != BorderStyle::none && name != "diagonal") {
        const BorderEdge edge{edge_->style, edge_->color.value_or(RGBA::black)};
        if (name == "left" || name == "start") border_.left = edge;
        else if (name == "right" || name == "end") border_.right = edge;
        else if (name == "top") border_.top = edge;
        else if (name == "bottom") border_.bottom = edge;
    }
    edge_.reset();
}

// Reduces a fill to a single optional colour. A gradient comes first; a solid fill takes its
// foreground in the fills table but its background in a differential format, each with the other
// as fallback. Any other pattern in the table keeps just its foreground and is flagged when there
// is one.
void StylesReader::endFill() {
    const bool inDxfs = section_ == Section::dxfs;
    std::optional<RGBA> colour;
    if (fill_.gradient) colour = fill_.gradient;
    else if (fill_.pattern == "solid") colour = inDxfs ? (fill_.bg ? fill_.bg : fill_.fg) : (fill_.fg ? fill_.fg : fill_.bg);
    else if (fill_.pattern != "none") {
        if (inDxfs) {
            colour = fill_.bg ? fill_.bg : fill_.fg;
        } else {
            colour = fill_.fg;
            if (colour) sawPattern = true;
        }
    }
    if (section_ == Section::fills) {
        charge();
        // A fill without a colour is stored too; leaving it out would shift the ids of all fills
        // after it.
        fills_.push_back(colour);
    } else if (inDxfs) {
        dxf_.fill = colour;
    }
}

// Closes what start opened and stores the finished record. The section must still be set when a
// record ends, so it is cleared only by the end of the enclosing list.
void StylesReader::end(std::string_view name) {
    if (extensionDepth_ > 0) {
        --extensionDepth_;
        return;
    }
    if (name == "font") {
        if (section_ == Section::fonts) {
            charge();
            fonts_.push_back(font_);
        } else if (section_ == Section::dxfs) {
            dxfFontOpen_ = false;
        }
    } else if (name == "gradientFill") {
        inGradient_ = false;
    } else if (name == "fill") {
        endFill();
    } else if (name == "left" || name == "right" || name == "top" || name == "bottom" || name == "start" ||
               name == "end" || name == "diagonal") {
        endEdge(name);
    } else if (name == "border") {
        if (section_ == Section::borders) {
            charge();
            borders_.push_back(border_);
        }
    } else if (name == "xf") {
        // Formats from cellStyleXfs are dropped here, so they cannot shift the indexes that cells
        // use.
        if (section_ == Section::cellXfs) {
            charge();
            xfs_.push_back(xf_);
        }
    } else if (name == "dxf") {
        charge();
        dxfs_.push_back(dxf_);
    } else if (name == "indexedColors") {
        // A custom palette shorter than the standard one replaces only its first entries, and
        // surplus colours are ignored.
        for (std::size_t i = 0; i < customIndexed_.size() && i < colors.indexed.size(); ++i)
            colors.indexed[i] = customIndexed_[i];
        section_ = Section::none;
    } else if (name == "fonts" || name == "fills" || name == "borders" || name == "cellXfs" ||
               name == "cellStyleXfs" || name == "dxfs") {
        section_ = Section::none;
    }
}

// Builds one style per cell format, in file order, so both result vectors can be indexed by a
// cell's format number. Several entries may hold the same style id.
XLSXStyles StylesReader::finish(Workbook& workbook) const {
    XLSXStyles out;
    // The first font is taken as the workbook's default.
    const FontRec* def = fonts_.empty() ? nullptr : &fonts_.front();
    if (def) {
        out.defaultFontName = def->name;
        out.defaultFontSize = def->size;
    }
    out.xfToStyle.reserve(xfs_.size());
    out.xfIsDate.reserve(xfs_.size());
    for (const auto& xf : xfs_) {
        CellStyle s;
        // An index outside the list, such as font 7 of 5, leaves the style's own defaults in place
        // instead of failing. The sign is tested before the cast to an unsigned size.
        if (xf.font >= 0 && xf.font < static_cast<std::int64_t>(fonts_.size())) {
            const FontRec& f = fonts_[static_cast<std::size_t>(xf.font)];
            s.bold = f.bold;
            s.italic = f.italic;
            s.underline = f.underline;
            s.strikethrough = f.strike;
            // Name and size are stored only where they differ from the default font, so that other
            // cells follow the default. The pointer cannot be null here, as a valid index implies
            // a first font.
            if (f.name && (!def->name || *f.name != *def->name)) s.fontName = f.name;
            if (f.size && (!def->size || *f.size != *def->size)) s.fontSize = f.size;
            // Black is left unset, as if the font had no colour of its own.
            if (f.color && *f.color != RGBA::black) s.textColor = f.color;
        }
        if (xf.fill >= 0 && xf.fill < static_cast<std::int64_t>(fills_.size())) s.fill = fills_[static_cast<std::size_t>(xf.fill)];
        if (xf.border >= 0 && xf.border < static_cast<std::int64_t>(borders_.size()))
            s.borders = borders_[static_cast<std::size_t>(xf.border)];
        s.hAlign = xf.hAlign;
        s.vAlign = xf.vAlign;
        s.wrap = xf.wrap;
        s.shrinkToFit = xf.shrink;
        s.rotation = xf.rotation;
        s.indent = xf.indent;
        s.locked = xf.locked;
        s.formulaHidden = xf.hidden;
        // A code defined in the file wins over the built-in one of the same id. The bound keeps
        // the id within int for the cast; an id in that range without a built-in code reads as
        // General, and one outside it keeps the style's default format.
        if (auto it = numFmts_.find(xf.numFmt); it != numFmts_.end()) s.numberFormat = it->second;
        else if (xf.numFmt >= 0 && xf.numFmt <= 1000)
            s.numberFormat = DiduzFormat::BuiltinFormats::code(static_cast<int>(xf.numFmt)).value_or("General");
        out.xfToStyle.push_back(workbook.styles.intern(s));
        out.xfIsDate.push_back(NumberFormats::isDateTime(s.numberFormat));
    }
    out.dxfs = dxfs_;
    return out;
}

}  // namespace DiduzIO
